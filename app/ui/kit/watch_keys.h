// The window's key stream, watching every key from the start, and what a
// cashier is told when a scan comes where nothing takes codes.
#pragma once

class QApplication;

namespace tavo {

/// Makes the key stream (key_stream.h) watch every key of `app`, once, and
/// shows where to scan, on a red toast, when it refuses a scan.
void watchKeys(QApplication& app);

}  // namespace tavo
