/*
 * Tests BottomSheet over a window whose field holds the focus. Each test opens content through
 * BottomSheet::open, finds the sheet among the window's children, drives it by key, mouse or code,
 * and reads the QFuture it returned. An answer comes from answer() on the sheet, possibly from a
 * button's own handler. Dismissal or deleting the window answers with no value. The focus moves
 * into the panel on open and must be back in the field once the future finishes.
 */
#include "ui/keys.h"
#include "ui/kit/bottom_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace tavo {
namespace {

/// A window with a field that has the focus before a sheet opens.
struct SheetWindow {
    QWidget window;
    // Declared after window, so window already exists when this initializer runs and takes
    // ownership of the field.
    QLineEdit* field = new QLineEdit(&window);

    SheetWindow() {
        window.resize(800, 600);
        window.show();
        // Setting the focus alone is not enough: hasFocus() only reports true in the active
        // window, hence the waits.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    }

    /// Content with a button that answers "chosen" and a second one.
    static QWidget* choices() {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* choose = new QPushButton(QStringLiteral("Choose"), content);
        choose->setObjectName(QStringLiteral("choose"));
        // The lambda answers through the sheet that BottomSheet::of returns for the button; using
        // the button as context drops the connection once it is deleted.
        QObject::connect(choose, &QPushButton::clicked, choose,
                         [choose] { BottomSheet::of(choose)->answer(QStringLiteral("chosen")); });
        layout->addWidget(choose);
        layout->addWidget(new QPushButton(QStringLiteral("Other"), content));
        return content;
    }

    // Returns null once the sheet is deleted, which the end of the first test waits for.
    BottomSheet* sheet() const { return window.findChild<BottomSheet*>(); }
};

enum class Way { escape, scrim, answer };

TEST(BottomSheet, DismissedByEscapeOrScrimOnlyWhenDismissableAndFocusReturns) {
    // Six cases, each with its own window, so nothing from one case reaches the next.
    for (const bool dismissable : {true, false}) {
        for (const Way way : {Way::escape, Way::scrim, Way::answer}) {
            SCOPED_TRACE(testing::Message() << "dismissable " << dismissable << " way " << int(way));
            SheetWindow w;
            QFuture<BottomSheet::Answer> answer = BottomSheet::open(w.field, SheetWindow::choices(), dismissable);
            BottomSheet* sheet = w.sheet();
            ASSERT_NE(sheet, nullptr);
            ASSERT_TRUE(sheet->isVisible());
            // The focus moved into the panel: the first button.
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->objectName(), QStringLiteral("choose"));

            switch (way) {
            case Way::escape: tavo::keyClick(focused, Qt::Key_Escape); break;
            // The panel sits at the window's bottom, so (5, 5) lies above it on the scrim.
            case Way::scrim: QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5)); break;
            case Way::answer:
                QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("choose")), Qt::LeftButton);
                break;
            }
            // Lets queued events run, so a sheet that should stay open has had its chance to
            // close.
            QTest::qWait(10);
            if (way != Way::answer && !dismissable) {
                EXPECT_FALSE(answer.isFinished());
                EXPECT_TRUE(sheet->isVisible());
                EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
                // An answer() with no value, so the future finishes empty, as checked below.
                sheet->answer();  // closing it in code still works
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 10000));
            if (way == Way::answer) {
                ASSERT_TRUE(answer.result().has_value());
                EXPECT_EQ(answer.result()->toString(), QStringLiteral("chosen"));
            } else {
                EXPECT_FALSE(answer.result().has_value());
            }
            EXPECT_TRUE(w.field->hasFocus());
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.sheet() == nullptr; }, 10000));
        }
    }
}

TEST(BottomSheet, TallContentScrollsInAPanelOfAtMostNinetyPercentAndTabStaysInside) {
    SheetWindow w;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (int i = 0; i < 40; ++i) layout->addWidget(new QPushButton(QString::number(i), content));
    QFuture<BottomSheet::Answer> answer = BottomSheet::open(w.field, content);
    BottomSheet* sheet = w.sheet();
    ASSERT_NE(sheet, nullptr);
    // 600 * 9 / 10 = 540 pixels at most.
    EXPECT_LE(sheet->panel()->height(), 600 * 9 / 10);
    // bottom() is y + height - 1, so 599 puts the panel flush with the 600-pixel window's bottom
    // edge.
    EXPECT_EQ(sheet->panel()->geometry().bottom(), 599);
    EXPECT_EQ(sheet->panel()->objectName(), QStringLiteral("bottomSheet"));

    // Forty tabs from the first button come back to it, never leaving the panel.
    QWidget* first = QApplication::focusWidget();
    // With 40 buttons, 40 tabs return to the first only if focus wraps within the panel.
    for (int i = 0; i < 40; ++i) {
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(sheet->panel()->isAncestorOf(QApplication::focusWidget())) << i;
    }
    EXPECT_EQ(QApplication::focusWidget(), first);

    // A smaller window makes a smaller panel.
    w.window.resize(800, 300);
    // Gives the resize time to lay the sheet out again; the limit becomes 270.
    QTest::qWait(10);
    EXPECT_LE(sheet->panel()->height(), 300 * 9 / 10);
    // Answering with a value finishes the future at once, so its result is read without waiting.
    sheet->answer(7);
    EXPECT_EQ(answer.result()->toInt(), 7);
}

TEST(BottomSheet, AnswersNoneWhenItsWindowGoes) {
    auto* window = new QWidget;
    window->resize(400, 400);
    window->show();
    QFuture<BottomSheet::Answer> answer = BottomSheet::open(window, new QPushButton(QStringLiteral("x")));
    // Deleting the window deletes the sheet with it, and that alone must finish the future, empty.
    delete window;
    ASSERT_TRUE(answer.isFinished());
    EXPECT_FALSE(answer.result().has_value());
}

}  // namespace
}  // namespace tavo
