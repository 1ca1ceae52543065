/*
 * Checks the shift page end to end: opening a shift with a float, the expected drawer built from
 * cash movements, closing with a counted amount, and the result banner that follows. The Shifts
 * fixture opens the page and waits for its first read. It also writes sales and payments straight
 * into the store, so each test can set up the drawer without going through the page. Tests type
 * into named fields, press Return, and poll with qWaitFor because the page loads and saves
 * asynchronously. They also cover bad or blank amounts, keyboard focus after a close, double
 * presses, changes made on other pages, and rows stored past the amount bound that must be fixed
 * before a close.
 */
#include "ui/keys.h"
#include "ui/money/shift_screen.h"

#include "money_fixture.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

// Holds the page it opened last, so helpers and assertions reach the same ShiftScreen until reopen
// replaces it.
struct Shifts : MoneyShop {
    ShiftScreen* page = nullptr;
    // Pushes a new page and waits up to ten seconds for loaded(), since figures read before that
    // would still be empty.
    ShiftScreen* openPage() {
        page = open(new ShiftScreen(*state));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 10000));
        return page;
    }
    // Pops the current page and opens a fresh one, which reads the store again; rows written by
    // SQL after a page loaded do not show on it by themselves.
    void reopen() {
        navigator.pop();
        openPage();
    }
    /// A sale of the shift paid by `method`; gives the sale id.
    QString sale(const QString& shiftId, const QString& method, std::int64_t kobo) {
        // Writes the sale row by SQL with subtotal and total equal to the amount and cost 0, then
        // adds a matching payment of kind "sale" on the same shift; the sale number is the first
        // six characters of its id.
        const QString id = newId();
        f.exec(QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id,"
                              " subtotal_kobo, total_kobo, cost_kobo, shift_id) VALUES (?,1,1,'d',?,?,?,?,?,0,?)"),
               {id, owner.id, id.left(6), f.ctx->locationId, kobo, kobo, shiftId});
        payment(id, method, kobo, QStringLiteral("sale"), shiftId);
        return id;
    }
    // saleId and shiftId are optional so a payment can belong to no sale or no shift; the refund
    // below is written with no shift.
    void payment(const std::optional<QString>& saleId, const QString& method, std::int64_t kobo, const QString& kind,
                 const std::optional<QString>& shiftId) {
        f.exec(QStringLiteral("INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, method,"
                              " amount_kobo, kind, shift_id) VALUES (?,1,1,'d',?,?,?,?,?,?)"),
               {newId(), owner.id, saleId, method, kobo, kind, shiftId});
    }
};

TEST(ShiftScreen, ExpectedCashAndTheResultOfEachCount) {
    // Each count targets an expected drawer of ₦15,300 in a different typed format, with or
    // without a separator or decimals, so the parser and the three banner outcomes are checked
    // together.
    const struct {
        const char* counted;
        BannerKind kind;
        const char* text;
    } counts[] = {{"15,200", BannerKind::problem, "The cash is ₦100 short."},
                  {"15300", BannerKind::ok, "The cash is correct."},
                  {"15,400.00", BannerKind::problem, "The cash is ₦100 over."}};
    // A fresh fixture per case, so the one-closed-shift count at the end sees only this case's
    // close.
    for (const auto& c : counts) {
        SCOPED_TRACE(c.counted);
        Shifts s;
        s.openPage();
        ASSERT_TRUE(typeInto(s.page, QStringLiteral("openingCash"), QStringLiteral("10,000")));
        press(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
        const QString shift = s.page->shift()->id;
        // Before any movement the expected drawer is just the ₦10,000 float, that is 1,000,000
        // kobo.
        EXPECT_EQ(s.page->expected()->amount(), 1'000'000);

        // Cash in and out of the drawer; transfer and POS sales change nothing.
        const QString cashSale = s.sale(shift, QStringLiteral("cash"), 500'000);
        s.sale(shift, QStringLiteral("transfer"), 700'000);
        s.sale(shift, QStringLiteral("pos"), 900'000);
        const QString ada = await(s.debts()->addCustomer(QStringLiteral("Ada"), QString(), 0, 300'000));
        // Only the cash part of Ada's payment should reach the drawer; the transfer of 50,000 on
        // the next line must not.
        await(s.debts()->recordPayment(kCustomer, ada, 100'000, QStringLiteral("cash"), shift));
        await(s.debts()->recordPayment(kCustomer, ada, 50'000, QStringLiteral("transfer"), shift));
        const QString depot = await(s.debts()->addSupplier(QStringLiteral("Depot"), QString(), 80'000));
        await(s.debts()->recordPayment(kSupplier, depot, 40'000, QStringLiteral("cash"), shift));
        await(s.sales()->addExpense(QStringLiteral("transport"), 50'000, QString(), shift));
        // A negative cash refund against the cash sale, with no shift id, still lands in this
        // shift's refunds once the page is reopened.
        s.payment(cashSale, QStringLiteral("cash"), -20'000, QStringLiteral("refund"), std::nullopt);

        // The page shows what it loaded; opened again it shows the drawer now.
        EXPECT_EQ(s.page->expected()->amount(), 1'000'000);
        // The check just above shows the open page kept its first reading; reopening makes it read
        // the rows written since.
        s.reopen();
        ASSERT_TRUE(s.page->cash().has_value());
        const ShiftCash& cash = *s.page->cash();
        // The figures fit 1,000,000 float + 500,000 cash sale + 100,000 cash debt payment − 20,000
        // refund − 50,000 expense = 1,530,000; the supplier payment and the transfer and POS sales
        // leave it unchanged.
        EXPECT_EQ(cash, (ShiftCash{1'000'000, 500'000, 20'000, 50'000, 100'000}));
        EXPECT_EQ(s.page->expected()->amount(), 1'530'000);
        EXPECT_EQ(s.page->findChild<MoneyText*>(QStringLiteral("cash_refunds"))->amount(), -20'000);

        ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QString::fromUtf8(c.counted)));
        press(Qt::Key_Return);
        // Waits for the banner to show and the open shift to clear together, so the assertions
        // below read the finished close.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->resultBanner()->isVisible() && !s.page->shift(); }, 10000));
        EXPECT_EQ(s.page->resultBanner()->kind(), c.kind);
        EXPECT_EQ(s.page->resultBanner()->text(), QString::fromUtf8(c.text));
        EXPECT_TRUE(s.page->openingField()->isVisible());  // ready for the next shift
        // Exactly one closed shift stored with 1,530,000 expected proves the close saved the fresh
        // reading, not the float the page first showed.
        EXPECT_EQ(
            s.number("SELECT COUNT(*) AS n FROM shifts WHERE closed_at IS NOT NULL AND expected_cash_kobo = 1530000"),
            1);
    }
}

TEST(ShiftScreen, ABlankCloseIsRefusedAndABlankOpeningIsNoFloat) {
    Shifts s;
    s.openPage();
    // Blank opening: a shift with ₦0 in the drawer. A typo opens nothing.
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("openingCash"), QStringLiteral("1.2.3")));
    press(Qt::Key_Return);
    // A short fixed wait, since the absence of a new shift cannot be polled for.
    QTest::qWait(50);
    EXPECT_EQ(s.rowsIn("shifts"), 0);
    EXPECT_EQ(toastText(s.page), QStringLiteral("Type an amount, like 1500 or 1,500.50."));
    // An empty opening field is not an error: it opens a shift with a ₦0 float, as the next
    // assertions check.
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("openingCash"), QString()));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
    EXPECT_EQ(s.page->cash()->openingKobo, 0);

    // A blank count and a count with three decimals are both refused; the shift stays open and
    // still the only open one.
    for (const char* typed : {"", "12.345"}) {
        ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QString::fromLatin1(typed)));
        press(Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_TRUE(s.page->shift().has_value()) << typed;
        EXPECT_EQ(s.number("SELECT COUNT(*) AS n FROM shifts WHERE closed_at IS NULL"), 1) << typed;
    }
    // "0" is a count: the whole expected cash is short (none here).
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QStringLiteral("0")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page->shift().has_value() && s.page->lastResult(); }, 10000));
    // Expected and counted are both 0 here, so the stored difference is 0.
    EXPECT_EQ(*s.page->lastResult(), 0);
}

// After a close the keyboard is on the result: Enter pressed again opens no
// shift; the next one opens only from its own form. The open shift's card
// names the float it was opened with as the opening float.
TEST(ShiftScreen, EnterAgainAfterACloseOpensNoShift) {
    Shifts s;
    s.openPage();
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("openingCash"), QStringLiteral("20,000")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(s.page, QStringLiteral("Opening float")); }, 10000));
    EXPECT_FALSE(showsText(s.page, QStringLiteral("Cash in the drawer now")));
    // A count of ₦19,700 against a ₦20,000 float with no movements reads ₦300 short.
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QStringLiteral("19,700")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->lastResult().has_value() && !s.page->shift(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == s.page->resultBanner(); }, 10000));
    // The focused result shows the theme's ring along its edge.
    const auto ringShown = [&] {
        const QImage shot = s.page->resultBanner()->grab().toImage();
        return QColor(shot.pixel(1, shot.height() / 2)) == QColor(theme::kFocusRing);
    };
    EXPECT_TRUE(ringShown());
    // Two Returns on the focused banner must open nothing: the row count stays at the one closed
    // shift.
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(s.rowsIn("shifts"), 1);
    EXPECT_FALSE(s.page->shift().has_value());
    EXPECT_EQ(s.page->resultBanner()->text(), QStringLiteral("The cash is ₦300 short."));
    // The next shift: Tab to its field, type the float, Enter.
    press(Qt::Key_Tab);
    // Tab leaves the banner for the opening field's line edit, and the ring goes with it.
    EXPECT_EQ(QApplication::focusWidget(), s.page->openingField()->lineEdit());
    EXPECT_FALSE(ringShown());
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("5000"));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
    // Typed 5000 becomes ₦5,000, that is 500,000 kobo, as the new float.
    EXPECT_EQ(s.page->cash()->openingKobo, 500'000);
    // The last shift's result is gone: it would read as the new shift's.
    EXPECT_FALSE(s.page->resultBanner()->isVisible());
    EXPECT_FALSE(s.page->lastResult().has_value());
}

TEST(ShiftScreen, ADoublePressOpensOneShiftAndAChangeElsewhereReloads) {
    Shifts s;
    s.openPage();
    auto* open = visibleChild<QPushButton>(s.page, QStringLiteral("openShift"));
    ASSERT_NE(open, nullptr);
    // Two clicks before the first open finishes; the page must start only one shift.
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
    // Gives a second insert time to appear before counting rows.
    QTest::qWait(50);
    EXPECT_EQ(s.rowsIn("shifts"), 1);

    // Closed on another page meanwhile: the close is refused and the page reloads.
    await(s.staff()->closeShift(*s.page->shift(), 0));
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QStringLiteral("50")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.page->shift().has_value(); }, 10000));
    EXPECT_EQ(toastText(s.page), QStringLiteral("This shift was already closed. Here is where it stands now."));
    // A refused close records no result, so no banner can mistake the stale close for a count.
    EXPECT_FALSE(s.page->lastResult().has_value());

    // Opened elsewhere: the open is refused and the page shows that shift.
    await(s.staff()->startShift(300));
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("openingCash"), QStringLiteral("5")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->shift().has_value(); }, 10000));
    EXPECT_EQ(s.page->cash()->openingKobo, 300);
    EXPECT_EQ(s.number("SELECT COUNT(*) AS n FROM shifts WHERE closed_at IS NULL"), 1);
}

// Every kind of row that can hold the drawer (a sale's cash, a refund, an
// expense, a debt payment) is named on My shift where it blocks and has a Fix
// that retires it: the walk follows each lead to its Fix, comes back to the
// same page (never opened again, so it reads again by itself), and ends
// with the shift closed to the kobo.
TEST(ShiftScreen, EveryHeldRowOfTheDrawerIsNamedAndMendedUntilTheShiftCloses) {
    Shifts s;
    // One kobo past the bound, so every row given this amount is held.
    const std::int64_t past = bounds::kAmountKobo + 1;  // ₦10,000,000,000.01
    // The shift is started before the page opens, so the page's first read already meets the held
    // rows.
    const QString shiftId = await(s.staff()->startShift(0));
    s.sale(shiftId, QStringLiteral("cash"), past);  // a sale's cash
    // A fair 500 kobo sale whose refund is later written past the bound; its lead is a sale lead,
    // which is why "sale" is walked twice.
    const QString refunded = s.sale(shiftId, QStringLiteral("cash"), 500);
    s.payment(refunded, QStringLiteral("cash"), past, QStringLiteral("refund"), std::nullopt);  // a refund
    s.sale(shiftId, QStringLiteral("cash"), 20000);                                             // fair, kept
    s.f.exec(
        QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo,"
                       " shift_id) VALUES (?,?,?,'d',?,'transport',?,?)"),
        {newId(), s.f.nowMs, s.f.nowMs, s.owner.id, past, shiftId});
    // The payment is recorded through the service first so its debt entry exists, then both are
    // pushed past the bound by SQL.
    const QString ada = await(s.debts()->addCustomer(QStringLiteral("Ada"), QString(), 0, 500000));
    await(s.debts()->recordPayment(kCustomer, ada, 100000, QStringLiteral("cash"), shiftId));
    s.f.exec(QStringLiteral("UPDATE payments SET amount_kobo = ? WHERE kind = 'debt_payment'"), {past});
    // Matches the entry the 100,000 payment wrote by its amount of −100000 and sets it to −past.
    s.f.exec(QStringLiteral("UPDATE debt_entries SET amount_kobo = ? WHERE amount_kobo = -100000"), {-past});

    s.openPage();
    auto* close = visibleChild<QPushButton>(s.page, QStringLiteral("closeShift"));
    ASSERT_NE(close, nullptr);
    // While any row holds the drawer, closing is disabled.
    EXPECT_FALSE(close->isEnabled());
    QStringList walked;
    // Reads the lead of the visible fixLead banner, or nullopt when the page shows none.
    const auto leadShown = [&]() -> std::optional<FixLead> {
        auto* banner = visibleChild<FixLeadBanner>(s.page, QStringLiteral("fixLead"));
        return banner ? banner->lead() : std::nullopt;
    };
    // The ASSERT inside this lambda only returns from the lambda, so a missing dialog fails the
    // test but does not stop the loop step.
    const auto confirmFix = [&] {
        QuestionDialog* asked = dialogNamed(QStringLiteral("confirmDialog"));
        ASSERT_NE(asked, nullptr);
        QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    };
    // Four leads are expected; six steps bound the walk, and the break ends it once no lead is
    // shown.
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->loaded(); }, 10000));
        const std::optional<FixLead> lead = leadShown();
        if (!lead) break;
        auto* banner = visibleChild<FixLeadBanner>(s.page, QStringLiteral("fixLead"));
        switch (lead->kind) {
        case FixLead::Kind::sale: {
            walked << QStringLiteral("sale");
            QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
            QPushButton* fix = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // The assignment inside the condition captures the Fix button as soon as the
                    // pushed page shows it.
                    return s.navigator.top() != s.page &&
                           (fix = visibleChild<QPushButton>(s.navigator.top(), QStringLiteral("mendSale")));
                },
                10000));
            // Opened by a click, the sale page hands the keyboard to its Fix.
            ASSERT_TRUE(QTest::qWaitFor([&] { return fix->hasFocus(); }, 10000))
                << step << " "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none")
                << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "");
            // Space on the focused button checks that the Fix works from the keyboard as well as
            // by click.
            tavo::keyClick(fix, Qt::Key_Space);
            confirmFix();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return toastText(s.navigator.top()) ==
                           QStringLiteral("Fixed: the figures too large were set to 0.");
                },
                10000));
            // Pops back to the same page without reopening it, so the page's own reload is what
            // the check below waits for.
            s.navigator.pop();
            break;
        }
        case FixLead::Kind::expense: {
            walked << QStringLiteral("expense");
            QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
            QPushButton* fix = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return s.navigator.top() != s.page &&
                           (fix = visibleChild<QPushButton>(s.navigator.top(), QStringLiteral("mendExpense")));
                },
                10000));
            QTest::mouseClick(fix, Qt::LeftButton);
            confirmFix();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return toastText(s.navigator.top()) == QStringLiteral("Fixed: the expense was taken out."); },
                10000));
            s.navigator.pop();
            break;
        }
        case FixLead::Kind::payment: {
            walked << QStringLiteral("payment");
            EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Needs a fix: the debt payment of ")))
                << banner->text().toStdString();
            EXPECT_TRUE(banner->text().contains(QStringLiteral(" from Ada"))) << banner->text().toStdString();
            // A payment lead is fixed in place: its Fix sits on this page, so nothing is pushed or
            // popped.
            QPushButton* fix = visibleChild<QPushButton>(s.page, QStringLiteral("mendPayment"));
            ASSERT_NE(fix, nullptr);
            QTest::mouseClick(fix, Qt::LeftButton);
            confirmFix();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return toastText(s.page) ==
                           QStringLiteral("Fixed: the payment was taken out of the drawer and the balance.");
                },
                10000));
            break;
        }
        // No case here writes a debt entry as the lead, so this kind reaching the walk fails the
        // test.
        case FixLead::Kind::entry: FAIL() << "a drawer is held by no debt entry";
        }
        // The same page shows the mend by itself: the lead it named is gone.
        ASSERT_EQ(s.navigator.top(), s.page);
        // Waits for the shown lead to differ from the one just fixed; the walked list is printed
        // if it never does.
        ASSERT_TRUE(QTest::qWaitFor([&] { return leadShown() != lead; }, 10000)) << walked.join(u' ').toStdString();
    }
    // Sorted because the test does not fix the order in which the page names its leads.
    walked.sort();
    EXPECT_EQ(walked, (QStringList{"expense", "payment", "sale", "sale"}));

    // The page that was blocked is usable: the drawer is a figure and closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return close->isEnabled(); }, 10000));
    // With the held figures fixed, only the 500 kobo refunded sale and the 20,000 fair sale remain
    // on a ₦0 float: 20,500.
    EXPECT_EQ(s.page->cash()->expectedKobo(), 20500);
    // ?1 is bound once and used in all three subqueries; a sum of 0 means no live row in any of
    // the tables stays past the bound.
    EXPECT_EQ(s.number(QStringLiteral(
                           "SELECT (SELECT count(*) FROM payments WHERE deleted = 0 AND abs(amount_kobo) > ?1)"
                           " + (SELECT count(*) FROM expenses WHERE deleted = 0 AND abs(amount_kobo) > ?1)"
                           " + (SELECT count(*) FROM debt_entries WHERE deleted = 0 AND abs(amount_kobo) > ?1) AS n"),
                       {bounds::kAmountKobo}),
              0);
    // ₦205 is 20,500 kobo, exactly the expected drawer, so the result is 0.
    ASSERT_TRUE(typeInto(s.page, QStringLiteral("closingCash"), QStringLiteral("205")));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.page->lastResult().has_value(); }, 10000));
    EXPECT_EQ(*s.page->lastResult(), 0);
}

// A debt payment behind a held drawer is named for everyone; only the owner
// gets its Fix, anyone else reads who can mend it.
TEST(ShiftScreen, AHeldDebtPaymentIsMendedByTheOwnerOnly) {
    Shifts s;
    // Bisi is a manager, so the page is seen by someone other than the owner.
    s.loginAs(QStringLiteral("Bisi"), Role::manager);
    const QString shiftId = await(s.staff()->startShift(0));
    const QString ada = await(s.debts()->addCustomer(QStringLiteral("Ada"), QString(), 0, 500000));
    await(s.debts()->recordPayment(kCustomer, ada, 100000, QStringLiteral("cash"), shiftId));
    // Updates every payment; only the one just recorded exists, and it goes to the largest 64-bit
    // value.
    s.f.exec(QStringLiteral("UPDATE payments SET amount_kobo = 9223372036854775807"));
    s.openPage();
    FixLeadBanner* banner = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (banner = visibleChild<FixLeadBanner>(s.page, QStringLiteral("fixLead"))); }, 10000));
    EXPECT_TRUE(banner->text().endsWith(QStringLiteral("Only the owner can fix this.")))
        << banner->text().toStdString();
    EXPECT_EQ(visibleChild<QPushButton>(s.page, QStringLiteral("mendPayment")), nullptr);
}

}  // namespace
}  // namespace tavo
