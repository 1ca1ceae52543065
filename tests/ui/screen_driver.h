// Helpers that drive screens as a cashier would: mouse clicks on named
// buttons, typing into named fields, PINs on the pad; and reading what the
// window shows (labels, the toast).
#pragma once

#include "ui/keys.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/pin_pad.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavo::testing_support {

/// The visible widget of type W named `name` under `root`, or none.
template <class W = QWidget>
W* visibleChild(const QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>(name)) {
        if (w->isVisible()) return w;
    }
    return nullptr;
}

/// The dialog of type W named `name` that shows, drawn in its window or as a
/// window of its own; none when none shows.
template <class W = QDialog>
W* shownDialog(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* w = qobject_cast<W*>(top); w && top->objectName() == name) return w;
        for (W* w : top->findChildren<W*>(name))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

/// Whether any dialog shows, in a window or as one.
inline bool anyDialogShows() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (qobject_cast<QDialog*>(top)) return true;
        for (QDialog* d : top->findChildren<QDialog*>())
            if (d->isVisible()) return true;
    }
    return false;
}

/// Whether a visible label under `root` shows exactly `text`.
inline bool showsText(const QWidget* root, const QString& text) {
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) return true;
    }
    return false;
}

/// Clicks the visible button named `name`; false when there is none.
inline bool click(const QWidget* root, const QString& name) {
    auto* button = visibleChild<QAbstractButton>(root, name);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

/// Clicks into the visible text field named `name` (a TextField or a line
/// edit), selects what it holds and types `text` over it.
inline bool typeInto(const QWidget* root, const QString& name, const QString& text) {
    QWidget* field = visibleChild(root, name);
    if (!field) return false;
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) edit = field->findChild<QLineEdit*>();
    if (!edit) return false;
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->setFocus();
    tavo::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        tavo::keyClick(edit, Qt::Key_Delete);
    } else {
        tavo::keyClicks(edit, text);
    }
    return true;
}

/// The message of the toast shown in `root`'s window, or an empty text.
inline QString toastText(const QWidget* root) {
    const QWidget* bar = root->window()->findChild<QWidget*>(QStringLiteral("toast"));
    if (!bar || !bar->isVisible()) return {};
    return bar->findChild<QLabel*>(QStringLiteral("toastText"))->text();
}

/// The visible PIN pad under `root`, or none.
inline PinPad* visiblePad(const QWidget* root) { return visibleChild<PinPad>(root, {}); }

/// Types four digits on the visible pad with the keyboard and waits until the
/// pad has handed them on (it is empty again, or it was replaced).
inline void typePin(const QWidget* root, const QString& pin) {
    PinPad* pad = visiblePad(root);
    ASSERT_NE(pad, nullptr);
    QPointer<PinPad> watched(pad);
    tavo::keyClicks(pad, pin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched || watched->typedCount() == 0; }, 10000));
    QTest::qWait(10);  // the owner's reaction to the PIN
}

/// Gives each key press a time `step` ms after the one before (5 ms is a
/// scanner, 200 ms a person) while it lives, or until `stop`.
struct FakeKeyClock {
    quint64 now = 1'000'000;
    quint64 step;
    explicit FakeKeyClock(quint64 stepMs = 5) : step(stepMs) {
        test_keys::pressTimes() = [this] { return now += step; };
    }
    ~FakeKeyClock() { stop(); }
    FakeKeyClock(const FakeKeyClock&) = delete;
    FakeKeyClock& operator=(const FakeKeyClock&) = delete;
    /// Key presses take their own times again.
    void stop() { test_keys::pressTimes() = nullptr; }
    /// A code and its Return at the keyboard's focus, `gapMs` after the keys
    /// before.
    void scan(const QString& code, quint64 gapMs = 0) {
        now += gapMs;
        tavo::keyClicks(QApplication::focusWidget(), code);
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
};

}  // namespace tavo::testing_support
