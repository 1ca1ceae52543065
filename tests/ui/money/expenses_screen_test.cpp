#include "ui/money/expenses_screen.h"

#include "money_fixture.h"
#include "ui/kit/card_list.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

struct Expenses : MoneyShop {
    ExpensesScreen* page = nullptr;
    ExpensesScreen* openPage() {
        page = open(new ExpensesScreen(*state));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->amount()->lineEdit()->hasFocus(); }, 10000));
        return page;
    }
    /// Every expense row, the retired ones too.
    std::vector<Expense> stored() {
        return await(f.db->run([](Db& db) {
            const auto& e = db.expenses();
            return db.select(e).withDeleted().orderBy(OrderTerm{QStringLiteral("rowid ASC")}).get();
        }));
    }
    bool lists(int n) {
        return QTest::qWaitFor([&] { return page->list()->cards()->rowCount() == n; }, 10000);
    }
};

TEST(ExpensesScreen, AmountsAreReadExactlyOrRefused) {
    Expenses e;
    e.openPage();
    const struct {
        const char* typed;
        std::optional<std::int64_t> kobo;  // none: refused with need_amount
    } cases[] = {{"0.01", 1},        {"1,250.5", 125050}, {"0.001", std::nullopt}, {"1.2.3", std::nullopt},
                 {"", std::nullopt}, {"0", std::nullopt}};
    std::size_t saved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(typeInto(e.page, QStringLiteral("amount"), QString::fromLatin1(c.typed)));
        press(Qt::Key_Return);
        if (c.kobo) {
            ++saved;
            ASSERT_TRUE(e.lists(static_cast<int>(saved)));
            EXPECT_EQ(e.stored().back().amountKobo, *c.kobo);
            EXPECT_EQ(toastText(e.page), QStringLiteral("Saved."));
        } else {
            QTest::qWait(50);
            EXPECT_EQ(toastText(e.page), QStringLiteral("Type an amount, like 1500 or 1,500.50."));
            EXPECT_EQ(e.page->amount()->lineEdit()->text(),
                      QString::fromLatin1(c.typed));  // the typo stays to be mended
        }
        EXPECT_EQ(e.stored().size(), saved);
    }
}

TEST(ExpensesScreen, AScanIntoTheAmountStoresNothingAndAPersonsQuickAmountSaves) {
    Expenses e;
    e.openPage();
    QLineEdit* amount = e.page->amount()->lineEdit();
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("96385074"));
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(e.page) ==
                   QStringLiteral("Nothing here takes a code. Scan on Sell items, or into a code field.");
        },
        10000));
    EXPECT_EQ(amount->text(), QString());
    QTest::qWait(50);
    EXPECT_TRUE(e.stored().empty());
    // A person's amount, 40 ms a key, and Return: saved as typed.
    {
        FakeKeyClock person(40);
        person.scan(QStringLiteral("2500"));
    }
    ASSERT_TRUE(e.lists(1));
    EXPECT_EQ(e.stored().back().amountKobo, 250000);
}

TEST(ExpensesScreen, AKeyAScanLeftMarkedIsTypedOverAfterAClickAwayAndBack) {
    // A scan's first key "6" came too early to be taken back: it stays in the
    // amount, marked. Save waits and the field says why; after a click on the
    // note and back into the amount, the person's 500 goes over the "6".
    Expenses e;
    e.openPage();
    QLineEdit* amount = e.page->amount()->lineEdit();
    {
        FakeKeyClock clock(5);
        keyClicks(amount, QStringLiteral("6"));
        clock.now += 300;
        clock.scan(QStringLiteral("151000000029"));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return toastText(e.page).contains(QStringLiteral("press Enter to keep it")); }, 10000))
        << toastText(e.page).toStdString();
    ASSERT_EQ(amount->text(), QStringLiteral("6"));
    QTest::mouseClick(e.page->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.page->amount()->hasError(); }, 10000));
    EXPECT_EQ(
        e.page->amount()->error(),
        QStringLiteral("A key typed just before a scan is selected here: press Enter to keep it, or type over it."));
    QTest::qWait(50);
    EXPECT_TRUE(e.stored().empty());
    QTest::mouseClick(e.page->note()->lineEdit(), Qt::LeftButton);
    QTest::mouseClick(amount, Qt::LeftButton, {}, QPoint(amount->width() - 4, amount->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amount->hasFocus(); }, 10000));
    {
        FakeKeyClock person(80);
        person.now += 2000;
        person.scan(QStringLiteral("500"));
    }
    ASSERT_TRUE(e.lists(1));
    EXPECT_EQ(e.stored().back().amountKobo, 50000);
}

TEST(ExpensesScreen, AScanIntoAWindowOfItsOwnOverThePageIsRefusedAndSaidOnThePage) {
    Expenses e;
    e.openPage();
    // A dialog in a window of its own over the page, as the file dialog is:
    // its name field has the keyboard.
    QDialog dialog(&e.navigator);
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* name = new QLineEdit(&dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 10000));
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("6151000000029"));
    }
    // Said on the page's window, which shows around the dialog.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(e.page) ==
                   QStringLiteral("Nothing here takes a code. Scan on Sell items, or into a code field.");
        },
        10000))
        << toastText(e.page).toStdString();
    EXPECT_EQ(name->text(), QString());
    EXPECT_TRUE(dialog.isVisible());
    // A person's keys there are typing.
    {
        FakeKeyClock person(40);
        keyClicks(name, QStringLiteral("stock.csv"));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->text() == QStringLiteral("stock.csv"); }, 10000))
        << name->text().toStdString();
    EXPECT_TRUE(e.stored().empty());
}

TEST(ExpensesScreen, SaveKeepsTheCategoryClearsTheFieldsAndSavesOnce) {
    Expenses e;
    const QString shift = await(e.staff()->startShift(0));
    e.openPage();
    // The category by keyboard: Tab back to the chips, Right twice.
    e.page->categories()->setFocus();
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_EQ(e.page->categories()->currentValue(), QStringLiteral("light"));
    ASSERT_TRUE(typeInto(e.page, QStringLiteral("amount"), QStringLiteral("2,000")));
    ASSERT_TRUE(typeInto(e.page, QStringLiteral("note"), QStringLiteral("   ")));
    press(Qt::Key_Return);
    press(Qt::Key_Return);  // the second Enter arrives while the first save runs
    ASSERT_TRUE(e.lists(1));
    QTest::qWait(100);
    const std::vector<Expense> rows = e.stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].category, QStringLiteral("light"));
    EXPECT_EQ(rows[0].note, QString());  // a note of spaces is none
    EXPECT_EQ(rows[0].shiftId, shift);
    EXPECT_EQ(rows[0].method, QStringLiteral("cash"));
    EXPECT_EQ(e.page->categories()->currentValue(), QStringLiteral("light"));
    EXPECT_TRUE(e.page->amount()->lineEdit()->text().isEmpty());
    EXPECT_TRUE(e.page->note()->lineEdit()->text().isEmpty());
    const CardItem& card = e.page->list()->cards()->item(0);
    EXPECT_EQ(card.title, QStringLiteral("Light"));
    EXPECT_EQ(card.subtitle, QStringLiteral("10/3 12:00"));  // the day and time, as a lead names it
    EXPECT_EQ(card.trailing, QString::fromUtf8("₦2,000"));
}

TEST(ExpensesScreen, EnterAgainRightAfterASaveKeepsSaved) {
    Expenses e;
    e.openPage();
    ASSERT_TRUE(typeInto(e.page, QStringLiteral("amount"), QStringLiteral("500")));
    press(Qt::Key_Return);
    ASSERT_TRUE(e.lists(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(e.page) == QStringLiteral("Saved."); }, 10000));
    // The second Enter on the emptied field: no error, "Saved." stays, nothing stored.
    ASSERT_TRUE(e.page->amount()->lineEdit()->hasFocus());
    press(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(toastText(e.page), QStringLiteral("Saved."));
    EXPECT_TRUE(e.page->amount()->error().isEmpty());
    EXPECT_EQ(e.stored().size(), 1u);
    // Once something is typed and rubbed out, an empty amount is refused again.
    press(Qt::Key_5);
    press(Qt::Key_Backspace);
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toastText(e.page) == QStringLiteral("Type an amount, like 1500 or 1,500.50."); }, 10000));
    EXPECT_FALSE(e.page->amount()->error().isEmpty());
    EXPECT_EQ(e.stored().size(), 1u);
}

TEST(ExpensesScreen, TheListReachesBackToMidnightThirtyDaysAgo) {
    Expenses e;
    const std::int64_t now = e.f.nowMs;  // 10 March 2026, noon
    // 8 February is 30 calendar days back: listed from its first minute on.
    const struct {
        std::int64_t at;
        const char* note;
    } made[] = {{lagos(2026, 2, 7, 23, 59), "too old"},
                {lagos(2026, 2, 8, 0, 0), "first minute"},
                {lagos(2026, 3, 9, 9, 5), "yesterday"}};
    for (const auto& m : made) {
        e.f.nowMs = m.at;
        await(e.sales()->addExpense(QStringLiteral("rent"), 1000, QString::fromLatin1(m.note), std::nullopt));
    }
    e.f.nowMs = now;
    e.openPage();
    ASSERT_TRUE(e.lists(2));
    EXPECT_EQ(e.page->list()->cards()->item(0).subtitle, QStringLiteral("9/3 09:05 · yesterday"));
    EXPECT_EQ(e.page->list()->cards()->item(1).subtitle, QStringLiteral("8/2 00:00 · first minute"));
    EXPECT_EQ(expensesWindowStart(now), lagos(2026, 2, 8, 0, 0));
}

// A lead to an expense past its bound opens this page for it: named in a
// banner, chosen on the list, and taken out by Fix once confirmed. An
// expense within its bound, opened so, shows no banner.
TEST(ExpensesScreen, AnExpenseThatNeedsAFixIsNamedChosenAndTakenOut) {
    Expenses e;
    await(e.sales()->addExpense(QStringLiteral("transport"), 5000, QString(), std::nullopt));
    await(e.sales()->addExpense(QStringLiteral("rent"), 7000, QString(), std::nullopt));
    const std::vector<Expense> rows = e.stored();
    const QString broken = rows[0].id;
    e.f.exec(QStringLiteral("UPDATE expenses SET amount_kobo = 1000000000001 WHERE id = ?"), {broken});

    auto* fine = e.open(new ExpensesScreen(*e.state, rows[1].id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fine->list()->cards()->rowCount() == 2; }, 10000));
    EXPECT_EQ(visibleChild<InfoBanner>(fine, QStringLiteral("expenseFix")), nullptr);
    e.navigator.pop();

    e.page = e.open(new ExpensesScreen(*e.state, broken));
    InfoBanner* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (banner = visibleChild<InfoBanner>(e.page, QStringLiteral("expenseFix"))); }, 10000));
    const QString day = QDateTime::fromMSecsSinceEpoch(rows[0].createdAt).toString(QStringLiteral("d/M/yyyy HH:mm"));
    EXPECT_EQ(banner->text(), QStringLiteral("Needs a fix: the expense of ") + day + QStringLiteral(" (Transport)"));
    EXPECT_EQ(e.page->list()->currentIndex().data(CardListModel::DataRole).toString(), broken);  // chosen on the list
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    QuestionDialog* asked = dialogNamed(QStringLiteral("confirmDialog"));
    ASSERT_NE(asked, nullptr);
    QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    ASSERT_TRUE(e.lists(1));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(e.stored()[0].deleted);
    EXPECT_FALSE(e.stored()[1].deleted);
    // What was done is said, and the keyboard is back on the page's first field.
    EXPECT_EQ(toastText(e.page), QStringLiteral("Fixed: the expense was taken out."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return e.page->amount()->lineEdit()->hasFocus(); }, 10000));
}

// A held row of the list is red, and chosen (Enter on it) it is named as a
// lead names it, whether or not a lead opened the page: the owner gets its
// Fix, a manager (who records expenses) is told who can mend it, with no Fix.
TEST(ExpensesScreen, AHeldRowChosenOnTheListIsNamedWithTheFixForTheOwnerOnly) {
    struct Case {
        Role role;
        bool fix;
    };
    for (const Case c : {Case{Role::owner, true}, Case{Role::manager, false}}) {
        SCOPED_TRACE(c.fix ? "owner" : "manager");
        Expenses e;
        await(e.sales()->addExpense(QStringLiteral("transport"), 5000, QString(), std::nullopt));
        await(e.sales()->addExpense(QStringLiteral("rent"), 7000, QString(), std::nullopt));
        const std::vector<Expense> rows = e.stored();
        e.f.exec(QStringLiteral("UPDATE expenses SET amount_kobo = 1000000000001 WHERE id = ?"), {rows[0].id});
        if (c.role == Role::manager) e.loginAs(QStringLiteral("Bisi"), Role::manager);
        e.openPage();
        ASSERT_TRUE(e.lists(2));
        const int heldRow = e.page->list()->cards()->item(0).data.toString() == rows[0].id ? 0 : 1;
        const CardItem held = e.page->list()->cards()->item(heldRow);
        EXPECT_EQ(held.trailing, QStringLiteral("Needs a fix"));
        EXPECT_EQ(held.trailingColor, theme::kError);
        EXPECT_NE(e.page->list()->cards()->item(1 - heldRow).trailingColor, theme::kError);
        EXPECT_EQ(visibleChild<InfoBanner>(e.page, QStringLiteral("expenseFix")), nullptr);
        // The fine row chosen: nothing to name.
        e.page->list()->setFocus();
        e.page->list()->setCurrentIndex(e.page->list()->model()->index(1 - heldRow, 0));
        tavo::keyClick(e.page->list(), Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_EQ(visibleChild<InfoBanner>(e.page, QStringLiteral("expenseFix")), nullptr);
        e.page->list()->setCurrentIndex(e.page->list()->model()->index(heldRow, 0));
        tavo::keyClick(e.page->list(), Qt::Key_Return);
        InfoBanner* banner = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (banner = visibleChild<InfoBanner>(e.page, QStringLiteral("expenseFix"))); }, 10000));
        const QString named =
            QStringLiteral("Needs a fix: the expense of ") +
            QDateTime::fromMSecsSinceEpoch(rows[0].createdAt).toString(QStringLiteral("d/M/yyyy HH:mm")) +
            QStringLiteral(" (Transport)");
        EXPECT_EQ(banner->text(), c.fix ? named : named + QStringLiteral("\nOnly the owner can fix this."));
        // The row named stays marked on the list, with the time the lead gives.
        EXPECT_TRUE(e.page->list()->cards()->item(heldRow).marked);
        EXPECT_FALSE(e.page->list()->cards()->item(1 - heldRow).marked);
        EXPECT_TRUE(named.contains(e.page->list()->cards()->item(heldRow).subtitle.section(u' ', 1, 1)));
        QPushButton* fix = visibleChild<QPushButton>(e.page, QStringLiteral("mendExpense"));
        EXPECT_EQ(fix != nullptr, c.fix);
        if (!fix) continue;
        EXPECT_TRUE(fix->hasFocus());
        tavo::keyClick(fix, Qt::Key_Space);
        QuestionDialog* asked = dialogNamed(QStringLiteral("confirmDialog"));
        ASSERT_NE(asked, nullptr);
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        ASSERT_TRUE(e.lists(1));
        EXPECT_TRUE(e.stored()[0].deleted);
        EXPECT_FALSE(e.stored()[1].deleted);
    }
}

TEST(ExpensesScreen, AnEmptyListSaysSoAndOthersSeeANotice) {
    Expenses e;
    e.openPage();
    EXPECT_EQ(e.page->list()->emptyText(), QStringLiteral("No expenses in the last 30 days."));
    e.navigator.pop();
    e.loginAs(QStringLiteral("Musa"), Role::sales);
    auto* page = e.open(new ExpensesScreen(*e.state));
    EXPECT_NE(visibleChild<QLabel>(page, QStringLiteral("notAllowed")), nullptr);
    EXPECT_EQ(visibleChild<QPushButton>(page, QStringLiteral("saveExpense")), nullptr);
}

}  // namespace
}  // namespace tavo
