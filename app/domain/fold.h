// Comparing names without regard to case, for every script a shop writes in:
// "Ẹja" and "ẹja", "ÉPICERIE" and "épicerie", "Ɓaƙi" and "ɓaƙi" fold alike,
// and so do a name's composed and decomposed forms.
// The store folds stored names with the same function (SQL fold()), so a
// typed text and a stored one are always folded the same way.
#pragma once

#include <QString>

namespace tavo {

/// The case-folded text (Unicode simple case folding) in composed form (NFC):
/// "Ṣọ̀bọ̀" typed with composed or decomposed letters folds alike.
inline QString foldCase(const QString& text) { return text.toCaseFolded().normalized(QString::NormalizationForm_C); }

/// A name as it is stored: in composed form (NFC), so that one name is one
/// text however it was typed or read.
inline QString storedName(const QString& name) { return name.normalized(QString::NormalizationForm_C); }

}  // namespace tavo
