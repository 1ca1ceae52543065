// Keys as the keyboard gives them: to the widget's window, which hands them to
// the widget with the focus, so the window's key stream judges them where it
// judges a cashier's. Same calls as QTest's; a key for a widget its window
// would not hand it to (no focus, not shown) goes to the widget straight, as
// a program's key, judged by nobody.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace tavo {

namespace test_keys {

/// The time each key press is given, in ms, as a keyboard's driver gives it
/// (a test of timing sets it); none: 0, a key made by a program.
inline std::function<quint64()>& pressTimes() {
    static std::function<quint64()> times;
    return times;
}

/// The window that would hand `widget` its next key; none when it would not.
inline QObject* windowOf(QWidget* widget) {
    QWindow* window = widget->window()->windowHandle();
    if (!window) return nullptr;
    QWidget* receiver = QWidget::keyboardGrabber();
    if (!receiver) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // A completer's list takes the keys of its field (its focus proxy) at its own window.
            if (QWidget* field = popup->focusProxy(); field == widget && !popup->isAncestorOf(field))
                return popup->windowHandle();
            receiver = popup->focusWidget() ? popup->focusWidget() : popup;
        }
    }
    if (!receiver) receiver = qobject_cast<QWidget*>(window->focusObject());
    return receiver == widget ? window : nullptr;
}

/// One press or release for `widget`, through its window where it can.
inline void send(QWidget* widget, bool press, int code, Qt::KeyboardModifiers modifiers, const QString& text) {
    QObject* to = windowOf(widget);
    if (!to) to = widget;
    QKeyEvent key(press ? QEvent::KeyPress : QEvent::KeyRelease, code, modifiers, text);
    QSpontaneKeyEvent::setSpontaneous(&key);
    if (press && pressTimes()) key.setTimestamp(pressTimes()());
    if (press && qt_sendShortcutOverrideEvent(to, key.timestamp(), code, modifiers, text)) return;
    qApp->notify(to, &key);
}

/// A press and its release, with the modifiers' own keys around them, as QTest sends them.
inline void click(QWidget* widget, Qt::Key code, const QString& text, Qt::KeyboardModifiers modifiers) {
    if (!widget) widget = QApplication::focusWidget();
    if (!widget) widget = QApplication::activeWindow();
    if (!widget) return;
    struct Modifier {
        Qt::KeyboardModifier flag;
        Qt::Key key;
    };
    static constexpr Modifier kModifiers[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                              {Qt::ControlModifier, Qt::Key_Control},
                                              {Qt::AltModifier, Qt::Key_Alt},
                                              {Qt::MetaModifier, Qt::Key_Meta}};
    QPointer<QWidget> alive(widget);
    Qt::KeyboardModifiers down;
    for (const Modifier& m : kModifiers) {
        if (!(modifiers & m.flag) || !alive) continue;
        send(widget, true, m.key, down, {});
        down |= m.flag;
    }
    if (alive) send(widget, true, code, modifiers, text);
    // A key may close what it was typed into (a Return that answers).
    if (alive) send(widget, false, code, modifiers, text);
    for (auto it = std::rbegin(kModifiers); it != std::rend(kModifiers); ++it) {
        if (!(modifiers & it->flag) || !alive) continue;
        send(widget, false, it->key, down, {});
        down &= ~it->flag;
    }
}

}  // namespace test_keys

inline void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const char ascii = QTest::keyToAscii(key);
    test_keys::click(widget, key, ascii ? QString(QChar::fromLatin1(ascii)) : QString(), modifiers);
}

inline void keyClick(QWidget* widget, char key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    test_keys::click(widget, QTest::asciiToKey(key), QString(QChar::fromLatin1(key)), modifiers);
}

inline void keyClicks(QWidget* widget, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (const QChar c : text) keyClick(widget, c.toLatin1(), modifiers);
}

}  // namespace tavo
