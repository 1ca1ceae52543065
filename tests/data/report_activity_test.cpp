#include "report_test_util.h"

#include "domain/restock.h"

using namespace tavo;
using namespace tavo::test;

namespace {

class SlowStockRepoTest : public ReportStoreTest {
protected:
    QString rice;
    void SetUp() override { rice = fx.product({"Rice", 100000, 2000}); }

    void soldAt(std::int64_t at, std::int64_t qty, const QString& location = "shop") {
        fx.movement({rice, -qty, "sold", at, location});
    }
    ItemActivity riceActivity() {
        for (const ItemActivity& a : wait(repo.activity()))
            if (a.id == rice) return a;
        ADD_FAILURE() << "rice not listed";
        return {};
    }
};

TEST_F(SlowStockRepoTest, WindowsOfSevenTwentyEightAndThirtyDays) {
    const std::int64_t now = clockMs;
    soldAt(now - 1, 1);
    soldAt(now - 7 * kDay, 10);                   // first moment of the 7 days
    soldAt(now - 7 * kDay - 1, 100);              // last moment of the 28 days before
    soldAt(now - 30 * kDay, 1000);                // first moment of the 30 days
    soldAt(now - 30 * kDay - 1, 10000);           // outside the 30 days, inside the 28 before the 7
    soldAt(now - 35 * kDay, 100000);              // first moment of the 28 days before
    soldAt(now - 35 * kDay - 1, 1000000);         // outside every window
    soldAt(now - 2, 7, "store");                  // another location
    fx.movement({rice, 5, "returned", now - 3});  // a return does not lower what sold
    fx.movement({rice, -3, "sold", now - 4, "shop", std::nullopt, true});  // deleted

    const ItemActivity a = riceActivity();
    EXPECT_EQ(a.name, "Rice");
    EXPECT_EQ(a.sold7Milli, 11);
    EXPECT_EQ(a.prev28Milli, 100 + 1000 + 10000 + 100000);
    EXPECT_EQ(a.sold30Milli, 1 + 10 + 100 + 1000);
    EXPECT_EQ(a.stockMilli, 5 - 1111111);  // every live movement here, of every type
    EXPECT_EQ(a.lowMilli, 2000);
    EXPECT_EQ(a.costKobo, 100000);

    // 28 days for the restock advice.
    EXPECT_EQ(wait(repo.soldInLast(rice)), 1 + 10 + 100);
    soldAt(now - 28 * kDay, 20);
    soldAt(now - 28 * kDay - 1, 40);
    EXPECT_EQ(wait(repo.soldInLast(rice)), 131);
    ctx.locationId = "store";
    EXPECT_EQ(wait(repo.soldInLast(rice)), 7);
}

TEST_F(SlowStockRepoTest, AMovementPastItsBoundHoldsTheSumsItGoesInto) {
    // A movement past its bound (written before the store refused it) is no
    // quantity to add up: the stock and what sold in its windows are held,
    // and so is what is made from them; at the bound it adds up.
    const std::int64_t now = clockMs;
    fx.movement({rice, 5000, "received", now - 40 * kDay});
    soldAt(now - kDay, 1000);
    soldAt(now - 10 * kDay, 2000);
    std::int64_t stored = -1000;  // what the first sold row holds
    const auto setSold = [&](std::int64_t qty) {
        db->run([&](Db& d) {
              d.execute("UPDATE stock_movements SET qty_milli = ? WHERE qty_milli = ?", {qty, stored});
          }).waitForFinished();
        stored = qty;
    };
    setSold(-bounds::kMovementMilli);
    ItemActivity a = riceActivity();
    EXPECT_EQ(a.sold7Milli, bounds::kMovementMilli);
    EXPECT_EQ(a.stockMilli, 3000 - bounds::kMovementMilli);
    EXPECT_EQ(wait(repo.soldInLast(rice)), bounds::kMovementMilli + 2000);

    for (const std::int64_t past : {-bounds::kMovementMilli - 1, bounds::kMovementMilli + 1}) {
        SCOPED_TRACE(past);
        setSold(past);
        a = riceActivity();
        EXPECT_EQ(a.sold7Milli, kHeldFigure);
        EXPECT_EQ(a.sold30Milli, kHeldFigure);
        EXPECT_EQ(a.prev28Milli, 2000);  // the window without it stays exact
        EXPECT_EQ(a.stockMilli, kHeldFigure);
        EXPECT_EQ(a.stockValueKobo(), kHeldFigure);
        EXPECT_EQ(wait(repo.soldInLast(rice)), kHeldFigure);
        EXPECT_EQ(restockAdvice(1000, wait(repo.soldInLast(rice)), a.stockMilli).daysLeft, kHeldFigure);
    }
}

TEST_F(SlowStockRepoTest, DeadStockAfterThirtyDaysWithoutSale) {
    fx.movement({rice, 5000, "received", clockMs - 60 * kDay});
    soldAt(clockMs - 29 * kDay, 1000);
    EXPECT_TRUE(deadStock(wait(repo.activity())).empty());

    clockMs += 2 * kDay;  // the sale is now 31 days old
    const std::vector<ItemActivity> dead = deadStock(wait(repo.activity()));
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].id, rice);
    EXPECT_EQ(moneyTiedUp(wait(repo.activity())), 400000);
}

TEST_F(SlowStockRepoTest, ASerialItemIsWorthItsUnitsCostsInStock) {
    // The item's cost is 112,000; one unit came in at that, one was taken in
    // trade at 40,000; one is sold and one lies at another location.
    const QString phone = fx.product({"Infinix Hot", 11200000});
    wait(db->run([phone](Db& d) {
        d.execute(QStringLiteral("UPDATE products SET measure_type = 'serial' WHERE id = ?"), {phone});
        int n = 0;
        for (const auto& [cost, status, location] :
             {std::tuple{11200000, "in_stock", "shop"}, std::tuple{4000000, "returned", "shop"},
              std::tuple{11200000, "sold", "shop"}, std::tuple{11200000, "in_stock", "store"}}) {
            const QString id = QStringLiteral("unit-%1").arg(++n);
            d.execute(
                QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id,"
                               " serial, status, cost_kobo, location_id) VALUES (?, 1, 1, 'd', 'u', ?, ?, ?, ?, ?)"),
                {id, phone, id, QString::fromLatin1(status), std::int64_t(cost), QString::fromLatin1(location)});
        }
    }));
    fx.movement({phone, 3000, "received", clockMs - kDay});
    fx.movement({phone, -1000, "sold", clockMs - kDay});
    fx.movement({rice, 5000, "received", clockMs - kDay});
    std::int64_t phoneValue = -1;
    for (const ItemActivity& a : wait(repo.activity()))
        if (a.id == phone) phoneValue = a.stockValueKobo();
    EXPECT_EQ(phoneValue, 11200000 + 4000000);  // never 2 x 112,000
    EXPECT_EQ(riceActivity().stockValueKobo(), 500000);
    EXPECT_EQ(moneyTiedUp(wait(repo.activity())), 11200000 + 4000000 + 500000);
}

TEST_F(SlowStockRepoTest, ListsLiveActiveProductsOnly) {
    const QString inactive = fx.product({"Old", 0, 0, false});
    const QString deleted = fx.product({"Gone", 0, 0, true, true});
    const QString beans = fx.product({"Beans", 5000});
    std::vector<QString> ids;
    for (const ItemActivity& a : wait(repo.activity())) ids.push_back(a.id);
    std::sort(ids.begin(), ids.end());
    std::vector<QString> want{rice, beans};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    (void)inactive;
    (void)deleted;
}

TEST_F(SlowStockRepoTest, RestockFromActivity) {
    // At its level of 2 units, with 28 units sold in 28 days: order 12.
    fx.movement({rice, 30000, "received", clockMs - 40 * kDay});
    for (int d = 1; d <= 28; ++d) soldAt(clockMs - d * kDay + 1, 1000);
    const std::vector<ItemActivity> list = restockList(wait(repo.activity()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].stockMilli, 2000);
    const RestockAdvice advice = restockAdvice(1000, wait(repo.soldInLast(rice)), list[0].stockMilli);
    EXPECT_EQ(advice, (RestockAdvice{1000, 2, 12}));
}

}  // namespace
