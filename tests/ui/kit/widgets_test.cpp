/*
 * Tests the kit's widgets and helpers by driving them as a user would, with clicks, key presses
 * and focus changes on shown windows. The field readers turn typed text into kobo and thousandths,
 * and MoneyText formats amounts. toast() keeps one child frame named "toast" per window and places
 * it away from the focused field and the main buttons. confirm() returns a future answered by its
 * dialog, and Navigator hands a pushed page's result back through a future. guarded and
 * onClickAsync route errors and disable buttons while work runs. Helpers find the open confirm
 * dialog and wait for its answer.
 */
#include "ui/keys.h"
#include "ui/kit/widgets.h"

#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"
#include "ui/state/provider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tavo {
namespace {

TEST(WidgetFields, MoneyAndQtyFieldsShowTheirSignAndUnit) {
    MoneyField money(QStringLiteral("Amount"));
    // The money prefix includes a trailing space; the quantity suffix does not.
    EXPECT_EQ(money.lineEdit()->prefix(), QStringLiteral("₦ "));
    QtyField qty(QStringLiteral("Quantity"), QStringLiteral("kg"));
    EXPECT_EQ(qty.lineEdit()->suffix(), QStringLiteral("kg"));
}

TEST(WidgetFields, KoboAndMilliReadTheField) {
    QLineEdit edit;
    // Reading rules: empty is blank, not invalid. A comma works only as a three-digit grouping, so
    // "1,5" fails, and at most two decimals are allowed, so "1.234" fails. Values are in kobo, so
    // "1,500" is 1500 × 100 = 150000 and "12.5" is 1250.
    const std::vector<std::pair<QString, FieldValue>> money = {
        {"", FieldValue::blank()},      {"abc", FieldValue::invalid()},    {"1.234", FieldValue::invalid()},
        {"1,5", FieldValue::invalid()}, {"1,500", FieldValue::of(150000)}, {"12.5", FieldValue::of(1250)}};
    for (const auto& [text, reading] : money) {
        edit.setText(text);
        EXPECT_EQ(readKobo(&edit), reading) << text.toStdString();
    }
    // Quantities are in thousandths, so "2.5" is 2500. "0,5" is invalid because a comma is not a
    // decimal point.
    const std::vector<std::pair<QString, FieldValue>> qty = {{"2.5", FieldValue::of(2500)},
                                                             {"", FieldValue::blank()},
                                                             {"x", FieldValue::invalid()},
                                                             {"0,5", FieldValue::invalid()}};
    for (const auto& [text, reading] : qty) {
        edit.setText(text);
        EXPECT_EQ(readMilli(&edit), reading) << text.toStdString();
    }
}

TEST(WidgetTexts, MoneyTextShowsTheFormattedAmount) {
    // -2050 kobo shows as -₦20.50, while the whole amount 150000 shows as ₦1,500 with no decimals.
    MoneyText text(-2050);
    EXPECT_EQ(text.text(), QStringLiteral("-₦20.50"));
    // Plain text, so a formatted amount is never read as markup.
    EXPECT_EQ(text.textFormat(), Qt::PlainText);
    text.setAmount(150000);
    EXPECT_EQ(text.text(), QStringLiteral("₦1,500"));
}

TEST(WidgetBanner, ShowsAButtonOnlyWithAnActionLabel) {
    int runs = 0;
    InfoBanner silent(QStringLiteral("Saved"), BannerKind::ok, QString(), [&] { ++runs; });
    // No action label means no button, and actionButton returns null.
    EXPECT_EQ(silent.actionButton(), nullptr);

    InfoBanner banner(QStringLiteral("Offline"), BannerKind::warning, QStringLiteral("Retry"), [&] { ++runs; });
    banner.show();
    ASSERT_NE(banner.actionButton(), nullptr);
    // One click runs the callback exactly once.
    QTest::mouseClick(banner.actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST(WidgetToast, ANewToastReplacesTheShownOne) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    toast(&window, QStringLiteral("first"));
    // The second toast replaces the first, so only one frame carries the name.
    toast(&window, QStringLiteral("second"), true);
    const auto bars = window.findChildren<QFrame*>(QStringLiteral("toast"));
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars.first()->isVisible());
    EXPECT_EQ(bars.first()->findChild<QLabel*>(QStringLiteral("toastText"))->text(), QStringLiteral("second"));
    // The toast lies inside the 600-pixel-tall window.
    EXPECT_LT(bars.first()->geometry().bottom(), 600);
}

TEST(WidgetToast, AnActionTakesTheToastAwayAndTheKeyboardGoesBackToWhereItWas) {
    QWidget window;
    window.resize(800, 600);
    auto* field = new QLineEdit(&window);
    field->setGeometry(100, 100, 600, 40);
    window.show();
    // Focus lands only in an active window.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    int opened = 0;
    toast(&window, QStringLiteral("Saved to Documents/report.pdf"), QStringLiteral("Open"), [&] { ++opened; });
    auto* bar = window.findChild<QFrame*>(QStringLiteral("toast"));
    auto* open = window.findChild<QPushButton*>(QStringLiteral("toastAction"));
    ASSERT_TRUE(bar && open);
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(open->text(), QStringLiteral("Open"));
    EXPECT_EQ(field->hasFocus(), true);  // showing it takes nothing from the cashier

    // By keys: Tab reaches the button, Space opens, and the keyboard is back
    // in the field.
    tavo::keyClick(field, Qt::Key_Tab);
    // Tab from the field reaches the toast's action, so the action sits right after the field in
    // the tab chain.
    ASSERT_EQ(QApplication::focusWidget(), open);
    tavo::keyClick(open, Qt::Key_Space);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // By the mouse; then a plain toast has no button and lets clicks through.
    toast(&window, QStringLiteral("Saved to Documents/report.pdf"), QStringLiteral("Open"), [&] { ++opened; });
    // While the toast has an action, the bar takes clicks itself.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    // The same frame is reused: a plain toast hides the button and lets clicks pass through to the
    // widgets under it.
    toast(&window, QStringLiteral("Saved."));
    EXPECT_FALSE(open->isVisible());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(WidgetToast, AToastWithAnActionOutlastsAWindowShownOverIt) {
    // The share sheet opens over the page right after "Saved to …": the toast
    // is still there when the sheet closes.
    QWidget window;
    window.resize(800, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    toast(&window, QStringLiteral("Saved to Documents/report.pdf"), QStringLiteral("Open"), [] {});
    auto* bar = window.findChild<QFrame*>(QStringLiteral("toast"));
    bool shownUnder = false;
    // Fires inside the modal loop that exec starts below. It records whether the toast is still
    // visible under the dialog, then rejects every visible dialog so exec returns.
    QTimer::singleShot(300, &window, [&] {
        shownUnder = bar->isVisible();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    QDialog sheet(&window);
    sheet.exec();
    EXPECT_TRUE(shownUnder);
    // Reactivates the window and gives pending events 200 ms to run before checking that the toast
    // is still shown.
    QApplication::setActiveWindow(&window);
    QTest::qWait(200);
    EXPECT_TRUE(bar->isVisible());
}

TEST(WidgetToast, ShowsAtTheTopRatherThanCoverTheMainButtonOrTheFocusedField) {
    QWidget window;
    window.resize(800, 600);
    auto* next = makeButton(QStringLiteral("Next"), theme::kFilled, &window);
    next->setGeometry(100, 540, 600, 52);
    auto* field = new QLineEdit(&window);
    field->setGeometry(100, 250, 600, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // Looked up on each call so it reads the frame's current geometry after each toast.
    auto toastBox = [&] { return window.findChild<QFrame*>(QStringLiteral("toast"))->geometry(); };

    toast(&window, QStringLiteral("Type your business name first."), true);
    // The focused field is in the middle and the main button at the bottom, so neither may be
    // covered, which leaves the top.
    EXPECT_FALSE(toastBox().intersects(next->geometry()));
    EXPECT_FALSE(toastBox().intersects(field->geometry()));

    // Nothing needed at the bottom: the toast sits there.
    next->move(100, 200);
    toast(&window, QStringLiteral("Saved"));
    EXPECT_GT(toastBox().top(), 400);
    hideToast(&window);
    // Hidden, not deleted: the frame can still be found.
    EXPECT_FALSE(window.findChild<QFrame*>(QStringLiteral("toast"))->isVisible());
}

TEST(WidgetToast, KeepsTheActionBarWithItsFigureAndTheLinksInSight) {
    QWidget window;
    window.resize(800, 600);
    // A bottom bar: the figure at the left, the main action at the right, clear
    // of a centred toast; the figure is under it.
    auto* bar = new QWidget(&window);
    bar->setGeometry(0, 500, 800, 100);
    auto* figure = new QLabel(QStringLiteral("₦12,500"), bar);
    figure->setGeometry(16, 10, 400, 80);
    auto* pay = makeButton(QStringLiteral("Pay"), theme::kFilled, bar);
    pay->setGeometry(620, 22, 164, 56);
    window.show();
    auto toastBox = [&] { return window.findChild<QFrame*>(QStringLiteral("toast"))->geometry(); };
    // Maps a widget's rectangle into window coordinates, since the figure and Pay live inside bar.
    auto box = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };

    toast(&window, QStringLiteral("Added"));
    EXPECT_FALSE(toastBox().intersects(box(figure)));
    EXPECT_FALSE(toastBox().intersects(box(pay)));
    // Above the bar at 500, yet below 300.
    EXPECT_GT(toastBox().top(), 300);  // just above the bar, where the eye is

    // Links at the bottom (text buttons) stay in sight too.
    delete bar;
    // The bar and its children are gone, so only this link sits at the bottom.
    auto* link = makeButton(QStringLiteral("Restore my shop"), theme::kText, &window);
    link->setGeometry(300, 540, 200, 40);
    link->show();
    toast(&window, QStringLiteral("Type your business name first."), true);
    EXPECT_FALSE(toastBox().intersects(box(link)));
    // A button scrolled out of its parent's sight does not count.
    auto* clip = new QWidget(&window);
    clip->setGeometry(0, 0, 800, 100);
    // At y 540 inside a parent only 100 pixels tall, the link lies outside its parent's area, so
    // the toast ignores it and sits low again.
    link->setParent(clip);
    link->setGeometry(300, 540, 200, 40);
    link->show();
    toast(&window, QStringLiteral("Saved"));
    EXPECT_GT(toastBox().top(), 400);
}

QDialog* openDialog(QWidget* window) {
    // Earlier dialogs may remain as hidden children, so only a visible one counts.
    for (auto* dialog : window->findChildren<QDialog*>(QStringLiteral("confirmDialog"))) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

bool answerOf(QFuture<bool> future) {
    // Waits up to 10 seconds for the dialog's answer before reading it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    return future.result();
}

TEST(WidgetConfirm, AnswersTrueOnlyFromTheConfirmButton) {
    QWidget window;
    window.show();
    auto yes = confirm(&window, QStringLiteral("Delete?"), QStringLiteral("Sure?"), QStringLiteral("Cancel"),
                       QStringLiteral("Delete"));
    auto* dialog = openDialog(&window);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    EXPECT_TRUE(answerOf(yes));

    auto cancelled =
        confirm(&window, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("No"), QStringLiteral("Yes"));
    dialog = openDialog(&window);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel")), Qt::LeftButton);
    EXPECT_FALSE(answerOf(cancelled));

    auto escaped =
        confirm(&window, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("No"), QStringLiteral("Yes"));
    dialog = openDialog(&window);
    // Escape rejects the dialog, which answers false.
    tavo::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(answerOf(escaped));
}

TEST(WidgetConfirm, EveryQuestionStartsOnCancelAndReturnKeepsTheWork) {
    QWidget window;
    window.show();
    // Return alone, on the button that has the keyboard, answers no.
    auto kept = confirm(&window, QStringLiteral("Leave?"), QStringLiteral("The cart goes."), QStringLiteral("Cancel"),
                        QStringLiteral("Leave"));
    QDialog* dialog = openDialog(&window);
    ASSERT_NE(dialog, nullptr);
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"));
    // The dialog must put focus on Cancel, so a bare Return cannot confirm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() == cancel; }, 10000));
    tavo::keyClick(dialog->focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(answerOf(kept));

    // Only the other button, chosen on purpose, says yes.
    auto left = confirm(&window, QStringLiteral("Leave?"), QStringLiteral("The cart goes."), QStringLiteral("Cancel"),
                        QStringLiteral("Leave"));
    dialog = openDialog(&window);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    EXPECT_TRUE(answerOf(left));
}

TEST(WidgetWrapLayout, RowsWrapCentredOrAtTheLeft) {
    for (const bool left : {false, true}) {
        QWidget row;
        auto* layout = new WrapLayout(&row);
        if (left) layout->setAlignment(Qt::AlignLeft);
        QList<QPushButton*> chips;
        for (int i = 0; i < 3; ++i) {
            chips << new QPushButton(QStringLiteral("chip"), &row);
            chips.last()->setFixedSize(100, 30);
            layout->addWidget(chips.last());
        }
        // The height comes from heightForWidth(250) so every row fits, and the geometry is applied
        // directly rather than waiting for a layout pass.
        row.resize(250, layout->heightForWidth(250));
        layout->setGeometry(row.rect());
        // Two fit in a row, the third wraps below; nothing lies outside the width.
        EXPECT_EQ(chips[0]->y(), chips[1]->y());
        EXPECT_GT(chips[2]->y(), chips[0]->y());
        for (QPushButton* chip : chips) EXPECT_LE(chip->geometry().right(), 249);
        // At 250 wide, two 100-pixel chips fit per row. Left-aligned rows start at 0. Centred, the
        // expected 21 and 75 fit a gap of 8: (250 - 208) / 2 = 21 for the first row and (250 -
        // 100) / 2 = 75 for the lone third chip.
        EXPECT_EQ(chips[0]->x(), left ? 0 : 21);
        EXPECT_EQ(chips[2]->x(), left ? 0 : 75);
    }
}

TEST(WidgetNavigator, PushedPagesHandBackTheirResult) {
    Navigator navigator;
    navigator.setRoot(new QLabel(QStringLiteral("lock")));
    auto* page = new QLabel(QStringLiteral("page"));
    auto result = navigator.push(page);
    EXPECT_EQ(navigator.top(), page);
    // of() finds the navigator from a page it holds.
    EXPECT_EQ(Navigator::of(page), &navigator);

    auto* home = new QLabel(QStringLiteral("home"));
    navigator.setRoot(home);  // the root changes under the pushed page
    EXPECT_EQ(navigator.top(), page);

    // Popping finishes the push's future with the value, and the page below, now the new root,
    // comes on top.
    navigator.pop(QVariant(42));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::optional<QVariant>(42));
    EXPECT_EQ(navigator.top(), home);

    auto closed = navigator.push(new QLabel);
    navigator.pop();
    // A pop without a value finishes the future with nullopt.
    EXPECT_EQ(closed.result(), std::nullopt);
    navigator.pop();  // nothing pushed: nothing happens
    EXPECT_EQ(navigator.top(), home);
}

// An error type that the test's mapper treats as expected.
struct ExpectedProblem : std::runtime_error {
    ExpectedProblem() : std::runtime_error("expected") {}
};

TEST(WidgetGuarded, ShowsExpectedErrorsAndReportsTheRest) {
    std::vector<std::exception_ptr> reported;
    // The handler captures reported by reference, so it is reset at the end so that no later test
    // calls into this finished frame.
    setUncaughtErrorHandler([&](std::exception_ptr e) { reported.push_back(e); });
    QWidget page;
    page.resize(400, 300);
    page.show();
    // Maps ExpectedProblem to a message for the user and anything else to nullopt, which guarded
    // treats as unexpected and reports.
    const ExpectedErrors expected = [](std::exception_ptr e) -> std::optional<QString> {
        try {
            std::rethrow_exception(e);
        } catch (const ExpectedProblem&) {
            return QStringLiteral("Not enough stock");
        } catch (...) {
            return std::nullopt;
        }
    };
    guarded(
        &page, [] { throw ExpectedProblem(); }, expected);
    auto* text = page.findChild<QLabel*>(QStringLiteral("toastText"));
    ASSERT_NE(text, nullptr);
    // The expected error appears as a toast on the page and is not reported.
    EXPECT_EQ(text->text(), QStringLiteral("Not enough stock"));
    EXPECT_TRUE(reported.empty());

    guarded(
        &page, [] { throw std::logic_error("bug"); }, expected);
    // An unmapped error goes to the uncaught-error handler instead.
    EXPECT_EQ(reported.size(), 1u);
    setUncaughtErrorHandler({});
}

TEST(WidgetGuarded, DisablesTheButtonWhileTheActionRuns) {
    QWidget page;
    auto* button = new QPushButton(QStringLiteral("Save"), &page);
    page.show();
    QPromise<int> work;
    // Started but unfinished, so the coroutine suspends at co_await until the test finishes the
    // promise.
    work.start();
    bool done = false;
    onClickAsync(button, &page, [&]() -> QCoro::Task<> {
        co_await work.future();
        done = true;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // The button stays disabled while the coroutine is suspended.
    EXPECT_FALSE(button->isEnabled());
    work.addResult(1);
    work.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // The button is enabled again once the action completes.
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace
}  // namespace tavo
