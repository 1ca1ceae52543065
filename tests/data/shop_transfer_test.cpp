#include "data/grow_repo.h"
#include "shop_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::test;

namespace {

class TransferTest : public ShopTest {
protected:
    TransferRepo repo{ctx};
    QString rice = insertProduct("Rice", 1500);
    QString beans = insertProduct("Beans", 900);

    std::vector<StockMovement> movements(const QString& type) {
        return onDb(*db, [type](Db& d) {
            const auto& m = d.stockMovements();
            return d.select(m).where(m.type == type).orderBy(OrderTerm{QStringLiteral("rowid ASC")}).get();
        });
    }
    Transfer transferRow(const QString& id) {
        return onDb(*db, [id](Db& d) { return d.select(d.transfers()).where(d.transfers().id == id).getSingle(); });
    }
    std::int64_t shipmentRows() {
        return rowsIn("transfers") + rowsIn("transfer_lines") + rowsIn("stock_movements") + rowsIn("activity_log");
    }
};

TEST_F(TransferTest, SendMovesStockOutOfTheSource) {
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
    EXPECT_EQ(stockAt(rice, "loc-1"), -5000);
    EXPECT_EQ(stockAt(rice, "loc-2"), 0);

    const std::vector<ActivityRow> log = activityRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, "transfer_out");
    EXPECT_EQ(log[0].entity, "transfer");
    EXPECT_EQ(log[0].entityId, id);
    EXPECT_EQ(log[0].detail, "2 items");
}

TEST_F(TransferTest, ReceiveWithAShortfallThenASecondReceiveIsRefused) {
    const QString id = await(repo.send("loc-2", {{rice, 5000}, {beans, 2000}}));
    advance(kDayMs);
    ctx.locationId = "loc-9";  // the arrival goes to the destination wherever it is confirmed
    const std::vector<TransferLineResult> results = await(repo.receive(id, {{rice, 4000}}));
    EXPECT_EQ(results, (std::vector<TransferLineResult>{{5000, 4000}, {2000, 2000}}));
    EXPECT_EQ(totalMissing(results), 1000);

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
    EXPECT_EQ(activityRows().back().detail, "missing Rice 1 piece");

    const std::int64_t rows = shipmentRows();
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
    EXPECT_EQ(totalMissing(results), 5000);
    EXPECT_EQ(await(repo.lines(id))[0].receivedMilli, 0);
    const std::vector<StockMovement> in = movements("transfer_in");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].productId, beans);
    EXPECT_EQ(stockAt(beans, "loc-2"), 3000);
    // Item by item with its unit, never one sum over different items.
    EXPECT_EQ(activityRows().back().detail, "missing Rice 5 piece");

    // An empty map: everything arrived.
    const QString second = await(repo.send("loc-3", {{rice, 1000}}));
    EXPECT_EQ(totalMissing(await(repo.receive(second, {}))), 0);
    EXPECT_EQ(activityRows().back().detail, "missing 0");
    EXPECT_EQ(stockAt(rice, "loc-3"), 1000);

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
    for (const Case& c : cases)
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.send(c.to, c.quantities)), c.message) << c.what;
    // An unknown product fails the read after the transfer row was written.
    failureOf<RowCountError>(repo.send("loc-2", {{rice, 1000}, {newId(), 1000}}));
    EXPECT_EQ(shipmentRows(), 0);
    EXPECT_TRUE(await(repo.transfers()).empty());
}

TEST_F(TransferTest, TransfersAreListedNewestFirst) {
    const QString first = await(repo.send("loc-2", {{rice, 1000}}));
    advance(1000);
    const QString second = await(repo.send("loc-3", {{beans, 1000}}));
    const std::vector<Transfer> all = await(repo.transfers());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, second);
    EXPECT_EQ(all[1].id, first);
}

}  // namespace
