/*
 * Checks how TransferRepo moves stock between locations on the fixed clock, with the context at
 * loc-1. A send writes a transfer with status sent, one line per product carrying that product's
 * cost, negative transfer_out movements at the sender and one activity row. A receive adds
 * transfer_in movements at the destination, records what arrived, marks the transfer received and
 * refuses to run a second time. Refused calls are checked against the four shipment tables to
 * prove they wrote nothing. A subclass first receives two phone units, then follows them through
 * send, receive, sale and count, where a unit in transit is for sale nowhere.
 */
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "domain/serials.h"
#include "shop_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::test;

namespace {

class TransferTest : public ShopTest {
protected:
    TransferRepo repo{ctx};
    // Built with the fixture, so each test starts with two counted products costing 1500 and 900
    // kobo and with no stock at any location.
    QString rice = insertProduct("Rice", 1500);
    QString beans = insertProduct("Beans", 900);

    // Gives the movements of one type in write order, so index 0 belongs to the first line sent.
    std::vector<StockMovement> movements(const QString& type) {
        return onDb(*db, [type](Db& d) {
            const auto& m = d.stockMovements();
            return d.select(m).where(m.type == type).orderBy(OrderTerm{QStringLiteral("rowid ASC")}).get();
        });
    }
    Transfer transferRow(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.transfers()).where(d.transfers().id == id).getSingle(); });
    }
    // One sum over all four tables that sends and receives touch; any row written by a refused
    // call would change it.
    std::int64_t shipmentRows() {
        return rowsIn("transfers") + rowsIn("transfer_lines") + rowsIn("stock_movements") + rowsIn("activity_log");
    }
};

TEST_F(TransferTest, SendMovesStockOutOfTheSource) {
    // Quantities are thousandths of the unit: 5000 is five pieces of rice and 2000 is two of
    // beans.
    const QString id = await(repo.send("loc-2", {{rice, 5000}, {beans, 2000}}));
    const Transfer t = transferRow(id);
    EXPECT_EQ(t.fromLocationId, "loc-1");
    EXPECT_EQ(t.toLocationId, "loc-2");
    EXPECT_EQ(t.status, "sent");
    EXPECT_EQ(t.receivedAt, std::nullopt);
    EXPECT_EQ(await(repo.transfers()), std::vector<Transfer>{t});

    const std::vector<TransferLine> lines = await(repo.lines(id));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].productId, rice);
    EXPECT_EQ(lines[0].sentMilli, 5000);
    // The line copies the product's cost price as it stood at the time of sending.
    EXPECT_EQ(lines[0].costKobo, 1500);
    EXPECT_EQ(lines[0].receivedMilli, std::nullopt);
    EXPECT_EQ(lines[0].createdAt, t.createdAt);
    EXPECT_EQ(lines[1].sentMilli, 2000);

    const std::vector<StockMovement> out = movements("transfer_out");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].qtyMilli, -5000);
    EXPECT_EQ(out[0].locationId, "loc-1");
    EXPECT_EQ(out[0].costKobo, 1500);
    EXPECT_EQ(out[0].referenceId, id);
    EXPECT_EQ(out[1].qtyMilli, -2000);
    // No stock was ever received, yet the send is not refused and takes loc-1 to -5000. The
    // destination stays at 0 until receive.
    EXPECT_EQ(stockAt(rice, "loc-1"), -5000);
    EXPECT_EQ(stockAt(rice, "loc-2"), 0);

    const std::vector<ActivityRow> log = activityRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, "transfer_out");
    EXPECT_EQ(log[0].entity, "transfer");
    EXPECT_EQ(log[0].entityId, id);
    // The detail counts the lines, here two products sent.
    EXPECT_EQ(log[0].detail, "2 items");
}

TEST_F(TransferTest, ReceiveWithAShortfallThenASecondReceiveIsRefused) {
    const QString id = await(repo.send("loc-2", {{rice, 5000}, {beans, 2000}}));
    // A day passes so the receive's timestamps differ from the send's, and the checks against
    // time->load() below can only match the receive.
    advance(kDayMs);
    ctx.locationId = "loc-9";  // the arrival goes to the destination wherever it is confirmed
    const std::vector<TransferLineResult> results = await(repo.receive(id, {{rice, 4000}}));
    // Each result is {sent, received}. Rice was sent as 5000 and reported as 4000; beans, absent
    // from the map, count as fully arrived.
    EXPECT_EQ(results, (std::vector<TransferLineResult>{{5000, 4000}, {2000, 2000}}));
    // 5000 - 4000 = 1000 thousandths short.
    EXPECT_EQ(totalMissing(results), 1000);

    // Stock lands at loc-2, the transfer's destination, even though the context now stands at
    // loc-9.
    EXPECT_EQ(stockAt(rice, "loc-2"), 4000);
    EXPECT_EQ(stockAt(beans, "loc-2"), 2000);
    const std::vector<StockMovement> in = movements("transfer_in");
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].costKobo, 1500);
    EXPECT_EQ(in[0].referenceId, id);
    EXPECT_EQ(in[0].createdAt, time->load());

    const std::vector<TransferLine> lines = await(repo.lines(id));
    EXPECT_EQ(lines[0].receivedMilli, 4000);
    EXPECT_EQ(lines[1].receivedMilli, 2000);
    EXPECT_EQ(lines[0].updatedAt, time->load());
    const Transfer t = transferRow(id);
    EXPECT_EQ(t.status, "received");
    EXPECT_EQ(t.receivedAt, time->load());
    EXPECT_EQ(t.updatedAt, time->load());
    EXPECT_EQ(activityRows().back().action, "transfer_in");
    // 1000 thousandths at the line's unit factor of 1000 is reported as 1 piece.
    EXPECT_EQ(activityRows().back().detail, "missing Rice 1 piece");

    const std::int64_t rows = shipmentRows();
    // The clock moves so that any write by the refused receive would carry a new updatedAt and
    // break the row equalities below.
    advance(1000);
    EXPECT_EQ(failureOf<std::logic_error>(repo.receive(id, {})), "already received");
    EXPECT_EQ(shipmentRows(), rows);
    EXPECT_EQ(transferRow(id), t);
    EXPECT_EQ(await(repo.lines(id)), lines);
    EXPECT_EQ(stockAt(rice, "loc-2"), 4000);
}

TEST_F(TransferTest, ReceiveEdges) {
    const QString id = await(repo.send("loc-2", {{rice, 5000}, {beans, 2000}}));
    // Nothing of the rice arrived, more beans than were sent.
    const std::vector<TransferLineResult> results = await(repo.receive(id, {{rice, 0}, {beans, 3000}}));
    // Only shortfalls count: rice is 5000 short, and the 1000 extra beans do not reduce that.
    EXPECT_EQ(totalMissing(results), 5000);
    EXPECT_EQ(await(repo.lines(id))[0].receivedMilli, 0);
    const std::vector<StockMovement> in = movements("transfer_in");
    // A zero arrival writes no movement, so only the beans get one, for the 3000 that arrived.
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].productId, beans);
    EXPECT_EQ(stockAt(beans, "loc-2"), 3000);
    // Item by item with its unit, never one sum over different items.
    EXPECT_EQ(activityRows().back().detail, "missing Rice 5 piece");

    // An empty map: everything arrived.
    const QString second = await(repo.send("loc-3", {{rice, 1000}}));
    // With no map, every line is taken as received in full, so nothing is missing.
    EXPECT_EQ(totalMissing(await(repo.receive(second, {}))), 0);
    EXPECT_EQ(activityRows().back().detail, "missing 0");
    EXPECT_EQ(stockAt(rice, "loc-3"), 1000);

    // An id that has no transfer fails as a row-count error, not as a logic error.
    failureOf<RowCountError>(repo.receive(newId(), {}));
}

TEST_F(TransferTest, SendRefusesBadShipmentsWithNothingWritten) {
    struct Case {
        const char* what;
        QString to;
        ProductQuantities quantities;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"zero quantity", "loc-2", {{rice, 1000}, {beans, 0}}, "quantity"},
        {"negative quantity", "loc-2", {{rice, -5000}}, "quantity"},
        {"to itself", "loc-1", {{rice, 1000}}, "destination"},
        {"same product twice", "loc-2", {{rice, 1000}, {rice, 2000}}, "duplicate product"},
    };
    // Each case must fail with exactly its message; the case's what labels any failure.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.send(c.to, c.quantities)), c.message) << c.what;
    // An unknown product fails the read after the transfer row was written.
    failureOf<RowCountError>(repo.send("loc-2", {{rice, 1000}, {newId(), 1000}}));
    // Still zero: the transfer row written before the unknown product failed is gone too, so a
    // failing send leaves nothing behind.
    EXPECT_EQ(shipmentRows(), 0);
    EXPECT_TRUE(await(repo.transfers()).empty());
}

TEST_F(TransferTest, TransfersAreListedNewestFirst) {
    const QString first = await(repo.send("loc-2", {{rice, 1000}}));
    // The sends are a second apart so they get different createdAt values to order by.
    advance(1000);
    const QString second = await(repo.send("loc-3", {{beans, 1000}}));
    const std::vector<Transfer> all = await(repo.transfers());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, second);
    EXPECT_EQ(all[1].id, first);
}

TEST_F(TransferTest, ATransfersLinesReadInTheOrderSentWhateverOrderTheyWereStoredIn) {
    const QString id = await(repo.send("loc-2", {{beans, 2000}, {rice, 5000}}));
    // Reads both views of the transfer, the product ids from its lines and the names from
    // contents(), each in the order it is read.
    const auto order = [&] {
        QStringList out;
        for (const TransferLine& l : await(repo.lines(id))) out << (l.productId == rice ? "rice" : "beans");
        for (const TransferItem& i : await(repo.contents()).value(id)) out << i.name;
        return out;
    };
    // Beans come first because they were sent first, not because of their names.
    const QStringList sent{"beans", "rice", "Beans", "Rice"};
    EXPECT_EQ(order(), sent);
    // Another device stores a pulled page in the backend's order: here, the
    // lines written again the other way round.
    onDb(*db, [](Db& d) {
        // Copying the rows out, emptying the table and copying them back in reverse rowid order
        // gives the same rows the opposite storage order. A read that followed rowid would now
        // list rice first.
        d.execute(QStringLiteral("CREATE TEMP TABLE pulled AS SELECT * FROM transfer_lines"));
        d.execute(QStringLiteral("DELETE FROM transfer_lines"));
        d.execute(QStringLiteral("INSERT INTO transfer_lines SELECT * FROM pulled ORDER BY rowid DESC"));
        d.execute(QStringLiteral("DROP TABLE pulled"));
    });
    EXPECT_EQ(order(), sent);
}

// Phones travel as units: the ones picked leave the sender's stock, are for
// sale nowhere on the way, and are for sale where they arrive.
class SerialTransferTest : public TransferTest {
protected:
    ItemsRepo items{ctx};
    SalesRepo sales{ctx};
    // Inserted while the fixture is built, after rice and beans; its units are received in SetUp.
    QString phone = insertPhone();
    QString unitA, unitB;

    void SetUp() override {
        TransferTest::SetUp();
        // Two pieces arrive as two serial units at a cost of 9,000,000 kobo each, at the context's
        // location, loc-1.
        await(items.receive({{.productId = phone,
                              .unit = {QStringLiteral("piece"), 1000, {}, {}},
                              .qtyMilli = 2000,
                              .unitCostKobo = 9'000'000,
                              .serials = {"356938035643809", "356938035643817"}}}));
        // The unit ids are looked up by serial because the result of receive is not kept.
        unitA = unitId("356938035643809");
        unitB = unitId("356938035643817");
    }
    QString insertPhone() {
        const QString id = insertProduct("Tecno Spark", 9'000'000);
        // Written as a counted product, then switched to serial by SQL.
        onDb(*db, [id](Db& d) {
            d.execute(QStringLiteral("UPDATE products SET measure_type = 'serial' WHERE id = ?"), {id});
        });
        return id;
    }
    QString unitId(const QString& serial) {
        return onDb(*db, [serial](Db& d) {
            return d.queryOne(QStringLiteral("SELECT id FROM serial_items WHERE serial = ?"), {serial}).text("id");
        });
    }
    SerialItem unit(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.serialItems()).where(d.serialItems().id == id).getSingle(); });
    }
    /// The item as the lists show it at the current location.
    std::int64_t listed() {
        for (const ItemView& v : await(items.items()))
            if (v.product.id == phone) return v.stockMilli;
        return -1;
    }
    // Gives the units in stock that have no location or stand at the current location; the result
    // is empty when the phone is missing from the list.
    QStringList forSaleHere() {
        QStringList out;
        for (const ItemView& v : await(items.items()))
            if (v.product.id == phone)
                for (const SerialItem& u : await(items.serialsInStock(phone)))
                    if (!u.locationId || *u.locationId == ctx.locationId) out << u.id;
        return out;
    }
    /// Sells the unit at the current location; the serial problem word when refused.
    QString sell(const QString& unitId) {
        CartLine l;
        l.productId = phone;
        l.name = QStringLiteral("Tecno Spark");
        l.serialId = unitId;
        l.unit = {QStringLiteral("piece"), 1000, {}, {}};
        l.qtyMilli = 1000;
        l.unitPriceKobo = 11'500'000;
        l.costKobo = 9'000'000;
        try {
            await(sales.recordSale({.lines = {l}, .payments = {{PaymentMethod::cash, 11'500'000}}}));
        } catch (const SerialProblem& p) {
            return p.problems().empty() ? QStringLiteral("?") : p.problems().front().second;
        }
        return {};
    }
};

TEST_F(SerialTransferTest, SendingOneOfTwoPhonesMovesThatOneToWhereItArrives) {
    // The last argument picks the units for each product, and the quantity of 1000 matches the one
    // unit picked.
    const QString id = await(repo.send("loc-2", {{phone, 1000}}, {{phone, {unitB}}}));
    EXPECT_EQ(unit(unitB).status, "in_transit");
    EXPECT_EQ(unit(unitA).status, "in_stock");
    // One unit is left at loc-1.
    EXPECT_EQ(listed(), 1000);
    EXPECT_EQ(stockAt(phone, "loc-1"), 1000);
    EXPECT_EQ(forSaleHere(), QStringList{unitA});
    const std::vector<StockMovement> out = movements("transfer_out");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].qtyMilli, -1000);
    // The movement's reason carries the unit's serial, and its cost is the unit's cost.
    EXPECT_EQ(out[0].reason, "356938035643817");
    EXPECT_EQ(out[0].costKobo, 9'000'000);
    EXPECT_EQ(await(repo.lines(id))[0].sentMilli, 1000);
    EXPECT_EQ(await(repo.unitsOnTheWay(id)).size(), 1u);

    // On the way it is for sale nowhere, not even at its destination.
    EXPECT_EQ(sell(unitB), serialProblem::notForSale);
    ctx.locationId = "loc-2";
    // The destination's list shows nothing while the unit is in transit.
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(sell(unitB), serialProblem::notForSale);

    // Receive with no map and no units: the unit arrived, so one piece of one.
    EXPECT_EQ(await(repo.receive(id, {})), (std::vector<TransferLineResult>{{1000, 1000}}));
    EXPECT_EQ(unit(unitB).status, "in_stock");
    EXPECT_EQ(unit(unitB).locationId, "loc-2");
    EXPECT_EQ(listed(), 1000);
    EXPECT_EQ(stockAt(phone, "loc-2"), 1000);
    EXPECT_EQ(forSaleHere(), QStringList{unitB});
    EXPECT_TRUE(await(repo.unitsOnTheWay(id)).empty());
    ctx.locationId = "loc-1";
    EXPECT_EQ(sell(unitB), serialProblem::notForSale);  // it stands at the other shop now
    ctx.locationId = "loc-2";
    EXPECT_EQ(sell(unitB), QString());
    EXPECT_EQ(unit(unitB).status, "sold");
    // Selling the unit at loc-2 takes that location's stock back to 0.
    EXPECT_EQ(stockAt(phone, "loc-2"), 0);

    // Back at the sender the other phone is still there and sells.
    ctx.locationId = "loc-1";
    // unitA never left loc-1, so it still sells there.
    EXPECT_EQ(sell(unitA), QString());
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(stockAt(phone, "loc-1"), 0);
}

TEST_F(SerialTransferTest, APhoneThatDidNotArriveIsMissingAtTheDestination) {
    const QString rice = insertProduct("Rice", 1500);
    // Both units go, so the phone line is 2000, next to 3000 of rice.
    const QString id = await(repo.send("loc-2", {{rice, 3000}, {phone, 2000}}, {{phone, {unitA, unitB}}}));
    EXPECT_EQ(listed(), 0);
    // A quantity for a line of units is refused: the units say what arrived.
    const std::int64_t rows = shipmentRows();
    // A quantity for the phone line is refused because its units decide what arrived.
    EXPECT_EQ(failureOf<std::invalid_argument>(repo.receive(id, {{phone, 2000}})), "serial quantity");
    // A unit list that names a unit not on this transfer, here an unknown id, is refused as a
    // whole.
    EXPECT_EQ(failureOf<std::invalid_argument>(repo.receive(id, {}, {unitA, newId()})), "units");
    // Neither refusal wrote a row or moved a unit out of transit.
    EXPECT_EQ(shipmentRows(), rows);
    EXPECT_EQ(unit(unitA).status, "in_transit");

    // The units listed are the ones that did not arrive. unitA is reported missing, so the phone
    // line receives 1000 of 2000, and the rice arrives in full.
    const std::vector<TransferLineResult> results = await(repo.receive(id, {{rice, 3000}}, {unitA}));
    EXPECT_EQ(results, (std::vector<TransferLineResult>{{3000, 3000}, {2000, 1000}}));
    EXPECT_EQ(activityRows().back().detail, "missing Tecno Spark 1 piece");
    EXPECT_EQ(unit(unitA).status, "missing");
    // A missing unit is still placed at the destination.
    EXPECT_EQ(unit(unitA).locationId, "loc-2");
    EXPECT_EQ(unit(unitB).status, "in_stock");
    EXPECT_EQ(stockAt(phone, "loc-2"), 1000);
    // loc-1 stays at 0 because both units left it, whatever arrived.
    EXPECT_EQ(stockAt(phone, "loc-1"), 0);

    // A phone count at the destination that scans it finds it there.
    ctx.locationId = "loc-2";
    // The count scans both serials at loc-2 and returns an empty result. unitA goes back in stock,
    // and the location's stock and list rise to 2000.
    EXPECT_TRUE(await(items.serialCount({"356938035643809", "356938035643817"})).empty());
    EXPECT_EQ(unit(unitA).status, "in_stock");
    EXPECT_EQ(stockAt(phone, "loc-2"), 2000);
    EXPECT_EQ(listed(), 2000);
}

TEST_F(SerialTransferTest, SendRefusesUnitsThatCannotGoWithNothingWritten) {
    const QString rice = insertProduct("Rice", 1500);
    const QString elsewhere = newId();
    // A unit of the phone is written directly at loc-3, so it exists but is not at the sender.
    onDb(*db, [&](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id, "
                           "serial, location_id) VALUES (?, 0, 0, 'd', 'u', ?, '356938035643825', 'loc-3')"),
            {elsewhere, phone});
    });
    // unitA is sold before the cases, which leaves only unitB in stock at loc-1.
    ASSERT_EQ(sell(unitA), QString());  // sold
    struct Case {
        const char* what;
        ProductQuantities quantities;
        SerialPicks units;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a phone by quantity alone", {{phone, 1000}}, {}, "serial quantity"},
        {"a quantity that is not its units", {{phone, 2000}}, {{phone, {unitB}}}, "serial quantity"},
        {"units of a counted item", {{rice, 1000}}, {{rice, {unitB}}}, "units"},
        {"units of an item not sent", {{rice, 1000}}, {{phone, {unitB}}}, "units"},
        {"one unit twice", {{phone, 2000}}, {{phone, {unitB, unitB}}}, "units"},
    };
    // Each case breaks the rule that a serial item goes by its picked units alone.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.send("loc-2", c.quantities, c.units)), c.message) << c.what;
    // A sold unit, a unit at another location and an unknown id each fail as not in stock, even
    // next to a valid rice line.
    for (const QString& notHere : {unitA, elsewhere, newId()})
        EXPECT_EQ(failureOf<std::logic_error>(repo.send("loc-2", {{rice, 1000}, {phone, 1000}}, {{phone, {notHere}}})),
                  "unit not in stock");
    // Nothing was written, and unitB was never put in transit.
    EXPECT_EQ(rowsIn("transfers") + rowsIn("transfer_lines"), 0);
    EXPECT_EQ(movements("transfer_out").size(), 0u);
    EXPECT_EQ(unit(unitB).status, "in_stock");
}

}  // namespace

// A phone on its way is refused where it comes in again, and the refusal
// names the transfer taking it, for the page to lead there.
TEST_F(SerialTransferTest, APhoneOnItsWayIsRefusedWithTheTransferTakingIt) {
    // unitB goes on its way to loc-2.
    const QString id = await(repo.send("loc-2", {{phone, 1000}}, {{phone, {unitB}}}));
    const std::int64_t before = rowsIn("serial_items") + rowsIn("stock_movements");
    try {
        // The serial is written with spaces. The problem below is found under unitB's serial
        // without spaces, which shows the two are matched.
        await(items.receive({{.productId = phone,
                              .unit = {QStringLiteral("piece"), 1000, {}, {}},
                              .qtyMilli = 1000,
                              .serials = {"35 693803 564381 7"}}}));
        FAIL() << "received a phone on its way";
    } catch (const SerialProblem& p) {
        ASSERT_EQ(p.problems().size(), 1u);
        EXPECT_EQ(p.problems().front().second, "in_transit");
        // existingUnit looks the unit up by serial and tells which transfer holds it.
        const std::optional<ExistingUnit> unit = p.existingUnit(QStringLiteral("356938035643817"));
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(unit->unitId, unitB);
        EXPECT_EQ(unit->transferId, id);
        EXPECT_EQ(unit->productId, phone);
        EXPECT_EQ(unit->productName, "Tecno Spark");
    }
    // The refusal wrote no unit and no movement.
    EXPECT_EQ(rowsIn("serial_items") + rowsIn("stock_movements"), before);
}
