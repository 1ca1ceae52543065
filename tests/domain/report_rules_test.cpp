/*
 * Checks the day report fold, the held-figure check on a report, and the stock rules: count
 * shortfalls, restock flags and advice, dead stock, price checks and the order text. buildReport
 * folds sale lines, payments and returns into one DayReport. Returns subtract from sales, cost and
 * the ranked item they hit, and payments sum per method with every method present. Figures are
 * kobo, quantities thousandths and ratios basis points, and each expected number below is traced
 * from its inputs.
 */
#include "domain/report.h"
#include "domain/restock.h"
#include "domain/bounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace tavo;

namespace {

// Collects the methods in byMethod's iteration order, so comparing the result also checks that
// order.
std::vector<PaymentMethod> methodsOf(const DayReport& r) {
    std::vector<PaymentMethod> out;
    for (const auto& [m, amount] : r.byMethod) out.push_back(m);
    return out;
}

// With no input every figure is zero, and the margin on zero sales is zero rather than a division
// error. byMethod still holds all methods in kPaymentMethods order, each at zero.
TEST(ReportBuildTest, NothingGivesZerosAndFiveMethods) {
    const DayReport r = buildReport(0, 0, {}, {}, {}, 0, 0);
    EXPECT_EQ(r.salesKobo, 0);
    EXPECT_EQ(r.costKobo, 0);
    EXPECT_EQ(r.expensesKobo, 0);
    EXPECT_EQ(r.saleCount, 0);
    EXPECT_EQ(r.refundsKobo, 0);
    EXPECT_EQ(r.discountKobo, 0);
    EXPECT_EQ(r.vatKobo, 0);
    EXPECT_EQ(r.feesKobo, 0);
    EXPECT_TRUE(r.topByProfit.empty());
    EXPECT_TRUE(r.topByQty.empty());
    EXPECT_EQ(r.marginBasisPoints(), 0);
    EXPECT_EQ(r.netProfitKobo(), 0);
    EXPECT_EQ(methodsOf(r), (std::vector<PaymentMethod>(kPaymentMethods.begin(), kPaymentMethods.end())));
    for (const auto& [m, amount] : r.byMethod) EXPECT_EQ(amount, 0);
}

// The arguments run expenses, fees, sale lines, payments, returns, sale count and VAT, as the
// assertions show. A sale line is id, name, quantity, sales, cost and discount; a return is id,
// quantity, sales and cost.
TEST(ReportBuildTest, FoldsLinesReturnsAndPayments) {
    const DayReport r = buildReport(
        100000, 5000, {{"rice", "Rice", 3000, 900000, 600000, 10000}, {"beans", "Beans", 2000, 200000, 150000, 0}},
        {{PaymentMethod::cash, 800000}, {PaymentMethod::pos, 300000}, {PaymentMethod::cash, -50000}},
        {{"rice", 1000, 300000, 200000}, {"soap", 1000, 40000, 30000}}, 4, 7500);
    // Sales: 900,000 + 200,000 - 300,000 - 40,000; cost: 600,000 + 150,000 - 200,000 - 30,000.
    EXPECT_EQ(r.salesKobo, 760000);
    EXPECT_EQ(r.costKobo, 520000);
    // Refunds are the returns' sales: 300000 + 40000.
    EXPECT_EQ(r.refundsKobo, 340000);
    EXPECT_EQ(r.discountKobo, 10000);
    EXPECT_EQ(r.expensesKobo, 100000);
    EXPECT_EQ(r.feesKobo, 5000);
    EXPECT_EQ(r.saleCount, 4);
    EXPECT_EQ(r.vatKobo, 7500);
    // Payments sum per method, negative ones included: 800000 - 50000. A method with no payment
    // stays at 0.
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), 750000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::pos), 300000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::credit), 0);
    // Net profit is sales plus fees less cost and expenses, here 145000.
    EXPECT_EQ(r.netProfitKobo(), 760000 + 5000 - 520000 - 100000);
    // Margin is (sales - cost) / sales in basis points, rounded: 3157.9 gives 3158.
    EXPECT_EQ(r.marginBasisPoints(), 3158);  // 240,000 of 760,000
    // Soap was only returned: it moves the totals but is not ranked.
    ASSERT_EQ(r.topByProfit.size(), 2u);
    // The rice return lowers its ranked quantity to 3000 - 1000 and its profit to 300000 - 100000.
    EXPECT_EQ(r.topByProfit[0], (ItemRank{"Rice", 2000, 200000}));
    EXPECT_EQ(r.topByProfit[1], (ItemRank{"Beans", 2000, 50000}));
    // Equal quantities keep the order of first appearance.
    EXPECT_EQ(r.topByQty[0].name, "Rice");
    EXPECT_EQ(r.topByQty[1].name, "Beans");
}

// Returns worth more than the sales push sales and cost below zero. The margin of two negatives
// comes out positive: 4000 basis points.
TEST(ReportBuildTest, RefundsAboveSalesGoNegative) {
    const DayReport r = buildReport(0, 0, {{"a", "A", 1000, 10000, 6000, 0}}, {}, {{"b", 2000, 50000, 30000}}, 1, 0);
    EXPECT_EQ(r.salesKobo, -40000);
    EXPECT_EQ(r.costKobo, -24000);
    EXPECT_EQ(r.marginBasisPoints(), 4000);  // -16,000 of -40,000
}

// Seven items, of which each list keeps five, best first. Profit is i × 1000, so item 6 leads;
// quantity is (7 - i) × 1000, so item 0 leads.
TEST(ReportBuildTest, TopListsKeepFiveBestOfEach) {
    std::vector<ReportSaleLine> lines;
    for (int i = 0; i < 7; ++i) {
        // Profit rises with i, quantity falls with it.
        lines.push_back({QString::number(i), "Item " + QString::number(i), (7 - i) * 1000, 10000 + i * 1000, 10000, 0});
    }
    const DayReport r = buildReport(0, 0, lines, {}, {}, 7, 0);
    ASSERT_EQ(r.topByProfit.size(), 5u);
    ASSERT_EQ(r.topByQty.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r.topByProfit[k].name, "Item " + QString::number(6 - k));
        EXPECT_EQ(r.topByQty[k].name, "Item " + QString::number(k));
    }
}

TEST(ReportBuildTest, AHeldFigureShowsOnlyToWhoSeesIt) {
    // Which held figure raises "needs a fix" for a user who sees profit and
    // for one who does not (a manager sees no cost, profit or expenses).
    struct Case {
        const char* what;
        std::function<void(DayReport&)> hold;
        bool withProfit, withoutProfit;
    };
    // Each case alters a fresh empty report, then asks showsHeldFigure with and without the profit
    // view.
    const Case cases[] = {
        {"nothing", [](DayReport&) {}, false, false},
        {"a figure at the total's bound", [](DayReport& r) { r.salesKobo = bounds::kTotalKobo; }, false, false},
        {"sales", [](DayReport& r) { r.salesKobo = kHeldFigure; }, true, true},
        {"sales just past", [](DayReport& r) { r.salesKobo = -bounds::kTotalKobo - 1; }, true, true},
        {"a method", [](DayReport& r) { r.byMethod[PaymentMethod::pos] = kHeldFigure; }, true, true},
        {"refunds", [](DayReport& r) { r.refundsKobo = kHeldFigure; }, true, true},
        {"VAT", [](DayReport& r) { r.vatKobo = kHeldFigure; }, true, true},
        {"fees", [](DayReport& r) { r.feesKobo = kHeldFigure; }, true, true},
        {"a quantity ranked",
         [](DayReport& r) {
             // One past the quantity bound in a ranked row is held, whichever view is asked for.
             r.topByQty = {{"Rice", bounds::kQuantityMilli + 1, 0}};
         },
         true, true},
        {"cost", [](DayReport& r) { r.costKobo = kHeldFigure; }, true, false},
        {"expenses", [](DayReport& r) { r.expensesKobo = kHeldFigure; }, true, false},
        {"a profit ranked",
         [](DayReport& r) {
             r.topByProfit = {{"Rice", 0, kHeldFigure}};
         },
         true, false},
        {"profit past the bound from exact parts",
         [](DayReport& r) {
             // Each part sits at its bound, but profit (sales - cost) is twice the bound, so only
             // the profit view sees a held figure.
             r.salesKobo = bounds::kTotalKobo;
             r.costKobo = -bounds::kTotalKobo;
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new report per case keeps one case's held value from reaching the next.
        DayReport r = buildReport(0, 0, {}, {}, {}, 0, 0);
        c.hold(r);
        EXPECT_EQ(showsHeldFigure(r, true), c.withProfit);
        EXPECT_EQ(showsHeldFigure(r, false), c.withoutProfit);
    }
}

// missingOnly keeps short lines only, largest missing value first, and drops matched and over
// lines. The fields are name, expected, counted and a unit value; the missing value is the
// shortfall in thousandths times the unit value over 1000, so for Rice 2500 × 100000 / 1000 =
// 250000.
TEST(CountRulesTest, MissingOnlyKeepsShortLinesByValue) {
    const std::vector<CountResult> lines = {
        {"Sugar", 5000, 5000, 80000},  // matched
        {"Milk", 3000, 4000, 50000},   // over
        {"Soap", 4000, 3000, 30000},   // 1 unit short: 30,000
        {"Rice", 5000, 2500, 100000},  // 2.5 units short: 250,000
        {"Salt", 1500, 0, 20000},      // 1.5 units short: 30,000
    };
    const std::vector<CountResult> missing = missingOnly(lines);
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[0].name, "Rice");
    EXPECT_EQ(missing[0].missingKobo(), 250000);
    EXPECT_EQ(missing[1].missingKobo(), 30000);
    EXPECT_EQ(missing[2].missingKobo(), 30000);
    // The missing values of the kept lines add up to 250000 + 30000 + 30000; an empty list sums to
    // 0.
    EXPECT_EQ(missingValueKobo(missing), 310000);
    EXPECT_EQ(missingValueKobo({}), 0);
}

// Builds an ItemActivity with the name as both id and name, then stock, low level, s7, p28, s30
// and unit cost, the cost defaulting to 1000.
ItemActivity act(QString name, std::int64_t stock, std::int64_t low, std::int64_t s7, std::int64_t p28,
                 std::int64_t s30, std::int64_t cost = 1000) {
    return {name, name, stock, low, s7, p28, s30, cost};
}

std::vector<QString> namesOf(const std::vector<ItemActivity>& items) {
    std::vector<QString> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

// restockList keeps the input order. It flags an item whose stock is at or under a positive low
// level, negative stock included, or whose s7 outpaces p28 by the scaled figures in the comments.
// Equal figures, as for steady, are not flagged, and any s7 against no p28 counts as faster.
TEST(RestockRulesTest, ListFlagsLowLevelAndFasterSelling) {
    const std::vector<ItemActivity> items = {
        act("at level", 2000, 2000, 0, 0, 0),   act("above level", 2001, 2000, 0, 0, 0),
        act("no level", 0, 0, 0, 0, 0),         act("faster", 50000, 0, 3000, 7000, 0),  // 168 > 147
        act("steady", 50000, 0, 3000, 8000, 0),                                          // 168 = 168
        act("new seller", 50000, 0, 1, 0, 0),   act("negative", -1000, 1000, 0, 0, 0),
    };
    EXPECT_EQ(namesOf(restockList(items)), (std::vector<QString>{"at level", "faster", "new seller", "negative"}));
}

// deadStock keeps items with positive stock and no s30, largest stock value first (big 6000, small
// 1000, fraction 501). sold is dropped for having sales, and empty and negative for having no
// stock.
TEST(SlowStockRulesTest, DeadStockAndMoneyTiedUp) {
    const std::vector<ItemActivity> items = {
        act("sold", 5000, 0, 0, 0, 1000, 1000),   act("small", 1000, 0, 0, 0, 0, 1000),
        act("big", 3000, 0, 0, 0, 0, 2000),       act("empty", 0, 0, 0, 0, 0, 9000),
        act("negative", -4000, 0, 0, 0, 0, 9000), act("fraction", 500, 0, 0, 0, 0, 1001),
    };
    EXPECT_EQ(namesOf(deadStock(items)), (std::vector<QString>{"big", "small", "fraction"}));
    // 5,000 + 1,000 + 6,000 + 501 (half of 1,001 rounds away from zero).
    EXPECT_EQ(moneyTiedUp(items), 12501);
    EXPECT_EQ(moneyTiedUp({}), 0);
}

// The advice is a daily rate in thousandths, the days on hand (nullopt when nothing sold) and the
// units to order. For 28000 sold with 3000 in stock: 1000 a day and 3 days on hand. Reaching two
// weeks needs 14000 - 3000 = 11000, which is 11 units of 1000 or one carton of 12000, rounded up.
TEST(RestockRulesTest, AdviceTable) {
    struct Case {
        std::int64_t factor, sold, stock;
        RestockAdvice want;
    };
    // For 13500 in stock, 13.5 days shows as 13, and the 500 still needed counts as a whole unit.
    const Case cases[] = {
        {1000, 0, 5000, {0, std::nullopt, 0}},  // nothing sold: nothing to order
        {1000, 0, -5000, {0, std::nullopt, 0}},
        {1000, 28000, 3000, {1000, 3, 11}},
        {12000, 28000, 3000, {1000, 3, 1}},   // one carton
        {1000, 28000, -2000, {1000, 0, 14}},  // negative stock counts as nothing
        {1000, 28000, 20000, {1000, 20, 0}},  // more than two weeks on hand
        {1000, 14, 0, {1, 0, 1}},             // 0.5 rounds up, a part unit is a unit
        {1000, 28000, 13500, {1000, 13, 1}},
        // Sales past a total's bound are a held sum: nothing to advise from.
        {1000, kHeldFigure, 3000, {kHeldFigure, kHeldFigure, kHeldFigure}},
        {1000, bounds::kTotalKobo + 1, 3000, {kHeldFigure, kHeldFigure, kHeldFigure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.sold << " " << c.stock);
        EXPECT_EQ(restockAdvice(c.factor, c.sold, c.stock), c.want);
    }
    // A factor of zero or below is refused with invalid_argument.
    EXPECT_THROW(restockAdvice(0, 28000, 0), std::invalid_argument);
    EXPECT_THROW(restockAdvice(-1000, 28000, 0), std::invalid_argument);
}

// priceCheck takes a cost then a price, and with no positive cost there is no check. A price under
// cost is belowCost. A margin on the price under a line between 476 and 503 basis points is
// tooClose: 5000 of 105000 is 476.
TEST(RestockRulesTest, PriceCheck) {
    EXPECT_EQ(priceCheck(0, 50), std::nullopt);
    EXPECT_EQ(priceCheck(-5, 50), std::nullopt);
    EXPECT_EQ(priceCheck(100000, 99000), PriceIssue::belowCost);
    EXPECT_EQ(priceCheck(100000, 0), PriceIssue::belowCost);
    EXPECT_EQ(priceCheck(100000, 100000), PriceIssue::tooClose);
    EXPECT_EQ(priceCheck(100000, 105000), PriceIssue::tooClose);  // 476 basis points
    EXPECT_EQ(priceCheck(100000, 105300), std::nullopt);          // 503 basis points
}

TEST(RestockRulesTest, ShoppingListText) {
    // The order text is the bold header, a blank line, one bulleted "name: quantity unit" line per
    // item, another blank line and the thanks.
    EXPECT_EQ(shoppingList("Mama Ada Stores", {{"Rice 50kg", 3, "bag"}, {"Tin milk", 12, "carton"}}),
              "*Order from Mama Ada Stores*\n"
              "\n"
              "\u2022 Rice 50kg: 3 bag\n"
              "\u2022 Tin milk: 12 carton\n"
              "\n"
              "Thank you.");
    // An empty name and no items still give the header, two blank lines and the thanks.
    EXPECT_EQ(shoppingList("", {}), "*Order from *\n\n\nThank you.");
}

}  // namespace
