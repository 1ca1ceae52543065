// Sync throughput against tavo-cloud on the PostgreSQL of scripts/services.sh:
// 10,000 queued rows pushed, then pulled into an empty store. Reports rows per
// second each way and the server's share of the time, as the server reports
// it in its "server-timing" header.
//
//   source scripts/services.sh && build/tavo_sync_bench
#include "cloud/server.h"
#include "data/cloud_device.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <pqxx/pqxx>

#include <chrono>
#include <fstream>
#include <unistd.h>

namespace {

using namespace tavo;
using testing::Device;
using testing::wait;

constexpr int kRows = 10000;
const char* kKey = "bench-publishable-key-0123456789";

void BM_SyncTenThousandRows(benchmark::State& state) {
    const std::string dbName = "tavo_bench_" + std::to_string(::getpid());
    {
        pqxx::connection admin("dbname=postgres");
        pqxx::nontransaction n(admin);
        n.exec("DROP DATABASE IF EXISTS " + dbName + " WITH (FORCE)");
        n.exec("CREATE DATABASE " + dbName);
    }
    QTemporaryDir dir;
    cloud::Options o;
    o.database = "dbname=" + dbName;
    o.apiKey = kKey;
    o.otpSink = dir.filePath("sink").toStdString();
    o.log = false;
    cloud::Server server(o);
    server.start();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    Device a(url, kKey, "dev-a"), b(url, kKey, "dev-b");
    AccountRepo& ra = *a.repo;
    wait(ra.sendCode("bench@shop.ng"));
    std::string line, code;
    std::ifstream(dir.filePath("sink").toStdString()) >> line >> code;
    wait(ra.verifyCode("bench@shop.ng", QString::fromStdString(code)));
    wait(ra.claim("shop-bench"));
    wait(b.repo->join(wait(ra.joinCode("shop-bench"))));

    for (auto _ : state) {
        a.db->transaction([](Db& d) {
               for (int i = 0; i < kRows; ++i)
                   d.execute(QStringLiteral("INSERT INTO customers (id, created_at, updated_at, device_id, user_id, "
                                            "name, phone, credit_limit_kobo) VALUES (?, 1, 2, 'dev-a', 'u', ?, "
                                            "'08031234567', 500000)"),
                             {QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("Customer %1").arg(i)});
           })
            .waitForFinished();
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
    server.stop();
    pqxx::connection admin("dbname=postgres");
    pqxx::nontransaction n(admin);
    n.exec("DROP DATABASE IF EXISTS " + dbName + " WITH (FORCE)");
}
BENCHMARK(BM_SyncTenThousandRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
