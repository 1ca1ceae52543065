// The report page over a year of trading (1,000,000 sale lines, two
// locations, 2,000 products with their sold movements), its clock on the last
// day of the year.
//
// BM_MonthReportAlone: ReportRepo::report for the month window alone.
// BM_MonthByLocationGrouped / BM_MonthShopAndLocations / BM_MonthByLocationOneByOne:
//   the figures per location from one grouped pass, the same pass giving the
//   shop's figures too (what the page loads, with the locations read in the
//   same job), and one report per location.
// BM_MonthChip: the page is open on "today"; a tap on "month" until the page
//   shows the month's sales total (the period half: the shop's figures and
//   the figures per location).
// BM_MonthPeriodData: the same reload of the period half without the page.
// BM_TickReload: a Tick.bump until both halves are loaded again and shown
//   (the period half, and the stock half: missing, restock, slow stock, debts).
// BM_PageOpen: a new page until it shows both halves.
#include "data/report_repo.h"
#include "domain/money.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "l10n/tr.h"
#include "report_store.h"
#include "ui/reports/report_data.h"
#include "ui/reports/report_screen.h"
#include "ui/state/state.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace tavo;
using namespace tavo::bench;

namespace {

const std::int64_t kNow = localMidnight(2025, 12, 31) + 15 * 3'600'000;

std::shared_ptr<Ctx> context() {
    return std::make_shared<Ctx>(stockedStore(), QStringLiteral("bench"), QStringLiteral("owner"),
                                 QStringLiteral("shop"), [] { return kNow; });
}

struct Shop {
    std::shared_ptr<Ctx> ctx = context();
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    ChannelRegistry channels;
    ProviderContainer container{appOverrides(ctx, Tr::load(assets, QStringLiteral("en")), &assets, &channels)};

    Shop() {
        User owner;
        owner.id = QStringLiteral("owner");
        owner.name = QStringLiteral("Owner");
        owner.role = QStringLiteral("owner");
        owner.active = true;
        container.notifier(sessionProvider).login(owner);
    }
};

/// The sales total the page shows. Looked for in the summary tab alone: the
/// page's whole tree holds a row per slow item, and searching all of it at
/// every wake of the wait would cost more than the page's own work.
QString shownTotal(const ReportScreen& page) {
    const QWidget* summary = page.findChild<QWidget*>(QStringLiteral("summaryTab"));
    if (!summary) return {};
    const QWidget* row = summary->findChild<QWidget*>(QStringLiteral("sales_total"));
    if (!row) return {};
    const QList<QLabel*> labels = row->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.last()->text();
}

/// Waits in the event loop as the app does: asleep until an event comes (the
/// store's reply, a timer), not spinning, so the wait takes no core from the
/// store's worker on a busy machine. The timer only bounds each sleep.
void waitFor(const std::function<bool()>& done) {
    QTimer wake;
    wake.start(10);
    while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool loaded(ProviderContainer& c) {
    return !c.read(reportPeriodProvider).isLoading() && !c.read(reportStockProvider).isLoading();
}

std::pair<std::int64_t, std::int64_t> monthWindow() { return rangeBounds(Range::month, kNow); }

void BM_MonthReportAlone(benchmark::State& state) {
    const std::shared_ptr<Ctx> ctx = context();
    const ReportRepo repo(*ctx);
    const auto [from, to] = monthWindow();
    std::int64_t sales = 0;
    for (auto _ : state) {
        const DayReport r = repo.report(from, to).result();
        sales = r.saleCount;
        benchmark::DoNotOptimize(r.salesKobo);
    }
    state.counters["sales"] = static_cast<double>(sales);
}

void BM_MonthByLocationGrouped(benchmark::State& state) {
    const std::shared_ptr<Ctx> ctx = context();
    const ReportRepo repo(*ctx);
    const auto [from, to] = monthWindow();
    for (auto _ : state) benchmark::DoNotOptimize(repo.reportByLocation(from, to, {"shop", "store"}).result());
}

void BM_MonthShopAndLocations(benchmark::State& state) {
    const std::shared_ptr<Ctx> ctx = context();
    const ReportRepo repo(*ctx);
    const auto [from, to] = monthWindow();
    for (auto _ : state) benchmark::DoNotOptimize(repo.shopAndLiveLocations(from, to).result());
}

void BM_MonthByLocationOneByOne(benchmark::State& state) {
    const std::shared_ptr<Ctx> ctx = context();
    const ReportRepo repo(*ctx);
    const auto [from, to] = monthWindow();
    for (auto _ : state)
        for (const char* id : {"shop", "store"})
            benchmark::DoNotOptimize(repo.report(from, to, {.locationId = QString::fromLatin1(id)}).result());
}

void BM_MonthChip(benchmark::State& state) {
    Shop shop;
    const auto [from, to] = monthWindow();
    const QString monthTotal = figureText(ReportRepo(*shop.ctx).report(from, to).result().salesKobo, {});
    const QString todayTotal =
        figureText(ReportRepo(*shop.ctx).report(startOfDay(kNow), startOfDayAfter(kNow, 1)).result().salesKobo, {});
    ReportScreen page(shop.container);
    page.resize(1280, 720);
    page.show();
    waitFor([&] { return page.hasData() && loaded(shop.container); });
    // The rows the first build replaced are deleted now, not in the first tap.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* month = page.findChild<QPushButton*>(QStringLiteral("range_month"));
    auto* today = page.findChild<QPushButton*>(QStringLiteral("range_today"));
    // Between taps, untimed, the month's report alone is timed too: on a
    // shared machine whose load moves, "report_ms" and "x_report" compare the
    // tap with the goal's yardstick measured at the same moments.
    const ReportRepo repo(*shop.ctx);
    double reportMs = 0, tapMs = 0;
    for (auto _ : state) {
        const auto tap = std::chrono::steady_clock::now();
        month->click();
        waitFor([&] { return shownTotal(page) == monthTotal; });
        tapMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tap).count();
        state.PauseTiming();
        today->click();
        waitFor([&] { return shownTotal(page) == todayTotal && loaded(shop.container); });
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(repo.report(from, to).result());
        reportMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["report_ms"] = benchmark::Counter(reportMs, benchmark::Counter::kAvgIterations);
    state.counters["x_report"] = reportMs > 0 ? tapMs / reportMs : 0;
}

// The period half alone, as the page's chip reloads it, without the page.
void BM_MonthPeriodData(benchmark::State& state) {
    Shop shop;
    auto& range = shop.container.notifier(reportRangeProvider);
    const auto done = [&](Range r) {
        const AsyncValue<PeriodData>& v = shop.container.read(reportPeriodProvider);
        return !v.isLoading() && v.hasValue() && v.value().range == r;
    };
    for (auto _ : state) {
        range.select(Range::month);
        waitFor([&] { return done(Range::month); });
        state.PauseTiming();
        range.select(Range::today);
        waitFor([&] { return done(Range::today); });
        state.ResumeTiming();
    }
}

void BM_TickReload(benchmark::State& state) {
    Shop shop;
    ReportScreen page(shop.container);
    page.resize(1280, 720);
    page.show();
    waitFor([&] { return page.hasData() && loaded(shop.container); });
    for (auto _ : state) {
        shop.container.notifier(tickProvider).bump();
        QApplication::processEvents();
        waitFor([&] { return loaded(shop.container); });
        QApplication::processEvents();  // the page takes the new values
    }
}

void BM_PageOpen(benchmark::State& state) {
    Shop shop;
    for (auto _ : state) {
        shop.container.notifier(tickProvider).bump();  // nothing cached from the last page
        ReportScreen page(shop.container);
        page.resize(1280, 720);
        page.show();
        waitFor([&] { return page.hasData() && loaded(shop.container); });
    }
}

}  // namespace

BENCHMARK(BM_MonthReportAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthByLocationGrouped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthShopAndLocations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthByLocationOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthPeriodData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonthChip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TickReload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    stockedStore();  // built before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
