// The calls of the native program that differ between systems: console, COM,
// the wide command line, monitor DPI and placement, and the title-bar theme.
// platform_win.cpp implements them with the Windows API; platform_posix.cpp
// is the stand-in for the other systems.
#pragma once

#include "runner/utils.h"

#include <QByteArray>
#include <QPoint>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tavo::platform {

/// Attaches to the console of the parent process; when there is none and a
/// debugger is present, opens a console for standard output and error.
void setUpConsole();

/// Initialises COM on this thread as a single-threaded apartment, and undoes it.
void initCom();
void uninitCom();

/// The program's arguments after its own name, as UTF-8. An argument that
/// cannot be converted is the empty text; the others are unaffected.
std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv);

/// Dots per inch of the monitor nearest to `point`.
unsigned monitorDpi(QPoint point);

/// Creates the native window of the hidden top-level `window` and places it at
/// `rect` in physical pixels.
void placeWindow(QWidget* window, const runner::WindowRect& rect);

/// The user's "AppsUseLightTheme" value; none when it cannot be read.
std::optional<std::uint32_t> appsUseLightTheme();

/// Makes the title bar of `window` dark or light.
void setTitleBarDark(QWidget* window, bool dark);

/// Whether a native event of a top-level window announces a change of the
/// system's colours, after which the title bar is themed again.
bool isThemeChangeEvent(const QByteArray& eventType, void* message);

}  // namespace tavo::platform
