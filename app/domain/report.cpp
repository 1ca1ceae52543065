#include "domain/report.h"

#include "domain/bounds.h"
#include "domain/money.h"
#include "domain/wide_int.h"

#include <QHash>

#include <algorithm>

namespace tavo {

namespace {

using wide::i128;

/// price x quantity / 1000 with halves away from zero, made in 128 bits:
/// held (kHeldFigure) when the price is past its bound or the value past a total's.
std::int64_t valueOf(std::int64_t priceKobo, i128 qtyMilli) {
    if (!withinBound(Bound::price, priceKobo)) return kHeldFigure;
    return figureOf(wide::divRound(i128(priceKobo) * qtyMilli, 1000), {});
}

/// The sum of figures: held when any of them is held or the sum is past a total's bound.
template <class Range, class Value>
std::int64_t sumOf(const Range& range, Value value) {
    FigureSum sum;
    for (const auto& x : range) sum.add(value(x));
    return sum.figure();
}

}  // namespace

// Report figures add up rows as they are stored, some perhaps written before
// the store refused numbers past their bounds: sums are made in 128 bits and
// held within 64 (wide::saturate), so a broken row shows as a figure past its
// bound instead of failing the whole report. A figure made from a held one
// is held itself (figureOf), never a difference of held figures.

std::int64_t DayReport::grossProfitKobo() const { return figureOf(i128(salesKobo) - costKobo, {salesKobo, costKobo}); }

std::int64_t DayReport::netProfitKobo() const {
    return figureOf(i128(salesKobo) + feesKobo - costKobo - expensesKobo,
                    {salesKobo, feesKobo, costKobo, expensesKobo});
}

std::int64_t DayReport::marginBasisPoints() const {
    const std::int64_t gross = grossProfitKobo();
    if (gross == kHeldFigure) return kHeldFigure;
    if (salesKobo == 0) return 0;
    return wide::saturate(wide::divRound(i128(gross) * 10000, salesKobo));
}

bool showsHeldFigure(const DayReport& r, bool profit) {
    const auto held = [](std::int64_t v) { return !withinBound(Bound::total, v); };
    bool any = held(r.salesKobo) || held(r.refundsKobo) || held(r.vatKobo) || held(r.feesKobo);
    for (const auto& [method, kobo] : r.byMethod) any = any || held(kobo);
    for (const ItemRank& i : r.topByQty) any = any || !withinBound(Bound::quantity, i.qtyMilli);
    if (!profit) return any;
    any = any || held(r.costKobo) || held(r.expensesKobo) || held(r.netProfitKobo()) || held(r.grossProfitKobo());
    for (const ItemRank& i : r.topByProfit) any = any || held(i.profitKobo);
    return any;
}

DayReport buildReport(std::int64_t expensesKobo, std::int64_t feesKobo, const std::vector<ReportSaleLine>& saleLines,
                      const std::vector<ReportPayment>& payments, const std::vector<ReportReturn>& returns,
                      std::int64_t saleCount, std::int64_t vatKobo) {
    // A sum that takes in a held figure is held itself: never the difference
    // of two held figures.
    using Sum = FigureSum;
    struct Item {
        QString name;
        Sum qty;
        Sum profit;
    };
    // Products in the order of their first sale line, plus an index by id.
    std::vector<Item> items;
    QHash<QString, std::size_t> index;

    Sum discount, cost, sales, refunds;
    for (const ReportSaleLine& l : saleLines) {
        auto it = index.find(l.productId);
        if (it == index.end()) {
            it = index.insert(l.productId, items.size());
            items.push_back({});
        }
        Item& item = items[*it];
        item.name = l.name;
        item.qty.add(l.qtyMilli);
        item.profit.add(l.totalKobo);
        item.profit.subtract(l.costKobo);
        discount.add(l.discountKobo);
        cost.add(l.costKobo);
        sales.add(l.totalKobo);
    }
    for (const ReportReturn& ret : returns) {
        if (auto it = index.find(ret.productId); it != index.end()) {
            items[*it].qty.subtract(ret.qtyMilli);
            items[*it].profit.add(ret.costKobo);
            items[*it].profit.subtract(ret.refundKobo);
        }
        refunds.add(ret.refundKobo);
        cost.subtract(ret.costKobo);
        sales.subtract(ret.refundKobo);
    }
    DayReport r;
    r.discountKobo = discount.figure();
    r.costKobo = cost.figure();
    r.salesKobo = sales.figure();
    r.refundsKobo = refunds.figure();
    std::map<PaymentMethod, Sum> byMethod;
    for (const ReportPayment& p : payments) byMethod[p.method].add(p.amountKobo);
    for (PaymentMethod m : kPaymentMethods) r.byMethod[m] = byMethod[m].figure();

    std::vector<ItemRank> ranks;
    ranks.reserve(items.size());
    for (const Item& i : items) ranks.push_back({i.name, i.qty.figure(), i.profit.figure()});
    const auto topFive = [&ranks](auto key) {
        std::vector<ItemRank> sorted = ranks;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&key](const ItemRank& a, const ItemRank& b) { return key(a) > key(b); });
        if (sorted.size() > 5) sorted.resize(5);
        return sorted;
    };
    r.topByProfit = topFive([](const ItemRank& i) { return i.profitKobo; });
    r.topByQty = topFive([](const ItemRank& i) { return i.qtyMilli; });

    r.expensesKobo = expensesKobo;
    r.saleCount = saleCount;
    r.vatKobo = vatKobo;
    r.feesKobo = feesKobo;
    return r;
}

std::int64_t CountResult::missingKobo() const { return valueOf(costKobo, i128(expectedMilli) - countedMilli); }

std::int64_t CountResult::differenceMilli() const {
    return figureOf(i128(countedMilli) - expectedMilli, {expectedMilli, countedMilli}, Bound::quantity);
}

std::vector<CountResult> missingOnly(const std::vector<CountResult>& results) {
    std::vector<CountResult> out;
    for (const CountResult& r : results)
        if (r.countedMilli < r.expectedMilli) out.push_back(r);
    std::stable_sort(out.begin(), out.end(),
                     [](const CountResult& a, const CountResult& b) { return a.missingKobo() > b.missingKobo(); });
    return out;
}

std::int64_t missingValueKobo(const std::vector<CountResult>& lines) {
    return sumOf(lines, [](const CountResult& l) { return l.missingKobo(); });
}

std::int64_t ItemActivity::stockValueKobo() const {
    if (serialCostKobo) return figureOf(*serialCostKobo, {*serialCostKobo}, Bound::total);
    return valueOf(costKobo, stockMilli);
}

std::vector<ItemActivity> restockList(const std::vector<ItemActivity>& items) {
    std::vector<ItemActivity> out;
    for (const ItemActivity& a : items) {
        const bool atLowLevel = a.lowMilli >= 1 && a.stockMilli <= a.lowMilli;
        // 7-day daily rate above 1.5 x the rate of the 28 days before:
        // s7 / 7 > 1.5 * p28 / 28  <=>  p28 * 21 < s7 * 56.
        const bool sellingFaster = a.sold7Milli >= 1 && i128(a.prev28Milli) * 21 < i128(a.sold7Milli) * 56;
        if (atLowLevel || sellingFaster) out.push_back(a);
    }
    return out;
}

std::vector<ItemActivity> deadStock(const std::vector<ItemActivity>& items) {
    std::vector<ItemActivity> out;
    for (const ItemActivity& a : items)
        if (a.sold30Milli == 0 && a.stockMilli >= 1) out.push_back(a);
    std::stable_sort(out.begin(), out.end(), [](const ItemActivity& a, const ItemActivity& b) {
        return a.stockValueKobo() > b.stockValueKobo();
    });
    return out;
}

std::int64_t moneyTiedUp(const std::vector<ItemActivity>& items) {
    return sumOf(items, [](const ItemActivity& a) { return a.stockMilli >= 1 ? a.stockValueKobo() : 0; });
}

}  // namespace tavo
