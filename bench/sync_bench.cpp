// Sync throughput against tavo-cloud on the PostgreSQL of scripts/services.sh:
// 10,000 queued rows pushed, then pulled into an empty store. Reports rows per
// second each way and the server's share of the time, as the server reports
// it in its "server-timing" header.
//
//   source scripts/services.sh && build/tavo_sync_bench
#include "bench/bench_cloud.h"
#include "data/cloud_device.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tavo;
using testing::Device;
using testing::wait;

constexpr int kRows = 10000;

void BM_SyncTenThousandRows(benchmark::State& state) {
    bench::BenchCloud cloud("tavo_bench_");
    const QString url = cloud.url();
    const char* kKey = bench::kBenchKey;
    Device a(url, kKey, "dev-a"), b(url, kKey, "dev-b");
    AccountRepo& ra = *a.repo;
    cloud.signInOwner(ra);
    wait(b.repo->join(wait(ra.joinCode("shop-bench"))));

    for (auto _ : state) {
        bench::addCustomers(*a.db, kRows);
        auto pushEngine = a.engine();
        auto t0 = std::chrono::steady_clock::now();
        const int pushed = wait(pushEngine->push());
        const double pushS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        auto pullEngine = b.engine();
        t0 = std::chrono::steady_clock::now();
        const int pulled = wait(pullEngine->pull());
        const double pullS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (pushed != kRows || pulled != kRows) state.SkipWithError("row counts differ");
        state.counters["push_rows_per_s"] = pushed / pushS;
        state.counters["push_server_share"] = pushEngine->remote().serverMs() / 1000.0 / pushS;
        state.counters["pull_rows_per_s"] = pulled / pullS;
        state.counters["pull_server_share"] = pullEngine->remote().serverMs() / 1000.0 / pullS;
    }
}
BENCHMARK(BM_SyncTenThousandRows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
