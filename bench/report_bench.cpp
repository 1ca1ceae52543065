// A period's report over a store of one year of trading: 400,000 sales with
// 1,000,000 sale lines, their payments, 4,000 returns and 3,650 expenses.
// ReportRepo::report (through the worker, the query layer and buildReport)
// runs next to the same sums computed by hand-written SQL through the SQLite C
// API on a connection of its own. Arg 0: the month of June; arg 1: the year.
//
// The store is built once into the temporary folder and reused by later runs.
#include "data/report_repo.h"
#include "report_store.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace tavo;
using namespace tavo::bench;

namespace {

std::pair<std::int64_t, std::int64_t> window(const benchmark::State& state) {
    if (state.range(0) == 0) return {localMidnight(2025, 6, 1), localMidnight(2025, 7, 1)};
    return {kYearStart, kYearEnd};
}

/// The processor time the store's worker thread has used so far, in ms.
double workerCpuMs() {
    return store()
        ->run([](Db&) {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        })
        .result();
}

void BM_ReportRepo(benchmark::State& state) {
    const Ctx ctx(store(), QStringLiteral("bench"), QStringLiteral("owner"), QStringLiteral("shop"));
    const ReportRepo repo(ctx);
    const auto [from, to] = window(state);
    std::int64_t lines = 0;
    const double cpuBefore = workerCpuMs();
    for (auto _ : state) {
        const DayReport r = repo.report(from, to).result();
        benchmark::DoNotOptimize(r.salesKobo);
        lines = r.saleCount;
    }
    state.counters["sales"] = static_cast<double>(lines);
    // The report's work runs on the worker: its processor time there, to set
    // beside the hand SQL's (the CPU column) when the machine is loaded.
    state.counters["worker_cpu_ms"] = benchmark::Counter(workerCpuMs() - cpuBefore, benchmark::Counter::kAvgIterations);
}

// The same six aggregates, written by hand against the C API: statements
// prepared once, values read by column index, sums kept in plain structs.
class HandSql {
public:
    HandSql() {
        store();  // make sure the file is built
        if (sqlite3_open_v2(qPrintable(storePath()), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the bench store");
        const char* sql[] = {
            "SELECT l.product_id, MAX(l.product_name), SUM(l.base_qty_milli), SUM(l.line_total_kobo),"
            " SUM(l.cost_kobo), SUM(l.discount_kobo) FROM sale_lines l JOIN sales s ON s.id = l.sale_id"
            " WHERE s.deleted = 0 AND s.created_at >= ?1 AND s.created_at < ?2 GROUP BY l.product_id",
            "SELECT r.product_id, SUM(r.base_qty_milli), SUM(r.refund_kobo), SUM(r.cost_kobo), SUM(r.vat_kobo)"
            " FROM sale_returns r WHERE r.deleted = 0 AND r.created_at >= ?1 AND r.created_at < ?2"
            " GROUP BY r.product_id",
            "SELECT method, SUM(amount_kobo) FROM payments WHERE deleted = 0 AND kind IN ('sale','refund')"
            " AND created_at >= ?1 AND created_at < ?2 GROUP BY method",
            "SELECT COALESCE(SUM(amount_kobo),0) FROM expenses WHERE deleted = 0 AND created_at >= ?1 AND created_at < ?2",
            "SELECT COUNT(*), COALESCE(SUM(vat_kobo),0), COALESCE(SUM(fee_kobo),0) FROM sales"
            " WHERE deleted = 0 AND created_at >= ?1 AND created_at < ?2",
        };
        for (const char* s : sql) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v3(db_, s, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db_));
            stmts_.push_back(st);
        }
    }
    ~HandSql() {
        for (sqlite3_stmt* st : stmts_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    struct ProductSums {
        std::string name;
        std::int64_t q = 0, t = 0, c = 0, d = 0;
    };
    struct Totals {
        std::map<std::string, ProductSums> products;
        std::map<std::string, std::int64_t> methods;
        std::int64_t sales = 0, cost = 0, refunds = 0, discounts = 0, expenses = 0, count = 0, vat = 0, fees = 0;
    };

    Totals run(std::int64_t from, std::int64_t to) {
        Totals t;
        step(0, from, to, [&t](sqlite3_stmt* st) {
            ProductSums& p = t.products[text(st, 0)];
            p.name = text(st, 1);
            p.q += sqlite3_column_int64(st, 2);
            p.t += sqlite3_column_int64(st, 3);
            p.c += sqlite3_column_int64(st, 4);
            p.d += sqlite3_column_int64(st, 5);
            t.sales += sqlite3_column_int64(st, 3);
            t.cost += sqlite3_column_int64(st, 4);
            t.discounts += sqlite3_column_int64(st, 5);
        });
        step(1, from, to, [&t](sqlite3_stmt* st) {
            ProductSums& p = t.products[text(st, 0)];
            p.q -= sqlite3_column_int64(st, 1);
            p.t -= sqlite3_column_int64(st, 2);
            p.c -= sqlite3_column_int64(st, 3);
            t.refunds += sqlite3_column_int64(st, 2);
            t.sales -= sqlite3_column_int64(st, 2);
            t.cost -= sqlite3_column_int64(st, 3);
            t.vat -= sqlite3_column_int64(st, 4);
        });
        step(2, from, to, [&t](sqlite3_stmt* st) { t.methods[text(st, 0)] += sqlite3_column_int64(st, 1); });
        step(3, from, to, [&t](sqlite3_stmt* st) { t.expenses = sqlite3_column_int64(st, 0); });
        step(4, from, to, [&t](sqlite3_stmt* st) {
            t.count = sqlite3_column_int64(st, 0);
            t.vat += sqlite3_column_int64(st, 1);
            t.fees = sqlite3_column_int64(st, 2);
        });
        return t;
    }

private:
    static std::string text(sqlite3_stmt* st, int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
    }
    template <class F>
    void step(int i, std::int64_t from, std::int64_t to, F onRow) {
        sqlite3_stmt* st = stmts_[i];
        sqlite3_bind_int64(st, 1, from);
        sqlite3_bind_int64(st, 2, to);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> stmts_;
};

void BM_HandWrittenSql(benchmark::State& state) {
    HandSql sql;
    const auto [from, to] = window(state);
    std::int64_t count = 0;
    for (auto _ : state) {
        const HandSql::Totals t = sql.run(from, to);
        benchmark::DoNotOptimize(t.sales);
        count = t.count;
    }
    state.counters["sales"] = static_cast<double>(count);
}

// Both must agree before either is timed.
void checkSame() {
    const Ctx ctx(store(), QStringLiteral("bench"), QStringLiteral("owner"), QStringLiteral("shop"));
    const DayReport r = ReportRepo(ctx).report(localMidnight(2025, 6, 1), localMidnight(2025, 7, 1)).result();
    HandSql sql;
    const HandSql::Totals t = sql.run(localMidnight(2025, 6, 1), localMidnight(2025, 7, 1));
    std::int64_t cash = 0;
    for (const auto& [m, v] : t.methods)
        if (m == "cash") cash = v;
    if (r.salesKobo != t.sales || r.costKobo != t.cost || r.refundsKobo != t.refunds || r.saleCount != t.count ||
        r.vatKobo != t.vat || r.feesKobo != t.fees || r.expensesKobo != t.expenses || r.discountKobo != t.discounts ||
        r.byMethod.at(PaymentMethod::cash) != cash)
        throw std::logic_error("the report and the hand-written sums differ");
}

BENCHMARK(BM_ReportRepo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenSql)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    checkSame();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
