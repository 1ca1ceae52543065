// The page a screenshot run asks for. scripts/screenshot.sh starts the program
// with TAVO_SHOT_PAGE set to a home destination's name; after a PIN login the
// home page opens it once. It never skips the PIN: it is read only after one.
#pragma once

#include <QString>

namespace tavo {

/// The value of TAVO_SHOT_PAGE at the first call of the process; empty at
/// every later call (the page opens once) and when it is not set.
QString screenshotPage();

}  // namespace tavo
