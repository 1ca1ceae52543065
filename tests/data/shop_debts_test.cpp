/*
 * Tests the debts repository, where each debt and payment is a signed entry on a customer's or
 * supplier's ledger and a party's balance is the sum of its entries, e.g. 5000 + 3000 − 6000 =
 * 2000. Balances, statements and credit items are read back from those entries. A customer payment
 * also writes a payment row tagged with shift and user; a supplier payment does not. Tests set the
 * clock with setTime or advance before each write, since entry times and days overdue come from
 * it. The last tests push amounts past a bound by direct SQL and check that mendEntry and
 * mendPayment, allowed to the owner only, retire exactly those rows.
 */
#include "data/grow_repo.h"
#include "domain/debts.h"
#include "domain/money.h"
#include "shop_test_util.h"
#include "store_rows.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::test;

namespace {

class DebtsTest : public ShopTest {
protected:
    // Shares the fixture's context, so clock, user and device come from ShopTest.
    DebtsRepo repo{ctx};

    // Day 1 of the test calendar at 09:00 local time.
    static std::int64_t day(int n, int hour = 9) { return kStart + (n - 1) * kDayMs + hour * 3600'000LL; }

    std::vector<Payment> paymentRows() {
        // Reads every row of the payments table through the generated select.
        return onDb(*db, [](Db& d) { return d.select(d.payments()).get(); });
    }
};

TEST_F(DebtsTest, DaysOverdueExampleAndDebtorsOrder) {
    const QString bola = await(repo.addCustomer("Bola", "0801", 0));
    setTime(day(1));
    await(repo.addDebt(kCustomer, bola, 5000));
    setTime(day(10));
    await(repo.addDebt(kCustomer, bola, 3000));
    setTime(day(12));
    await(repo.recordPayment(kCustomer, bola, 6000, "cash", std::nullopt));

    setTime(day(20));
    std::vector<PartyBalance> list = await(repo.balances(kCustomer));
    ASSERT_EQ(list.size(), 1u);
    // Balance 5000 + 3000 − 6000 = 2000. Days overdue is 10, counted from the day-10 debt rather
    // than day 1, so the 6000 paid is taken against the oldest debt first.
    EXPECT_EQ(list[0], (PartyBalance{bola, "Bola", "0801", 2000, 10}));

    // Paid up: no longer a debtor, but listed with everyone.
    await(repo.recordPayment(kCustomer, bola, 2000, "transfer", std::nullopt));
    // At zero balance the party drops out of the debtors list.
    EXPECT_TRUE(await(repo.balances(kCustomer)).empty());
    // The true flag lists every party of the type, including those owing nothing, with days
    // overdue 0.
    list = await(repo.balances(kCustomer, true));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (PartyBalance{bola, "Bola", "0801", 0, 0}));
}

TEST_F(DebtsTest, BalancesOrderDebtorsThenEveryoneElseByName) {
    // Names are added out of order; the list of everyone keeps name order for
    // those who owe nothing.
    const QString zainab = await(repo.addCustomer("Zainab", "", 0));
    const QString ade = await(repo.addCustomer("Ade", "", 0));
    const QString kemi = await(repo.addCustomer("Kemi", "", 0));
    const QString musa = await(repo.addCustomer("Musa", "", 0));
    const QString emeka = await(repo.addCustomer("Emeka", "", 0));
    const QString supplier = await(repo.addSupplier("Ade", ""));

    setTime(day(1));
    await(repo.addDebt(kCustomer, kemi, 4000));  // older debt
    setTime(day(5));
    await(repo.addDebt(kCustomer, musa, 4000));
    await(repo.addDebt(kCustomer, zainab, 9000));
    await(repo.addDebt(kCustomer, emeka, 1000));
    await(repo.recordPayment(kCustomer, emeka, 1500, "cash", std::nullopt));  // in credit
    await(repo.addDebt(kSupplier, supplier, 7000));                           // another party type

    setTime(day(8));
    std::vector<QString> ids;
    for (const PartyBalance& p : await(repo.balances(kCustomer))) ids.push_back(p.id);
    // Debtors come largest balance first, the 9000 ahead of the two 4000 balances; the party in
    // credit and the party with no entries are left out.
    EXPECT_EQ(ids, (std::vector<QString>{zainab, kemi, musa}));

    const std::vector<PartyBalance> all = await(repo.balances(kCustomer, true));
    ids.clear();
    for (const PartyBalance& p : all) ids.push_back(p.id);
    // After the debtors, the rest come by name: Ade before Emeka, whether at zero or in credit.
    // The supplier also named Ade is another party type and never appears here.
    EXPECT_EQ(ids, (std::vector<QString>{zainab, kemi, musa, ade, emeka}));
    // all[1] is the debt dated day 1, read on day 8: 8 − 1 = 7 days.
    EXPECT_EQ(all[1].daysOverdue, 7);
    // 1000 owed minus 1500 paid gives −500, a balance in credit.
    EXPECT_EQ(all[4].balanceKobo, -500);

    const std::vector<PartyBalance> suppliers = await(repo.balances(kSupplier));
    ASSERT_EQ(suppliers.size(), 1u);
    // Supplier balances are read apart from customers, from their own entries only.
    EXPECT_EQ(suppliers[0].balanceKobo, 7000);
}

TEST_F(DebtsTest, CustomerPaymentIsTaggedWithTheShift) {
    const QString bola = await(repo.addCustomer("Bola", "", 0));
    await(repo.addDebt(kCustomer, bola, 500000));
    setTime(day(3));
    await(repo.recordPayment(kCustomer, bola, 120050, "cash", QStringLiteral("shift-7")));

    const std::vector<DebtRow> entries = await(repo.entries(bola));
    // The debt, then the payment, in time order; a payment is stored as a negative entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].amountKobo, -120050);
    EXPECT_EQ(entries[1].note, "Payment");
    EXPECT_EQ(entries[1].method, "cash");
    EXPECT_EQ(entries[1].saleId, std::nullopt);
    // The time comes from the clock set to day(3), not from any argument.
    EXPECT_EQ(entries[1].createdAt, day(3));

    const std::vector<Payment> payments = paymentRows();
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].amountKobo, 120050);
    EXPECT_EQ(payments[0].method, "cash");
    EXPECT_EQ(payments[0].kind, "debt_payment");
    EXPECT_EQ(payments[0].customerId, bola);
    EXPECT_EQ(payments[0].shiftId, "shift-7");
    EXPECT_EQ(payments[0].saleId, std::nullopt);
    // The user comes from the context, not from the call.
    EXPECT_EQ(payments[0].userId, "user-1");

    const ActivityRow last = activityRows().back();
    EXPECT_EQ(last.action, "debt_payment");
    EXPECT_EQ(last.entity, "customer");
    EXPECT_EQ(last.entityId, bola);
    // 120050 kobo is shown as naira with a thousands separator and the kobo after the point.
    EXPECT_EQ(last.detail, QString::fromUtf8("₦1,200.50"));
}

TEST_F(DebtsTest, SupplierPaymentWritesNoPaymentRow) {
    // Name and phone are stored trimmed, as checked at the end.
    const QString depot = await(repo.addSupplier("  Depot ", " 0802 "));
    await(repo.addDebt(kSupplier, depot, 80000, "  Cement  "));
    await(repo.recordPayment(kSupplier, depot, 30000, "cash", QStringLiteral("shift-7")));
    // Even with a shift id given, a supplier payment writes no payment row.
    EXPECT_TRUE(paymentRows().empty());
    const std::vector<DebtRow> entries = await(repo.entries(depot));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].note, "Cement");
    // A debt entry carries no payment method.
    EXPECT_EQ(entries[0].method, std::nullopt);
    EXPECT_EQ(entries[1].amountKobo, -30000);
    EXPECT_EQ(activityRows().back().entity, "supplier");
    const std::vector<Supplier> suppliers = await(repo.suppliers());
    ASSERT_EQ(suppliers.size(), 1u);
    EXPECT_EQ(suppliers[0].name, "Depot");
    EXPECT_EQ(suppliers[0].phone, "0802");
}

TEST_F(DebtsTest, AmountsBelowOneKoboAreRefused) {
    const QString bola = await(repo.addCustomer("Bola", "", 0));
    // Zero and negatives, down to a large negative, are each refused for both calls.
    for (std::int64_t amount : {0LL, -1LL, -500000LL}) {
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.addDebt(kCustomer, bola, amount)), "amount");
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.recordPayment(kCustomer, bola, amount, "cash", std::nullopt)),
                  "amount");
    }
    // Refused before any write: no entry, payment or activity row exists.
    EXPECT_EQ(rowsIn("debt_entries") + rowsIn("payments") + rowsIn("activity_log"), 0);
}

TEST_F(DebtsTest, PartiesAndNotes) {
    // The third argument is the credit limit, kept as given.
    const QString b = await(repo.addCustomer("  Bola ", " 0803 ", 5000000));
    await(repo.addCustomer("Ada", "", 0));
    const std::vector<Customer> customers = await(repo.customers());
    ASSERT_EQ(customers.size(), 2u);
    // Customers come back by name: the one added second is first.
    EXPECT_EQ(customers[0].name, "Ada");
    EXPECT_EQ(customers[1].id, b);
    EXPECT_EQ(customers[1].name, "Bola");
    EXPECT_EQ(customers[1].phone, "0803");
    EXPECT_EQ(customers[1].creditLimitKobo, 5000000);
    EXPECT_EQ(rowsIn("activity_log"), 0);  // adding people is not logged

    await(repo.addDebt(kCustomer, b, 100));
    await(repo.addDebt(kCustomer, b, 200, "   "));
    await(repo.addDebt(kCustomer, b, 300, " Rice "));
    const std::vector<DebtRow> entries = await(repo.entries(b));
    ASSERT_EQ(entries.size(), 3u);
    // With no note, or a note of spaces, the entry's note falls back to "Debt".
    EXPECT_EQ(entries[0].note, "Debt");
    EXPECT_EQ(entries[1].note, "Debt");
    EXPECT_EQ(entries[2].note, "Rice");
    const ActivityRow last = activityRows().back();
    EXPECT_EQ(last.action, "debt_added");
    EXPECT_EQ(last.entity, "customer");
    // 300 kobo is shown as ₦3, with no kobo part when the amount is whole.
    EXPECT_EQ(last.detail, QString::fromUtf8("₦3"));
}

TEST_F(DebtsTest, StatementAndCreditItems) {
    const QString bola = await(repo.addCustomer("Bola", "", 0));
    setTime(day(1, 10));
    await(repo.addDebt(kCustomer, bola, 500000));
    setTime(day(2, 12));
    await(repo.addDebt(kCustomer, bola, 200000, "Rice"));
    // 31 March at 23:30 local time stays on the 31st.
    setTime(kStart + 30 * kDayMs + (23 * 60 + 30) * 60'000LL);
    await(repo.recordPayment(kCustomer, bola, 1000000, "cash", std::nullopt));

    // Each line adds its signed amount to a running balance: 5000 + 2000 = 7000, then 7000 − 10000
    // = −3000, all in naira.
    EXPECT_EQ(await(repo.statement(bola, "Ade Provisions")),
              QString::fromUtf8("*Ade Provisions: statement for Bola*\n\n"
                                "1/3/2026  Debt  +₦5,000  = ₦5,000\n"
                                "2/3/2026  Rice  +₦2,000  = ₦7,000\n"
                                "31/3/2026  Payment  -₦10,000  = -₦3,000\n"
                                "\n*Balance: -₦3,000*"));
    const CustomerStatement rows = await(repo.statementRows(bola));
    EXPECT_EQ(rows.name, "Bola");
    ASSERT_EQ(rows.rows.size(), 3u);
    // A row holds time, note, signed amount and the running balance after it, here 700000 kobo.
    EXPECT_EQ(rows.rows[1], (StatementRow{day(2, 12), "Rice", 200000, 700000}));

    const QString nobody = await(repo.addCustomer("Nobody", "", 0));
    // An empty shop name leaves only the colon in the title; with no entries the balance is ₦0.
    EXPECT_EQ(await(repo.statement(nobody, "")), QString::fromUtf8("*: statement for Nobody*\n\n\n*Balance: ₦0*"));
    EXPECT_TRUE(await(repo.statementRows(nobody)).rows.empty());
    // An id that is no customer fails with RowCountError rather than giving an empty statement.
    failureOf<RowCountError>(repo.statement(newId(), "Shop"));
    failureOf<RowCountError>(repo.statementRows(newId()));

    // Credit items come from the sales behind the customer's debits.
    const QString sale = insertSale(std::nullopt, bola);
    insertSaleLine(sale, "Palm oil");
    insertSaleLine(sale, "Palm oil");
    insertSaleLine(sale, "Garri");
    onDb(*db, [=, c = ctx.snapshot()](Db& d) {
        // The entry is written directly with saleId set, so creditItems can reach the sale's lines
        // through it.
        d.insert(d.debtEntries(), DebtEntriesCompanion::insert({.id = newId(),
                                                                .createdAt = c.now(),
                                                                .updatedAt = c.now(),
                                                                .deviceId = c.deviceId,
                                                                .userId = c.userId,
                                                                .partyType = kCustomer,
                                                                .partyId = bola,
                                                                .amountKobo = 5000,
                                                                .saleId = sale,
                                                                .note = "Sale 1"}));
    });
    QStringList items = await(repo.creditItems(bola));
    items.sort();
    // Each item name comes back once, although two lines are palm oil; the order is not fixed,
    // hence the sort.
    EXPECT_EQ(items, (QStringList{"Garri", "Palm oil"}));
    EXPECT_TRUE(await(repo.creditItems(nobody)).isEmpty());
}

TEST_F(DebtsTest, OpeningBalanceIsBookedWithTheParty) {
    // The fourth argument is the opening balance, booked as a first entry with the note "Debt".
    const QString bola = await(repo.addCustomer(" Bola ", "0803", 0, 150050));
    const QString depot = await(repo.addSupplier("Depot", "", 80000));
    const QString ada = await(repo.addCustomer("Ada", "", 0, 0));  // 0: no opening entry

    const std::vector<DebtRow> bolaEntries = await(repo.entries(bola));
    ASSERT_EQ(bolaEntries.size(), 1u);
    EXPECT_EQ(bolaEntries[0].amountKobo, 150050);
    EXPECT_EQ(bolaEntries[0].note, "Debt");
    EXPECT_EQ(bolaEntries[0].partyType, kCustomer);
    const std::vector<DebtRow> depotEntries = await(repo.entries(depot));
    ASSERT_EQ(depotEntries.size(), 1u);
    EXPECT_EQ(depotEntries[0].partyType, kSupplier);
    EXPECT_TRUE(await(repo.entries(ada)).empty());

    // One activity row per opening entry, in the order the parties were added; none for the party
    // opened at zero.
    const std::vector<ActivityRow> log = activityRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].action, "debt_added");
    EXPECT_EQ(log[0].entityId, bola);
    EXPECT_EQ(log[0].detail, QString::fromUtf8("₦1,500.50"));
    EXPECT_EQ(log[1].entity, "supplier");
}

TEST_F(DebtsTest, APartyIsNeverSavedWithoutItsOpeningBalance) {
    // A negative opening balance is refused before the party is saved.
    EXPECT_EQ(failureOf<std::invalid_argument>(repo.addCustomer("Bola", "", 0, -1)), "amount");
    EXPECT_EQ(failureOf<std::invalid_argument>(repo.addSupplier("Depot", "", -1)), "amount");
    EXPECT_EQ(rowsIn("customers") + rowsIn("suppliers") + rowsIn("debt_entries") + rowsIn("activity_log"), 0);

    // The ledger refuses the entry: the party goes with it.
    onDb(*db, [](Db& d) {
        // The trigger aborts every insert into debt_entries, so an opening entry is bound to fail.
        d.execute("CREATE TRIGGER no_debts BEFORE INSERT ON debt_entries BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(await(repo.addCustomer("Bola", "", 0, 500)), std::exception);
    EXPECT_THROW(await(repo.addSupplier("Depot", "", 500)), std::exception);
    // The party row is rolled back with the refused entry, so party and opening entry are written
    // together or not at all.
    EXPECT_EQ(rowsIn("customers") + rowsIn("suppliers") + rowsIn("debt_entries") + rowsIn("activity_log"), 0);
    // Without an opening balance the ledger is not touched.
    await(repo.addCustomer("Ada", "", 0));
    EXPECT_EQ(rowsIn("customers"), 1);
}

}  // namespace

// A debt entry past its bound (written before the store refused such numbers)
// holds its party's balance, and so the reminder, until its fix takes it out:
// exactly that entry changes (retired, its number at 0, so it still travels)
// with one activity row; an entry within its bound, or of a sale, is left.
TEST_F(DebtsTest, AnEntryPastItsBoundIsTakenOutByItsFixAndNothingElseChanges) {
    // The Fix is the owner's: the repository checks the role.
    const auto userWith = [&](const char* role) {
        // INSERT OR REPLACE keeps one row for the context user, so calling again switches that
        // user's role mid-test.
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("INSERT OR REPLACE INTO users (id, created_at, updated_at, device_id, user_id,"
                                     " name, role, pin_hash, pin_salt) VALUES (?, 0, 0, 'd', '', 'Ada', ?, '', '')"),
                      {ctx.userId, QString::fromLatin1(role)});
        });
    };
    // Starts as a manager so the first mend can be shown refused.
    userWith("manager");
    const QString ada = await(repo.addCustomer("Ada", "", 0));
    const QString bola = await(repo.addCustomer("Bola", "", 0));
    await(repo.addDebt(kCustomer, ada, 500000, "Rice"));
    // Amounts 7 and 8 are markers only: the SQL below finds them and rewrites them past the bound.
    await(repo.addDebt(kCustomer, ada, 7, "Old"));
    await(repo.recordPayment(kCustomer, ada, 100000, "cash", std::nullopt));
    await(repo.addDebt(kCustomer, bola, 7, "Old too"));
    await(repo.addDebt(kCustomer, bola, 8, "Of a sale"));
    const auto idOf = [&](const char* note) {
        return onDb(*db, [note](Db& d) {
            return d.queryOne(QStringLiteral("SELECT id FROM debt_entries WHERE note = ?"), {QString::fromLatin1(note)})
                .text(QStringLiteral("id"));
        });
    };
    // Each id is found by its note, each note being written once.
    const QString old = idOf("Old"), rice = idOf("Rice"), ofSale = idOf("Of a sale");
    onDb(*db, [](Db& d) {
        // 9223372036854775807 is the largest int64; both entries of 7, one for each customer, are
        // set to it.
        d.execute(QStringLiteral("UPDATE debt_entries SET amount_kobo = 9223372036854775807 WHERE amount_kobo = 7"));
        // The entry of 8 goes past the bound the other way and is tied to a sale, which is then
        // inserted.
        d.execute(
            QStringLiteral("UPDATE debt_entries SET amount_kobo = -1000000000001, sale_id = 'sale-1'"
                           " WHERE amount_kobo = 8"));
        // The store has that sale: the entry is mended with it.
        d.execute(
            QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number,"
                           " location_id, subtotal_kobo, total_kobo, cost_kobo)"
                           " VALUES ('sale-1', 1, 1, 'dev', 'u', 'A-1', 'loc', 8, 8, 0)"));
    });
    // Gives −1 when the party is not among the listed balances.
    const auto balanceOf = [&](const QString& id) {
        for (const PartyBalance& p : await(repo.balances(kCustomer, true)))
            if (p.id == id) return p.balanceKobo;
        return std::int64_t{-1};
    };
    // While any entry is past its bound, the balance reads as kHeldFigure rather than a sum, and
    // the reminder carries the words asking for a fix.
    ASSERT_EQ(balanceOf(ada), kHeldFigure);
    EXPECT_TRUE(reminderMessage("Shop", "Ada", {}, balanceOf(ada)).contains(needsFixWords()));

    {
        // A dump of every row, compared after the call to show nothing changed.
        const QStringList before = onDb(*db, schemaRows);
        EXPECT_THROW(await(repo.mendEntry(old)), NotAllowed);
        EXPECT_EQ(onDb(*db, schemaRows), before);
    }
    userWith("owner");
    // Nothing to take out: within its bound, already out, or of a sale.
    for (const QString& id : {rice, ofSale, QStringLiteral("no-such-entry")}) {
        const QStringList before = onDb(*db, schemaRows);
        EXPECT_FALSE(await(repo.mendEntry(id))) << id.toStdString();
        EXPECT_EQ(onDb(*db, schemaRows), before);
    }

    // Moves the clock on, so the mended row's updatedAt can be told apart from the time it was
    // written.
    advance(60'000);
    const QStringList before = onDb(*db, schemaRows);
    EXPECT_TRUE(await(repo.mendEntry(old)));
    QStringList after = onDb(*db, schemaRows);
    QStringList gone, came;
    for (const QString& r : before)
        if (!after.contains(r)) gone << r;
    for (const QString& r : after)
        if (!before.contains(r)) came << r;
    // One row gone, the entry as it was; two rows come, the entry retired and its activity row.
    ASSERT_EQ(gone.size(), 1);
    EXPECT_TRUE(gone[0].startsWith("debt_entries|" + old + '|')) << gone[0].toStdString();
    ASSERT_EQ(came.size(), 2);  // the entry, and its activity row
    const DebtRow mended = onDb(*db, [&](Db& d) {
        // withDeleted is needed because the retired entry is marked deleted.
        return d.select(d.debtEntries()).withDeleted().where(d.debtEntries().id == old).getSingle();
    });
    EXPECT_TRUE(mended.deleted);
    EXPECT_EQ(mended.amountKobo, 0);
    EXPECT_EQ(mended.updatedAt, time->load());
    EXPECT_EQ(activityRows().back().action, "mend");
    EXPECT_EQ(activityRows().back().entity, "debt_entry");
    EXPECT_EQ(activityRows().back().entityId, old);

    // Ada's balance is a figure again, and the reminder can be sent.
    EXPECT_EQ(balanceOf(ada), 400000);
    const QString reminder = reminderMessage("Shop", "Ada", {}, balanceOf(ada));
    EXPECT_FALSE(reminder.contains(needsFixWords())) << reminder.toStdString();
    EXPECT_TRUE(reminder.contains(QString::fromUtf8("₦4,000"))) << reminder.toStdString();
    // The other customer's own marked entry is still past its bound, so that balance stays held.
    EXPECT_EQ(balanceOf(bola), kHeldFigure);  // Bola's own old entry waits for its own fix
    // A second mend of the same entry finds nothing to take out.
    EXPECT_FALSE(await(repo.mendEntry(old)));
}

// A debt entry that came in before its sale (the store does not have the
// sale) has no other Fix: it is mended on its own, never asked about and
// left.
TEST_F(DebtsTest, AnEntryOfASaleTheStoreDoesNotHaveIsMendedOnItsOwn) {
    // The Fix is the owner's.
    onDb(*db, [&](Db& d) {
        d.execute(QStringLiteral("INSERT OR REPLACE INTO users (id, created_at, updated_at, device_id, user_id,"
                                 " name, role, pin_hash, pin_salt) VALUES (?, 0, 0, 'd', '', 'Ada', 'owner', '', '')"),
                  {ctx.userId});
    });
    const QString ada = await(repo.addCustomer("Ada", "", 0));
    await(repo.addDebt(kCustomer, ada, 8, "Synced early"));
    const QString entry = onDb(*db, [](Db& d) {
        // Updates every entry, here only the one, past the bound and ties it to a sale id the
        // store has no row for.
        d.execute(QStringLiteral("UPDATE debt_entries SET amount_kobo = 2000000000000, sale_id = 'not-here-yet'"));
        return d.queryOne(QStringLiteral("SELECT id FROM debt_entries")).text(QStringLiteral("id"));
    });
    // Mended on its own, although it has a sale id, because that sale is not in the store.
    EXPECT_TRUE(await(repo.mendEntry(entry)));
    // The only customer's only entry is retired, so the balance is 0.
    EXPECT_EQ(await(repo.balances(kCustomer, true)).front().balanceKobo, 0);
    EXPECT_FALSE(await(repo.mendEntry(entry)));  // once
}

// A debt payment is a payment (the drawer's cash) and an entry (the
// balance's) written together: a Fix from either side takes out both, so the
// drawer and the balance agree and neither keeps a number past its bound.
TEST_F(DebtsTest, ADebtPaymentPastItsBoundIsMendedWithItsEntryFromEitherSide) {
    // The Fix is the owner's.
    onDb(*db, [&](Db& d) {
        d.execute(QStringLiteral("INSERT OR REPLACE INTO users (id, created_at, updated_at, device_id, user_id,"
                                 " name, role, pin_hash, pin_salt) VALUES (?, 0, 0, 'd', '', 'Ada', 'owner', '', '')"),
                  {ctx.userId});
    });
    // Both customers open owing 500000, so each payment below has a debt to pay.
    const QString ada = await(repo.addCustomer("Ada", "", 0, 500000));
    const QString bola = await(repo.addCustomer("Bola", "", 0, 500000));
    await(repo.recordPayment(kCustomer, ada, 100000, "cash", QStringLiteral("shift-1")));
    // One millisecond apart, so the payments have distinct times.
    advance(1);
    await(repo.recordPayment(kCustomer, bola, 100000, "cash", QStringLiteral("shift-1")));
    advance(1);
    await(repo.recordPayment(kCustomer, bola, 20000, "cash", QStringLiteral("shift-1")));  // a fair one, kept
    onDb(*db, [](Db& d) {
        // Only the two payments of 100000 and their −100000 entries are pushed past the bound; the
        // 20000 payment and its entry are left.
        d.execute(QStringLiteral("UPDATE payments SET amount_kobo = 1000000000001 WHERE amount_kobo = 100000"));
        d.execute(QStringLiteral("UPDATE debt_entries SET amount_kobo = -1000000000001 WHERE amount_kobo = -100000"));
    });
    const auto paymentOf = [&](const QString& customer) {
        return onDb(*db, [customer](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT id FROM payments WHERE customer_id = ? AND amount_kobo > 100000"),
                          {customer})
                .text(QStringLiteral("id"));
        });
    };
    const auto entryOf = [&](const QString& customer) {
        return onDb(*db, [customer](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT id FROM debt_entries WHERE party_id = ? AND amount_kobo < -100000"),
                          {customer})
                .text(QStringLiteral("id"));
        });
    };
    const QString adaPayment = paymentOf(ada), adaEntry = entryOf(ada);
    const QString bolaPayment = paymentOf(bola), bolaEntry = entryOf(bola);
    // Counts live payments and entries whose size is past 1000000000000, the bound these rows were
    // pushed over.
    const auto liveHeld = [&] {
        return onDb(*db, [](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT (SELECT count(*) FROM payments WHERE deleted = 0 AND"
                                         " abs(amount_kobo) > 1000000000000) + (SELECT count(*) FROM debt_entries"
                                         " WHERE deleted = 0 AND abs(amount_kobo) > 1000000000000) AS n"))
                .integer(QStringLiteral("n"));
        });
    };
    // Four held rows: two payments and their two entries.
    ASSERT_EQ(liveHeld(), 4);

    // From the balance's side (the customer's sheet): the entry and its payment.
    EXPECT_TRUE(await(repo.mendEntry(adaEntry)));
    // From the drawer's side (My shift): the payment and its entry.
    EXPECT_TRUE(await(repo.mendPayment(bolaPayment)));
    // Each mend took both rows of its pair, from whichever side it started.
    EXPECT_EQ(liveHeld(), 0);
    for (const auto& [table, id] : {std::pair{"payments", adaPayment}, std::pair{"debt_entries", adaEntry},
                                    std::pair{"payments", bolaPayment}, std::pair{"debt_entries", bolaEntry}}) {
        // deleted × 10 + (amount not zero): 10 means retired with the amount at 0; 11 would mean
        // retired with its amount kept.
        const QString sql = QStringLiteral("SELECT deleted * 10 + (amount_kobo <> 0) AS n FROM %1 WHERE id = ?")
                                .arg(QLatin1String(table));
        const QString rowId = id;
        EXPECT_EQ(onDb(*db, [sql, rowId](Db& d) { return d.queryOne(sql, {rowId}).integer(QStringLiteral("n")); }), 10)
            << table;  // retired, its number at 0
    }
    // The fair payment stays, in the drawer and the balance.
    std::int64_t bolaBalance = -1;
    for (const PartyBalance& p : await(repo.balances(kCustomer, true)))
        if (p.id == bola) bolaBalance = p.balanceKobo;
    // 500000 − 20000 = 480000: the mended payment counts for nothing, and only the fair payment
    // reduces the balance.
    EXPECT_EQ(bolaBalance, 480000);
    EXPECT_EQ(onDb(*db,
                   [](Db& d) {
                       return d.queryOne(QStringLiteral("SELECT count(*) AS n FROM payments WHERE deleted = 0"))
                           .integer(QStringLiteral("n"));
                   }),
              1);
    // Nothing left to take out: said, not done twice.
    EXPECT_FALSE(await(repo.mendPayment(bolaPayment)));
    EXPECT_FALSE(await(repo.mendPayment(adaPayment)));
}
