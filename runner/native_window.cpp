#include "runner/native_window.h"

#include "runner/platform.h"
#include "runner/utils.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include <string_view>

namespace tavo {

NativeWindow::NativeWindow() : QWidget(nullptr, Qt::Window) {}

NativeWindow::~NativeWindow() = default;

bool NativeWindow::openWindow(const QString& title, QPoint origin, QSize size) {
    releaseWindow();
    const unsigned dpi = platform::monitorDpi(origin.x(), origin.y());
    const runner::WindowRect rect = runner::scaleWindowRect(origin.x(), origin.y(), size.width(), size.height(), dpi);
    setWindowTitle(title);
    // Qt learns the place first (so showing the window keeps it), in logical
    // pixels; then the system places the native window in physical ones.
    const double ratio = devicePixelRatioF();
    setGeometry(static_cast<int>(rect.left / ratio), static_cast<int>(rect.top / ratio),
                static_cast<int>(rect.width / ratio), static_cast<int>(rect.height / ratio));
    platform::placeWindow(static_cast<platform::WindowHandle>(winId()), rect);
    applyTitleBarTheme();
    return onCreate();
}

void NativeWindow::releaseWindow() {
    onDestroyed();
    hide();
}

void NativeWindow::embedChild(QWidget* child) {
    _child = child;
    child->setParent(this);
    child->setGeometry(clientRect());
    child->show();
    child->setFocus();
}

void NativeWindow::applyTitleBarTheme() {
    if (const auto dark = runner::titleBarDark(platform::appsUseLightTheme()))
        platform::setTitleBarDark(static_cast<platform::WindowHandle>(winId()), *dark);
}

bool NativeWindow::onCreate() { return true; }

void NativeWindow::onDestroyed() {}

void NativeWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    releaseWindow();
    if (_quitOnClose) QCoreApplication::quit();
}

void NativeWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_child) _child->setGeometry(clientRect());
}

bool NativeWindow::event(QEvent* event) {
    // Qt gives an activated window back the focus it had; only a window that
    // never had any hands it to the child.
    if (event->type() == QEvent::WindowActivate && _child && !focusWidget()) _child->setFocus();
    return QWidget::event(event);
}

bool NativeWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (platform::isThemeChangeEvent(std::string_view(eventType.constData(), eventType.size()), message))
        applyTitleBarTheme();
    return QWidget::nativeEvent(eventType, message, result);
}

}  // namespace tavo
