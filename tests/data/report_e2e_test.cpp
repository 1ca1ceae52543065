// A day of trading through the real repositories: items added with opening
// stock, a sale with VAT, a return, an expense and a stock count, then the
// day's figures, texts, missing stock and restock list.
#include "report_test_util.h"

#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "domain/report_texts.h"

using namespace tavo;
using namespace tavo::test;

namespace {

// Adds the item and sale repositories, built on the same ctx as the report repo, so the test
// writes rows through the app's own code and reads them back through repo.
class ReportEndToEndTest : public ReportStoreTest {
protected:
    ItemsRepo items{ctx};
    SalesRepo sales{ctx};

    // Opening stock and the low-stock level are in milli-units and prices are in kobo; returns the
    // new item's id once the add has finished.
    QString addItem(const QString& name, std::int64_t cost, std::int64_t sell, std::int64_t opening, std::int64_t low) {
        ItemInput in;
        in.name = name;
        in.costPriceKobo = cost;
        in.sellPriceKobo = sell;
        in.openingMilli = opening;
        in.lowStockLevel = low;
        return wait(items.addItem(in));
    }
    // Builds a line sold by the piece, with quantities in milli-units, so 3000 is three pieces.
    static CartLine cartLine(const QString& id, const QString& name, std::int64_t qty, std::int64_t price,
                             std::int64_t cost) {
        CartLine l;
        l.productId = id;
        l.name = name;
        l.unit = {QStringLiteral("piece"), 1000, {}, {}};
        l.qtyMilli = qty;
        l.unitPriceKobo = price;
        l.costKobo = cost;
        return l;
    }
};

TEST_F(ReportEndToEndTest, ADayOfTrading) {
    // Ada's display name is what the missing report later lists as staff.
    fx.user("ada", "Ada");
    clockMs = local(2025, 3, 10, 8);
    const QString rice = addItem("Rice", 80000, 100000, 10000, 2000);
    const QString soap = addItem("Soap", 30000, 50000, 5000, 0);

    clockMs = local(2025, 3, 10, 10);
    // VAT of 750 on 350,000 of lines gives 26,250 (350,000 × 750 / 10,000), added on top, so the
    // cash paid is 376,250.
    const SavedSale sale = wait(sales.recordSale(
        {.lines = {cartLine(rice, "Rice", 3000, 100000, 80000), cartLine(soap, "Soap", 1000, 50000, 30000)},
         .payments = {{PaymentMethod::cash, 376250}},
         .vat = {750, false}}));
    ASSERT_EQ(sale.sale.vatKobo, 26250);
    clockMs = local(2025, 3, 10, 11);
    // Returning one rice refunds its price plus its VAT: 100,000 + 7,500 = 107,500.
    EXPECT_EQ(wait(sales.returnLine(sale.lines[0].id, 1000, PaymentMethod::cash, std::nullopt)), 107500);
    wait(sales.addExpense("transport", 50000, "", std::nullopt));

    clockMs = local(2025, 3, 10, 18);
    const std::int64_t today = startOfDay(clockMs);
    const DayReport r = wait(repo.report(today, startOfDayAfter(today, 1)));
    EXPECT_EQ(r.saleCount, 1);
    EXPECT_EQ(r.salesKobo, 350000 - 100000);
    // Cost is 2 rice × 80,000 + 30,000 = 190,000; with 250,000 of sales and 50,000 of expenses,
    // net profit comes to 10,000.
    EXPECT_EQ(r.costKobo, 240000 + 30000 - 80000);
    EXPECT_EQ(r.refundsKobo, 100000);
    EXPECT_EQ(r.vatKobo, 26250 - 7500);
    EXPECT_EQ(r.expensesKobo, 50000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), 376250 - 107500);
    EXPECT_EQ(r.topByProfit, (std::vector<ItemRank>{{"Rice", 2000, 40000}, {"Soap", 1000, 20000}}));
    EXPECT_EQ(r.netProfitKobo(), 10000);
    // Every row was written in the shop as ada, so filtering by both must leave the report
    // unchanged.
    EXPECT_EQ(r, wait(repo.report(today, startOfDayAfter(today, 1), {.locationId = "shop", .userId = "ada"})));

    // Rice: 10 - 3 + 1 = 8 expected, 5 found. Soap: 4 as expected.
    const QString countId = wait(repo.saveCount({{rice, 5000}, {soap, 4000}}));
    // Saving a count sets the stock to what was found.
    EXPECT_EQ(wait(items.stockOf(rice, "shop")), 5000);
    const std::optional<MissingReport> missing = wait(repo.missingReport());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->count.id, countId);
    // Three rice short at 80,000 cost each makes the 240,000 value.
    EXPECT_EQ(missing->missing, (std::vector<CountResult>{{"Rice", 8000, 5000, 80000}}));
    EXPECT_EQ(missing->valueKobo(), 240000);
    EXPECT_EQ(missing->staff, QStringList{"Ada"});
    EXPECT_EQ(wait(repo.missingForStaff("ada", today, startOfDayAfter(today, 1))).size(), 1u);

    const std::vector<ItemActivity> activity = wait(repo.activity());
    const std::vector<ItemActivity> restock = restockList(activity);
    ASSERT_EQ(restock.size(), 2u);  // both sold this week and nothing in the four weeks before
    // The sold quantity counts the three rice sold and does not take the return off.
    EXPECT_EQ(wait(repo.soldInLast(rice)), 3000);

    // Figures are kobo shown in naira: 268,750 of cash reads ₦2,687.50, and gross profit of 60,000
    // is 24% of 250,000 in sales.
    EXPECT_EQ(dailySummaryText("Mama Ada Stores", static_cast<std::int64_t>(missing->missing.size()), 0, "Today", r,
                               {"Rice"}, 0),
              "*Mama Ada Stores: Today*\n"
              "You made ₦100 profit today. 1 item may be missing.\n"
              "\n"
              "*Sales*: ₦2,500 (1 sales)\n"
              "  Cash: ₦2,687.50\n"
              "*Cost of goods*: ₦1,900\n"
              "*Gross profit*: ₦600 (24%)\n"
              "*Expenses*: ₦500\n"
              "*Money made*: ₦100\n"
              "\n"
              "*Best items*\n"
              "  Rice: ₦400\n"
              "  Soap: ₦200\n"
              "\n"
              "*Restock*: Rice\n"
              "\n"
              "Sent from Tavo");
}

}  // namespace
