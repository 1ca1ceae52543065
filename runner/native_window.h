// The program's top-level window: placed by the monitor's DPI, with a title
// bar that follows the user's light or dark app theme, one child that fills
// it, and the option to end the event loop when it closes.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tavo {

class NativeWindow : public QWidget {
    Q_OBJECT
public:
    NativeWindow();
    ~NativeWindow() override;

    /// Creates the window, hidden, at `origin` and `size` in logical pixels scaled
    /// by the DPI of the monitor nearest to the origin; themes its title bar and
    /// returns what onCreate() returns. A window opened before is released first.
    bool openWindow(const QString& title, QPoint origin, QSize size);

    /// Runs onDestroyed() and hides the window.
    void releaseWindow();

    QRect clientRect() const { return rect(); }

    /// Makes `child` the one child, filling the window, with the keyboard focus.
    void embedChild(QWidget* child);
    QWidget* child() const { return _child; }

    void setQuitOnClose(bool quit) { _quitOnClose = quit; }

    /// Sets the title bar dark or light after the user's app theme; nothing
    /// changes when the theme cannot be read.
    void applyTitleBarTheme();

protected:
    /// Called once the window exists; the base returns true.
    virtual bool onCreate();
    /// Called when the window is being destroyed; the base does nothing.
    virtual void onDestroyed();

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool _quitOnClose = false;
    QPointer<QWidget> _child;
};

}  // namespace tavo
