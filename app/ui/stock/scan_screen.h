// Asking for one code, typed or read by a barcode scanner (which types it and
// presses Enter).
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>

namespace tavo {

/// The code typed in a sheet over `context`'s page, trimmed; none when the
/// sheet is dismissed. Enter or "ok" answers (an empty field answers "").
QFuture<std::optional<QString>> scanCode(QWidget* context);

}  // namespace tavo
