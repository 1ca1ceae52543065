// What the report page shows: the chosen period, and its data in two halves
// loaded apart. The period half (the figures of the window, per location too)
// reloads when the period changes; the stock half (missing, restock, slow
// stock, debts) is the same for every period and reloads only on a Tick.
#pragma once

#include "data/report_repo.h"
#include "domain/debts.h"
#include "domain/report.h"
#include "domain/restock.h"
#include "ui/state/provider.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavo {

/// The report periods, in the order of their chips.
enum class Range { today, yesterday, week, month };
inline constexpr Range kRanges[] = {Range::today, Range::yesterday, Range::week, Range::month};

/// "range_today", "range_yesterday", "range_week", "range_month".
const char* rangeKey(Range range);

/// The half-open window [from, to) of a period around nowMs, in local calendar
/// days: today; yesterday; today and the 6 days before; today and the 29 before.
std::pair<std::int64_t, std::int64_t> rangeBounds(Range range, std::int64_t nowMs);

/// The chosen period; it stays chosen for the whole run.
class RangeNotifier : public Notifier<Range> {
public:
    using State = Range;
    RangeNotifier() : Notifier(Range::today) {}
    void select(Range range) { setState(range); }
};
extern const NotifierProvider<RangeNotifier> reportRangeProvider;

/// The figures of the chosen period.
struct PeriodData {
    Range range = Range::today;
    DayReport report;
    /// Per location, in the order of the locations; empty without seeAllSales.
    std::vector<std::pair<QString, DayReport>> byLocation;

    bool operator==(const PeriodData&) const = default;
};

/// What does not depend on the period.
struct StockData {
    std::optional<MissingReport> missing;
    std::vector<ItemActivity> activity;
    DebtTotals debtTotals;
    std::vector<PartyBalance> balances;      ///< customers who owe
    std::vector<ShoppingLine> restockLines;  ///< one per restock item found, in activity order

    bool operator==(const StockData&) const = default;
};

extern const FutureProvider<PeriodData> reportPeriodProvider;
extern const FutureProvider<StockData> reportStockProvider;
/// The rows behind the chosen period's figures that need a fix.
extern const FutureProvider<FixLeads> reportFixLeadsProvider;

}  // namespace tavo
