/*
 * Tests staff users and cash-drawer shifts against a test database. StaffUsersTest drives
 * SetupRepo's addUser, checkPin, setUserActive and resetPin, and reads user rows straight from the
 * users table. ShiftTest drives StaffRepo. startShift opens one shift per user. shiftCash adds up
 * the live cash payments, refunds, expenses and debt payments tied to a shift. closeShift stores
 * the expected and the counted cash and returns their difference. Fixture helpers write raw sales,
 * payments and expenses, and SQL edits reach amounts and retired rows that the repositories would
 * not write. The last tests check that the activity feed keeps its newest rows and takes its facts
 * from the rows each entry names.
 */
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/setup_repo.h"
#include "shop_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::test;

namespace {

// ---------------------------------------------------------------------------
// Staff users and PINs

class StaffUsersTest : public ShopTest {
protected:
    SetupRepo repo{ctx};

    // Reads the row directly rather than through the repository, and yields no value when no user
    // has the id.
    std::optional<User> userRow(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.users()).where(d.users().id == id).getSingleOrNull(); });
    }
};

TEST_F(StaffUsersTest, AddUserStoresTrimmedNameAndHashedPin) {
    // The new row's own user-id field records the acting context's user, not the new user's id.
    const QString id = await(repo.addUser("  Chioma  ", "0007", Role::manager));
    const User u = *userRow(id);
    EXPECT_EQ(u.name, "Chioma");
    EXPECT_EQ(u.phone, "");
    EXPECT_EQ(u.role, "manager");
    EXPECT_TRUE(u.active);
    EXPECT_FALSE(u.deleted);
    EXPECT_EQ(u.userId, "user-1");
    EXPECT_EQ(u.pinHash, hashPin("0007", u.pinSalt));

    const std::vector<ActivityRow> log = activityRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, "add_staff");
    EXPECT_EQ(log[0].entity, "user");
    EXPECT_EQ(log[0].entityId, id);
    // The log detail keeps the name exactly as passed, spaces included, followed by the role in
    // brackets. The stored row holds the trimmed name.
    EXPECT_EQ(log[0].detail, "  Chioma   (manager)");
}

TEST_F(StaffUsersTest, AnInvalidPinIsRefusedBeforeAnyWrite) {
    const QString id = await(repo.addUser("Tunde", "1234", Role::sales));
    const User before = *userRow(id);
    // Each bad PIN is tried on both addUser and resetPin. Neither call writes, so the one user and
    // its one log row stay exactly as they were.
    for (const char* pin : {"123", "12a4", "12 4", "12345"}) {
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.addUser("Bisi", pin, Role::sales)), "PIN must be 4 digits");
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.resetPin(id, pin)), "PIN must be 4 digits");
    }
    EXPECT_EQ(rowsIn("users"), 1);
    EXPECT_EQ(rowsIn("activity_log"), 1);
    EXPECT_EQ(*userRow(id), before);
}

TEST_F(StaffUsersTest, CheckPinOnlyLetsActiveUsersInWithTheRightPin) {
    const QString id = await(repo.addUser("Tunde", "1234", Role::sales));
    const User row = *userRow(id);
    EXPECT_EQ(await(repo.checkPin(id, "1234")), row);
    // A wrong digit order, too few or too many digits and an empty PIN all fail, as does an id
    // that no user has.
    for (const char* wrong : {"1243", "123", "12345", ""}) EXPECT_EQ(await(repo.checkPin(id, wrong)), std::nullopt);
    EXPECT_EQ(await(repo.checkPin(newId(), "1234")), std::nullopt);

    // Advancing the clock first shows that disabling stamps updatedAt with the new time.
    advance(1000);
    await(repo.setUserActive(id, false));
    EXPECT_EQ(await(repo.checkPin(id, "1234")), std::nullopt);
    EXPECT_TRUE(await(repo.activeUsers()).empty());
    EXPECT_EQ(userRow(id)->updatedAt, kStart + 1000);

    await(repo.setUserActive(id, true));
    ASSERT_TRUE(await(repo.checkPin(id, "1234")));
    EXPECT_EQ(await(repo.activeUsers()).size(), 1u);

    // Three rows: add_staff, then disable_staff and enable_staff, and the toggles log an empty
    // detail.
    const std::vector<ActivityRow> log = activityRows();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].action, "disable_staff");
    EXPECT_EQ(log[2].action, "enable_staff");
    EXPECT_EQ(log[2].entityId, id);
    EXPECT_EQ(log[2].detail, "");
}

TEST_F(StaffUsersTest, ResetPinChangesSaltAndHash) {
    const QString id = await(repo.addUser("Tunde", "1234", Role::sales));
    const User before = *userRow(id);
    advance(500);
    await(repo.resetPin(id, "9876"));
    const User after = *userRow(id);
    // A new salt comes with every reset, so the old PIN no longer hashes to the stored value.
    EXPECT_NE(after.pinSalt, before.pinSalt);
    EXPECT_NE(after.pinHash, hashPin("1234", after.pinSalt));
    EXPECT_EQ(after.updatedAt, kStart + 500);
    EXPECT_EQ(await(repo.checkPin(id, "1234")), std::nullopt);
    EXPECT_TRUE(await(repo.checkPin(id, "9876")));
    EXPECT_EQ(activityRows().back().action, "reset_pin");

    // An unknown user changes nothing but the log still records the attempt.
    await(repo.resetPin(newId(), "1111"));
    // add_staff, the first reset_pin and this unknown user's reset make three log rows.
    EXPECT_EQ(rowsIn("activity_log"), 3);
}

// ---------------------------------------------------------------------------
// Shifts

class ShiftTest : public ShopTest {
protected:
    StaffRepo staff{ctx};
    // Records customer and supplier payments, optionally tied to a shift.
    DebtsRepo debts{ctx};

    // Reads the shift directly; getSingle expects the id to exist.
    Shift shiftRow(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.shifts()).where(d.shifts().id == id).getSingle(); });
    }
};

TEST_F(ShiftTest, AShiftWithNoActivityExpectsItsOpeningCash) {
    // Before any start, the current user has no open shift.
    EXPECT_EQ(await(staff.openShift()), std::nullopt);
    const QString id = await(staff.startShift(500000));
    const Shift open = *await(staff.openShift());
    EXPECT_EQ(open.id, id);
    EXPECT_EQ(open.locationId, "loc-1");
    EXPECT_EQ(open.userId, "user-1");
    // With nothing tied to the shift, every figure besides the opening cash is zero.
    EXPECT_EQ(await(staff.shiftCash(open)), (ShiftCash{.openingKobo = 500000}));
    // Counting exactly the opening cash gives a difference of 0, and afterwards the shift no
    // longer shows as open.
    EXPECT_EQ(await(staff.closeShift(open, 500000)), 0);
    EXPECT_EQ(await(staff.openShift()), std::nullopt);
    // The start logs the opening cash as naira text: 500000 kobo is ₦5,000.
    EXPECT_EQ(activityRows().front().detail, QString::fromUtf8("₦5,000"));
}

TEST_F(ShiftTest, ExpectedCashWithShortAndOverCounts) {
    // Opening 5,000, cash sales 10,000, a cash refund of 2,000, a cash expense of
    // 500 and a cash debt payment of 1,000: 13,500 expected.
    const QString customer = await(debts.addCustomer("Bola", "", 0));
    const QString supplier = await(debts.addSupplier("Dangote Depot", ""));
    // Two passes close the same figures, first counted 500 naira short (1300000 - 1350000 =
    // -50000) and then 500 naira over (+50000). Each pass opens a new shift after the previous one
    // has closed.
    for (std::int64_t counted : {1300000, 1400000}) {
        const QString id = await(staff.startShift(500000));
        const Shift shift = *await(staff.openShift());
        const QString sale = insertSale(id);
        insertPayment(sale, "cash", 1000000, "sale", id);
        // The refund carries no shift of its own; it counts against the shift of its sale.
        insertPayment(sale, "cash", -200000, "refund", std::nullopt);
        insertExpense(id, 50000, "cash");
        await(debts.recordPayment(kCustomer, customer, 100000, "cash", id));
        // None of these is cash in this drawer.
        insertPayment(sale, "transfer", 700000, "sale", id);
        insertPayment(sale, "pos", 300000, "sale", id);
        insertPayment(sale, "transfer", -100000, "refund", std::nullopt);
        await(debts.recordPayment(kCustomer, customer, 40000, "pos", id));
        // Cash paid to a supplier is left out of every figure below.
        await(debts.recordPayment(kSupplier, supplier, 90000, "cash", id));
        // A cash sale with no shift belongs to no drawer.
        insertPayment(insertSale(std::nullopt), "cash", 800000, "sale", std::nullopt);

        const ShiftCash cash = await(staff.shiftCash(shift));
        EXPECT_EQ(cash, (ShiftCash{.openingKobo = 500000,
                                   .cashSalesKobo = 1000000,
                                   .cashRefundsKobo = 200000,
                                   .cashExpensesKobo = 50000,
                                   .cashDebtPaymentsKobo = 100000}));
        // 500000 + 1000000 - 200000 - 50000 + 100000 = 1350000.
        EXPECT_EQ(cash.expectedKobo(), 1350000);

        // Moving the clock makes closedAt and updatedAt differ from the shift's createdAt.
        advance(3600'000);
        EXPECT_EQ(await(staff.closeShift(shift, counted)), counted - 1350000);
        const Shift closed = shiftRow(id);
        // The close stamps closedAt and updatedAt with the current time and keeps the creation
        // time and the opening cash as they were.
        EXPECT_EQ(closed.closedAt, time->load());
        EXPECT_EQ(closed.updatedAt, time->load());
        EXPECT_EQ(closed.closingCashKobo, counted);
        EXPECT_EQ(closed.expectedCashKobo, 1350000);
        EXPECT_EQ(closed.createdAt, shift.createdAt);
        EXPECT_EQ(closed.openingCashKobo, 500000);
        EXPECT_EQ(activityRows().back().action, "shift_close");
        EXPECT_EQ(activityRows().back().detail,
                  QString::fromUtf8("expected ₦13,500, counted ") + figureText(counted, {}));
    }
}

// Rows written before the store kept its bounds: a cash payment and an
// expense at the 64-bit limit. Their sums are held, so the expected cash is
// held too (never their small difference), and the shift cannot be closed
// against it: nothing is written.
TEST_F(ShiftTest, HeldSumsMakeTheExpectedCashHeldAndTheCloseWaits) {
    const QString id = await(staff.startShift(2500000));
    const QString sale = insertSale(id);
    insertPayment(sale, "cash", 1000, "sale", id);
    insertExpense(id, 1000, "cash");
    onDb(*db, [](Db& d) {
        d.execute(QStringLiteral("UPDATE payments SET amount_kobo = 9223372036854775807"));
        d.execute(QStringLiteral("UPDATE expenses SET amount_kobo = 9223372036854775807"));
    });
    const Shift shift = shiftRow(id);
    const ShiftCash cash = await(staff.shiftCash(shift));
    EXPECT_EQ(cash.cashSalesKobo, kHeldFigure);
    EXPECT_EQ(cash.cashExpensesKobo, kHeldFigure);
    EXPECT_EQ(cash.expectedKobo(), kHeldFigure);
    EXPECT_FALSE(cash.expectedHolds());
    const std::size_t logged = activityRows().size();
    // TooLarge is thrown before any write, so the shift stays open, has no expected cash and gains
    // no log row.
    EXPECT_THROW(await(staff.closeShift(shift, 2500000)), TooLarge);
    EXPECT_FALSE(shiftRow(id).closedAt.has_value());
    EXPECT_FALSE(shiftRow(id).expectedCashKobo.has_value());
    EXPECT_EQ(activityRows().size(), logged);
}

// A row past its own bound (₦10 billion) is no cash to add up, however far
// its sum stays from the 64-bit limit: the sum it goes into is held, and so
// the drawer. At the bound it adds up.
TEST_F(ShiftTest, ARowPastItsBoundHoldsTheSumItGoesInto) {
    enum Kind { sale, refund, expense, debtPayment };
    const std::int64_t bound = bounds::kAmountKobo;
    for (const Kind kind : {sale, refund, expense, debtPayment}) {
        // Values exactly at the bound, of either sign, must add up normally. One past it, of
        // either sign, must hold the sum.
        for (const std::int64_t value : {bound, -bound, bound + 1, -bound - 1}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << value);
            const QString id = await(staff.startShift(100000));
            const QString saleId = insertSale(id);
            insertPayment(saleId, "cash", 5000, "sale", id);  // the exact row beside it
            // Each kind gets a marker row of amount 1, and the UPDATE below gives only that row
            // the tested value.
            const char* table = kind == expense ? "expenses" : "payments";
            if (kind == sale) insertPayment(saleId, "cash", 1, "sale", id);
            if (kind == refund) insertPayment(saleId, "cash", 1, "refund", std::nullopt);
            if (kind == expense) insertExpense(id, 1, "cash");
            if (kind == debtPayment) insertPayment(std::nullopt, "cash", 1, "debt_payment", id);
            onDb(*db, [&](Db& d) {
                d.execute(QStringLiteral("UPDATE %1 SET amount_kobo = ? WHERE amount_kobo = 1").arg(table), {value});
            });
            const ShiftCash cash = await(staff.shiftCash(shiftRow(id)));
            const bool past = value > bound || value < -bound;
            const std::int64_t sales = cash.cashSalesKobo, refunds = cash.cashRefundsKobo,
                               expenses = cash.cashExpensesKobo, debtPaid = cash.cashDebtPaymentsKobo;
            EXPECT_EQ(sales, kind != sale ? 5000 : past ? kHeldFigure : 5000 + value);
            // Refunds are stored negative and reported positive, so a row of -bound reports as
            // bound.
            EXPECT_EQ(refunds, kind != refund ? 0 : past ? kHeldFigure : -value);
            EXPECT_EQ(expenses, kind != expense ? 0 : past ? kHeldFigure : value);
            EXPECT_EQ(debtPaid, kind != debtPayment ? 0 : past ? kHeldFigure : value);
            // Only a held figure makes the expected cash held; at the bound every figure stays
            // exact.
            EXPECT_EQ(cash.expectedKobo() == kHeldFigure, past);
            // Retiring this shift stops it counting as the user's open shift, so the next pass can
            // start a fresh one.
            onDb(*db, [&](Db& d) { d.execute(QStringLiteral("UPDATE shifts SET deleted = 1 WHERE id = ?"), {id}); });
        }
    }
}

// A retired row (deleted = 1: a fix took it out, or a peer did) is no cash in
// the drawer, whatever its amount, even one at the 64-bit limit: each kind
// beside a live row of its own, the retired one last written.
TEST_F(ShiftTest, TheDrawerCountsLiveRowsOnly) {
    enum Kind { sale, refund, refundOfRetiredSale, expense, debtPayment };
    struct Case {
        Kind kind;
        std::int64_t retired;  // the retired row's amount
    };
    // Each kind is retired at an ordinary amount, and most are also retired at the 64-bit limit,
    // which would hold the sum if it were counted.
    const Case cases[] = {{sale, 1000000},
                          {sale, 9223372036854775807},
                          {refund, -300000},
                          {refund, -9223372036854775807},
                          {refundOfRetiredSale, -70000},
                          {expense, 250000},
                          {expense, 9223372036854775807},
                          {debtPayment, 400000},
                          {debtPayment, 9223372036854775807}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.retired);
        const QString id = await(staff.startShift(100000));
        const QString saleId = insertSale(id);
        // A ₦5,000 sale (a fee) that adds up with its live payment below,
        // however many retired rows it has.
        onDb(*db, [saleId](Db& d) {
            d.execute(QStringLiteral("UPDATE sales SET total_kobo = 500000, fee_kobo = 500000 WHERE id = ?"), {saleId});
        });
        // The live rows: 5,000 sold, 1,000 refunded, 500 spent, 2,000 paid on a debt.
        insertPayment(saleId, "cash", 500000, "sale", id);
        insertPayment(saleId, "cash", -100000, "refund", std::nullopt);
        insertExpense(id, 50000, "cash");
        insertPayment(std::nullopt, "cash", 200000, "debt_payment", id);
        // Checked before the retired row exists, so the later equality shows that the retired row
        // changed nothing.
        const ShiftCash live{.openingKobo = 100000,
                             .cashSalesKobo = 500000,
                             .cashRefundsKobo = 100000,
                             .cashExpensesKobo = 50000,
                             .cashDebtPaymentsKobo = 200000};
        ASSERT_EQ(await(staff.shiftCash(shiftRow(id))), live);

        const char* table = c.kind == expense ? "expenses" : "payments";
        // The new row gets amount 7, which no live row has, so the UPDATE below finds only that
        // row.
        switch (c.kind) {
        case sale: insertPayment(saleId, "cash", 7, "sale", id); break;
        case refund: insertPayment(saleId, "cash", 7, "refund", std::nullopt); break;
        case refundOfRetiredSale: {
            const QString gone = insertSale(id);
            insertPayment(gone, "cash", 7, "refund", std::nullopt);
            onDb(*db,
                 [gone](Db& d) { d.execute(QStringLiteral("UPDATE sales SET deleted = 1 WHERE id = ?"), {gone}); });
            break;
        }
        case expense: insertExpense(id, 7, "cash"); break;
        case debtPayment: insertPayment(std::nullopt, "cash", 7, "debt_payment", id); break;
        }
        onDb(*db, [&](Db& d) {
            // The retired sale's own refund stays live: only its sale is gone.
            const QString retire = c.kind == refundOfRetiredSale ? QString() : QStringLiteral(", deleted = 1");
            d.execute(QStringLiteral("UPDATE %1 SET amount_kobo = ?%2 WHERE amount_kobo = 7").arg(table, retire),
                      {c.retired});
        });
        const ShiftCash cash = await(staff.shiftCash(shiftRow(id)));
        EXPECT_EQ(cash, live);
        // 100000 + 500000 - 100000 - 50000 + 200000 = 650000.
        EXPECT_EQ(cash.expectedKobo(), 100000 + 500000 - 100000 - 50000 + 200000);
        // Closing at the expected figure returns 0 and lets the next case start its own shift.
        EXPECT_EQ(await(staff.closeShift(shiftRow(id), cash.expectedKobo())), 0);
    }
}

TEST_F(ShiftTest, ALaterRefundCountsAgainstTheShiftOfItsSale) {
    const QString first = await(staff.startShift(0));
    const QString sale = insertSale(first);
    insertPayment(sale, "cash", 300000, "sale", first);
    EXPECT_EQ(await(staff.closeShift(shiftRow(first), 300000)), 0);

    const QString second = await(staff.startShift(100000));
    // The refund goes to the first shift through its sale, even though that shift is closed. The
    // second shift's expected cash stays at its 100000 opening.
    insertPayment(sale, "cash", -50000, "refund", std::nullopt);  // paid out during the second shift

    EXPECT_EQ(await(staff.shiftCash(shiftRow(first))).cashRefundsKobo, 50000);
    EXPECT_EQ(await(staff.shiftCash(shiftRow(second))).expectedKobo(), 100000);
    // The closed shift keeps the expected cash it was closed with.
    EXPECT_EQ(shiftRow(first).expectedCashKobo, 300000);
}

TEST_F(ShiftTest, OpenShiftIsTheCurrentUsersOnly) {
    const QString mine = await(staff.startShift(0));
    await(staff.closeShift(shiftRow(mine), 0));
    EXPECT_EQ(await(staff.openShift()), std::nullopt);

    ctx.userId = "user-2";
    await(staff.startShift(0));
    ctx.userId = "user-1";
    // user-2's open shift is not returned for user-1, whose own shift is closed.
    EXPECT_EQ(await(staff.openShift()), std::nullopt);
}

TEST_F(ShiftTest, ASecondOpenShiftAndASecondCloseAreRefused) {
    const QString id = await(staff.startShift(1000));
    // A second start while a shift is open throws and writes no shift row.
    EXPECT_EQ(failureOf<std::logic_error>(staff.startShift(2000)), "shift already open");
    EXPECT_EQ(rowsIn("shifts"), 1);

    // Another user may open their own.
    ctx.userId = "user-2";
    await(staff.startShift(0));
    ctx.userId = "user-1";

    const Shift open = shiftRow(id);
    advance(1000);
    // 1500 counted against an expected 1000 opening returns 500 over.
    EXPECT_EQ(await(staff.closeShift(open, 1500)), 500);
    const Shift closed = shiftRow(id);
    const std::int64_t logRows = rowsIn("activity_log");
    advance(1000);
    // Closing again with the copy read while the shift was open is refused; the row and the log
    // stay unchanged.
    EXPECT_EQ(failureOf<std::logic_error>(staff.closeShift(open, 9999)), "shift already closed");
    EXPECT_EQ(shiftRow(id), closed);
    EXPECT_EQ(rowsIn("activity_log"), logRows);

    // With the old one closed, the user may open a new shift.
    await(staff.startShift(0));
    EXPECT_TRUE(await(staff.openShift()));
}

TEST_F(ShiftTest, ActivityGivesTheNewest200) {
    // Logs 205 rows through a snapshot of the context whose clock is replaced for each row. Row i
    // is stamped kStart + i * 1000, so row 204 is the newest.
    onDb(*db, [c = ctx.snapshot()](Db& d) mutable {
        for (int i = 0; i < 205; ++i) {
            const std::int64_t at = kStart + i * 1000;
            c.clock = [at] { return at; };
            c.log(d, "test", "row", QString::number(i));
        }
    });
    const std::vector<ActivityEntry> rows = await(staff.activity());
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.front().row.entityId, "204");
    // Only the newest 200 rows come back, newest first: ids 204 down to 5.
    EXPECT_EQ(rows.back().row.entityId, "5");
}

TEST_F(ShiftTest, AnActivityRowsFactsComeFromTheRowsOfWhatItNames) {
    // Every row's detail text is overwritten with a lie below: the facts must
    // still come from the user, shift, transfer, delivery, count, expense and
    // price rows each log row names.
    SetupRepo setup{ctx};
    TransferRepo transfers{ctx};
    ItemsRepo items{ctx};
    // The context's user is the owner, whose price changes the repository lets through.
    onDb(*db, [&](Db& d) {
        // Writes an owner row for the context's user with empty PIN fields.
        d.execute(QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role,"
                                 " pin_hash, pin_salt) VALUES (?, 0, 0, 'd', '', 'Ada', 'owner', '', '')"),
                  {ctx.userId});
    });
    const QString chioma = await(setup.addUser("  Chioma  ", "0007", Role::manager));
    advance(1000);
    await(staff.startShift(500000));
    await(staff.closeShift(*await(staff.openShift()), 480000));
    const QString rice = insertProduct("Rice", 1500);
    const QString beans = insertProduct("Beans", 900);
    advance(1000);
    // Sends two lines to loc-2. The receive below takes 2500 of the 5000 rice and none of the 2000
    // beans.
    const QString sent = await(transfers.send("loc-2", {{rice, 5000}, {beans, 2000}}));
    advance(1000);
    await(transfers.receive(sent, {{rice, 2500}, {beans, 0}}));
    advance(1000);
    const UnitDef piece{QStringLiteral("piece")};
    // A phone in two lines of the delivery (two prices): two lines, not one.
    const QString phone = insertProduct("Infinix", 4000000);
    // The serial measure type lets each phone line carry its serial numbers.
    onDb(*db, [phone](Db& d) { d.execute("UPDATE products SET measure_type = 'serial' WHERE id = ?", {phone}); });
    await(items.receive({{.productId = rice, .unit = piece, .qtyMilli = 3000},
                         {.productId = rice, .unit = {QStringLiteral("bag"), 50000}, .qtyMilli = 1000},
                         {.productId = beans, .unit = piece, .qtyMilli = 1000},
                         {.productId = phone,
                          .unit = piece,
                          .qtyMilli = 2000,
                          .unitCostKobo = 4000000,
                          .serials = {QStringLiteral("INF-1"), QStringLiteral("INF-2")}},
                         {.productId = phone,
                          .unit = piece,
                          .qtyMilli = 1000,
                          .unitCostKobo = 4200000,
                          .serials = {QStringLiteral("INF-3")}}}));
    advance(1000);
    await(items.setLocationPrice(rice, 150000));
    advance(1000);
    await(items.setLocationPrice(rice, std::nullopt));
    advance(1000);
    // gone is an id with no expense row behind it.
    const QString expense = newId(), count = newId(), gone = newId();
    onDb(*db, [=, c = ctx.snapshot()](Db& d) {
        const std::int64_t at = c.now();
        d.execute(
            "INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo)"
            " VALUES (?,?,?,'device-1','user-1','transport',200000)",
            {expense, at, at});
        d.execute(
            "INSERT INTO stock_counts (id, created_at, updated_at, device_id, user_id, location_id)"
            " VALUES (?,?,?,'device-1','user-1','loc-1')",
            {count, at, at});
        for (const QString& product : {rice, beans})
            d.execute(
                "INSERT INTO stock_count_lines (id, created_at, updated_at, device_id, user_id, count_id, product_id,"
                " expected_milli, counted_milli) VALUES (?,?,?,'device-1','user-1',?,?,1000,1000)",
                {newId(), at, at, count, product});
        c.log(d, "expense", "expense", expense, QString::fromUtf8("transport ₦2,000"));
        c.log(d, "stock_count", "stock_count", count, "2 items");
        c.log(d, "expense", "expense", gone, QString::fromUtf8("rent ₦9"));  // its row is not in this store
        // Every detail except the cleared-price marker becomes the same false text, so every
        // correct fact below must come from the named rows.
        d.execute("UPDATE activity_log SET detail = '999 items' WHERE detail <> ?", {kLocationPriceCleared});
    });

    const std::vector<ActivityEntry> entries = await(staff.activity());
    // Returns the first feed entry with the given action and entity id, or null.
    const auto find = [&](const char* action, const QString& entityId) -> const ActivityEntry* {
        for (const ActivityEntry& e : entries)
            if (e.row.action == QLatin1String(action) && e.row.entityId == entityId) return &e;
        return nullptr;
    };
    const ActivityEntry* added = find("add_staff", chioma);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->staffName, "Chioma");
    EXPECT_EQ(added->staffRole, "manager");
    const std::vector<ActivityRow> log = activityRows();
    // Gives the entity id of the first log row with the given action, for entries whose ids the
    // test did not keep.
    const auto idOf = [&](const char* action) {
        for (const ActivityRow& r : log)
            if (r.action == QLatin1String(action)) return r.entityId;
        return QString();
    };
    const ActivityEntry* closed = find("shift_close", idOf("shift_close"));
    ASSERT_NE(closed, nullptr);
    // Nothing was sold in the shift, so expected is the 500000 opening; 480000 was counted.
    EXPECT_EQ(closed->expectedKobo, 500000);
    EXPECT_EQ(closed->countedKobo, 480000);
    EXPECT_EQ(find("transfer_out", sent)->count, 2);
    // Item by item with its unit, in the order sent; the lines short counted.
    EXPECT_EQ(find("transfer_in", sent)->missing,
              (std::vector<MissingItem>{{"Rice", "piece", 2500}, {"Beans", "piece", 2000}}));
    EXPECT_EQ(find("transfer_in", sent)->count, 2);
    // Five lines were received, with the phone's two prices counted as two lines.
    EXPECT_EQ(find("receive", idOf("receive"))->count, 5);
    EXPECT_EQ(find("stock_count", count)->count, 2);
    EXPECT_EQ(find("expense", expense)->category, "transport");
    EXPECT_EQ(find("expense", expense)->amountKobo, 200000);
    // With no expense row, the amount is empty and the detail stays the overwritten text.
    EXPECT_EQ(find("expense", gone)->amountKobo, std::nullopt);
    EXPECT_EQ(find("expense", gone)->row.detail, "999 items");
    // The price set, then taken away: newest first.
    std::vector<const ActivityEntry*> prices;
    for (const ActivityEntry& e : entries)
        if (e.row.action == QLatin1String("price_change")) prices.push_back(&e);
    ASSERT_EQ(prices.size(), 2u);
    // The clear carries no price, while the earlier set reports the 150000 given to
    // setLocationPrice.
    EXPECT_TRUE(prices[0]->priceCleared);
    EXPECT_EQ(prices[0]->priceKobo, std::nullopt);
    EXPECT_FALSE(prices[1]->priceCleared);
    EXPECT_EQ(prices[1]->priceKobo, 150000);
}

}  // namespace
