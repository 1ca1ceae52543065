// Sale totals of a realistic cart: 50 lines in mixed units with line
// discounts, a sale discount, VAT and a fee.
#include "domain/sale_calc.h"

#include <benchmark/benchmark.h>

namespace {

// Builds n lines that cycle through three units with factors 1000, 12000 and 1000; for example, i
// = 5 takes the third unit, qtyMilli 1000 + 1250 % 4000 = 2250, unitPriceKobo 15000 + 5 × 1733 =
// 23665, no discount (5 % 4 is 1) and costKobo 1405.
std::vector<tavo::CartLine> cart(int n) {
    const tavo::UnitDef units[] = {{"piece", 1000, {}, {}}, {"carton", 12000, {}, {}}, {"kg", 1000, {}, {}}};
    std::vector<tavo::CartLine> lines;
    for (int i = 0; i < n; ++i) {
        tavo::CartLine l;
        l.productId = QString::number(i);
        l.name = QStringLiteral("Item %1").arg(i);
        l.unit = units[i % 3];
        l.qtyMilli = 1000 + (i * 250) % 4000;
        l.unitPriceKobo = 15000 + i * 1733;
        l.discountKobo = i % 4 == 0 ? 500 : 0;
        l.costKobo = 900 + i * 101;
        lines.push_back(l);
    }
    return lines;
}

void BM_SaleTotals50Lines(benchmark::State& state) {
    const auto lines = cart(50);
    // The argument picks the VAT mode: 1 runs the inclusive case and 0 the other, as ArgName
    // labels the two results.
    const tavo::VatRule vat{750, state.range(0) == 1};
    for (auto _ : state) {
        const auto totals = tavo::saleTotals(lines, 25000, vat, 20000);
        // Keeps the totals alive so the call is not optimised away.
        benchmark::DoNotOptimize(totals);
    }
}
BENCHMARK(BM_SaleTotals50Lines)->Arg(0)->Arg(1)->ArgName("inclusive");

void BM_SpreadSaleDiscount50Lines(benchmark::State& state) {
    const auto lines = cart(50);
    for (auto _ : state) {
        auto shares = tavo::spreadSaleDiscount(lines, 25000);
        benchmark::DoNotOptimize(shares);
    }
}
BENCHMARK(BM_SpreadSaleDiscount50Lines);

}  // namespace

BENCHMARK_MAIN();
