// The calls of the native program that differ between systems: console, COM,
// the wide command line, monitor DPI and placement, and the title-bar theme.
// platform_win.cpp implements them with the Windows API; platform_posix.cpp
// is the stand-in for the other systems. No Qt type crosses this header, so
// the Windows side builds from the system headers alone: a window is passed
// as its native handle (QWidget::winId()).
#pragma once

#include "runner/utils.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::platform {

/// A native window handle, as QWidget::winId() gives it.
using WindowHandle = std::uintptr_t;

/// Attaches to the console of the parent process; when there is none and a
/// debugger is present, opens a console for standard output and error.
void setUpConsole();

/// Initialises COM on this thread as a single-threaded apartment, and undoes it.
void initCom();
void uninitCom();

/// The program's arguments after its own name, as UTF-8, exactly as the process
/// received them. Call it before QApplication sees argv: Qt takes the options it
/// knows (-style, -reverse ...) out of argv. An argument that cannot be converted
/// is the empty text; the others are unaffected.
std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv);

/// Dots per inch of the monitor nearest to the point (x, y).
unsigned monitorDpi(int x, int y);

/// Places the native window at `rect` in physical pixels, its frame's corner
/// at the rectangle's (on Windows the window rectangle is the frame's). The
/// caller has given the widget its logical geometry already. The frame goes
/// onto the screen's available area whole (runner::frameInside): moved, and
/// fitted to the area when it is larger.
void placeWindow(WindowHandle window, const runner::WindowRect& rect);

/// The user's "AppsUseLightTheme" value; none when it cannot be read.
std::optional<std::uint32_t> appsUseLightTheme();

/// Makes the title bar of the window dark or light.
void setTitleBarDark(WindowHandle window, bool dark);

/// Whether a native event of a top-level window announces a change of the
/// system's colours, after which the title bar is themed again.
bool isThemeChangeEvent(std::string_view eventType, const void* message);

}  // namespace tavo::platform
