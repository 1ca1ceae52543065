// Stand-in for systems other than Windows: the terminal that started the
// program is already its console, there is no COM, arguments arrive split and
// in UTF-8, and the title bar belongs to the window manager.
#include "runner/platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>

#include <cmath>

namespace tavo::platform {

void setUpConsole() {}

void initCom() {}

void uninitCom() {}

std::vector<std::string> commandLineArgumentsUtf8(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const QByteArray bytes(argv[i]);
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(bytes));
    args.push_back(decoder.hasError() ? std::string() : bytes.toStdString());
  }
  return args;
}

unsigned monitorDpi(int x, int y) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return 96;
  return static_cast<unsigned>(std::lround(96.0 * screen->devicePixelRatio()));
}

void placeWindow(WindowHandle, const runner::WindowRect&) {
  // Qt has placed the window already; the window manager has the last word.
}

std::optional<std::uint32_t> appsUseLightTheme() { return std::nullopt; }

void setTitleBarDark(WindowHandle, bool) {}

bool isThemeChangeEvent(std::string_view, const void*) { return false; }

}  // namespace tavo::platform
