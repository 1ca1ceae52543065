/*
 * Derives the report page's state from providers: the chosen period, its half-open time window,
 * the period figures, the fix leads behind them and the period-free stock half. Every future
 * provider here watches tickProvider, so each Tick re-runs it. The period and fix-lead providers
 * also watch the range and the clock, so a chip choice re-runs them, while the stock provider
 * never reads the range. The period figures come from one repo call shaped by a continuation. The
 * stock half chains several awaited repo calls in a coroutine that runAsync turns into a QFuture.
 */
#include "ui/reports/report_data.h"

#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "ui/state/state.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace tavo {

namespace {

/// Runs a coroutine body and hands its outcome to a future.
template <class T, class Body>
QFuture<T> runAsync(Body body) {
    // The promise is shared so the coroutine frame keeps it alive after runAsync returns; the
    // caller holds only the future.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // An immediately invoked coroutine lambda with no captures: its parameters are moved into the
    // coroutine frame, so promise and body outlive this call, which captures on the temporary
    // closure would not after the first suspension.
    [](std::shared_ptr<QPromise<T>> p, Body b) -> QCoro::Task<> {
        try {
            // A result is added only when the body completes; an exception thrown by the body or
            // by any future it awaits is stored instead, for the future's consumer to see.
            p->addResult(co_await b());
        } catch (...) {
            p->setException(std::current_exception());
        }
        // Reached on both paths, so the future never stays pending.
        p->finish();
    }(promise, std::move(body));
    return future;
}

}  // namespace

const char* rangeKey(Range range) {
    switch (range) {
    case Range::today: return trKey("range_today");
    case Range::yesterday: return trKey("range_yesterday");
    case Range::week: return trKey("range_week");
    case Range::month: return trKey("range_month");
    }
    // Covers a value outside the four enumerators.
    return trKey("range_today");
}

// Example: with nowMs on day D, week is [start of D-6, start of D+1), seven calendar days with
// today; month is thirty days. Yesterday ends exactly where today starts, so the two windows never
// overlap.
std::pair<std::int64_t, std::int64_t> rangeBounds(Range range, std::int64_t nowMs) {
    const std::int64_t tomorrow = startOfDayAfter(nowMs, 1);
    switch (range) {
    case Range::today: return {startOfDay(nowMs), tomorrow};
    case Range::yesterday: return {startOfDayAfter(nowMs, -1), startOfDay(nowMs)};
    case Range::week: return {startOfDayAfter(nowMs, -6), tomorrow};
    case Range::month: return {startOfDayAfter(nowMs, -29), tomorrow};
    }
    return {startOfDay(nowMs), tomorrow};
}

const NotifierProvider<RangeNotifier> reportRangeProvider{"reportRange",
                                                          [] { return std::make_unique<RangeNotifier>(); }};

const FutureProvider<PeriodData> reportPeriodProvider{
    "reportPeriod", [](Ref& ref) {
        // The tick's value is unused; watching it makes every Tick reload the figures.
        ref.watch(tickProvider);
        const std::shared_ptr<ReportRepo> reports = ref.watch(reportRepoProvider);
        const Range range = ref.watch(reportRangeProvider);
        const std::int64_t now = ref.watch(ctxProvider)->now();
        const bool all = ref.watch(canProvider(Permission::seeAllSales));
        ReportFilter filter;
        // Without seeAllSales the report is narrowed to the signed-in user; with no user in
        // session the filter stays empty.
        if (!all) {
            const std::optional<User>& user = ref.watch(sessionProvider);
            if (user) filter.userId = user->id;
        }
        const auto [from, to] = rangeBounds(range, now);
        // One job on the store's worker, its result shaped there too: the page
        // hears of it at its first wake, with no step through the UI thread between.
        if (all) {
            // The locations, the shop and each location, from one grouped pass.
            return reports->shopAndLiveLocations(from, to).then([range](NamedShopFigures figures) {
                return PeriodData{range, std::move(figures.shop), std::move(figures.byLocation)};
            });
        }
        // byLocation stays empty here, which keeps the location section off the screen.
        return reports->report(from, to, filter).then([range](DayReport own) {
            return PeriodData{range, std::move(own), {}};
        });
    }};

const FutureProvider<FixLeads> reportFixLeadsProvider{
    "reportFixLeads", [](Ref& ref) {
        ref.watch(tickProvider);
        const std::shared_ptr<ReportRepo> reports = ref.watch(reportRepoProvider);
        // Same window as reportPeriodProvider, so the leads belong to the figures shown.
        const auto [from, to] = rangeBounds(ref.watch(reportRangeProvider), ref.watch(ctxProvider)->now());
        // Expenses show only to who sees profit; a held figure with no row past a
        // bound behind it is led to its largest row.
        return reports->fixLeads(from, to, ref.watch(canProvider(Permission::seeProfit)), true);
    }};

const FutureProvider<StockData> reportStockProvider{
    "reportStock", [](Ref& ref) {
        ref.watch(tickProvider);
        const std::shared_ptr<ReportRepo> reports = ref.watch(reportRepoProvider);
        const std::shared_ptr<ItemsRepo> items = ref.watch(itemsRepoProvider);
        const std::shared_ptr<DebtsRepo> debts = ref.watch(debtsRepoProvider);
        // The repo pointers are captured by value, so they live as long as the coroutine.
        return runAsync<StockData>([=]() -> QCoro::Task<StockData> {
            StockData data;
            QFuture<std::vector<ItemActivity>> activity = reports->activity();
            data.activity = co_await activity;
            // Items are looked up one by one in restock-list order; an item no longer found is
            // skipped, so restockLines can be shorter than the list.
            for (const ItemActivity& a : restockList(data.activity)) {
                QFuture<std::optional<ItemView>> found = items->item(a.id);
                const std::optional<ItemView> view = co_await found;
                if (!view) continue;
                UnitDef unit = view->baseUnit();
                // The product's buy unit is used only when it matches one of its units; otherwise
                // the base unit stays.
                if (view->product.buyUnit) {
                    for (const UnitDef& u : view->allUnits())
                        if (u.unit == *view->product.buyUnit) {
                            unit = u;
                            break;
                        }
                }
                // A unit that holds no whole thousandth of the base unit cannot be
                // ordered by: the line is told in the base unit instead.
                if (unit.factorMilli < 1) unit = view->baseUnit();
                QFuture<std::int64_t> soldFuture = reports->soldInLast(a.id);
                const std::int64_t sold = co_await soldFuture;
                const RestockAdvice advice = restockAdvice(unit.factorMilli, sold, a.stockMilli);
                // An order is never below one unit, even when the advice gives zero or less.
                data.restockLines.push_back({a.name, std::max<std::int64_t>(1, advice.orderUnits), unit.unit});
            }
            QFuture<std::optional<MissingReport>> missing = reports->missingReport();
            data.missing = co_await missing;
            QFuture<DebtTotals> totals = reports->debtTotals();
            data.debtTotals = co_await totals;
            QFuture<std::vector<PartyBalance>> balances = debts->balances(QString::fromLatin1("customer"));
            data.balances = co_await balances;
            // Only customers with a positive balance, those who owe, are kept.
            std::erase_if(data.balances, [](const PartyBalance& b) { return b.balanceKobo <= 0; });
            co_return data;
        });
    }};

}  // namespace tavo
