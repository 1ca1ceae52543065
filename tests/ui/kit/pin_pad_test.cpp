#include "ui/keys.h"
#include "ui/kit/pin_pad.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace tavo {
namespace {

/// A page holding a pad, recording the PINs delivered and the keys that reach the page.
struct PadPage : QWidget {
    QStringList pins;
    QList<int> keysReachingPage;
    PinPad* pad;
    PadPage() {
        auto* layout = new QVBoxLayout(this);
        pad = new PinPad([this](const QString& pin) { pins << pin; }, this);
        layout->addWidget(pad);
        show();
        pad->setFocus();
    }
    void keyPressEvent(QKeyEvent* event) override { keysReachingPage << event->key(); }
};

TEST(WidgetPinPad, DeliversFourDigitsOnceAfterTheDelayAndEmpties) {
    PadPage page;
    tavo::keyClicks(page.pad, QStringLiteral("123"));
    EXPECT_EQ(page.pad->typedCount(), 3);
    tavo::keyClick(page.pad, Qt::Key_4, Qt::NoModifier);
    EXPECT_EQ(page.pad->typedCount(), 4);  // four filled dots stay for a moment
    EXPECT_TRUE(page.pins.isEmpty());
    tavo::keyClick(page.pad, Qt::Key_9);          // a fifth digit waits for the next entry
    tavo::keyClick(page.pad, Qt::Key_Backspace);  // takes it back, and does not stop the delivery
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.pins.isEmpty(); }, 10000));
    EXPECT_EQ(page.pins, QStringList{QStringLiteral("1234")});
    EXPECT_EQ(page.pad->typedCount(), 0);
    QTest::qWait(PinPad::kDelayMs + 50);
    EXPECT_EQ(page.pins.size(), 1);
}

// A PIN typed twice quickly (as setup asks): the digits typed while the first
// entry waits start the second, on the same pad or on the one its owner puts
// in its place.
TEST(WidgetPinPad, DigitsTypedDuringTheWaitStartTheNextEntry) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        QStringList pins;
        std::function<void()> renew;
        PinPad* pad = nullptr;
        renew = [&] {
            delete pad;
            pad = new PinPad(
                [&, replaced](const QString& pin) {
                    pins << pin;
                    if (replaced) renew();
                },
                &page);
            layout->addWidget(pad);
            pad->show();
            pad->setFocus();
        };
        renew();
        page.show();
        QApplication::setActiveWindow(&page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pad->hasFocus(); }, 10000));
        // No turn of the event loop between the keys: all eight arrive in the wait.
        tavo::keyClicks(pad, QStringLiteral("12345678"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pins.size() == 2; }, 10000)) << pins.join(u',').toStdString();
        EXPECT_EQ(pins, (QStringList{QStringLiteral("1234"), QStringLiteral("5678")}));
        EXPECT_EQ(pad->typedCount(), 0);
    }
}

TEST(WidgetPinPad, KeypadButtonsAndTheNumberBlockEnterDigits) {
    PadPage page;
    for (const char* key : {"pinKey_7", "pinKey_0"}) {
        QTest::mouseClick(page.pad->findChild<QPushButton*>(QString::fromLatin1(key)), Qt::LeftButton);
    }
    tavo::keyClick(page.pad, Qt::Key_5, Qt::KeypadModifier);
    QTest::mouseClick(page.pad->findChild<QPushButton*>(QStringLiteral("pinKey_backspace")), Qt::LeftButton);
    EXPECT_EQ(page.pad->typedCount(), 2);
    tavo::keyClicks(page.pad, QStringLiteral("19"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.pins.isEmpty(); }, 10000));
    EXPECT_EQ(page.pins.first(), QStringLiteral("7019"));
    // The digits are never shown anywhere on the pad.
    for (const QLabel* label : page.pad->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("70"));
}

TEST(WidgetPinPad, BackspaceWithNothingTypedDoesNothing) {
    PadPage page;
    tavo::keyClick(page.pad, Qt::Key_Backspace);
    EXPECT_EQ(page.pad->typedCount(), 0);
    tavo::keyClicks(page.pad, QStringLiteral("123"));
    tavo::keyClick(page.pad, Qt::Key_Backspace);
    EXPECT_EQ(page.pad->typedCount(), 2);
}

TEST(WidgetPinPad, OtherKeysAndRepeatsReachThePage) {
    PadPage page;
    tavo::keyClick(page.pad, Qt::Key_A);
    tavo::keyClick(page.pad, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);
    QApplication::sendEvent(page.pad, &repeat);
    EXPECT_EQ(page.pad->typedCount(), 0);
    EXPECT_EQ(page.keysReachingPage, (QList<int>{Qt::Key_A, Qt::Key_Return, Qt::Key_5}));
}

TEST(WidgetPinPad, ErrorTextStaysWhileTyping) {
    PadPage page;
    page.pad->setErrorText(QStringLiteral("Wrong PIN"));
    tavo::keyClicks(page.pad, QStringLiteral("12"));
    EXPECT_EQ(page.pad->errorText(), QStringLiteral("Wrong PIN"));
    page.pad->setErrorText(std::nullopt);
    EXPECT_EQ(page.pad->errorText(), QString());
}

TEST(WidgetPinPad, TakesTheFocusWhenShown) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* other = new QPushButton(QStringLiteral("x"), &page);
    layout->addWidget(other);
    page.show();
    QApplication::setActiveWindow(&page);
    other->setFocus();
    auto* pad = new PinPad([](const QString&) {}, &page);
    layout->addWidget(pad);
    pad->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pad->hasFocus(); }, 10000));
}

}  // namespace
}  // namespace tavo
