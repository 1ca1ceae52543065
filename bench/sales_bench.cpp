// Recording a three-line sale with one payment on a store of 100k items and
// 1M sale lines, next to hand-written SQL that inserts the same rows (sale,
// lines, movements, payment, log row, receipt counter) in one transaction on
// the same connection, so with the same durability and the same sync triggers.
//
// The store is built once into $TAVO_BENCH_DIR (default: the temporary
// folder)/tavo-sales-bench.sqlite and reused by later runs, each starting
// from the rows of the build. Besides the times, both sides report the pages
// a sale reads from the file (pages_read) and finds in the connection's cache
// (pages_cached): the work itself, which the load of the machine does not move.
#include "data/sales_repo.h"
#include "data/sync.h"
#include "data/sync_conflicts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace tavo;

constexpr int kItems = 100'000;
constexpr int kSaleLines = 1'000'000;
constexpr int kLinesPerSale = 3;
constexpr std::int64_t kStart = 1'735'689'600'000;  // 2025-01-01
const QString kDevice = QStringLiteral("d3a1f00c-0000-4000-8000-00000000bench");
const QString kUser = QStringLiteral("bench-user");
const QString kLocation = QStringLiteral("bench-shop");

QString storePath() {
    const QByteArray dir = qgetenv("TAVO_BENCH_DIR");
    return QDir(dir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dir)).filePath("tavo-sales-bench.sqlite");
}

/// A prepared statement bound by position, for the bulk load and the
/// hand-written sale.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt& text(int i, const QByteArray& v) {
        sqlite3_bind_text(s_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    void run() {
        if (sqlite3_step(s_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(s_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
}

QByteArray id() { return newId().toLatin1(); }

/// Fills a new store: the shop, 100k items each with stock, and 1M sale lines
/// in sales of three lines with their movements, payments and log rows. The
/// outbox triggers are held off, as if everything had been synced.
void buildStore(Db& d) {
    sqlite3* db = d.handle();
    exec(db, "PRAGMA synchronous = OFF");
    exec(db, "PRAGMA cache_size = -1000000");
    exec(db, "UPDATE sync_flag SET applying = 1");
    exec(db, "BEGIN");
    const QByteArray device = kDevice.toLatin1(), user = kUser.toLatin1(), location = kLocation.toLatin1();
    Stmt(
        db,
        "INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, name) VALUES (?, 0, 0, ?, ?, 'Bench')")
        .text(1, id())
        .text(2, device)
        .text(3, user)
        .run();
    Stmt product(db,
                 "INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type, "
                 "cost_price_kobo, sell_price_kobo) VALUES (?, ?, ?, ?, ?, ?, 'count', ?, ?)");
    Stmt movement(db,
                  "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                  "location_id, type, qty_milli, cost_kobo, reference_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<QByteArray> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        items.push_back(id());
        product.text(1, items.back())
            .integer(2, kStart)
            .integer(3, kStart)
            .text(4, device)
            .text(5, user)
            .text(6, QStringLiteral("Item %1").arg(i).toUtf8())
            .integer(7, 1000 + i % 5000)
            .integer(8, 1500 + i % 7000)
            .run();
        movement.text(1, id())
            .integer(2, kStart)
            .integer(3, kStart)
            .text(4, device)
            .text(5, user)
            .text(6, items.back())
            .text(7, location)
            .text(8, "received")
            .integer(9, 1'000'000'000)
            .integer(10, 1000)
            .text(11, id())
            .run();
    }
    Stmt sale(db,
              "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, subtotal_kobo, "
              "discount_kobo, total_kobo, cost_kobo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)");
    Stmt line(db,
              "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id, "
              "product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, "
              "line_total_kobo, cost_kobo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'piece', 1000, 1000, 1000, ?, ?, ?)");
    Stmt payment(db,
                 "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, method, amount_kobo) "
                 "VALUES (?, ?, ?, ?, ?, ?, 'cash', ?)");
    Stmt log(db,
             "INSERT INTO activity_log (id, created_at, updated_at, device_id, user_id, action, entity, entity_id, "
             "detail) VALUES (?, ?, ?, ?, ?, 'sale', 'sale', ?, ?)");
    auto* random = QRandomGenerator::global();
    for (int s = 0; s < kSaleLines / kLinesPerSale + 1; ++s) {
        const std::int64_t at = kStart + std::int64_t(s) * 60'000;
        const QByteArray saleId = id(), number = QStringLiteral("D3A-%1").arg(s).toLatin1();
        const int lines = s == kSaleLines / kLinesPerSale ? kSaleLines % kLinesPerSale : kLinesPerSale;
        if (lines == 0) break;
        sale.text(1, saleId)
            .integer(2, at)
            .integer(3, at)
            .text(4, device)
            .text(5, user)
            .text(6, number)
            .text(7, location)
            .integer(8, 4500 * lines)
            .integer(9, 4500 * lines)
            .integer(10, 3000 * lines)
            .run();
        for (int l = 0; l < lines; ++l) {
            const QByteArray& item = items[random->bounded(kItems)];
            line.text(1, id())
                .integer(2, at)
                .integer(3, at)
                .text(4, device)
                .text(5, user)
                .text(6, saleId)
                .text(7, item)
                .text(8, "Item")
                .integer(9, 4500)
                .integer(10, 4500)
                .integer(11, 3000)
                .run();
            movement.text(1, id())
                .integer(2, at)
                .integer(3, at)
                .text(4, device)
                .text(5, user)
                .text(6, item)
                .text(7, location)
                .text(8, "sold")
                .integer(9, -1000)
                .integer(10, 3000)
                .text(11, saleId)
                .run();
        }
        payment.text(1, id())
            .integer(2, at)
            .integer(3, at)
            .text(4, device)
            .text(5, user)
            .text(6, saleId)
            .integer(7, 4500 * lines)
            .run();
        log.text(1, id())
            .integer(2, at)
            .integer(3, at)
            .text(4, device)
            .text(5, user)
            .text(6, saleId)
            .text(7, number)
            .run();
    }
    exec(db, "COMMIT");
    exec(db, "UPDATE sync_flag SET applying = 0");
    exec(db, "PRAGMA synchronous = FULL");
}

/// The time after every row the build writes: rows stamped later are the
/// sales recorded by earlier runs of the benchmarks.
constexpr std::int64_t kBuiltUntil = kStart + std::int64_t(kSaleLines / kLinesPerSale + 1) * 60'000;

/// Takes the store back to the rows of its build: every run records thousands
/// of sales, and a store that kept them would give each item more movements to
/// sum at every stock check than the 1M lines it stands for (2.6 million
/// movements after a day of runs, 26 an item instead of 11), so the figures of
/// one run could not be set beside another's. Their outbox rows go with them
/// (the build queued none).
void pruneRecordedSales(Db& d) {
    sqlite3* db = d.handle();
    exec(db, "UPDATE sync_flag SET applying = 1");
    exec(db, "BEGIN");
    for (const char* table : {"sale_lines", "stock_movements", "payments", "activity_log", "sales"}) {
        Stmt(db, (std::string("DELETE FROM ") + table + " WHERE created_at >= ?").c_str())
            .integer(1, kBuiltUntil)
            .run();
    }
    exec(db, "DELETE FROM sync_outbox");
    exec(db, "DELETE FROM local_settings WHERE key LIKE 'receipt\\_seq\\_%' ESCAPE '\\'");
    exec(db, "COMMIT");
    exec(db, "UPDATE sync_flag SET applying = 0");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

/// The store of the benchmarks, built when missing, with the context of a
/// cashier and the item ids to sell from.
struct Store {
    std::shared_ptr<TavoDb> db;
    std::unique_ptr<Ctx> ctx;
    std::vector<QString> items;

    Store() {
        const QString path = storePath();
        const QString building = path + ".building";
        if (!QFile::exists(path)) {
            std::fprintf(stderr, "building the benchmark store at %s\n", qPrintable(path));
            QFile::remove(building);
            {
                auto fresh = TavoDb::open(building);
                fresh->run([](Db& d) { buildStore(d); }).waitForFinished();
            }
            QFile::remove(building + "-wal");
            QFile::remove(building + "-shm");
            if (!QFile::rename(building, path)) throw std::runtime_error("cannot place the benchmark store");
        }
        db = TavoDb::open(path);
        db->run([](Db& d) { pruneRecordedSales(d); }).waitForFinished();
        ctx = std::make_unique<Ctx>(db, kDevice, kUser, kLocation);
        items =
            db->run([](Db& d) {
                  std::vector<QString> ids;
                  for (const ResultRow& r : d.query(QStringLiteral("SELECT id FROM products LIMIT 100000")))
                      ids.push_back(r.text(QStringLiteral("id")));
                  const std::int64_t lines =
                      d.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sale_lines")).integer(QStringLiteral("n"));
                  if (ids.size() < std::size_t(kItems) || lines < kSaleLines)
                      throw std::runtime_error("the benchmark store is incomplete; remove it to rebuild");
                  return ids;
              }).result();
    }
    const QString& anyItem() const { return items[QRandomGenerator::global()->bounded(int(items.size()))]; }
};

Store& store() {
    static Store s;
    return s;
}

std::vector<CartLine> threeLines(const Store& s) {
    std::vector<CartLine> lines;
    for (int i = 0; i < 3; ++i) {
        CartLine l;
        l.productId = s.anyItem();
        l.name = QStringLiteral("Item");
        l.unit = {QStringLiteral("piece"), 1000, {}, {}};
        l.qtyMilli = 1000;
        l.unitPriceKobo = 4500;
        l.costKobo = 3000;
        lines.push_back(l);
    }
    return lines;
}

/// PRAGMA synchronous for the run: 2 (FULL, the store's own setting: every
/// commit reaches the disk) or 0 (OFF: what is left is the work of the code).
void setSynchronous(Store& s, std::int64_t level) {
    s.db->run([level](Db& d) { d.execute("PRAGMA synchronous = " + QString::number(level)); }).waitForFinished();
}

/// The pages the connection has read from the file (missed in its own cache)
/// and found in its cache so far: the work of a sale, apart from the clock.
struct PageCounts {
    std::int64_t missed = 0, hit = 0;
};

PageCounts pageCounts(Store& s) {
    return s.db
        ->run([](Db& d) {
            int current = 0, highest = 0;
            PageCounts c;
            sqlite3_db_status(d.handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
            c.missed = current;
            sqlite3_db_status(d.handle(), SQLITE_DBSTATUS_CACHE_HIT, &current, &highest, 0);
            c.hit = current;
            return c;
        })
        .result();
}

/// Reports the pages read per sale since `before` as counters of the run.
void countPages(benchmark::State& state, Store& s, const PageCounts& before) {
    const PageCounts after = pageCounts(s);
    state.counters["pages_read"] =
        benchmark::Counter(double(after.missed - before.missed), benchmark::Counter::kAvgIterations);
    state.counters["pages_cached"] =
        benchmark::Counter(double(after.hit - before.hit), benchmark::Counter::kAvgIterations);
}

void BM_RecordSale(benchmark::State& state) {
    Store& s = store();
    setSynchronous(s, state.range(0));
    SalesRepo sales(*s.ctx);
    const PageCounts before = pageCounts(s);
    for (auto _ : state) {
        state.PauseTiming();
        NewSale sale{.lines = threeLines(s), .payments = {{PaymentMethod::cash, 20'000}}};
        state.ResumeTiming();
        const SavedSale saved = sales.recordSale(std::move(sale)).result();
        benchmark::DoNotOptimize(saved.changeKobo);
    }
    countPages(state, s, before);
}
BENCHMARK(BM_RecordSale)
    ->ArgName("synchronous")
    ->Arg(2)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3);

/// The statements of the hand-written sale, prepared once on the worker.
struct HandWritten {
    explicit HandWritten(sqlite3* db)
        : begin(db, "BEGIN"),
          commit(db, "COMMIT"),
          counter(db,
                  "INSERT INTO local_settings (key, value) VALUES ('receipt_seq_bench', '1') ON CONFLICT (key) DO "
                  "UPDATE SET value = CAST(value AS INTEGER) + 1"),
          sale(
              db,
              "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, deleted, number, location_id, "
              "customer_id, subtotal_kobo, discount_kobo, discount_reason, total_kobo, cost_kobo, shift_id, vat_kobo, "
              "fee_kobo, fee_note) VALUES (?, ?, ?, ?, ?, 0, ?, ?, NULL, 13500, 0, NULL, 13500, 9000, NULL, 0, 0, '')"),
          line(db,
               "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, deleted, sale_id, product_id, "
               "variant_id, serial_item_id, product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, "
               "unit_price_kobo, discount_kobo, line_total_kobo, cost_kobo, vat_kobo) VALUES (?, ?, ?, ?, ?, 0, ?, ?, "
               "NULL, NULL, 'Item', 'piece', 1000, 1000, 1000, 4500, 0, 4500, 3000, 0)"),
          movement(db,
                   "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, deleted, product_id, "
                   "variant_id, location_id, type, qty_milli, cost_kobo, reference_id, reason) VALUES (?, ?, ?, ?, ?, "
                   "0, ?, NULL, ?, 'sold', -1000, 3000, ?, NULL)"),
          payment(db,
                  "INSERT INTO payments (id, created_at, updated_at, device_id, user_id, deleted, sale_id, method, "
                  "amount_kobo, customer_id, shift_id) VALUES (?, ?, ?, ?, ?, 0, ?, 'cash', 13500, NULL, NULL)"),
          log(db,
              "INSERT INTO activity_log (id, created_at, updated_at, device_id, user_id, deleted, action, entity, "
              "entity_id, detail) VALUES (?, ?, ?, ?, ?, 0, 'sale', 'sale', ?, ?)") {}

    void record(const std::vector<CartLine>& lines) {
        const std::int64_t now = systemClockMs();
        const QByteArray saleId = id(), dev = kDevice.toLatin1(), usr = kUser.toLatin1(), loc = kLocation.toLatin1(),
                         number = "D3A-260115-001";
        begin.run();
        counter.run();
        sale.text(1, saleId)
            .integer(2, now)
            .integer(3, now)
            .text(4, dev)
            .text(5, usr)
            .text(6, number)
            .text(7, loc)
            .run();
        for (const CartLine& l : lines) {
            const QByteArray product = l.productId.toLatin1();
            line.text(1, id())
                .integer(2, now)
                .integer(3, now)
                .text(4, dev)
                .text(5, usr)
                .text(6, saleId)
                .text(7, product)
                .run();
            movement.text(1, id())
                .integer(2, now)
                .integer(3, now)
                .text(4, dev)
                .text(5, usr)
                .text(6, product)
                .text(7, loc)
                .text(8, saleId)
                .run();
        }
        payment.text(1, id()).integer(2, now).integer(3, now).text(4, dev).text(5, usr).text(6, saleId).run();
        log.text(1, id())
            .integer(2, now)
            .integer(3, now)
            .text(4, dev)
            .text(5, usr)
            .text(6, saleId)
            .text(7, number + " \u20a6135")
            .run();
        commit.run();
    }

    Stmt begin, commit, counter, sale, line, movement, payment, log;
};

/// The rows recordSale writes for that sale, by hand: no checks, no read-back.
void BM_HandWrittenSale(benchmark::State& state) {
    Store& s = store();
    setSynchronous(s, state.range(0));
    std::unique_ptr<HandWritten> hand;
    s.db->run([&hand](Db& d) { hand = std::make_unique<HandWritten>(d.handle()); }).waitForFinished();
    const PageCounts before = pageCounts(s);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<CartLine> lines = threeLines(s);
        state.ResumeTiming();
        s.db->run([&hand, &lines](Db&) { hand->record(lines); }).waitForFinished();
    }
    countPages(state, s, before);
    s.db->run([&hand](Db&) { hand.reset(); }).waitForFinished();
}
BENCHMARK(BM_HandWrittenSale)
    ->ArgName("synchronous")
    ->Arg(2)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3);

/// The sales export of one busy day of the store (a sale a minute: 1,440 sales, 4,320 lines).
void BM_SalesExportDay(benchmark::State& state) {
    Store& s = store();
    SalesRepo sales(*s.ctx);
    const std::int64_t from = kStart + 100 * std::int64_t{86'400'000};
    for (auto _ : state) {
        const auto rows = sales.salesExport(from, std::nullopt, from + 86'400'000).result();
        if (rows.size() != 4320) state.SkipWithError("unexpected row count");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_SalesExportDay)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The conflict reading after a pull: arg 0 reads the whole store (a store
/// that never noted items), arg 1 the three items a pull of a sale touched.
void BM_ConflictReading(benchmark::State& state) {
    Store& s = store();
    const bool few = state.range(0) == 1;
    QSet<QString> items;
    for (int i = 0; i < 3; ++i) items.insert(s.anyItem());
    for (auto _ : state) {
        state.PauseTiming();
        s.db->run([few, items](Db& d) {
                d.removeSetting(QStringLiteral("sync_conflict_items"));
                if (few) {
                    d.setSetting(QStringLiteral("sync_conflict_items"), QStringLiteral("[]"));
                    noteConflictItems(d, items, false);
                }
            })
            .waitForFinished();
        state.ResumeTiming();
        const auto found = s.db->run([](Db& d) { return unseenConflicts(d); }).result();
        benchmark::DoNotOptimize(found.size());
    }
    s.db->run([](Db& d) { d.removeSetting(QStringLiteral("sync_conflict_items")); }).waitForFinished();
}
BENCHMARK(BM_ConflictReading)->ArgName("few_items")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A pull keeps out a sale past a bound whose lines, movements, payment and
/// activity row were pulled before it: settling finds them (by the indexes of
/// the columns that name a sale) and takes them out with it. Each run then
/// takes the sale in again mended, which brings them back, untimed.
void BM_SettleKeptOutSale(benchmark::State& state) {
    Store& s = store();
    SyncEngine engine(s.db, std::make_shared<SupabaseRemote>(nullptr), QStringLiteral("bench-shop"));
    const auto row = [&s](const QString& saleId) {
        return s.db
            ->run([saleId](Db& d) {
                return QJsonObject::fromVariantMap(
                    d.queryOne(QStringLiteral("SELECT * FROM sales WHERE id = ?"), {saleId}).toMap());
            })
            .result();
    };
    // A sale of the middle of the store; each run gives it back as it was.
    const QString saleId = s.db->run([](Db& d) {
                                   return d
                                       .queryOne(QStringLiteral("SELECT sale_id FROM sale_lines WHERE rowid >= "
                                                                "(SELECT MAX(rowid) / 2 FROM sale_lines) LIMIT 1"))
                                       .text(QStringLiteral("sale_id"));
                               })
                               .result();
    const QJsonObject sale = row(saleId);
    for (auto _ : state) {
        state.PauseTiming();
        QJsonObject tooLarge = sale;
        tooLarge.insert(QStringLiteral("total_kobo"), 9e18);
        // The sale is not here yet: its rows came in an earlier table.
        s.db->run([saleId](Db& d) {
                d.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));
                d.execute(QStringLiteral("DELETE FROM sales WHERE id = ?"), {saleId});
                d.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
            })
            .waitForFinished();
        state.ResumeTiming();
        QCoro::waitFor(engine.applyRemote(QStringLiteral("sales"), QJsonArray{tooLarge}));
        const int back = QCoro::waitFor(engine.settle());
        state.PauseTiming();
        const int kept = int(QCoro::waitFor(engine.keptOut()).size());
        if (back != 0 || kept < 4) state.SkipWithError("the sale's rows were not kept out with it");
        QCoro::waitFor(engine.applyRemote(QStringLiteral("sales"), QJsonArray{sale}));
        QCoro::waitFor(engine.settle());
        if (!QCoro::waitFor(engine.keptOut()).isEmpty()) state.SkipWithError("the mended sale did not bring its rows");
        state.counters["rows_kept_out"] = kept;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettleKeptOutSale)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The settling benchmark awaits the sync engine's tasks, which needs an
// application for their event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
