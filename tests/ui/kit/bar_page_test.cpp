#include "ui/keys.h"
#include "ui/kit/bar_page.h"

#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace tavo {
namespace {

using testing_support::AppFixture;

/// A navigator window with a bar page pushed over its root; the page's field has the focus.
struct PushedPage {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Navigator navigator;
    BarPage* page = new BarPage(*container);
    QLineEdit* field = new QLineEdit;
    QFuture<Navigator::Result> popped;

    PushedPage() {
        navigator.resize(800, 600);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        page->bar()->setTitle(QStringLiteral("Stock count"));
        page->setContent(field);
        popped = navigator.push(page);
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
    }
};

TEST(BarPage, EscapeAltLeftAndTheBackArrowGoBack) {
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        PushedPage p;
        EXPECT_EQ(p.page->bar()->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
                  QStringLiteral("Stock count"));
        EXPECT_EQ(p.page->bar()->backButton()->toolTip(), QStringLiteral("Back"));
        if (way == 0) tavo::keyClick(p.field, Qt::Key_Escape);
        if (way == 1) tavo::keyClick(p.field, Qt::Key_Left, Qt::AltModifier);
        if (way == 2)
            QTest::mouseClick(p.page->bar()->findChild<QAbstractButton*>(QStringLiteral("back")), Qt::LeftButton);
        EXPECT_EQ(p.navigator.depth(), 0);
        ASSERT_TRUE(p.popped.isFinished());
        EXPECT_FALSE(p.popped.result().has_value());
    }
}

TEST(BarPage, AltLeftGoesBackFromAFocusedButton) {
    // A push button uses a plain Left to move the focus, and took Alt+Left with it.
    PushedPage p;
    auto* body = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Back up now"), body);
    p.page->setContent(body);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }, 10000));
    tavo::keyClick(button, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(p.navigator.depth(), 0);
    EXPECT_TRUE(p.popped.isFinished());
}

TEST(BarPage, AFieldFocusedBeforeThePushKeepsTheKeyboardElseTheFirstControlTakesIt) {
    // A page whose first read ended before it was pushed has already chosen
    // its field; with none chosen its first control in Tab order takes the
    // keys, and a page with no control takes them itself.
    enum class Case { chosen, firstControl, noControl };
    for (const Case c : {Case::chosen, Case::firstControl, Case::noControl}) {
        SCOPED_TRACE(static_cast<int>(c));
        AppFixture f;
        std::unique_ptr<ProviderContainer> container = f.makeContainer();
        Navigator navigator;
        navigator.resize(800, 600);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
        auto* page = new BarPage(*container);
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        auto* label = new QLabel(QStringLiteral("Nothing to do here"), body);
        layout->addWidget(label);
        QLineEdit* first = nullptr;
        QLineEdit* second = nullptr;
        if (c != Case::noControl) {
            first = new QLineEdit(body);
            second = new QLineEdit(body);
            layout->addWidget(first);
            layout->addWidget(second);
        }
        page->setContent(body);
        if (c == Case::chosen) second->setFocus();
        navigator.push(page);
        QWidget* expected = c == Case::chosen ? second : c == Case::firstControl ? first : static_cast<QWidget*>(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == expected; }, 10000));
    }
}

TEST(BarPage, EscapeClosesAnOpenSheetFirstAndAPlainLeftMovesTheCursor) {
    PushedPage p;
    p.field->setText(QStringLiteral("abc"));
    tavo::keyClick(p.field, Qt::Key_Left);
    EXPECT_EQ(p.navigator.depth(), 1);
    EXPECT_EQ(p.field->cursorPosition(), 2);

    QFuture<BottomSheet::Answer> answer = BottomSheet::open(p.field, new QLineEdit);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(p.navigator.depth(), 1);  // the page stays
    EXPECT_TRUE(p.field->hasFocus());

    // A sheet that may not be dismissed keeps Escape from the page too.
    answer = BottomSheet::open(p.field, new QLineEdit, false);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(p.navigator.depth(), 1);
    BottomSheet::of(QApplication::focusWidget())->answer();
    tavo::keyClick(p.field, Qt::Key_Escape);
    EXPECT_EQ(p.navigator.depth(), 0);
}

/// A page that holds work while its field is not blank.
class WorkPage : public BarPage {
public:
    using BarPage::BarPage;
    QLineEdit* field = nullptr;

protected:
    std::optional<LeaveQuestion> workToLose() override {
        if (field->text().isEmpty()) return std::nullopt;
        return LeaveQuestion{QStringLiteral("Leave the count?"),
                             QStringLiteral("The quantities you typed are not saved.")};
    }
};

/// The button of the open question that has the keyboard; none while no question is open.
QPushButton* focusedAnswer() {
    QWidget* question = tavo::frontDialog();
    if (!question) return nullptr;
    return qobject_cast<QPushButton*>(question->focusWidget());
}

TEST(BarPage, APageWithWorkAsksEveryWayOnTheAnswerThatKeepsIt) {
    AppFixture f;
    auto container = f.makeContainer();
    Navigator navigator;
    navigator.resize(800, 600);
    navigator.setRoot(new QWidget);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    auto* page = new WorkPage(*container);
    page->field = new QLineEdit;
    page->setContent(page->field);
    navigator.push(page);
    page->field->setFocus();
    tavo::keyClicks(page->field, QStringLiteral("12"));
    struct Way {
        std::function<void()> press;
        QWidget* focusAfter;  // where the cashier worked when the question opened
    };
    const Way ways[] = {
        {[&] { tavo::keyClick(page->field, Qt::Key_Escape); }, page->field},
        {[&] { tavo::keyClick(page->field, Qt::Key_Left, Qt::AltModifier); }, page->field},
        // A click on the arrow takes no keyboard from the field.
        {[&] { QTest::mouseClick(page->bar()->backButton(), Qt::LeftButton); }, page->field},
    };
    for (const Way& way : ways) {
        page->field->setFocus();
        way.press();
        QPushButton* answer = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (answer = focusedAnswer()) != nullptr; }, 10000));
        EXPECT_EQ(answer->text(), QStringLiteral("Stay"));
        EXPECT_TRUE(page->asking());
        page->goBack();  // asked again while the question is open: no second question
        tavo::keyClick(answer, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->asking(); }, 10000));
        EXPECT_EQ(tavo::frontDialog(), nullptr);
        EXPECT_EQ(navigator.depth(), 1);
        EXPECT_EQ(page->field->text(), QStringLiteral("12"));
        // The keyboard is back where it was (the window gives it back once active again).
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigator.focusWidget() == way.focusAfter; }, 10000));
    }
    // Escape in the question keeps the work too; only "Leave", chosen, leaves.
    tavo::keyClick(page->field, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedAnswer() != nullptr; }, 10000));
    tavo::keyClick(focusedAnswer(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->asking(); }, 10000));
    EXPECT_EQ(navigator.depth(), 1);
    tavo::keyClick(page->field, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusedAnswer() != nullptr; }, 10000));
    auto* leave = tavo::frontDialog()->findChild<QPushButton*>(QStringLiteral("confirmOk"));
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->text(), QStringLiteral("Leave"));
    QTest::mouseClick(leave, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigator.depth() == 0; }, 10000));

    // Without work the page leaves at once.
    auto* empty = new WorkPage(*container);
    empty->field = new QLineEdit;
    empty->setContent(empty->field);
    navigator.push(empty);
    empty->goBack();
    EXPECT_EQ(navigator.depth(), 0);
    EXPECT_EQ(tavo::frontDialog(), nullptr);
}

}  // namespace
}  // namespace tavo
