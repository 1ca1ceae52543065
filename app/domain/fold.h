// Comparing names without regard to case, for every script a shop writes in:
// "Ẹja" and "ẹja", "ÉPICERIE" and "épicerie", "Ɓaƙi" and "ɓaƙi" fold alike.
// The store folds stored names with the same function (SQL fold()), so a
// typed text and a stored one are always folded the same way.
#pragma once

#include <QString>

namespace tavo {

/// The case-folded text (Unicode simple case folding).
inline QString foldCase(const QString& text) { return text.toCaseFolded(); }

}  // namespace tavo
