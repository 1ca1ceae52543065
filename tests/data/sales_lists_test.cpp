// The sales history, sale detail, the sales export and expenses.
#include "data/sales_fixture.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace tavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Sells from one product holding 1000 pieces of stock, enough that no test here runs short.
class SalesLists : public SalesTest {
protected:
    QString rice;
    void SetUp() override {
        rice = addProduct("Rice");
        addStock(rice, 1'000'000);
    }
    // Sells one piece at the given price. With no payments given it is paid in cash to the kobo,
    // so no change is due.
    SavedSale sell(std::int64_t price, std::vector<PaymentPart> payments = {}) {
        if (payments.empty()) payments = {{PaymentMethod::cash, price}};
        return record({.lines = {line(rice, "Rice", 1000, price)}, .payments = payments});
    }
    /// A bare sales row, for lists that only read sales.
    void insertSale(const QString& number, std::int64_t at, const QString& userId, bool deleted = false) {
        // The row goes straight in with zero totals and no lines, payments or log, at the given
        // time and user. Only list queries that read sales alone can use it.
        onDb(*db, [&](Db& d) {
            d.insert(d.sales(), SalesCompanion::insert({.id = newId(),
                                                        .createdAt = at,
                                                        .updatedAt = at,
                                                        .deviceId = ctx.deviceId,
                                                        .userId = userId,
                                                        .deleted = deleted,
                                                        .number = number,
                                                        .locationId = ctx.locationId,
                                                        .subtotalKobo = 0,
                                                        .totalKobo = 0,
                                                        .costKobo = 0}));
        });
    }
};

TEST_F(SalesLists, RecentSalesAreTheHundredNewestLiveOnesOfAUser) {
    // Rows 0 to 100 for user-1 sit at kJan15+0 to +100, other at +500, and the deleted row at +600
    // is the newest of all.
    for (int i = 0; i < 101; ++i) insertSale(QString::number(i), kJan15 + i, "user-1");
    insertSale("other", kJan15 + 500, "user-2");
    insertSale("gone", kJan15 + 600, "user-1", true);

    // Unfiltered, the deleted row is skipped though newest, so the 100 are other and then 100 down
    // to 2; 1 and 0 fall off.
    const std::vector<Sale> all = wait(sales.recentSales());
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().number, "other");
    EXPECT_EQ(all.back().number, "2");

    // Filtered to user-1, other leaves the window, so 100 down to 1 fit. An unknown user gives an
    // empty list rather than an error.
    const std::vector<Sale> mine = wait(sales.recentSales(QStringLiteral("user-1")));
    ASSERT_EQ(mine.size(), 100u);
    EXPECT_EQ(mine.front().number, "100");
    EXPECT_EQ(mine.back().number, "1");
    EXPECT_EQ(wait(sales.recentSales(QStringLiteral("user-3"))).size(), 0u);
}

TEST_F(SalesLists, SaleDetailListsRefundsAndIsNoneForAnUnknownId) {
    // An unknown id gives no detail rather than throwing.
    EXPECT_EQ(wait(sales.saleDetail(QStringLiteral("no-such-sale"))), std::nullopt);
    const SavedSale s = sell(5000);
    // Returning the whole piece in cash adds a refund payment of -5000 after the sale's 5000.
    // Change stays 0 because the cash matched the price.
    wait(sales.returnLine(s.lines[0].id, 1000, PaymentMethod::cash, std::nullopt));
    const auto detail = wait(sales.saleDetail(s.sale.id));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->changeKobo, 0);
    ASSERT_EQ(detail->payments.size(), 2u);
    EXPECT_EQ(detail->payments[0].amountKobo, 5000);
    EXPECT_EQ(detail->payments[1].amountKobo, -5000);
    EXPECT_EQ(detail->payments[1].kind, "refund");
}

TEST_F(SalesLists, ExportHasARowPerLineAndPerFee) {
    const QString ada = addUser("Ada");
    // The rows below expect staff Ada, so the sales are recorded under this users row's id; user-9
    // later has no row.
    ctx.userId = ada;
    // A carton is 12 pieces (factor 12'000 milli), so the first line's 2000 milli is two cartons,
    // or 24 pieces.
    const UnitDef carton{"carton", 12'000, {}, {}};
    // A split payment with a later return, and a line sold in cartons.
    const SavedSale split = record(
        {.lines = {line(rice, "Rice (carton)", 2000, 2000, 0, 50, carton), line(rice, "Rice", 1000, 1000, 0, 300)},
         .payments = {{PaymentMethod::cash, 2875}, {PaymentMethod::transfer, 2500}},
         .vat = {750, false}});
    // The return of line two goes by POS, yet that row's paidBy below still lists only cash and
    // transfer.
    wait(sales.returnLine(split.lines[1].id, 1000, PaymentMethod::pos, std::nullopt));
    // A fee without note, paid in one method.
    *time += 1000;
    const SavedSale fee = record({.lines = {line(rice, "Rice", 1000, 1000)},
                                  .feeKobo = 20'000,
                                  .payments = {{PaymentMethod::transfer, 21'000}}});
    // Another user's sale, and one outside the window.
    ctx.userId = QStringLiteral("user-9");
    *time += 1000;
    const SavedSale other = sell(700);
    *time = kJan15 + kDayMs;
    sell(800);

    // The window is [kJan15, kJan15 + day). The split sale's two lines, the fee sale's line and
    // fee row, and user-9's sale make five rows; the 800 sale sits exactly on the end bound and is
    // left out.
    const auto rows = wait(sales.salesExport(kJan15, std::nullopt, kJan15 + kDayMs));
    ASSERT_EQ(rows.size(), 5u);
    // Times rise; the fee row follows its sale's line.
    EXPECT_EQ(rows[0].number, split.sale.number);
    EXPECT_EQ(rows[1].number, split.sale.number);
    EXPECT_EQ(rows[2].number, fee.sale.number);
    EXPECT_EQ(rows[3].number, fee.sale.number);
    EXPECT_EQ(rows[4].number, other.sale.number);

    const SaleExportRow& cartons = rows[0];
    EXPECT_EQ(cartons.item, "Rice (carton)");
    EXPECT_EQ(cartons.unit, "carton");
    EXPECT_EQ(cartons.qtyMilli, 2000);
    EXPECT_EQ(cartons.createdAt, kJan15);
    EXPECT_EQ(cartons.staff, "Ada");
    EXPECT_EQ(cartons.vatKobo, split.lines[0].vatKobo);
    EXPECT_EQ(cartons.amountKobo, split.lines[0].lineTotalKobo + split.lines[0].vatKobo);
    // 4000 is two cartons at 2000, and 1200 equals the 50 cost over 24 pieces; VAT takes no part
    // in the gain.
    EXPECT_EQ(cartons.gainKobo, 4000 - 1200);
    EXPECT_FALSE(cartons.isFee);
    EXPECT_THAT(cartons.paidBy, UnorderedElementsAre(PaymentMethod::cash, PaymentMethod::transfer));
    // The returned line is still exported, and the refund adds no method.
    EXPECT_EQ(rows[1].amountKobo, split.lines[1].lineTotalKobo + split.lines[1].vatKobo);
    EXPECT_THAT(rows[1].paidBy, UnorderedElementsAre(PaymentMethod::cash, PaymentMethod::transfer));

    EXPECT_FALSE(rows[2].isFee);
    const SaleExportRow& feeRow = rows[3];
    EXPECT_TRUE(feeRow.isFee);
    EXPECT_EQ(feeRow.item, "Fee");
    EXPECT_EQ(feeRow.unit, "");
    EXPECT_EQ(feeRow.qtyMilli, 1000);
    // The fee row carries the fee alone, 20'000 of the 21'000 paid, with no VAT or gain and a
    // quantity of one.
    EXPECT_EQ(feeRow.amountKobo, 20'000);
    EXPECT_EQ(feeRow.vatKobo, 0);
    EXPECT_EQ(feeRow.gainKobo, 0);
    EXPECT_EQ(feeRow.staff, "Ada");
    EXPECT_THAT(feeRow.paidBy, ElementsAre(PaymentMethod::transfer));

    EXPECT_EQ(rows[4].staff, "") << "no users row for user-9";

    // Filtering by Ada drops only user-9's row, leaving the split sale's two rows and the fee
    // sale's two.
    const auto adas = wait(sales.salesExport(kJan15, ada, kJan15 + kDayMs));
    ASSERT_EQ(adas.size(), 4u);
    // Moving both ends by 1 ms drops the split rows at kJan15 and takes in the 800 sale at kJan15
    // + day, so 2 + 1 + 1 = 4.
    const auto late = wait(sales.salesExport(kJan15 + 1, std::nullopt, kJan15 + kDayMs + 1));
    ASSERT_EQ(late.size(), 4u) << "from is inclusive, to exclusive";
    EXPECT_EQ(late.back().amountKobo, 800);
}

TEST_F(SalesLists, ExportFeeRowKeepsItsNote) {
    record({.lines = {line(rice, "Rice", 1000, 1000)},
            .feeKobo = 5000,
            .feeNote = "delivery",
            .payments = {{PaymentMethod::cash, 6000}}});
    // The window [kJan15, kJan15+1) holds just this sale, and its fee row names the note instead
    // of "Fee".
    const auto rows = wait(sales.salesExport(kJan15, std::nullopt, kJan15 + 1));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].item, "delivery");
}

TEST_F(SalesLists, ExportRowsOfOldLinesPastTheirBoundsAreHeldNeverWrapped) {
    // Lines written before the store kept its bounds. Each figure of a row is
    // checked against its own bound, as the receipt checks it: the line's
    // amount (total + VAT), VAT and gain against the amount's, the fee too,
    // the quantity against the quantity's, in its own unit and after its unit
    // size. Exact at the bound, held one past it and at the 64-bit limit.
    const SavedSale sale = sell(1000);
    // limit is fed in as a stored figure and is also the expected output for anything past a
    // bound.
    const std::int64_t bound = bounds::kAmountKobo, past = bound + 1, limit = kHeldFigure;
    // The quantity cases use bounds::kQuantityMilli while past and the amount cases use
    // kAmountKobo. The assertion keeps the two equal, so one set of edge values covers both.
    static_assert(bounds::kQuantityMilli == bounds::kAmountKobo);
    const std::int64_t unitBound = bounds::kUnitSizeMilli;
    // Tracing row two: total bound plus VAT 1 makes the amount bound+1, so it is held, while VAT 1
    // and gain bound (total minus cost 0) stay within and pass unchanged. Gain is total minus
    // cost, so a cost of -(bound-999) yields 1000 + bound - 999 = bound+1, which is held. A unit
    // size of 0 holds the quantity even with qty and base at 1000.
    const struct {
        std::int64_t total, vat, cost, fee, qty, base, unit;
        std::int64_t amount, rowVat, gain, feeRow, rowQty;
    } cases[] = {
        // the line's total
        {bound - 10, 10, 0, 0, 1000, 1000, 1000, bound, 10, bound - 10, 0, 1000},
        {bound, 1, 0, 0, 1000, 1000, 1000, kHeldFigure, 1, bound, 0, 1000},
        {past, 0, 0, 0, 1000, 1000, 1000, kHeldFigure, 0, kHeldFigure, 0, 1000},
        {limit, 0, 0, 0, 1000, 1000, 1000, kHeldFigure, 0, kHeldFigure, 0, 1000},
        // its VAT
        {0, bound, 0, 0, 1000, 1000, 1000, bound, bound, 0, 0, 1000},
        {0, past, 0, 0, 1000, 1000, 1000, kHeldFigure, kHeldFigure, 0, 0, 1000},
        {0, -limit, 0, 0, 1000, 1000, 1000, kHeldFigure, kHeldFigure, 0, 0, 1000},
        // its cost, through the gain
        {1000, 0, -(bound - 1000), 0, 1000, 1000, 1000, 1000, 0, bound, 0, 1000},
        {1000, 0, -(bound - 999), 0, 1000, 1000, 1000, 1000, 0, kHeldFigure, 0, 1000},
        {1000, 0, -limit, 0, 1000, 1000, 1000, 1000, 0, kHeldFigure, 0, 1000},
        // the sale's fee, on its own row
        {1000, 0, 0, bound, 1000, 1000, 1000, 1000, 0, 1000, bound, 1000},
        {1000, 0, 0, past, 1000, 1000, 1000, 1000, 0, 1000, kHeldFigure, 1000},
        {1000, 0, 0, limit, 1000, 1000, 1000, 1000, 0, 1000, kHeldFigure, 1000},
        // the quantity, in its unit and in the base unit
        {1000, 0, 0, 0, bounds::kQuantityMilli, bounds::kQuantityMilli, 1000, 1000, 0, 1000, 0, bounds::kQuantityMilli},
        {1000, 0, 0, 0, bounds::kQuantityMilli + 1, 1000, 1000, 1000, 0, 1000, 0, kHeldFigure},
        {1000, 0, 0, 0, 1000, bounds::kQuantityMilli + 1, 1000, 1000, 0, 1000, 0, kHeldFigure},
        {1000, 0, 0, 0, 1000, limit, 1000, 1000, 0, 1000, 0, kHeldFigure},
        // the unit size it was made with: at its bound, past it, and 0 (set by a fix)
        {1000, 0, 0, 0, 1000, unitBound, unitBound, 1000, 0, 1000, 0, 1000},
        {1000, 0, 0, 0, 1000, unitBound + 1, unitBound + 1, 1000, 0, 1000, 0, kHeldFigure},
        {1000, 0, 0, 0, 1000, 1000, 0, 1000, 0, 1000, 0, kHeldFigure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.vat << " " << c.cost << " " << c.fee << " " << c.qty
                                        << " " << c.base << " " << c.unit);
        // Each case overwrites the same line and sale in place, so a case carries nothing over
        // from the one before except through these columns.
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("UPDATE sale_lines SET line_total_kobo = ?, vat_kobo = ?, cost_kobo = ?, "
                                     "qty_milli = ?, base_qty_milli = ?, unit_factor_milli = ? WHERE id = ?"),
                      {c.total, c.vat, c.cost, c.qty, c.base, c.unit, sale.lines[0].id});
            d.execute(QStringLiteral("UPDATE sales SET fee_kobo = ? WHERE id = ?"), {c.fee, sale.sale.id});
        });
        const auto rows = wait(sales.salesExport(kJan15, std::nullopt, kJan15 + 1));
        // The fee row exists only for a positive fee, so cases with fee 0 export a single row.
        ASSERT_EQ(rows.size(), c.fee > 0 ? 2u : 1u);
        EXPECT_EQ(rows[0].amountKobo, c.amount);
        EXPECT_EQ(rows[0].vatKobo, c.rowVat);
        EXPECT_EQ(rows[0].gainKobo, c.gain);
        EXPECT_EQ(rows[0].qtyMilli, c.rowQty);
        if (c.fee > 0) EXPECT_EQ(rows[1].amountKobo, c.feeRow);
    }
}

class ExpenseRecord : public SalesTest {};

TEST_F(ExpenseRecord, StoresACashExpenseWithItsLogRow) {
    // rent is recorded with an empty note and no shift. transport follows 10 ms later with a
    // shift, so it lists first.
    wait(sales.addExpense("rent", 1'500'000, "", std::nullopt));
    *time += 10;
    wait(sales.addExpense("transport", 1, "bus", QStringLiteral("shift-7")));
    const std::vector<Expense> list = wait(sales.expenses(kJan15));
    // The list is newest first, bus then rent. Method cash and the context's location and user are
    // filled in by the repository, not passed in.
    ASSERT_EQ(list.size(), 2u);
    const Expense& bus = list[0];
    EXPECT_EQ(bus.category, "transport");
    EXPECT_EQ(bus.amountKobo, 1);
    EXPECT_EQ(bus.note, "bus");
    EXPECT_EQ(bus.shiftId, "shift-7");
    EXPECT_EQ(bus.method, "cash");
    EXPECT_EQ(bus.locationId, "loc-1");
    EXPECT_EQ(bus.userId, "user-1");
    EXPECT_EQ(bus.createdAt, kJan15 + 10);
    const Expense& rent = list[1];
    EXPECT_EQ(rent.note, "");
    EXPECT_EQ(rent.shiftId, std::nullopt);
    // Log rows run in insertion order, so [0] is rent. Its detail shows 1'500'000 kobo as ₦15,000,
    // at 100 kobo to the naira.
    const auto logged = log("expense");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].detail, "rent ₦15,000");
    EXPECT_EQ(logged[0].entity, "expense");
    EXPECT_EQ(logged[0].entityId, rent.id);
}

TEST_F(ExpenseRecord, AmountBelowOneKoboIsRefused) {
    // Zero and negative amounts each throw invalid_argument with the message amount and write
    // nothing, neither the expense nor a log row.
    for (std::int64_t amount : {0, -1, -1'000'000}) {
        try {
            wait(sales.addExpense("rent", amount, "", std::nullopt));
            ADD_FAILURE() << amount << " stored";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "amount");
        }
    }
    EXPECT_EQ(count("expenses"), 0);
    EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(ExpenseRecord, ListSinceATimeTakesEveryLocationAndUser) {
    *time = kJan15 - 1;
    wait(sales.addExpense("light", 100, "", std::nullopt));
    *time = kJan15;
    wait(sales.addExpense("rent", 400, "", std::nullopt));
    *time = kJan15 + 5;
    ctx.locationId = QStringLiteral("loc-2");
    ctx.userId = QStringLiteral("user-2");
    wait(sales.addExpense("salary", 200, "", std::nullopt));
    *time = kJan15 + 6;
    wait(sales.addExpense("other", 300, "", std::nullopt));
    onDb(*db, [](Db& d) { d.execute("UPDATE expenses SET deleted = 1 WHERE category = 'other'"); });

    auto categories = [this](std::int64_t since) {
        std::vector<QString> out;
        for (const Expense& e : wait(sales.expenses(since))) out.push_back(e.category);
        return out;
    };
    // since is inclusive, so rent at exactly kJan15 is listed, while light appears only once since
    // moves back 1 ms. salary shows although it belongs to loc-2 and user-2, and the deleted other
    // never does; the list is newest first.
    EXPECT_THAT(categories(kJan15), ElementsAre("salary", "rent"));
    EXPECT_THAT(categories(kJan15 - 1), ElementsAre("salary", "rent", "light"));
}

}  // namespace
}  // namespace tavo::test
