// The Windows side of the native program.
#include "runner/platform.h"

#include <QWidget>

#include <cstdio>
#include <io.h>
#include <iostream>

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellscalingapi.h>

namespace tavo::platform {

namespace {

void openDebugConsole() {
  if (!::AllocConsole()) return;
  FILE* unused = nullptr;
  freopen_s(&unused, "CONOUT$", "w", stdout);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

HWND handleOf(QWidget* window) { return reinterpret_cast<HWND>(window->winId()); }

}  // namespace

void setUpConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) openDebugConsole();
}

void initCom() { (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void uninitCom() { ::CoUninitialize(); }

std::vector<std::string> commandLineArgumentsUtf8(int, char**) {
  std::vector<std::string> args;
  const wchar_t* line = ::GetCommandLineW();
  if (!line) return args;
  const auto parts = runner::splitCommandLine(reinterpret_cast<const char16_t*>(line));
  for (std::size_t i = 1; i < parts.size(); ++i) args.push_back(runner::wideToUtf8(parts[i].c_str()));
  return args;
}

unsigned monitorDpi(QPoint point) {
  HMONITOR monitor = ::MonitorFromPoint(POINT{point.x(), point.y()}, MONITOR_DEFAULTTONEAREST);
  UINT dpiX = 96;
  UINT dpiY = 96;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 96;
  return dpiX;
}

void placeWindow(QWidget* window, const runner::WindowRect& rect) {
  // Tell Qt the window is placed (so showing it keeps the place), then set the
  // outer rectangle in physical pixels.
  const double ratio = window->devicePixelRatioF();
  window->setGeometry(static_cast<int>(rect.left / ratio), static_cast<int>(rect.top / ratio),
                      static_cast<int>(rect.width / ratio), static_cast<int>(rect.height / ratio));
  ::SetWindowPos(handleOf(window), nullptr, rect.left, rect.top, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<std::uint32_t> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void setTitleBarDark(QWidget* window, bool dark) {
  constexpr DWORD kUseImmersiveDarkMode = 20;
  const BOOL value = dark ? TRUE : FALSE;
  ::DwmSetWindowAttribute(handleOf(window), kUseImmersiveDarkMode, &value, sizeof(value));
}

bool isThemeChangeEvent(const QByteArray& eventType, void* message) {
  constexpr UINT kDwmColorizationColorChanged = 0x0320;
  if (eventType != "windows_generic_MSG" || !message) return false;
  return static_cast<const MSG*>(message)->message == kDwmColorizationColorChanged;
}

}  // namespace tavo::platform
