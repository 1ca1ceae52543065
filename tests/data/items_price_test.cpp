// Price changes and their history, prices per location, and deleting items.
#include "items_test_util.h"

#include <functional>

namespace tavo {
namespace {

using test::wait;

class ItemsPrice : public test::ItemsTest {
protected:
    /// Location price rows as "location:price:deleted:updated_at-offset", in the order written.
    QStringList locationRows(const QString& id) {
        QStringList out;
        for (const ResultRow& r : rows("SELECT * FROM location_prices WHERE product_id = ? ORDER BY rowid", {id}))
            out << r.text("location_id") + ':' + QString::number(r.integer("sell_price_kobo")) + ':' +
                       QString::number(r.integer("deleted")) + ':' + QString::number(r.integer("updated_at") - kStart);
        return out;
    }
};

TEST_F(ItemsPrice, ChangingPricesKeepsTheirHistory) {
    const QString id = addCount("Rice", 80000, 100000);
    wait(repo.changePrices(id, 85000, 120000));  // same moment as the add: newest still first
    advance(1000);
    wait(repo.changePrices(id, 85000, 120000));

    const Product p = wait(repo.item(id))->product;
    EXPECT_EQ(p.costPriceKobo, 85000);
    EXPECT_EQ(p.sellPriceKobo, 120000);
    EXPECT_EQ(p.updatedAt, kStart + 1000);
    EXPECT_EQ(p.createdAt, kStart);

    const auto history = wait(repo.priceHistory(id));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].createdAt, kStart + 1000);
    EXPECT_EQ(history[1].createdAt, kStart);
    EXPECT_EQ(history[1].sellPriceKobo, 120000);
    EXPECT_EQ(history[2].sellPriceKobo, 100000);
    // Each change keeps the prices it replaced; the item's first prices replace none.
    EXPECT_EQ(history[1].oldCostPriceKobo, 80000);
    EXPECT_EQ(history[1].oldSellPriceKobo, 100000);
    EXPECT_EQ(history[0].oldCostPriceKobo, 85000);
    EXPECT_EQ(history[0].oldSellPriceKobo, 120000);
    EXPECT_FALSE(history[2].oldCostPriceKobo);
    EXPECT_FALSE(history[2].oldSellPriceKobo);
    // The log names the cost only where it changed.
    EXPECT_EQ(logLines().mid(1), (QStringList{"price_change|product|Rice: ₦1,000 -> ₦1,200 (cost ₦800 -> ₦850)",
                                              "price_change|product|Rice: ₦1,200 -> ₦1,200"}));

    const auto before = footprint();
    EXPECT_THROW(wait(repo.changePrices("no-such-item", 1, 2)), RowCountError);
    EXPECT_EQ(footprint(), before);
}

TEST_F(ItemsPrice, APriceWhoseUnitPriceWouldPassTheBoundIsRefused) {
    // N10bn a piece is within its bound; a crate of 12 without its own price
    // would be past it: refused when the item is added or its price changed,
    // so no item needs a fix from the moment it is saved.
    const std::int64_t max = bounds::kPriceKobo;
    ItemInput in;
    in.name = QStringLiteral("Milo");
    in.extraUnits = {{QStringLiteral("crate"), 12'000, std::nullopt, std::nullopt}};
    const struct {
        std::int64_t cost, sell;
        std::optional<std::int64_t> crateSell;
        bool fits;
    } cases[] = {
        {1, max / 12, std::nullopt, true},
        {1, max, std::nullopt, false},
        {max, 1, std::nullopt, false},  // the cost of a crate too
        {1, max, max, true},            // the crate has its own price
    };
    int n = 0;
    for (const auto& c : cases) {
        in.name = QStringLiteral("Milo %1").arg(++n);
        in.costPriceKobo = c.cost;
        in.sellPriceKobo = c.sell;
        in.extraUnits[0].sellPriceKobo = c.crateSell;
        in.extraUnits[0].costPriceKobo = c.cost == max ? std::nullopt : std::optional<std::int64_t>(1);
        const std::int64_t before = countOf("products");
        if (c.fits) {
            EXPECT_NO_THROW(wait(repo.addItem(in))) << c.sell;
        } else {
            EXPECT_THROW(wait(repo.addItem(in)), TooLarge) << c.sell;
            EXPECT_EQ(countOf("products"), before);
        }
    }
    in.name = QStringLiteral("Milo");
    in.costPriceKobo = 1;
    in.sellPriceKobo = 1;
    in.extraUnits[0] = {QStringLiteral("crate"), 12'000, std::nullopt, std::nullopt};
    const QString id = wait(repo.addItem(in));
    EXPECT_THROW(wait(repo.changePrices(id, 1, max)), TooLarge);
    EXPECT_EQ(number("SELECT sell_price_kobo FROM products WHERE id = ?", {id}), 1);
    EXPECT_NO_THROW(wait(repo.changePrices(id, 1, max / 12)));
}

TEST_F(ItemsPrice, ALocationPriceAppliesOnlyAtItsLocation) {
    const QString id = addCount("Rice", 0, 100000);
    const QString other = addCount("Beans", 0, 50000);
    wait(repo.setLocationPrice(id, 110000));
    advance(1000);
    wait(repo.setLocationPrice(id, 120000));
    EXPECT_EQ(locationRows(id), (QStringList{"shop-A:110000:1:1000", "shop-A:120000:0:1000"}));

    ctx.locationId = "shop-B";
    wait(repo.setLocationPrice(id, 90000));
    EXPECT_EQ(wait(repo.item(id))->baseUnit().sellPriceKobo, 90000);
    ctx.locationId = "shop-A";
    EXPECT_EQ(wait(repo.item(id))->baseUnit().sellPriceKobo, 120000);
    EXPECT_EQ(wait(repo.item(id))->product.sellPriceKobo, 100000);
    EXPECT_EQ(wait(repo.item(other))->baseUnit().sellPriceKobo, 50000);

    advance(1000);
    wait(repo.setLocationPrice(id, std::nullopt));
    EXPECT_EQ(locationRows(id), (QStringList{"shop-A:110000:1:1000", "shop-A:120000:1:2000", "shop-B:90000:0:1000"}));
    EXPECT_EQ(wait(repo.item(id))->baseUnit().sellPriceKobo, 100000);

    // Clearing where nothing is set writes no row but is still logged.
    wait(repo.setLocationPrice(other, std::nullopt));
    EXPECT_EQ(locationRows(other), QStringList{});
    EXPECT_EQ(logLines().mid(2),
              (QStringList{"price_change|product|location price ₦1,100", "price_change|product|location price ₦1,200",
                           "price_change|product|location price ₦900", "price_change|product|location price cleared",
                           "price_change|product|location price cleared"}));
}

// The item's fix retires a movement, a unit size and a location price past
// their bounds (written before the store refused them) with those numbers at
// 0: a retired row still travels, and a number past its bound would keep it
// out of every other device. Rows within their bounds stay as they are.
TEST_F(ItemsPrice, TheItemsFixRetiresRowsWithNoNumberPastItsBound) {
    const QString id = addCount("Eva Water 75cl", 100, 200, 5000);
    const std::int64_t limit = 9223372036854775807;
    exec(
        "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, location_id,"
        " qty_milli, cost_kobo, type) VALUES ('m-bad', 1, 1, 'd', 'u', ?1, 'shop-A', ?2, 5, 'adjusted')",
        {id, limit});
    exec(
        "INSERT INTO unit_conversions (id, created_at, updated_at, device_id, user_id, product_id, unit_name,"
        " factor_milli, sell_price_kobo) VALUES ('u-bad', 1, 1, 'd', 'u', ?1, 'crate', ?2, 900),"
        " ('u-good', 1, 1, 'd', 'u', ?1, 'pack', 6000, 1100)",
        {id, limit});
    exec(
        "INSERT INTO location_prices (id, created_at, updated_at, device_id, user_id, product_id, location_id,"
        " sell_price_kobo) VALUES ('lp-bad', 1, 1, 'd', 'u', ?1, 'shop-A', ?2)",
        {id, -limit});
    wait(repo.mendItem(id));
    using Pair = std::pair<std::int64_t, std::int64_t>;
    const auto row = [&](const char* sql, const char* rowId) {
        const ResultRow r = rows(QString::fromLatin1(sql), {QString::fromLatin1(rowId)}).front();
        return std::pair<std::int64_t, std::int64_t>(r.integer("v"), r.integer("deleted"));
    };
    EXPECT_EQ(row("SELECT qty_milli AS v, deleted FROM stock_movements WHERE id = ?", "m-bad"), (Pair{0, 1}));
    EXPECT_EQ(row("SELECT cost_kobo AS v, deleted FROM stock_movements WHERE id = ?", "m-bad"), (Pair{5, 1}));
    EXPECT_EQ(row("SELECT factor_milli AS v, deleted FROM unit_conversions WHERE id = ?", "u-bad"), (Pair{0, 1}));
    EXPECT_EQ(row("SELECT sell_price_kobo AS v, deleted FROM unit_conversions WHERE id = ?", "u-bad"), (Pair{900, 1}));
    EXPECT_EQ(row("SELECT factor_milli AS v, deleted FROM unit_conversions WHERE id = ?", "u-good"), (Pair{6000, 0}));
    EXPECT_EQ(row("SELECT sell_price_kobo AS v, deleted FROM location_prices WHERE id = ?", "lp-bad"), (Pair{0, 1}));
    EXPECT_EQ(number("SELECT SUM(qty_milli) FROM stock_movements WHERE product_id = ? AND deleted = 0", {id}), 5000);
}

TEST_F(ItemsPrice, ADeletedItemLeavesListsButKeepsItsStockAndHistory) {
    ItemInput in;
    in.name = "Shirt";
    in.measureType = MeasureType::variant;
    in.barcode = "SH-1";
    in.variants = {{"M", "Red", 3000}};
    const QString id = wait(repo.addItem(in));
    const QString variant = wait(repo.item(id))->variants[0].id;
    exec("UPDATE product_variants SET barcode = 'SH-1-M'");
    addCount("Cap");
    advance(1000);
    wait(repo.deleteItem(id));

    const auto list = wait(repo.items());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].product.name, "Cap");
    EXPECT_TRUE(wait(repo.items({.search = "shirt"})).empty());

    const ItemView gone = *wait(repo.item(id));
    EXPECT_TRUE(gone.product.deleted);
    EXPECT_EQ(gone.product.updatedAt, kStart + 1000);
    EXPECT_EQ(gone.stockMilli, 3000);
    EXPECT_EQ(gone.variants.size(), 1u);
    EXPECT_EQ(wait(repo.stockByProduct("shop-A")).value(id), 3000);
    EXPECT_EQ(wait(repo.movements(id)).size(), 1u);
    EXPECT_EQ(wait(repo.priceHistory(id)).size(), 1u);

    EXPECT_EQ(wait(repo.findByCode("SH-1")), std::nullopt);
    EXPECT_EQ(wait(repo.findByCode("SH-1-M")), (CodeMatch{id, std::nullopt, variant}));
    EXPECT_EQ(logLines().last(), "delete|product|");

    // An unknown id changes nothing but the log.
    wait(repo.deleteItem("no-such-item"));
    EXPECT_EQ(logLines().last(), "delete|product|");
    EXPECT_EQ(number("SELECT COUNT(*) FROM products WHERE deleted = 1"), 1);
}

}  // namespace
}  // namespace tavo

namespace tavo::test {
namespace {

// The item page's price change, delete and Fix are the owner's: the
// repository refuses them to any other role, whatever a page offered, and
// writes nothing. A user without a live row is no owner either.
TEST_F(ItemsTest, PriceChangeDeleteAndFixOfAnItemAreTheOwnersOnly) {
    const QString id = addCount(QStringLiteral("Rice"), 80000, 100000, 5000);
    struct Action {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Action> actions = {
        {"change prices", [&] { wait(repo.changePrices(id, 85000, 120000)); }},
        {"price here", [&] { wait(repo.setLocationPrice(id, 110000)); }},
        {"delete", [&] { wait(repo.deleteItem(id)); }},
        {"fix", [&] { wait(repo.mendItem(id)); }},
    };
    for (const char* role : {"manager", "sales", "nobody"}) {
        if (QLatin1String(role) == QLatin1String("nobody")) exec(QStringLiteral("DELETE FROM users"));
        else setRole(QString::fromLatin1(role));
        const std::int64_t before = countOf("activity_log") + countOf("price_history") + countOf("location_prices") +
                                    number(QStringLiteral("SELECT COUNT(*) FROM products WHERE deleted = 1"));
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(role) + ": " + a.what);
            EXPECT_THROW(a.run(), NotAllowed);
        }
        EXPECT_EQ(countOf("activity_log") + countOf("price_history") + countOf("location_prices") +
                      number(QStringLiteral("SELECT COUNT(*) FROM products WHERE deleted = 1")),
                  before)
            << role;
    }
    setRole(QStringLiteral("owner"));
    for (const Action& a : actions) {
        SCOPED_TRACE(std::string("owner: ") + a.what);
        EXPECT_NO_THROW(a.run());
    }
}

}  // namespace
}  // namespace tavo::test
