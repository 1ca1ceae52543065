// Receiving, adjusting and listing stock movements.
#include "items_test_util.h"

#include "domain/serials.h"

#include <sqlite3.h>

namespace tavo {
namespace {

using test::wait;

// Factors are in thousandths of the base unit, so a piece is one base unit and a carton is twelve:
// two cartons, 2000 milli, come to 24000 milli.
const UnitDef kPiece{"piece", 1000, std::nullopt, std::nullopt};
const UnitDef kCarton{"carton", 12000, std::nullopt, std::nullopt};

class ItemsStock : public test::ItemsTest {
protected:
    // Reads the cost from the stored item rather than from a movement, so a test sees what a
    // receipt left on the product.
    std::int64_t cost(const QString& id) { return wait(repo.item(id))->product.costPriceKobo; }
    // Stock at the context's current location only; a test that switches ctx.locationId changes
    // what this reads.
    std::int64_t stock(const QString& id) { return wait(repo.stockOf(id, ctx.locationId)); }
    std::int64_t priceRows(const QString& id) {
        // Counts every price row of the product, the one its creation wrote included, so an item
        // received at an unchanged cost stays at one.
        return number("SELECT COUNT(*) FROM price_history WHERE product_id = ?", {id});
    }
    /// Supplier debt entries as "party:amount:note".
    QStringList debts() {
        QStringList out;
        for (const ResultRow& r : rows("SELECT party_type, party_id, amount_kobo, note FROM debt_entries"))
            out << r.text("party_type") + ':' + r.text("party_id") + ':' + QString::number(r.integer("amount_kobo")) +
                       ':' + r.text("note");
        return out;
    }
};

TEST_F(ItemsStock, ReceivingCartonsAtACartonPrice) {
    const QString id = addCount("Indomie", 400, 600);
    advance(60'000);
    // The cost 6000 is per carton; the repository divides it by the carton's twelve pieces, giving
    // 500 per piece.
    const QString receipt = wait(repo.receive({{id, std::nullopt, kCarton, 2000, 6000, {}}}, QString("sup-1"), true));

    const auto moves = wait(repo.movements(id));
    ASSERT_EQ(moves.size(), 1u);
    const StockMovement& m = moves[0];
    EXPECT_EQ(m.type, "received");
    EXPECT_EQ(m.qtyMilli, 24000);
    EXPECT_EQ(m.costKobo, 500);
    EXPECT_EQ(m.referenceId, receipt);
    EXPECT_EQ(m.locationId, "shop-A");
    EXPECT_EQ(m.variantId, std::nullopt);
    EXPECT_EQ(m.reason, std::nullopt);
    // The clock was moved 60000 ms before the receipt, so the stamp shows the movement takes the
    // context's clock at the time of the call.
    EXPECT_EQ(m.createdAt, kStart + 60'000);
    EXPECT_EQ(m.userId, "user-1");
    EXPECT_EQ(m.deviceId, "device-1");

    EXPECT_EQ(cost(id), 500);
    const auto history = wait(repo.priceHistory(id));
    // One row from adding the item plus one from the new cost; the newest comes first, so
    // history[0] holds 500.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].costPriceKobo, 500);
    EXPECT_EQ(history[0].sellPriceKobo, 600);
    // The debt is the delivery's value, two cartons at 6000, not the per-piece cost times the
    // quantity in milli.
    EXPECT_EQ(debts(), QStringList{"supplier:sup-1:12000:Stock received on credit"});
    EXPECT_EQ(logLines().last(), "receive|receipt|1 lines");
    EXPECT_EQ(rows("SELECT entity_id FROM activity_log ORDER BY rowid DESC LIMIT 1")[0].text("entity_id"), receipt);
}

TEST_F(ItemsStock, CostAndDeliveryValueOfEachLine) {
    const QString a = addCount("A", 500, 900);
    const QString b = addCount("B", 250, 300);
    // Same cost per base unit: no change; no unit cost: the current cost and
    // its value; two lines of one item: each changes the cost, the last stays.
    wait(repo.receive({{a, std::nullopt, kCarton, 1000, 6000, {}},
                       {b, std::nullopt, kPiece, 4000, std::nullopt, {}},
                       {b, std::nullopt, kPiece, 1000, 260, {}},
                       {b, std::nullopt, kCarton, 500, 3000, {}}},
                      QString("sup-1"), true));
    // Item A's carton at 6000 is 500 a piece, equal to its cost, so no new price row is written.
    EXPECT_EQ(cost(a), 500);
    EXPECT_EQ(priceRows(a), 1);
    EXPECT_EQ(cost(b), 250);  // 3000 a carton of 12 is 250 a piece again
    // The row from adding the item, then 260, then 250 again; the line with no cost writes none.
    EXPECT_EQ(priceRows(b), 3);
    // Half a carton, 500 milli of a 12000 factor, adds 6000 milli.
    EXPECT_EQ(stock(b), 4000 + 1000 + 6000);
    // 6000 + 4 x 250 + 260 + half a carton at 3000
    EXPECT_EQ(debts(), QStringList{"supplier:sup-1:8760:Stock received on credit"});
    // Each line keeps its own cost: the line with no cost takes the current 250, and the carton
    // line is stored per piece.
    const auto costs = rows(
        "SELECT cost_kobo FROM stock_movements WHERE product_id = ? AND type = 'received' "
        "ORDER BY rowid",
        {b});
    ASSERT_EQ(costs.size(), 3u);
    EXPECT_EQ(costs[0].integer("cost_kobo"), 250);
    EXPECT_EQ(costs[1].integer("cost_kobo"), 260);
    EXPECT_EQ(costs[2].integer("cost_kobo"), 250);
    EXPECT_EQ(logLines().last(), "receive|receipt|4 lines");
}

TEST_F(ItemsStock, SupplierCreditNeedsASupplierAndAValueAboveZero) {
    const QString id = addCount("Rice", 1000);
    const QString free = addCount("Sample", 0);
    struct Case {
        const char* what;
        std::optional<QString> supplier;
        bool onCredit;
        QString product;
        bool owed;
    };
    // A supplier debt is written only on credit, with a supplier that is not blank, and when the
    // delivery is worth more than zero; the free item costs 0, so two pieces of it are worth
    // nothing.
    const std::vector<Case> cases = {
        {"on credit with supplier", QString("sup-1"), true, id, true},
        {"paid", QString("sup-1"), false, id, false},
        {"no supplier", std::nullopt, true, id, false},
        {"blank supplier", QString(""), true, id, false},
        {"nothing to pay", QString("sup-1"), true, free, false},
    };
    for (const Case& c : cases) {
        const auto before = number("SELECT COUNT(*) FROM debt_entries");
        // No unit cost is given, so each line is valued at the item's current cost: two pieces of
        // Rice at 1000 make 2000.
        wait(repo.receive({{c.product, std::nullopt, kPiece, 2000, std::nullopt, {}}}, c.supplier, c.onCredit));
        EXPECT_EQ(number("SELECT COUNT(*) FROM debt_entries") - before, c.owed ? 1 : 0) << c.what;
    }
    // Only the first case wrote a debt, so the single row is read without a condition.
    EXPECT_EQ(number("SELECT amount_kobo FROM debt_entries"), 2000);
}

TEST_F(ItemsStock, AFailedDeliveryWritesNothing) {
    const QString rice = addCount("Rice", 1000);
    const QString phone = addSerialItem("Phone", {"356938035643809"});
    // Every later failure is compared with this snapshot of all the repository's tables.
    const auto before = footprint();

    // The valid line comes first in each call, so an unchanged footprint shows it was rolled back
    // as well, not merely skipped.
    const auto expectNothing = [&](const char* what) { EXPECT_EQ(footprint(), before) << what; };
    const ReceiveLine good{rice, std::nullopt, kPiece, 1000, 1200, {}};

    try {
        // A unit with factor 0 is rejected with invalid_argument before anything is kept.
        wait(repo.receive({good, {rice, std::nullopt, {"bad", 0}, 1000, 100, {}}}, QString("s"), true));
        ADD_FAILURE() << "a zero factor was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unit factor must be above zero");
    }
    expectNothing("zero factor");

    // A line naming no product ends in RowCountError, and the good line before it is undone too.
    EXPECT_THROW(wait(repo.receive({good, {"no-such-item", std::nullopt, kPiece, 1000, 100, {}}})), RowCountError);
    expectNothing("missing item");

    struct SerialCase {
        const char* what;
        std::vector<QStringList> lines;
        SerialProblems problems;
    };
    // Problems are reported by the serial in its normalised form: separators and spaces are
    // dropped and letters upper-cased, so "356938-035643-809" meets the opening serial and "sn-1 "
    // repeats "SN-1".
    const std::vector<SerialCase> cases = {
        {"already in stock", {{"356938-035643-809"}}, {{"356938035643809", serialProblem::alreadyInStock}}},
        {"twice in a line", {{"SN-1", "sn-1 "}}, {{"SN-1", serialProblem::duplicate}}},
        {"bad IMEI", {{"SN-2", "356938035643808"}}, {{"356938035643808", serialProblem::badImei}}},
        {"same serial in two lines", {{"SN-3"}, {"SN-4", "sn-3"}}, {{"SN-3", serialProblem::alreadyInStock}}},
    };
    // The fourth case shows a serial from an earlier line of the same delivery counts as already
    // in stock for a later line.
    for (const SerialCase& c : cases) {
        std::vector<ReceiveLine> lines{good};
        for (const QStringList& serials : c.lines) lines.push_back({phone, std::nullopt, kPiece, 1000, 900, serials});
        try {
            wait(repo.receive(lines, QString("s"), true));
            ADD_FAILURE() << c.what << ": taken";
        } catch (const SerialProblem& e) {
            EXPECT_EQ(e.problems(), c.problems) << c.what;
        }
        expectNothing(c.what);
    }
}

TEST_F(ItemsStock, ReceivingSerialsAddsOneUnitEach) {
    const QString phone = addSerialItem("Phone", {}, 50000);
    // The carton costs 720000, so each serial's unit costs 60000; the blank entry is dropped,
    // leaving three units.
    const QString receipt = wait(repo.receive(
        {{phone, std::nullopt, kCarton, 3000, 720000, {"SN-1", "  ", "356938 035643 809", "sn-2"}}}, QString("sup-9")));

    const auto units = wait(repo.serialsInStock(phone));
    ASSERT_EQ(units.size(), 3u);
    QStringList serials;
    for (const SerialItem& u : units) {
        serials << u.serial;
        EXPECT_EQ(u.status, "in_stock");
        EXPECT_EQ(u.costKobo, 60000);
        EXPECT_EQ(u.supplierId, QString("sup-9"));
        EXPECT_EQ(u.locationId, QString("shop-A"));
    }
    // Serials keep the order they were given in, normalised: spaces removed and letters
    // upper-cased.
    EXPECT_EQ(serials, (QStringList{"SN-1", "356938035643809", "SN-2"}));
    const auto moves =
        rows("SELECT qty_milli, reference_id, type, cost_kobo FROM stock_movements WHERE product_id = ?", {phone});
    ASSERT_EQ(moves.size(), 3u);
    for (const ResultRow& r : moves) {
        EXPECT_EQ(r.integer("qty_milli"), 1000);
        EXPECT_EQ(r.text("reference_id"), receipt);
        EXPECT_EQ(r.text("type"), "received");
        EXPECT_EQ(r.integer("cost_kobo"), 60000);
    }
    // Stock follows the serials: three units of 1000 milli each, not the line's 3000 milli of
    // cartons, which would be 36000.
    EXPECT_EQ(stock(phone), 3000);
    EXPECT_EQ(cost(phone), 60000);
}

TEST_F(ItemsStock, SerialsReceivedFromABlankSupplierHaveNone) {
    const QString phone = addSerialItem("Phone", {}, 50000);
    for (const std::optional<QString>& blank :
         {std::optional<QString>(""), std::optional<QString>("  "), std::optional<QString>()}) {
        // Each blank gets its own serial, SN-0, SN-2 and SN-9, so the three receipts neither clash
        // nor trip the duplicate check.
        const QString serial = QStringLiteral("SN-%1").arg(blank ? blank->size() : 9);
        wait(repo.receive({{phone, std::nullopt, kPiece, 1000, std::nullopt, {serial}}}, blank, true));
        EXPECT_EQ(rows("SELECT id FROM serial_items WHERE serial = ? AND supplier_id IS NULL", {serial}).size(), 1u)
            << serial.toStdString();
    }
    // No debt on credit either, because an empty, all-space or absent supplier counts as none.
    EXPECT_TRUE(debts().isEmpty());
}

TEST_F(ItemsStock, AdjustWritesASignedMovementWithItsReason) {
    ItemInput in;
    in.name = "Garri";
    in.measureType = MeasureType::measure;
    in.baseUnit = "kg";
    in.costPriceKobo = 80000;
    // 10000 milli of a measured item in kg is 10 kg.
    in.openingMilli = 10000;
    const QString id = wait(repo.addItem(in));

    wait(repo.adjust(id, -2500, "spoilt"));
    EXPECT_EQ(stock(id), 7500);
    // The newest movement comes first, so index 0 is the adjustment, not the opening.
    const StockMovement m = wait(repo.movements(id))[0];
    EXPECT_EQ(m.type, "adjusted");
    EXPECT_EQ(m.qtyMilli, -2500);
    // An adjustment carries the item's current cost per base unit, 80000, not a value of its own.
    EXPECT_EQ(m.costKobo, 80000);
    EXPECT_EQ(m.reason, QString("spoilt"));
    EXPECT_EQ(m.referenceId, std::nullopt);
    // The detail shows the quantity in base units, -2500 milli as -2.5, followed by the unit and
    // the reason.
    EXPECT_EQ(logLines().last(), "adjust|product|-2.5 kg: spoilt");

    wait(repo.adjust(id, 1000, "found"));
    EXPECT_EQ(logLines().last(), "adjust|product|1 kg: found");
    EXPECT_EQ(stock(id), 8500);

    const auto before = footprint();
    EXPECT_THROW(wait(repo.adjust("no-such-item", 1000, "x")), RowCountError);
    EXPECT_EQ(footprint(), before);
}

TEST_F(ItemsStock, MovementsListTheNewestFiftyOfEveryLocation) {
    // The opening of 1000 milli is recorded at shop-A, before the context moves to shop-B.
    const QString id = addCount("Rice", 100, 0, 1000);
    ctx.locationId = "shop-B";
    for (int i = 1; i <= 55; ++i) {
        // Odd steps add nothing and even steps add 1000 ms, so movements 2 and 3, 4 and 5 and so
        // on share a time; the order must still put the later one first.
        advance(i % 2 ? 0 : 1000);  // pairs of movements share a moment
        wait(repo.adjust(id, i, "n" + QString::number(i)));
    }
    // A deleted movement is left out and does not take one of the fifty places.
    exec("UPDATE stock_movements SET deleted = 1 WHERE reason = 'n55'");
    const auto moves = wait(repo.movements(id));
    ASSERT_EQ(moves.size(), 50u);
    // n54 down to n5 fill the list; n1 to n4 and the opening at shop-A fall beyond fifty.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(moves[i].reason, "n" + QString::number(54 - i));
    EXPECT_EQ(moves[0].locationId, "shop-B");

    // Both shops: the opening at shop-A shows once the list is short enough.
    const QString other = addCount("Beans", 0, 0, 0);
    ctx.locationId = "shop-A";
    wait(repo.adjust(other, 5000, "a"));
    ctx.locationId = "shop-B";
    wait(repo.adjust(other, -1000, "b"));
    const auto two = wait(repo.movements(other));
    ASSERT_EQ(two.size(), 2u);
    // The list is not limited to the context's location: shop-B's later adjustment comes first,
    // then shop-A's.
    EXPECT_EQ(two[0].locationId, "shop-B");
    EXPECT_EQ(two[1].locationId, "shop-A");
}

TEST_F(ItemsStock, ExistingSerialsAreThoseNotSold) {
    addSerialItem("Phone", {"A-1", "B-2", "C-3", "D-4"});
    exec("UPDATE serial_items SET status = 'sold' WHERE serial = 'A-1'");
    exec("UPDATE serial_items SET status = 'returned' WHERE serial = 'B-2'");
    exec("UPDATE serial_items SET status = 'missing' WHERE serial = 'C-3'");
    // Only 'sold' leaves the set; returned and missing serials still count as existing.
    EXPECT_EQ(wait(repo.existingSerials()), (QSet<QString>{"B-2", "C-3", "D-4"}));
}

// A sale checks the stock of each item it sells: the sum reads the quantities
// from the stock index alone, never a movement's row, and leaves a deleted
// movement out.
TEST_F(ItemsStock, AStockSumReadsOnlyTheStockIndexAndLeavesDeletedMovementsOut) {
    const QString id = addCount("Milo", 100, 150, 5000);
    // A deleted movement at shop-A: the sum must skip its 9000.
    exec(
        "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, deleted, product_id, "
        "location_id, type, qty_milli, cost_kobo) VALUES ('gone', 1, 1, 'd', 'u', 1, ?, 'shop-A', 'received', 9000, 100)",
        {id});
    // A live movement at shop-B: the sum for shop-A must skip its 7000, leaving only the opening's
    // 5000.
    exec(
        "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, location_id, type, "
        "qty_milli, cost_kobo) VALUES ('there', 1, 1, 'd', 'u', ?, 'shop-B', 'received', 7000, 100)",
        {id});
    const auto [stock, plan] = test::onDb(*db, [&id](Db& d) {
        // The statements the sum runs, as the connection prepared them.
        QStringList statements;
        // Records the SQL of each statement the connection runs while the sum is taken.
        sqlite3_trace_v2(
            d.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* out, void* stmt, void*) {
                static_cast<QStringList*>(out)->push_back(
                    QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))));
                return 0;
            },
            &statements);
        const std::int64_t sum = ItemsRepo::stockOf(d, id, QStringLiteral("shop-A"));
        // Tracing stops before the EXPLAIN queries below, so they are not added to the list the
        // loop is reading.
        sqlite3_trace_v2(d.handle(), 0, nullptr, nullptr);
        QStringList steps;
        for (const QString& sql : statements)
            for (const ResultRow& r : d.query("EXPLAIN QUERY PLAN " + sql, {id, QStringLiteral("shop-A")}))
                steps << r.text("detail");
        return std::pair(sum, steps.join(u'\n'));
    });
    EXPECT_EQ(stock, 5000);
    // A covering index search answers the sum from idx_mov_stock alone, without reading a
    // movement's row.
    EXPECT_TRUE(
        plan.startsWith("SEARCH stock_movements USING COVERING INDEX idx_mov_stock (product_id=? AND "
                        "location_id=? AND deleted=?)"))
        << plan.toStdString();
    // No newline means one plan step over all recorded statements: a single statement doing a
    // single index search.
    EXPECT_EQ(plan.count(u'\n'), 0) << plan.toStdString();
}

}  // namespace
}  // namespace tavo
