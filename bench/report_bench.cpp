// A period's report over a store of one year of trading: 400,000 sales with
// 1,000,000 sale lines, their payments, 4,000 returns and 3,650 expenses.
// ReportRepo::report (through the worker, the query layer and buildReport)
// runs next to the same sums computed by hand-written SQL through the SQLite C
// API on a connection of its own. Arg 0: the month of June; arg 1: the year.
//
// The store is built once into the temporary folder and reused by later runs.
#include "data/report_repo.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using namespace tavo;

namespace {

constexpr int kSales = 400'000;  // lines per sale cycle 1..4: 1,000,000 lines
constexpr int kProducts = 2'000;
constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t localMidnight(int y, int m, int d) { return QDate(y, m, d).startOfDay().toMSecsSinceEpoch(); }

const std::int64_t kYearStart = localMidnight(2025, 1, 1);
const std::int64_t kYearEnd = localMidnight(2026, 1, 1);

QString storePath() { return QDir::temp().filePath(QStringLiteral("tavo_report_bench_v1.sqlite")); }

void fill(Db& db) {
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));  // rows as if pulled: no outbox
    db.transaction([](Db& db) {
        const QString sale = QStringLiteral(
            "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, deleted, number, location_id,"
            " subtotal_kobo, discount_kobo, total_kobo, cost_kobo, vat_kobo, fee_kobo) VALUES (?,?,?,'d',?,0,'n',?,?,?,?,?,?,?)");
        const QString line = QStringLiteral(
            "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, deleted, sale_id, product_id,"
            " product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, discount_kobo,"
            " line_total_kobo, cost_kobo, vat_kobo) VALUES (?,?,?,'d',?,0,?,?,?,'piece',1000,?,?,?,?,?,?,?)");
        const QString pay = QStringLiteral(
            "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, deleted, sale_id, method,"
            " amount_kobo, kind) VALUES (?,?,?,'d',?,0,?,?,?,?)");
        const QString ret = QStringLiteral(
            "INSERT INTO sale_returns (id, created_at, updated_at, device_id, user_id, deleted, sale_id, sale_line_id,"
            " product_id, base_qty_milli, refund_kobo, cost_kobo, vat_kobo, method) VALUES (?,?,?,'d',?,0,?,?,?,?,?,?,?,'cash')");
        const QString exp = QStringLiteral(
            "INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, deleted, category, amount_kobo,"
            " location_id) VALUES (?,?,?,'d',?,0,'transport',?,?)");
        const char* methods[] = {"cash", "transfer", "pos", "cash", "credit"};
        const std::int64_t span = kYearEnd - kYearStart;
        std::uint64_t seed = 88172645463325252ull;
        const auto next = [&seed] {  // xorshift64
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        for (int i = 0; i < kSales; ++i) {
            const std::int64_t at = kYearStart + span * i / kSales;
            const QString saleId = QStringLiteral("s%1").arg(i);
            const QString user = QStringLiteral("u%1").arg(i % 5);
            const QString location = i % 10 == 0 ? QStringLiteral("store") : QStringLiteral("shop");
            const int lines = 1 + i % 4;
            std::int64_t total = 0, cost = 0, vat = 0;
            QString firstLine, firstProduct;
            std::int64_t firstQty = 0, firstTotal = 0, firstCost = 0;
            for (int k = 0; k < lines; ++k) {
                const int p = static_cast<int>(next() % kProducts);
                const std::int64_t qty = 1000 * (1 + static_cast<std::int64_t>(next() % 3));
                const std::int64_t price = 5000 + 100 * (p % 500);
                const std::int64_t gross = price * qty / 1000;
                const std::int64_t disc = k == 0 && i % 7 == 0 ? 100 : 0;
                const std::int64_t lineTotal = gross - disc;
                const std::int64_t lineCost = lineTotal * 7 / 10;
                const std::int64_t lineVat = i % 3 == 0 ? lineTotal * 75 / 1000 : 0;
                const QString lineId = saleId + u'-' + QString::number(k);
                const QString productId = QStringLiteral("p%1").arg(p);
                db.execute(line, {lineId, at, at, user, saleId, productId, QStringLiteral("Item %1").arg(p), qty, qty,
                                  price, disc, lineTotal, lineCost, lineVat});
                if (k == 0) {
                    firstLine = lineId;
                    firstProduct = productId;
                    firstQty = qty;
                    firstTotal = lineTotal;
                    firstCost = lineCost;
                }
                total += lineTotal;
                cost += lineCost;
                vat += lineVat;
            }
            db.execute(sale, {saleId, at, at, user, location, total, 0, total + vat, cost, vat, i % 50 == 0 ? 20000 : 0});
            db.execute(pay, {QStringLiteral("y%1").arg(i), at, at, user, saleId, methods[i % 5], total + vat,
                             QStringLiteral("sale")});
            if (i % 100 == 0) {  // the first line comes back an hour later
                const std::int64_t back = at + 3'600'000;
                db.execute(ret, {QStringLiteral("r%1").arg(i), back, back, user, saleId, firstLine, firstProduct,
                                 firstQty, firstTotal, firstCost, 0});
                db.execute(pay, {QStringLiteral("z%1").arg(i), back, back, user, saleId, QStringLiteral("cash"),
                                 -firstTotal, QStringLiteral("refund")});
            }
        }
        for (int d = 0; d < 365; ++d)
            for (int k = 0; k < 10; ++k) {
                const std::int64_t at = kYearStart + d * kDayMs + k * 3'600'000;
                db.execute(exp, {QStringLiteral("e%1-%2").arg(d).arg(k), at, at, QStringLiteral("u%1").arg(k % 5),
                                 1000 + 10 * k, k % 2 == 0 ? QStringLiteral("shop") : QStringLiteral("store")});
            }
        db.setSetting(QStringLiteral("bench_ready"), QStringLiteral("1"));
    });
    db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
    db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

/// The store, built at the first use; the same for every benchmark of the run.
std::shared_ptr<TavoDb> store() {
    static std::shared_ptr<TavoDb> db = [] {
        auto db = TavoDb::open(storePath());
        const bool ready = db->getSetting(QStringLiteral("bench_ready")).result().has_value();
        if (!ready) {
            std::fprintf(stderr, "building %s ...\n", qPrintable(storePath()));
            db->run([](Db& d) { fill(d); }).waitForFinished();
        }
        return db;
    }();
    return db;
}

std::pair<std::int64_t, std::int64_t> window(const benchmark::State& state) {
    if (state.range(0) == 0) return {localMidnight(2025, 6, 1), localMidnight(2025, 7, 1)};
    return {kYearStart, kYearEnd};
}

void BM_ReportRepo(benchmark::State& state) {
    const Ctx ctx(store(), QStringLiteral("bench"), QStringLiteral("owner"), QStringLiteral("shop"));
    const ReportRepo repo(ctx);
    const auto [from, to] = window(state);
    std::int64_t lines = 0;
    for (auto _ : state) {
        const DayReport r = repo.report(from, to).result();
        benchmark::DoNotOptimize(r.salesKobo);
        lines = r.saleCount;
    }
    state.counters["sales"] = static_cast<double>(lines);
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
