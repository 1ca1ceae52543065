// The page a screenshot run asks for. Only a build configured with
// -DTAVO_SCREENSHOT_BUILD=ON (scripts/screenshot.sh makes one in a build folder
// of its own) reads TAVO_SHOT_PAGE; every other build, the shipped program
// among them, reads no variable that opens a page. scripts/screenshot.sh starts
// the program with it set to a home destination's name; after a PIN login the
// home page opens it once, through the same checks as a tile (the logged-in
// role's permissions; restore and join never). It never skips the PIN: it is
// read only after one.
#pragma once

#include <QString>

namespace tavo {

/// In a screenshot build, the value of TAVO_SHOT_PAGE at the first call of the
/// process; empty at every later call (the page opens once) and when it is not
/// set. Always empty in every other build.
QString screenshotPage();

}  // namespace tavo
