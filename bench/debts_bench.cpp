// The debts page over a shop with many customers: 5,000 customers with
// 100,000 debt entries (arg 100000), and twice the entries (arg 200000) to see
// how DebtsRepo::balances grows. BM_Balances times the repository alone;
// BM_DebtsPage times the page from its construction until its customers tab
// shows the list (the same balances query, the total and the cards).
//
// Each store is built once into the temporary folder and reused by later runs.
#include "data/grow_repo.h"
#include "l10n/tr.h"
#include "ui/kit/card_list.h"
#include "ui/money/debts_screen.h"
#include "ui/state/state.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

using namespace tavo;

namespace {

constexpr int kCustomers = 5'000;
constexpr std::int64_t kNow = 1'780'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

QString storePath(std::int64_t entries) {
    return QDir::temp().filePath(QStringLiteral("tavo_debts_bench_%1_v1.sqlite").arg(entries));
}

void fill(Db& db, std::int64_t entries) {
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));  // rows as if pulled: no outbox
    db.transaction([entries](Db& db) {
        const QString customer = QStringLiteral(
            "INSERT INTO customers (id, created_at, updated_at, device_id, user_id, deleted, name, phone,"
            " credit_limit_kobo) VALUES (?,1,1,'d','u',0,?,'',0)");
        const QString entry = QStringLiteral(
            "INSERT INTO debt_entries (id, created_at, updated_at, device_id, user_id, deleted, party_type, party_id,"
            " amount_kobo, note) VALUES (?,?,?,'d','u',0,'customer',?,?,?)");
        for (int c = 0; c < kCustomers; ++c)
            db.execute(customer,
                       {QStringLiteral("c%1").arg(c), QStringLiteral("Customer %1").arg(c, 5, 10, QLatin1Char('0'))});
        std::uint64_t seed = 88172645463325252ull;
        const auto next = [&seed] {  // xorshift64
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        for (std::int64_t i = 0; i < entries; ++i) {
            const int c = static_cast<int>(next() % kCustomers);
            const std::int64_t at = kNow - static_cast<std::int64_t>(next() % 400) * kDayMs;
            const bool payment = i % 3 == 2;
            const std::int64_t amount = 100 * (1 + static_cast<std::int64_t>(next() % 5000));
            db.execute(entry,
                       {QStringLiteral("e%1").arg(i), at, at, QStringLiteral("c%1").arg(c), payment ? -amount : amount,
                        payment ? QStringLiteral("Payment") : QStringLiteral("Debt")});
        }
        db.setSetting(QStringLiteral("bench_ready"), QStringLiteral("1"));
    });
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

std::shared_ptr<TavoDb> store(std::int64_t entries) {
    static std::map<std::int64_t, std::shared_ptr<TavoDb>> stores;
    auto& db = stores[entries];
    if (!db) {
        db = TavoDb::open(storePath(entries));
        if (!db->getSetting(QStringLiteral("bench_ready")).result().has_value()) {
            std::fprintf(stderr, "building %s ...\n", qPrintable(storePath(entries)));
            db->run([entries](Db& d) { fill(d, entries); }).waitForFinished();
        }
    }
    return db;
}

void BM_Balances(benchmark::State& state) {
    Ctx ctx(store(state.range(0)), QStringLiteral("bench"), QStringLiteral("owner"), QStringLiteral("shop"),
            [] { return kNow; });
    const DebtsRepo repo(ctx);
    std::size_t parties = 0;
    for (auto _ : state) {
        const std::vector<PartyBalance> list = repo.balances(kCustomer, true).result();
        parties = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["parties"] = static_cast<double>(parties);
}

void BM_DebtsPage(benchmark::State& state) {
    auto ctx = std::make_shared<Ctx>(store(state.range(0)), QStringLiteral("bench"), QStringLiteral("owner"),
                                     QStringLiteral("shop"), [] { return kNow; });
    ChannelRegistry* channels = nullptr;
    ProviderContainer container(appOverrides(ctx, Tr(), nullptr, channels));
    User owner;
    owner.id = QStringLiteral("owner");
    owner.name = QStringLiteral("Owner");
    owner.role = QStringLiteral("owner");
    owner.active = true;
    container.notifier(sessionProvider).login(owner);
    // Between loads, untimed, balances alone is timed too: on a shared
    // machine whose load moves, "balances_ms" and "x_balances" compare the
    // page with the goal's yardstick measured at the same moments.
    const DebtsRepo repo(*ctx);
    double pageMs = 0, balancesMs = 0;
    std::size_t cards = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A fresh load each time, as when the page is opened again after a change.
        container.notifier(tickProvider).bump();
        auto page = std::make_unique<DebtsScreen>(container, 0);
        page->resize(1280, 720);
        page->show();
        // Asleep until an event comes, as the app waits: a spinning wait would
        // take a core from the store's worker on a busy machine.
        QTimer wake;
        wake.start(10);
        while (page->customers()->list()->cards()->rowCount() == 0)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        cards = static_cast<std::size_t>(page->customers()->list()->cards()->rowCount());
        pageMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        page.reset();
        const auto alone = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(repo.balances(kCustomer, true).result());
        balancesMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - alone).count();
        state.ResumeTiming();
    }
    state.counters["cards"] = static_cast<double>(cards);
    state.counters["balances_ms"] = benchmark::Counter(balancesMs, benchmark::Counter::kAvgIterations);
    state.counters["x_balances"] = balancesMs > 0 ? pageMs / balancesMs : 0;
}

}  // namespace

BENCHMARK(BM_Balances)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DebtsPage)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
