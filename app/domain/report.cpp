#include "domain/report.h"

#include "domain/money.h"
#include "domain/wide_int.h"

#include <QHash>

#include <algorithm>

namespace tavo {

namespace {

using wide::i128;

/// price x quantity / 1000 with halves away from zero, held within 64 bits.
std::int64_t valueOf(std::int64_t priceKobo, std::int64_t qtyMilli) {
    return wide::saturate(wide::divRound(i128(priceKobo) * qtyMilli, 1000));
}

}  // namespace

// Report figures add up rows as they are stored, some perhaps written before
// the store refused numbers past their bounds: sums are made in 128 bits and
// held within 64 (wide::saturate), so a broken row shows as a figure past its
// bound instead of failing the whole report.

std::int64_t DayReport::grossProfitKobo() const { return wide::saturate(i128(salesKobo) - costKobo); }

std::int64_t DayReport::netProfitKobo() const {
    return wide::saturate(i128(salesKobo) + feesKobo - costKobo - expensesKobo);
}

std::int64_t DayReport::marginBasisPoints() const {
    if (salesKobo == 0) return 0;
    return wide::saturate(wide::divRound((i128(salesKobo) - costKobo) * 10000, salesKobo));
}

DayReport buildReport(std::int64_t expensesKobo, std::int64_t feesKobo, const std::vector<ReportSaleLine>& saleLines,
                      const std::vector<ReportPayment>& payments, const std::vector<ReportReturn>& returns,
                      std::int64_t saleCount, std::int64_t vatKobo) {
    struct Item {
        QString name;
        i128 qty = 0;
        i128 profit = 0;
    };
    // Products in the order of their first sale line, plus an index by id.
    std::vector<Item> items;
    QHash<QString, std::size_t> index;

    i128 discount = 0, cost = 0, sales = 0, refunds = 0;
    for (const ReportSaleLine& l : saleLines) {
        auto it = index.find(l.productId);
        if (it == index.end()) {
            it = index.insert(l.productId, items.size());
            items.push_back({});
        }
        Item& item = items[*it];
        item.name = l.name;
        item.qty += l.qtyMilli;
        item.profit += i128(l.totalKobo) - l.costKobo;
        discount += l.discountKobo;
        cost += l.costKobo;
        sales += l.totalKobo;
    }
    for (const ReportReturn& ret : returns) {
        if (auto it = index.find(ret.productId); it != index.end()) {
            items[*it].qty -= ret.qtyMilli;
            items[*it].profit += i128(ret.costKobo) - ret.refundKobo;
        }
        refunds += ret.refundKobo;
        cost -= ret.costKobo;
        sales -= ret.refundKobo;
    }
    DayReport r;
    r.discountKobo = wide::saturate(discount);
    r.costKobo = wide::saturate(cost);
    r.salesKobo = wide::saturate(sales);
    r.refundsKobo = wide::saturate(refunds);
    std::map<PaymentMethod, i128> byMethod;
    for (const ReportPayment& p : payments) byMethod[p.method] += p.amountKobo;
    for (PaymentMethod m : kPaymentMethods) r.byMethod[m] = wide::saturate(byMethod[m]);

    std::vector<ItemRank> ranks;
    ranks.reserve(items.size());
    for (const Item& i : items) ranks.push_back({i.name, wide::saturate(i.qty), wide::saturate(i.profit)});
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

std::int64_t CountResult::missingKobo() const {
    return wide::saturate(wide::divRound(i128(costKobo) * (i128(expectedMilli) - countedMilli), 1000));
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
    i128 sum = 0;
    for (const CountResult& l : lines) sum += l.missingKobo();
    return wide::saturate(sum);
}

std::int64_t ItemActivity::stockValueKobo() const { return valueOf(costKobo, stockMilli); }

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
    i128 sum = 0;
    for (const ItemActivity& a : items)
        if (a.stockMilli >= 1) sum += a.stockValueKobo();
    return wide::saturate(sum);
}

}  // namespace tavo
