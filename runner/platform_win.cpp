// The Windows side of the native program, on the Windows API alone.
#include "runner/platform.h"

#include <cstdio>
#include <io.h>
#include <iostream>

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>

namespace tavo::platform {

namespace {

// Does nothing when the process already has a console, since AllocConsole then fails.
void openDebugConsole() {
    if (!::AllocConsole()) return;
    FILE* unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    // If stderr cannot be reopened, descriptor 2 becomes a copy of stdout's, so error output still
    // reaches the console.
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

HWND handleOf(WindowHandle window) { return reinterpret_cast<HWND>(window); }

}  // namespace

void setUpConsole() {
    // A console is opened only when attaching to the parent's fails and a debugger is present;
    // otherwise the program has none.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();
}

void initCom() { (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void uninitCom() { ::CoUninitialize(); }

std::vector<std::string> commandLineArgumentsUtf8(int, char**) {
    // The wide command line, split by the system's own rules.
    std::vector<std::string> args;
    int count = 0;
    wchar_t** parts = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!parts) return args;
    // argc and argv go unused; index 0, the program's name, is skipped, and an argument with a
    // lone surrogate becomes the empty text.
    for (int i = 1; i < count; ++i) args.push_back(runner::wideToUtf8(reinterpret_cast<const char16_t*>(parts[i])));
    ::LocalFree(parts);
    return args;
}

unsigned monitorDpi(int x, int y) {
    // Nearest monitor, so a point off every screen still gets a DPI.
    HMONITOR monitor = ::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 96;
    // A failed query gives 96; otherwise only the horizontal DPI is used.
    return dpiX;
}

void placeWindow(WindowHandle window, const runner::WindowRect& rect) {
    // The rectangle is the frame's: it goes whole onto the work area of the
    // monitor nearest to its corner (the taskbar left free), fitted when larger.
    runner::WindowRect placed = rect;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // If the monitor's information cannot be read, the rectangle is used as given.
    if (::GetMonitorInfoW(::MonitorFromPoint(POINT{rect.left, rect.top}, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& work = info.rcWork;
        // Zero margins, as on Windows the rectangle already is the frame; the work area's width is
        // right minus left.
        placed = runner::frameInside(rect, {}, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    ::SetWindowPos(handleOf(window), nullptr, placed.left, placed.top, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<std::uint32_t> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // Any failure, including a value that is not a DWORD, gives none, and the title bar is then
    // left alone.
    if (status != ERROR_SUCCESS) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void setTitleBarDark(WindowHandle window, bool dark) {
    constexpr DWORD kUseImmersiveDarkMode = 20;
    const BOOL value = dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(handleOf(window), kUseImmersiveDarkMode, &value, sizeof(value));
}

bool isThemeChangeEvent(std::string_view eventType, const void* message) {
    constexpr UINT kDwmColorizationColorChanged = 0x0320;
    // Only a Windows generic message can match; a null message never does.
    if (eventType != "windows_generic_MSG" || !message) return false;
    return static_cast<const MSG*>(message)->message == kDwmColorizationColorChanged;
}

}  // namespace tavo::platform
