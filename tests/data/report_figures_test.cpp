#include "report_test_util.h"

#include <limits>
#include <string>
#include <variant>

using namespace tavo;
using namespace tavo::test;

namespace {

class ReportFiguresTest : public ReportStoreTest {
protected:
    const std::int64_t today = local(2025, 3, 10);
    const std::int64_t tomorrow = local(2025, 3, 11);

    DayReport reportOf(std::int64_t from, std::int64_t to, ReportFilter f = {}) {
        return wait(repo.report(from, to, f));
    }
    DayReport todays(ReportFilter f = {}) { return reportOf(today, tomorrow, f); }
};

TEST_F(ReportFiguresTest, EmptyStoreGivesZeroReport) {
    EXPECT_EQ(todays(), buildReport(0, 0, {}, {}, {}, 0, 0));
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{0, 0}));
}

TEST_F(ReportFiguresTest, WindowIncludesFromAndExcludesTo) {
    // One sale, payment, return and expense at each edge of the day.
    for (std::int64_t at : {today - 1, today, tomorrow - 1, tomorrow}) {
        const FxSaleIds s =
            fx.sale({.at = at, .lines = {{"rice", "Rice", 1000, 10000, 6000}}, .payments = {{"cash", 10000}}});
        fx.saleReturn({.saleId = s.saleId,
                       .lineId = s.lineIds[0],
                       .productId = "rice",
                       .at = at,
                       .qtyMilli = 1000,
                       .refundKobo = 1000,
                       .costKobo = 600});
        fx.expense({.at = at, .amountKobo = 500});
    }
    const DayReport r = todays();
    EXPECT_EQ(r.saleCount, 2);
    EXPECT_EQ(r.salesKobo, 2 * (10000 - 1000));
    EXPECT_EQ(r.costKobo, 2 * (6000 - 600));
    EXPECT_EQ(r.refundsKobo, 2000);
    EXPECT_EQ(r.expensesKobo, 1000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), 2 * (10000 - 1000));
    ASSERT_EQ(r.topByQty.size(), 1u);
    EXPECT_EQ(r.topByQty[0], (ItemRank{"Rice", 0, 2 * (4000 - 400)}));
}

TEST_F(ReportFiguresTest, ReturnTodayOfYesterdaysSale) {
    const FxSaleIds old = fx.sale({.at = today - 3600000,
                                   .lines = {{"phone", "Phone", 1000, 5000000, 4000000}},
                                   .payments = {{"cash", 5000000}}});
    fx.sale({.at = today + 3600000, .lines = {{"soap", "Soap", 2000, 100000, 60000}}, .payments = {{"pos", 100000}}});
    fx.saleReturn({.saleId = old.saleId,
                   .lineId = old.lineIds[0],
                   .productId = "phone",
                   .at = today + 7200000,
                   .qtyMilli = 1000,
                   .refundKobo = 5000000,
                   .costKobo = 4000000});

    const DayReport r = todays();
    EXPECT_EQ(r.saleCount, 1);
    EXPECT_EQ(r.salesKobo, 100000 - 5000000);  // refunds above the day's sales go negative
    EXPECT_EQ(r.costKobo, 60000 - 4000000);
    EXPECT_EQ(r.refundsKobo, 5000000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), -5000000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::pos), 100000);
    ASSERT_EQ(r.topByProfit.size(), 1u);  // the phone was not sold today: not ranked
    EXPECT_EQ(r.topByProfit[0].name, "Soap");

    // Yesterday keeps its sale untouched by today's return.
    const DayReport y = reportOf(today - kDay, today);
    EXPECT_EQ(y.saleCount, 1);
    EXPECT_EQ(y.salesKobo, 5000000);
    EXPECT_EQ(y.refundsKobo, 0);
}

TEST_F(ReportFiguresTest, VatOfReturnsIsNettedAndFeesCount) {
    const FxSaleIds s =
        fx.sale({.at = today + 1000,
                 .lines = {{"tv", "TV", 1000, 100000, 70000, 0, 7500}, {"fan", "Fan", 2000, 40000, 30000, 0, 3000}},
                 .payments = {{"transfer", 150500}},
                 .feeKobo = 2000});
    fx.saleReturn({.saleId = s.saleId,
                   .lineId = s.lineIds[1],
                   .productId = "fan",
                   .at = today + 2000,
                   .qtyMilli = 1000,
                   .refundKobo = 20000,
                   .costKobo = 15000,
                   .vatKobo = 1500,
                   .method = "transfer"});
    const DayReport r = todays();
    EXPECT_EQ(r.vatKobo, 7500 + 3000 - 1500);
    EXPECT_EQ(r.feesKobo, 2000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::transfer), 150500 - 21500);
    EXPECT_EQ(r.netProfitKobo(), (140000 - 20000) + 2000 - (100000 - 15000));
    EXPECT_EQ(reportOf(today, tomorrow, {.locationId = "shop"}).vatKobo, 9000);
    EXPECT_EQ(reportOf(today, tomorrow, {.locationId = "store"}).vatKobo, 0);
}

TEST_F(ReportFiguresTest, LocationFilter) {
    const FxSaleIds atShop = fx.sale({.at = today + 1000,
                                      .lines = {{"rice", "Rice", 1000, 10000, 7000}},
                                      .payments = {{"cash", 10000}},
                                      .locationId = "shop"});
    const FxSaleIds atStore = fx.sale({.at = today + 2000,
                                       .lines = {{"beans", "Beans", 1000, 20000, 15000}},
                                       .payments = {{"pos", 20000}},
                                       .locationId = "store"});
    // A return of the store's sale, whatever location the user was in when recording it.
    fx.saleReturn({.saleId = atStore.saleId,
                   .lineId = atStore.lineIds[0],
                   .productId = "beans",
                   .at = today + 3000,
                   .qtyMilli = 1000,
                   .refundKobo = 20000,
                   .costKobo = 15000,
                   .method = "pos"});
    fx.expense({.at = today + 4000, .amountKobo = 300, .locationId = "shop"});
    fx.expense({.at = today + 4000, .amountKobo = 500, .locationId = "store"});
    fx.expense({.at = today + 4000, .amountKobo = 700, .locationId = std::nullopt});
    // A sale payment without a sale, and a debt payment: only the first counts, and only unfiltered.
    fx.payment({.at = today + 5000, .method = "transfer", .amountKobo = 900});
    fx.payment({.at = today + 5000, .method = "cash", .amountKobo = 4000, .kind = "debt_payment"});

    const DayReport shop = todays({.locationId = "shop"});
    EXPECT_EQ(shop.saleCount, 1);
    EXPECT_EQ(shop.salesKobo, 10000);
    EXPECT_EQ(shop.refundsKobo, 0);
    EXPECT_EQ(shop.expensesKobo, 300);
    EXPECT_EQ(shop.byMethod.at(PaymentMethod::cash), 10000);
    EXPECT_EQ(shop.byMethod.at(PaymentMethod::pos), 0);
    EXPECT_EQ(shop.byMethod.at(PaymentMethod::transfer), 0);

    const DayReport store = todays({.locationId = "store"});
    EXPECT_EQ(store.saleCount, 1);
    EXPECT_EQ(store.salesKobo, 0);
    EXPECT_EQ(store.refundsKobo, 20000);
    EXPECT_EQ(store.costKobo, 0);
    EXPECT_EQ(store.expensesKobo, 500);
    EXPECT_EQ(store.byMethod.at(PaymentMethod::pos), 0);

    const DayReport all = todays();
    EXPECT_EQ(all.saleCount, 2);
    EXPECT_EQ(all.expensesKobo, 1500);
    EXPECT_EQ(all.byMethod.at(PaymentMethod::transfer), 900);
    EXPECT_EQ(all.byMethod.at(PaymentMethod::cash), 10000);
    (void)atShop;
}

TEST_F(ReportFiguresTest, GroupedByLocationEqualsOneReportPerLocation) {
    // A busy week at two locations (a third saw nothing): discounts, VAT and
    // fees, returns across days, every method, deleted rows, rows outside the
    // window, a payment without a sale, a debt payment and an expense of no
    // location. Products tie on profit, so the top lists' order is tested too.
    const std::int64_t from = local(2025, 3, 4);
    int n = 0;
    for (int day = -1; day <= 7; ++day) {
        for (const char* loc : {"shop", "annex"}) {
            const std::int64_t at = from + day * kDay + 3600000 + (++n) * 1000;
            const bool annex = QLatin1String(loc) == QLatin1String("annex");
            const FxSaleIds s =
                fx.sale({.at = at,
                         .lines = {{"rice", "Rice", 1500 + day * 250, 12'550 + day * 101, 8'000, 50, 1'003},
                                   {"beans", "Beans", 1000, 7'001, 3'000, 0, 0},
                                   {"soap", "Soap", 3000, annex ? 5'501 : 4'999, 1'000}},
                         .payments = {{"cash", 10'000}, {annex ? "pos" : "transfer", 14'000}, {"credit", 554 + day}},
                         .locationId = QString::fromLatin1(loc),
                         .feeKobo = annex ? 150 : 0,
                         .deleted = day == 3 && annex});
            if (day % 2 == 0)
                fx.saleReturn({.saleId = s.saleId,
                               .lineId = s.lineIds[0],
                               .productId = "rice",
                               .at = at + kDay,
                               .qtyMilli = 500,
                               .refundKobo = 4'183,
                               .costKobo = 2'667,
                               .vatKobo = 334,
                               .method = annex ? "pos" : "cash",
                               .deleted = day == 4});
            fx.expense({.at = at, .amountKobo = 1'000 + day, .locationId = QString::fromLatin1(loc)});
        }
        fx.expense({.at = from + day * kDay + 5000, .amountKobo = 77, .locationId = std::nullopt});
        fx.payment({.at = from + day * kDay + 6000, .method = "transfer", .amountKobo = 900});
        fx.payment({.at = from + day * kDay + 7000, .amountKobo = 4'000, .kind = "debt_payment"});
    }
    const QStringList ids{"shop", "annex", "empty"};
    // The live locations in the order the app lists them (oldest first); a
    // removed one has no figures of its own.
    db->run([](Db& d) {
          d.execute(QStringLiteral(
              "INSERT INTO locations (id, created_at, updated_at, device_id, user_id, deleted, name, kind) VALUES"
              " ('annex', 2, 2, 'd', '', 0, 'Annex', 'shop'), ('gone', 3, 3, 'd', '', 1, 'Gone', 'shop'),"
              " ('shop', 1, 1, 'd', '', 0, 'Main shop', 'shop'), ('empty', 4, 4, 'd', '', 0, 'Empty', 'shop')"));
      }).waitForFinished();
    const QStringList names{"Main shop", "Annex", "Empty"};
    for (const auto& [a, b] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {from, local(2025, 3, 11)}, {today, tomorrow}, {local(2025, 3, 1), local(2025, 4, 1)}, {0, 1}}) {
        SCOPED_TRACE(a);
        const std::vector<DayReport> grouped = wait(repo.reportByLocation(a, b, ids));
        ASSERT_EQ(grouped.size(), 3u);
        // The same pass gives the whole shop's report, every figure and both top lists.
        const ShopFigures both = wait(repo.shopAndLocations(a, b, ids));
        EXPECT_EQ(both.shop, reportOf(a, b));
        EXPECT_EQ(both.byLocation, grouped);
        // The page's call: the same figures, the locations read in the same job.
        const NamedShopFigures named = wait(repo.shopAndLiveLocations(a, b));
        EXPECT_EQ(named.shop, both.shop);
        ASSERT_EQ(named.byLocation.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(named.byLocation[i].first, names[static_cast<qsizetype>(i)]);
            EXPECT_EQ(named.byLocation[i].second, grouped[i]);
        }
        DayReport merged = buildReport(0, 0, {}, {}, {}, 0, 0);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(grouped[static_cast<std::size_t>(i)], reportOf(a, b, {.locationId = ids[i]}))
                << ids[i].toStdString();
            const DayReport& g = grouped[static_cast<std::size_t>(i)];
            merged.salesKobo += g.salesKobo;
            merged.costKobo += g.costKobo;
            merged.expensesKobo += g.expensesKobo;
            merged.saleCount += g.saleCount;
            merged.refundsKobo += g.refundsKobo;
            merged.discountKobo += g.discountKobo;
            merged.vatKobo += g.vatKobo;
            merged.feesKobo += g.feesKobo;
            for (const auto& [method, kobo] : g.byMethod) merged.byMethod[method] += kobo;
        }
        // Merged, the groups give the shop's figures; only what has no
        // location (the loose expense and payment) stays outside them.
        const DayReport all = reportOf(a, b);
        std::int64_t loose = 0;
        for (int day = -1; day <= 7; ++day) {
            const std::int64_t at = from + day * kDay + 5000;
            if (at >= a && at < b) ++loose;
        }
        EXPECT_EQ(merged.salesKobo, all.salesKobo);
        EXPECT_EQ(merged.costKobo, all.costKobo);
        EXPECT_EQ(merged.saleCount, all.saleCount);
        EXPECT_EQ(merged.refundsKobo, all.refundsKobo);
        EXPECT_EQ(merged.discountKobo, all.discountKobo);
        EXPECT_EQ(merged.vatKobo, all.vatKobo);
        EXPECT_EQ(merged.feesKobo, all.feesKobo);
        EXPECT_EQ(merged.expensesKobo + 77 * loose, all.expensesKobo);
        for (const auto& [method, kobo] : all.byMethod)
            EXPECT_EQ(merged.byMethod[method] + (method == PaymentMethod::transfer ? 900 * loose : 0), kobo);
    }
    EXPECT_GT(wait(repo.reportByLocation(from, local(2025, 3, 11), ids))[1].saleCount, 0);
}

TEST_F(ReportFiguresTest, LineSumsEqualTheGroupedStatementOnOddRows) {
    // report() and the pass grouped by location add the lines up as they
    // stream past, each its own way; report() also counts the sales and adds
    // up their VAT and fees in the same pass, and its returns and their VAT
    // in one pass, all of which the second sums in SQL. Both must agree on
    // the rows a store can hold: names that differ between lines of one
    // product (the greatest by UTF-8 bytes wins, which UTF-16 order gets
    // wrong for these two), sums past 64 bits (held), product ids past ASCII,
    // payments past 64 bits, a sale without lines, and values that are not
    // integers.
    const QString fullWidth = QStringLiteral("Rice \uFF21"), bowl = QStringLiteral("Rice \U0001F35A");
    const FxSaleIds a = fx.sale({.at = today + 1000,
                                 .lines = {{"rice", fullWidth, 1000, 5000, 4000},
                                           {"oil", "Oil", 1000, 1000, 500},
                                           {QStringLiteral("\u00e9pice"), "Spice", 2000, 3000, 1000, 10}},
                                 .payments = {{"cash", 9000}}});
    const FxSaleIds b = fx.sale({.at = today + 2000,
                                 .lines = {{"rice", bowl, 1000, 6000, 4000},
                                           {"oil", "Oil", 1000, 1000, 500},
                                           {"beans", "Beans", 3000, 2000, 1500}},
                                 .payments = {{"cash", 9000}}});
    const FxSaleIds bare = fx.sale({.at = today + 2500, .feeKobo = 300});
    const QString returns[] = {fx.saleReturn({.saleId = a.saleId,
                                              .lineId = a.lineIds[0],
                                              .productId = "rice",
                                              .at = today + 2600,
                                              .refundKobo = 500,
                                              .costKobo = 400,
                                              .vatKobo = 30}),
                               fx.saleReturn({.saleId = b.saleId,
                                              .lineId = b.lineIds[0],
                                              .productId = "rice",
                                              .at = today + 2700,
                                              .refundKobo = 600,
                                              .costKobo = 400,
                                              .vatKobo = 40})};
    auto setRow = [this](const char* table, const QString& id, const QString& assignment) {
        db->run([&](Db& d) {
              d.execute(QStringLiteral("UPDATE %1 SET ").arg(QLatin1String(table)) + assignment + " WHERE id = ?",
                        {id});
          }).waitForFinished();
    };
    auto setColumn = [&](const QString& lineId, const QString& assignment) {
        setRow("sale_lines", lineId, assignment);
    };
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    setColumn(a.lineIds[1], QStringLiteral("line_total_kobo = %1").arg(max - 5));
    setColumn(b.lineIds[1], QStringLiteral("line_total_kobo = %1").arg(max - 7));
    fx.payment({.at = today + 3000, .method = "pos", .amountKobo = 1});
    fx.payment({.at = today + 4000, .method = "pos", .amountKobo = 1});
    db->run([max](Db& d) {
          d.execute("UPDATE payments SET amount_kobo = ? WHERE method = 'pos'", {max - 5});
      }).waitForFinished();
    for (const FxSaleIds& sale : {a, b})
        setRow("sales", sale.saleId, QStringLiteral("vat_kobo = %1, fee_kobo = %1").arg(max - 9));
    setRow("sale_returns", returns[1], QStringLiteral("vat_kobo = %1").arg(max - 3));
    const DayReport streamed = todays();
    EXPECT_EQ(streamed, wait(repo.shopAndLocations(today, tomorrow, {QStringLiteral("shop")})).shop);
    EXPECT_EQ(streamed.saleCount, 3);
    EXPECT_EQ(streamed.feesKobo, max);
    EXPECT_EQ(streamed.vatKobo, kHeldFigure);  // a held sum taken from a held sum is no 0
    bool riceNamed = false;
    for (const ItemRank& r : streamed.topByQty) riceNamed = riceNamed || r.name == bowl;
    EXPECT_TRUE(riceNamed);
    bool oilHeld = false;
    for (const ItemRank& r : streamed.topByProfit)
        oilHeld = oilHeld || (r.name == QLatin1String("Oil") && r.profitKobo >= max - 1000);
    EXPECT_TRUE(oilHeld);
    EXPECT_EQ(streamed.byMethod.at(PaymentMethod::pos), max);

    // A value that is not an integer leaves its rows to the grouped
    // statements, so report() ends as the grouped pass does.
    auto outcome = [](auto&& read) -> std::variant<DayReport, std::string> {
        try {
            return read();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    setRow("sale_returns", returns[0], QStringLiteral("vat_kobo = 2.5"));
    EXPECT_EQ(outcome([&] { return todays(); }),
              outcome([&] { return wait(repo.shopAndLocations(today, tomorrow, {QStringLiteral("shop")})).shop; }));
    setRow("sales", bare.saleId, QStringLiteral("fee_kobo = 300.5"));
    EXPECT_EQ(outcome([&] { return todays(); }),
              outcome([&] { return wait(repo.shopAndLocations(today, tomorrow, {QStringLiteral("shop")})).shop; }));
    setColumn(b.lineIds[2], QStringLiteral("cost_kobo = 1500.5"));
    EXPECT_EQ(outcome([&] { return todays(); }),
              outcome([&] { return wait(repo.shopAndLocations(today, tomorrow, {QStringLiteral("shop")})).shop; }));
}

TEST_F(ReportFiguresTest, ARowPastItsColumnsBoundHoldsTheFiguresItGoesInto) {
    // A row past its column's bound is no money to add up, however far the
    // sum stays from the total's bound: every figure it goes into is held,
    // the others stay exact. At the bound the row adds up as any other. The
    // streamed sums (report()) and the grouped statements (by location) agree.
    enum Figure { sales, cost, refunds, discount, vat, fees, expenses, cash, riceQty };
    const auto figureOf = [](const DayReport& r, Figure f) -> std::int64_t {
        switch (f) {
        case sales: return r.salesKobo;
        case cost: return r.costKobo;
        case refunds: return r.refundsKobo;
        case discount: return r.discountKobo;
        case vat: return r.vatKobo;
        case fees: return r.feesKobo;
        case expenses: return r.expensesKobo;
        case cash: return r.byMethod.at(PaymentMethod::cash);
        case riceQty:
            for (const ItemRank& i : r.topByQty)
                if (i.name == QLatin1String("Rice")) return i.qtyMilli;
            return 0;
        }
        return 0;
    };
    const std::vector<Figure> all = {sales, cost, refunds, discount, vat, fees, expenses, cash, riceQty};
    struct Case {
        const char* table;
        const char* column;
        std::int64_t bound;
        std::vector<std::pair<Figure, int>> into;  // the figures it goes into, and with which sign
    };
    const Case cases[] = {
        {"sale_lines", "line_total_kobo", bounds::kAmountKobo, {{sales, 1}}},
        {"sale_lines", "cost_kobo", bounds::kAmountKobo, {{cost, 1}}},
        {"sale_lines", "discount_kobo", bounds::kAmountKobo, {{discount, 1}}},
        {"sale_lines", "base_qty_milli", bounds::kQuantityMilli, {{riceQty, 1}}},
        {"sale_returns", "refund_kobo", bounds::kAmountKobo, {{sales, -1}, {refunds, 1}}},
        {"sale_returns", "cost_kobo", bounds::kAmountKobo, {{cost, -1}}},
        {"sale_returns", "vat_kobo", bounds::kAmountKobo, {{vat, -1}}},
        {"sale_returns", "base_qty_milli", bounds::kQuantityMilli, {{riceQty, -1}}},
        {"sales", "vat_kobo", bounds::kAmountKobo, {{vat, 1}}},
        {"sales", "fee_kobo", bounds::kAmountKobo, {{fees, 1}}},
        {"payments", "amount_kobo", bounds::kAmountKobo, {{cash, 1}}},
        {"expenses", "amount_kobo", bounds::kAmountKobo, {{expenses, 1}}},
    };
    int day = 0;
    for (const Case& c : cases) {
        for (const std::int64_t value : {c.bound, c.bound + 1, -c.bound - 1}) {
            SCOPED_TRACE(QStringLiteral("%1.%2 = %3").arg(c.table, c.column).arg(value).toStdString());
            const std::int64_t from = today + day * kDay, to = from + kDay;
            ++day;
            // The rice line, its return and the expense are the rows a case
            // rewrites (each its only row of that table in the day).
            const FxSaleIds s =
                fx.sale({.at = from + 1000,
                         .lines = {{"rice", "Rice", 3000, 30000, 18000, 300, 2000}, {"oil", "Oil", 1000, 10000, 6000}},
                         .payments = {{"cash", 40000}},
                         .feeKobo = 700});
            fx.saleReturn({.saleId = s.saleId,
                           .lineId = s.lineIds[0],
                           .productId = "rice",
                           .at = from + 2000,
                           .qtyMilli = 1000,
                           .refundKobo = 10000,
                           .costKobo = 6000,
                           .vatKobo = 600,
                           .withPayment = false});
            fx.expense({.at = from + 3000, .amountKobo = 500});
            const DayReport before = reportOf(from, to);
            const QString where = QLatin1String(c.table) == QLatin1String("sale_lines")
                                      ? QStringLiteral(" WHERE id = '%1'").arg(s.lineIds[0])
                                      : QStringLiteral(" WHERE created_at >= %1 AND created_at < %2").arg(from).arg(to);
            std::int64_t old = 0;
            db->run([&](Db& d) {
                  const QString sql = QStringLiteral("SELECT %1 AS v FROM %2").arg(c.column, c.table) + where;
                  old = d.queryOne(sql).integer(QStringLiteral("v"));
                  d.execute(QStringLiteral("UPDATE %1 SET %2 = %3").arg(c.table, c.column).arg(value) + where);
              }).waitForFinished();

            const DayReport streamed = reportOf(from, to);
            EXPECT_EQ(streamed, wait(repo.shopAndLocations(from, to, {QStringLiteral("shop")})).shop);
            EXPECT_EQ(streamed, wait(repo.reportByLocation(from, to, {QStringLiteral("shop")})).at(0));
            const bool past = value != c.bound;
            for (const Figure f : all) {
                std::int64_t expected = figureOf(before, f);
                for (const auto& [figure, sign] : c.into)
                    if (figure == f) expected = past ? kHeldFigure : expected + sign * (value - old);
                EXPECT_EQ(figureOf(streamed, f), expected) << "figure " << f;
            }
            bool intoProfit = false;  // the money made: sales + fees - cost - expenses
            for (const auto& [figure, sign] : c.into)
                intoProfit = intoProfit || figure == sales || figure == fees || figure == cost || figure == expenses;
            EXPECT_EQ(streamed.netProfitKobo() == kHeldFigure, past && intoProfit);
        }
    }
}

TEST_F(ReportFiguresTest, UserFilter) {
    // Ada sells; Ben takes a return of her sale, records an expense and a refund.
    const FxSaleIds s = fx.sale({.at = today + 1000,
                                 .lines = {{"rice", "Rice", 2000, 20000, 14000}},
                                 .payments = {{"cash", 20000}},
                                 .userId = "ada"});
    fx.saleReturn({.saleId = s.saleId,
                   .lineId = s.lineIds[0],
                   .productId = "rice",
                   .at = today + 2000,
                   .qtyMilli = 1000,
                   .refundKobo = 10000,
                   .costKobo = 7000,
                   .userId = "ben"});
    fx.expense({.at = today + 3000, .amountKobo = 250, .userId = "ben"});
    fx.expense({.at = today + 3000, .amountKobo = 400, .userId = "ada"});

    const DayReport ada = todays({.userId = "ada"});
    EXPECT_EQ(ada.saleCount, 1);
    EXPECT_EQ(ada.salesKobo, 20000);
    EXPECT_EQ(ada.refundsKobo, 0);
    EXPECT_EQ(ada.expensesKobo, 400);
    EXPECT_EQ(ada.byMethod.at(PaymentMethod::cash), 20000);

    const DayReport ben = todays({.userId = "ben"});
    EXPECT_EQ(ben.saleCount, 0);
    EXPECT_EQ(ben.salesKobo, -10000);
    EXPECT_EQ(ben.costKobo, -7000);
    EXPECT_EQ(ben.expensesKobo, 250);
    EXPECT_EQ(ben.byMethod.at(PaymentMethod::cash), -10000);
    EXPECT_TRUE(ben.topByProfit.empty());

    const DayReport both = todays({.locationId = "shop", .userId = "ben"});
    EXPECT_EQ(both.refundsKobo, 10000);
    EXPECT_EQ(todays({.locationId = "store", .userId = "ben"}).refundsKobo, 0);
}

TEST_F(ReportFiguresTest, SkipsDeletedRowsAndReadsUnknownMethodAsCash) {
    fx.sale({.at = today + 1000,
             .lines = {{"rice", "Rice", 1000, 10000, 7000}},
             .payments = {{"cash", 10000}},
             .deleted = true});
    const FxSaleIds live = fx.sale(
        {.at = today + 1000, .lines = {{"oil", "Oil", 1000, 5000, 4000}}, .payments = {{"mobile_money", 5000}}});
    fx.saleReturn({.saleId = live.saleId,
                   .lineId = live.lineIds[0],
                   .productId = "oil",
                   .at = today + 2000,
                   .qtyMilli = 1000,
                   .refundKobo = 5000,
                   .costKobo = 4000,
                   .deleted = true});
    fx.expense({.at = today + 3000, .amountKobo = 999, .deleted = true});
    fx.payment({.at = today + 3000, .method = "pos", .amountKobo = 1234, .deleted = true});

    const DayReport r = todays();
    EXPECT_EQ(r.saleCount, 1);
    EXPECT_EQ(r.salesKobo, 5000);
    EXPECT_EQ(r.refundsKobo, 0);
    EXPECT_EQ(r.expensesKobo, 0);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), 15000);  // the deleted sale's payment row is live
    EXPECT_EQ(r.byMethod.at(PaymentMethod::pos), 0);
}

TEST_F(ReportFiguresTest, QueryVariablesFollowPlaceholders) {
    EXPECT_EQ(ReportRepo::_v(5, 9, std::nullopt), (Params{5, 9}));
    EXPECT_EQ(ReportRepo::_v(5, 9, QString("shop")), (Params{5, 9, QString("shop")}));
}

TEST_F(ReportFiguresTest, DebtTotalsByPartyType) {
    fx.debt("customer", 500000);
    fx.debt("customer", -200000);
    fx.debt("customer", 100000, true);
    fx.debt("supplier", 750000);
    fx.debt("supplier", -800000);  // paid more than owed lowers the total
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{300000, -50000}));

    // An entry past its bound holds its party type's total, not the other's;
    // a deleted one holds nothing.
    const auto setEntry = [this](std::int64_t from, std::int64_t to) {
        db->run([&](Db& d) {
              d.execute("UPDATE debt_entries SET amount_kobo = ? WHERE amount_kobo = ?", {to, from});
          }).waitForFinished();
    };
    setEntry(100000, bounds::kAmountKobo + 1);  // the deleted customer entry
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{300000, -50000}));
    setEntry(-800000, -bounds::kAmountKobo);
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{300000, 750000 - bounds::kAmountKobo}));
    setEntry(-bounds::kAmountKobo, -bounds::kAmountKobo - 1);
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{300000, kHeldFigure}));
    setEntry(-200000, bounds::kAmountKobo + 1);
    EXPECT_EQ(wait(repo.debtTotals()), (DebtTotals{kHeldFigure, kHeldFigure}));
}

TEST(ReportDayTest, StartOfDayInLagos) {
    PinnedZone zone("Africa/Lagos");
    const std::int64_t midnight = local(2025, 6, 1);
    EXPECT_EQ(midnight, 1748732400000);  // 23:00 UTC the evening before
    EXPECT_EQ(startOfDay(midnight), midnight);
    EXPECT_EQ(startOfDay(midnight + kDay - 1), midnight);
    EXPECT_EQ(startOfDay(midnight - 1), midnight - kDay);
    EXPECT_EQ(startOfDayAfter(midnight + 5, 1), midnight + kDay);
    EXPECT_EQ(startOfDayAfter(midnight + 5, -30), midnight - 30 * kDay);
}

TEST(ReportDayTest, DaysAcrossClockChangesInLondon) {
    PinnedZone zone("Europe/London");
    // Clocks go forward at 01:00 on 30 March 2025 and back at 02:00 on 26 October 2025.
    const std::int64_t spring = local(2025, 3, 30, 12);
    EXPECT_EQ(startOfDay(spring), 1743292800000);  // 00:00 GMT
    EXPECT_EQ(startOfDayAfter(spring, 1) - startOfDay(spring), 23 * 3600000LL);
    EXPECT_EQ(startOfDay(startOfDayAfter(spring, 1) - 1), startOfDay(spring));

    const std::int64_t autumn = local(2025, 10, 26, 23, 30);
    EXPECT_EQ(startOfDay(autumn), 1761433200000);  // 00:00 BST = 23:00 UTC
    EXPECT_EQ(startOfDayAfter(autumn, 1) - startOfDay(autumn), 25 * 3600000LL);
    EXPECT_EQ(startOfDay(autumn - 24 * 3600000LL), startOfDay(autumn));  // 00:30 is still the same day
}

TEST(ReportDayTest, ReportOfShortDayTakesNoHourOfTheNext) {
    PinnedZone zone("Europe/London");
    TempFolder folder;
    std::shared_ptr<TavoDb> db = TavoDb::open(folder.file());
    Ctx ctx(db, "device-1", "ada", "shop");
    ReportRepo repo(ctx);
    ReportFixture fx(db);
    const std::int64_t day = local(2025, 3, 30);
    fx.sale({.at = local(2025, 3, 30, 23, 30), .lines = {{"a", "A", 1000, 100, 0}}});
    fx.sale({.at = local(2025, 3, 31, 0, 30), .lines = {{"b", "B", 1000, 200, 0}}});
    EXPECT_EQ(wait(repo.report(startOfDay(day), startOfDayAfter(day, 1))).salesKobo, 100);
    EXPECT_EQ(wait(repo.report(startOfDayAfter(day, 1), startOfDayAfter(day, 2))).salesKobo, 200);
}

}  // namespace

namespace {

// The rows behind a window's figures that need a fix, found by the bounds the
// tables declare: a sale by its own figures, a line, a return or a payment in
// the window (each as its sale, once), an expense when asked for; rows
// outside the window, deleted or within their bounds are left out.
TEST_F(ReportFiguresTest, FixLeadsNameTheRowsPastTheirBoundsInTheWindow) {
    const auto setRow = [this](const char* table, const QString& id, const QString& assignment) {
        db->run([&](Db& d) {
              d.execute(QStringLiteral("UPDATE %1 SET ").arg(QLatin1String(table)) + assignment + " WHERE id = ?",
                        {id});
          }).waitForFinished();
    };
    const auto sale = [this](std::int64_t at, bool deleted = false) {
        return fx.sale({.at = at,
                        .lines = {{"rice", "Rice", 1000, 10000, 6000}},
                        .payments = {{"cash", 10000}},
                        .deleted = deleted});
    };
    const QString max = QString::number(std::numeric_limits<std::int64_t>::max());
    const QString past = QString::number(bounds::kAmountKobo + 1);
    const FixLeads none = wait(repo.fixLeads(today, tomorrow));
    EXPECT_EQ(none, FixLeads{});

    // Outside the window, deleted, or at the bound: nothing to fix.
    setRow("sale_lines", sale(today - 1).lineIds[0], "line_total_kobo = " + max);
    setRow("sale_lines", sale(tomorrow).lineIds[0], "line_total_kobo = " + max);
    setRow("sale_lines", sale(today + 100, true).lineIds[0], "line_total_kobo = " + max);
    setRow("sale_lines", sale(today + 200).lineIds[0], "line_total_kobo = " + QString::number(bounds::kAmountKobo));
    EXPECT_EQ(wait(repo.fixLeads(today, tomorrow)), FixLeads{});

    // Yesterday's sale returned today with a refund past its bound: that sale.
    const FxSaleIds old = sale(today - 5000);
    fx.saleReturn({.saleId = old.saleId,
                   .lineId = old.lineIds[0],
                   .productId = "rice",
                   .at = today + 300,
                   .refundKobo = 1000,
                   .costKobo = 600,
                   .withPayment = false});
    db->run([&](Db& d) { d.execute("UPDATE sale_returns SET refund_kobo = " + past); }).waitForFinished();
    // Today: a sale with a line's cost past it and its own fee past it (one
    // lead), a sale with a payment past it, an expense past it.
    const FxSaleIds twice = sale(today + 1000);
    setRow("sale_lines", twice.lineIds[0], QStringLiteral("cost_kobo = -") + max);
    setRow("sales", twice.saleId, "fee_kobo = " + max);
    const FxSaleIds paid = sale(today + 2000);
    db->run([&](Db& d) {
          d.execute("UPDATE payments SET amount_kobo = " + past + " WHERE sale_id = ?", {paid.saleId});
      }).waitForFinished();
    fx.expense({.at = today + 50, .amountKobo = 500});
    db->run([&](Db& d) { d.execute("UPDATE expenses SET amount_kobo = " + max); }).waitForFinished();

    const FixLeads all = wait(repo.fixLeads(today, tomorrow));
    EXPECT_EQ(all.count, 4);
    ASSERT_TRUE(all.first.has_value());
    EXPECT_EQ(all.first->kind, FixLead::Kind::sale);  // the oldest: yesterday's sale behind today's return
    EXPECT_EQ(all.first->id, old.saleId);
    EXPECT_EQ(all.first->atMs, today - 5000);
    const FixLeads sales = wait(repo.fixLeads(today, tomorrow, false));
    EXPECT_EQ(sales.count, 3);
    EXPECT_EQ(sales.first, all.first);
    // A window with only the expense: the expense, by its category.
    const FixLeads morning = wait(repo.fixLeads(today, today + 100));
    ASSERT_TRUE(morning.first.has_value());
    EXPECT_EQ(morning.count, 1);
    EXPECT_EQ(*morning.first,
              (FixLead{FixLead::Kind::expense, morning.first->id, QStringLiteral("transport"), today + 50}));
}

TEST_F(ReportFiguresTest, AHeldSumWithNoRowPastABoundIsLedToItsLargestRow) {
    // Rows within their bounds that add up past the total's bound have no
    // row past a bound behind them: asked for, the largest sale (by its
    // lines' totals or costs) or expense of the window is the lead.
    EXPECT_EQ(wait(repo.fixLeads(today, tomorrow, true, true)), FixLeads{});  // an empty window names nothing
    const FxSaleIds small = fx.sale({.at = today + 1000, .lines = {{"rice", "Rice", 1000, 10000, 6000}}});
    fx.sale({.at = today + 2000, .lines = {{"oil", "Oil", 1000, 50000, 900000}}});
    const FxSaleIds big = fx.sale(
        {.at = today + 3000, .lines = {{"tv", "TV", 1000, 500000, 400000}, {"fan", "Fan", 1000, 600000, 500000}}});
    fx.sale({.at = tomorrow, .lines = {{"tv", "TV", 1000, 5000000, 4000000}}});  // outside the window
    fx.sale({.at = today + 500, .lines = {{"tv", "TV", 1000, 5000000, 4000000}}, .deleted = true});
    fx.expense({.at = today + 100, .amountKobo = 1000000});
    EXPECT_EQ(wait(repo.fixLeads(today, tomorrow)), FixLeads{});  // nothing past a bound
    const auto leadOf = [&](bool expenses) { return wait(repo.fixLeads(today, tomorrow, expenses, true)); };
    FixLeads leads = leadOf(false);
    ASSERT_TRUE(leads.first.has_value());
    EXPECT_EQ(leads.count, 1);
    EXPECT_EQ(leads.first->id, big.saleId);  // 1,100,000 of lines beats 900,000 of cost
    leads = leadOf(true);
    ASSERT_TRUE(leads.first.has_value());
    EXPECT_EQ(leads.first->kind, FixLead::Kind::sale);
    db->run([](Db& d) { d.execute("UPDATE expenses SET amount_kobo = 2000000"); }).waitForFinished();
    leads = leadOf(true);
    ASSERT_TRUE(leads.first.has_value());
    EXPECT_EQ(leads.first->kind, FixLead::Kind::expense);
    EXPECT_EQ(leadOf(false).first->id, big.saleId);
    // A row past its bound comes first, however small the rest of its sale.
    db->run([&](Db& d) {
          d.execute("UPDATE sale_lines SET discount_kobo = ? WHERE sale_id = ?",
                    {bounds::kAmountKobo + 1, small.saleId});
      }).waitForFinished();
    EXPECT_EQ(leadOf(true).first->id, small.saleId);
}

TEST_F(ReportFiguresTest, DebtFixLeadsNameTheEntriesPastTheirBound) {
    db->run([](Db& d) {
          const auto entry = [&](const char* id, std::int64_t at, const QString& amount, const QVariant& sale,
                                 const char* note) {
              d.execute(QStringLiteral("INSERT INTO debt_entries (id, created_at, updated_at, device_id, user_id,"
                                       " party_type, party_id, amount_kobo, sale_id, note)"
                                       " VALUES (?, ?, ?, 'd', 'u', 'customer', 'ada', ") +
                            amount + QStringLiteral(", ?, ?)"),
                        {QString::fromLatin1(id), at, at, sale.isNull() ? SqlValue() : SqlValue(sale.toString()),
                         QString::fromLatin1(note)});
          };
          entry("e1", 100, QStringLiteral("5000"), QVariant(), "Rice");
          entry("e2", 200, QString::number(std::numeric_limits<std::int64_t>::max()), QVariant(), "Salt");
          entry("e3", 300, QStringLiteral("-9223372036854775807"), QVariant(QStringLiteral("s1")), "Sale");
      }).waitForFinished();
    fx.sale({.at = 250, .lines = {{"rice", "Rice", 1000, 10000, 6000}}});
    const FixLeads leads = wait(repo.debtFixLeads(QStringLiteral("ada")));
    EXPECT_EQ(leads.count, 2);
    EXPECT_EQ(leads.first, (FixLead{FixLead::Kind::entry, QStringLiteral("e2"), QStringLiteral("Salt"), 200}));
    EXPECT_EQ(wait(repo.debtFixLeads(QStringLiteral("bola"))), FixLeads{});
}

}  // namespace
