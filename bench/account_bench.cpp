// Restoring a shop through the restore-or-join page against SyncEngine::pull
// alone, in the same run and against the same tavo-cloud (the PostgreSQL of
// scripts/services.sh): 10,000 customer rows of a backed-up shop come down
// into an empty store each way. The page adds the join, the download marker,
// the current location and setup's end around the same pull; its time over
// the pull's is reported as page_over_pull (the goal: at most 1.1).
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

#include <chrono>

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
    double pullTotal = 0, pageTotal = 0;
    for (auto _ : state) {
        ++round;
        // The pull alone, into an empty store of a joined device.
        auto b = std::make_shared<Ctx>(TavoDb::open(cloud.path(QStringLiteral("b%1.sqlite").arg(round))), "dev-b");
        AccountRepo rb(b, url, kKey);
        wait(rb.join(wait(ra.joinCode("shop-bench"))));
        auto engine = wait(rb.engine());
        auto t0 = std::chrono::steady_clock::now();
        const int pulled = wait(engine->pull());
        const double pullS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        // The page: the code typed, Enter, until the page has closed to the root.
        auto c = std::make_shared<Ctx>(TavoDb::open(cloud.path(QStringLiteral("c%1.sqlite").arg(round))), "dev-c");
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
        t0 = std::chrono::steady_clock::now();
        QTest::keyClick(field, Qt::Key_Return);
        loop.exec();
        const bool closed = navigator.depth() == 0;
        const double pageS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t restored =
            c->db->run([](Db& d) { return d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM customers")).integer(QStringLiteral("n")); })
                .result();
        if (pulled != kRows || !closed || restored != kRows) state.SkipWithError("the restore did not complete");
        pullTotal += pullS;
        pageTotal += pageS;
    }
    // Over every round: the page's time against the pull's.
    state.counters["pull_s"] = pullTotal / round;
    state.counters["page_s"] = pageTotal / round;
    state.counters["page_over_pull"] = pageTotal / pullTotal;
    state.counters["rows_per_s"] = kRows * round / pageTotal;
}
BENCHMARK(BM_RestoreTenThousandRows)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
