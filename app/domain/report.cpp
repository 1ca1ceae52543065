#include "domain/report.h"

#include "domain/money.h"
#include "domain/wide_int.h"

#include <QHash>

#include <algorithm>

namespace tavo {

std::int64_t DayReport::netProfitKobo() const { return salesKobo + feesKobo - costKobo - expensesKobo; }

std::int64_t DayReport::marginBasisPoints() const { return percentBasisPoints(salesKobo - costKobo, salesKobo); }

DayReport buildReport(std::int64_t expensesKobo, std::int64_t feesKobo, const std::vector<ReportSaleLine>& saleLines,
                      const std::vector<ReportPayment>& payments, const std::vector<ReportReturn>& returns,
                      std::int64_t saleCount, std::int64_t vatKobo) {
    struct Item {
        QString name;
        std::int64_t qty = 0;
        std::int64_t profit = 0;
    };
    // Products in the order of their first sale line, plus an index by id.
    std::vector<Item> items;
    QHash<QString, std::size_t> index;

    DayReport r;
    for (const ReportSaleLine& l : saleLines) {
        auto it = index.find(l.productId);
        if (it == index.end()) {
            it = index.insert(l.productId, items.size());
            items.push_back({});
        }
        Item& item = items[*it];
        item.name = l.name;
        item.qty = wide::add(item.qty, l.qtyMilli);
        item.profit = wide::add(item.profit, wide::sub(l.totalKobo, l.costKobo));
        r.discountKobo = wide::add(r.discountKobo, l.discountKobo);
        r.costKobo = wide::add(r.costKobo, l.costKobo);
        r.salesKobo = wide::add(r.salesKobo, l.totalKobo);
    }
    for (const ReportReturn& ret : returns) {
        if (auto it = index.find(ret.productId); it != index.end()) {
            items[*it].qty = wide::sub(items[*it].qty, ret.qtyMilli);
            items[*it].profit = wide::add(items[*it].profit, wide::sub(ret.costKobo, ret.refundKobo));
        }
        r.refundsKobo = wide::add(r.refundsKobo, ret.refundKobo);
        r.costKobo = wide::sub(r.costKobo, ret.costKobo);
        r.salesKobo = wide::sub(r.salesKobo, ret.refundKobo);
    }
    for (PaymentMethod m : kPaymentMethods) r.byMethod[m] = 0;
    for (const ReportPayment& p : payments) r.byMethod[p.method] = wide::add(r.byMethod[p.method], p.amountKobo);

    std::vector<ItemRank> ranks;
    ranks.reserve(items.size());
    for (const Item& i : items) ranks.push_back({i.name, i.qty, i.profit});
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

std::int64_t CountResult::missingKobo() const { return priceTimesQtyMilli(costKobo, expectedMilli - countedMilli); }

std::vector<CountResult> missingOnly(const std::vector<CountResult>& results) {
    std::vector<CountResult> out;
    for (const CountResult& r : results)
        if (r.countedMilli < r.expectedMilli) out.push_back(r);
    std::stable_sort(out.begin(), out.end(),
                     [](const CountResult& a, const CountResult& b) { return a.missingKobo() > b.missingKobo(); });
    return out;
}

std::int64_t missingValueKobo(const std::vector<CountResult>& lines) {
    std::int64_t sum = 0;
    for (const CountResult& l : lines) sum += l.missingKobo();
    return sum;
}

std::vector<ItemActivity> restockList(const std::vector<ItemActivity>& items) {
    std::vector<ItemActivity> out;
    for (const ItemActivity& a : items) {
        const bool atLowLevel = a.lowMilli >= 1 && a.stockMilli <= a.lowMilli;
        // 7-day daily rate above 1.5 x the rate of the 28 days before:
        // s7 / 7 > 1.5 * p28 / 28  <=>  p28 * 21 < s7 * 56.
        const bool sellingFaster = a.sold7Milli >= 1 && a.prev28Milli * 21 < a.sold7Milli * 56;
        if (atLowLevel || sellingFaster) out.push_back(a);
    }
    return out;
}

std::vector<ItemActivity> deadStock(const std::vector<ItemActivity>& items) {
    std::vector<ItemActivity> out;
    for (const ItemActivity& a : items)
        if (a.sold30Milli == 0 && a.stockMilli >= 1) out.push_back(a);
    std::stable_sort(out.begin(), out.end(), [](const ItemActivity& a, const ItemActivity& b) {
        return priceTimesQtyMilli(a.costKobo, a.stockMilli) > priceTimesQtyMilli(b.costKobo, b.stockMilli);
    });
    return out;
}

std::int64_t moneyTiedUp(const std::vector<ItemActivity>& items) {
    std::int64_t sum = 0;
    for (const ItemActivity& a : items)
        if (a.stockMilli >= 1) sum += priceTimesQtyMilli(a.costKobo, a.stockMilli);
    return sum;
}

}  // namespace tavo
