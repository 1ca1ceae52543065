// Stand-in for systems other than Windows: the terminal that started the
// program is already its console, there is no COM, arguments arrive split and
// in UTF-8, the title bar belongs to the window manager, and the window's
// frame is placed on the screen whole.
#include "runner/platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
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

namespace {

/// The client rectangle that puts the window's whole frame, with the frame's
/// widths known now, on the available area of the screen under `corner`:
/// smaller than `size` when the frame would not fit.
QRect placedClient(QWidget* widget, QPoint corner, QSize size) {
    QScreen* screen = QGuiApplication::screenAt(corner);
    if (!screen) screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect(corner, size);
    const QRect area = screen->availableGeometry();
    const QMargins frame = widget->windowHandle() ? widget->windowHandle()->frameMargins() : QMargins();
    const runner::WindowRect placed = runner::frameInside({corner.x(), corner.y(), size.width(), size.height()},
                                                          {frame.left(), frame.top(), frame.right(), frame.bottom()},
                                                          {area.x(), area.y(), area.width(), area.height()});
    return QRect(placed.left + frame.left(), placed.top + frame.top(), placed.width - frame.left() - frame.right(),
                 placed.height - frame.top() - frame.bottom());
}

/// Places the window once more when the window manager's frame is first known
/// (after the window shows), then goes: later moves are the user's.
class FramePlacer : public QObject {
public:
    FramePlacer(QWidget* widget, QPoint corner) : QObject(widget), _widget(widget), _corner(corner) {
        setObjectName(QStringLiteral("framePlacer"));
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == _widget && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint ||
                                   type == QEvent::WindowActivate)) {
            QWindow* window = _widget->windowHandle();
            if (window && _widget->isVisible() && !window->frameMargins().isNull()) {
                _widget->removeEventFilter(this);
                const QRect client = placedClient(_widget, _corner, _widget->size());
                if (client != _widget->geometry()) _widget->setGeometry(client);
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget* _widget;
    QPoint _corner;
};

}  // namespace

void placeWindow(WindowHandle window, const runner::WindowRect& rect) {
    // The origin names the frame's corner, as on Windows, while Qt places the
    // client area: under a window manager the title bar would go above the
    // origin, off the screen. So the client goes inside the frame at the
    // origin, all of the frame on the screen's available area; the frame's
    // widths are known once the window has shown, when it is placed again.
    QWidget* widget = QWidget::find(window);
    if (!widget) return;
    const double ratio = widget->devicePixelRatioF();
    const QPoint corner(static_cast<int>(rect.left / ratio), static_cast<int>(rect.top / ratio));
    const QSize size(static_cast<int>(rect.width / ratio), static_cast<int>(rect.height / ratio));
    widget->setGeometry(placedClient(widget, corner, size));
    delete widget->findChild<QObject*>(QStringLiteral("framePlacer"), Qt::FindDirectChildrenOnly);
    new FramePlacer(widget, corner);
}

std::optional<std::uint32_t> appsUseLightTheme() { return std::nullopt; }

void setTitleBarDark(WindowHandle, bool) {}

bool isThemeChangeEvent(std::string_view, const void*) { return false; }

}  // namespace tavo::platform
