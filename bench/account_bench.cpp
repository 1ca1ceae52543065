// Restoring a shop through the restore-or-join page against SyncEngine::pull
// alone, in the same run and against the same tavo-cloud (the PostgreSQL of
// scripts/services.sh): 10,000 customer rows of a backed-up shop come down
// into an empty store each way. The page adds the join, the download marker,
// the current location and setup's end around the same pull; its time over
// the pull's is reported as page_over_pull, the median of the rounds' ratios
// (the goal: at most 1.1). Both sides start from a store already opened, so
// neither times the making of a file, and they take turns at going first.
//
//   source scripts/services.sh && build/tavo_account_bench
#include "bench/bench_cloud.h"
#include "data/account_repo.h"
#include "data/cloud_device.h"
#include "data/setup_repo.h"
#include "data/sync.h"
#include "data/tavo_db.h"
#include "engine/asset_bundle.h"
#include "engine/channels.h"
#include "ui/account/restore_or_join_screen.h"
#include "ui/kit/navigator.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace tavo;

using testing::wait;

constexpr int kRows = 10000;

void BM_RestoreTenThousandRows(benchmark::State& state) {
    bench::BenchCloud cloud("tavo_acct_bench_", 100);
    const QString url = cloud.url();
    const char* kKey = bench::kBenchKey;

    // The owner's device: a shop with 10,000 customers, backed up.
    auto a = std::make_shared<Ctx>(TavoDb::open(cloud.path(QStringLiteral("a.sqlite"))), "dev-a");
    AccountRepo ra(a, url, kKey);
    cloud.signInOwner(ra);
    bench::addCustomers(*a->db, kRows);
    wait(wait(ra.engine())->push());

    DirAssetBundle assets(QStringLiteral(TAVO_SOURCE_DIR "/app"));
    ChannelRegistry channels;
    int round = 0;
    std::vector<double> pulls, pages, ratios;

    // The pull alone, into an empty store of a joined device.
    auto pullAlone = [&]() -> double {
        auto b = std::make_shared<Ctx>(TavoDb::open(cloud.path(QStringLiteral("b%1.sqlite").arg(round))), "dev-b");
        AccountRepo rb(b, url, kKey);
        wait(rb.join(wait(ra.joinCode("shop-bench"))));
        auto engine = wait(rb.engine());
        const auto t0 = std::chrono::steady_clock::now();
        const int pulled = wait(engine->pull());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pulled != kRows) state.SkipWithError("the pull did not bring every row");
        return s;
    };

    // The page: the code typed, Enter, until the page has closed to the root.
    auto throughPage = [&]() -> double {
        auto c = std::make_shared<Ctx>(TavoDb::open(cloud.path(QStringLiteral("c%1.sqlite").arg(round))), "dev-c");
        // The store made and opened before the clock starts, as at the program's
        // start-up long before a code is typed (the pull's store is made during
        // its join, outside its time too).
        c->db->run([](Db&) {}).waitForFinished();
        auto rc = std::make_shared<AccountRepo>(c, url, kKey);
        std::vector<Override> overrides = appOverrides(c, Tr::load(assets, QStringLiteral("en")), &assets, &channels);
        overrides.push_back(accountRepoProvider.overrideWithValue(rc));
        ProviderContainer container(std::move(overrides));
        const QString joinCode = wait(ra.joinCode("shop-bench"));
        Navigator navigator;
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        auto* page = new RestoreOrJoinScreen(container, true, joinCode);
        navigator.push(page);
        QTest::qWait(20);
        QLineEdit* field = page->findChild<QLineEdit*>();
        // A plain event loop until the page closes (a polling wait would add its own sleeps).
        QEventLoop loop;
        QObject::connect(&navigator, &Navigator::changed, &loop, [&] {
            if (navigator.depth() == 0) loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        const auto t0 = std::chrono::steady_clock::now();
        QTest::keyClick(field, Qt::Key_Return);
        loop.exec();
        const bool closed = navigator.depth() == 0;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t restored = c->db
                                          ->run([](Db& d) {
                                              return d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM customers"))
                                                  .integer(QStringLiteral("n"));
                                          })
                                          .result();
        if (!closed || restored != kRows) state.SkipWithError("the restore did not complete");
        return s;
    };

    for (auto _ : state) {
        ++round;
        // The two sides take turns at going first, so that neither always meets
        // the server or the disk in the state the other left them.
        double pullS = 0, pageS = 0;
        if (round % 2) {
            pullS = pullAlone();
            pageS = throughPage();
        } else {
            pageS = throughPage();
            pullS = pullAlone();
        }
        pulls.push_back(pullS);
        pages.push_back(pageS);
        ratios.push_back(pageS / pullS);
    }
    // Medians over the rounds: one slow moment of a shared machine moves a
    // mean, not a median.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    state.counters["pull_s"] = median(pulls);
    state.counters["page_s"] = median(pages);
    state.counters["page_over_pull"] = median(ratios);
    state.counters["rows_per_s"] = kRows / median(pages);
}
BENCHMARK(BM_RestoreTenThousandRows)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
