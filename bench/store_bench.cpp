// Inserting sale lines through the query layer against hand-written SQL on the
// same connection, 10,000 rows per transaction: the layer's cost per row over
// SQLite's own. "outbox" runs on the store as created (every insert also
// queues the row); "bare" drops the outbox triggers to show the layer alone.
#include "data/ctx.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace tavo {
namespace {

// Both benchmarks insert this many rows in each timed transaction and report it as items
// processed, so the rate shown is per row.
constexpr int kRowsPerTransaction = 10000;

// Declared before db, dir is destroyed after it, so the database is closed before the temporary
// directory is removed.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<Db> db;
    std::vector<QString> ids;
    // Counts up across transactions, so row ids never repeat within one Store.
    std::int64_t next = 0;

    // Without the outbox, every trigger listed in sqlite_master is dropped right after the schema
    // is prepared.
    explicit Store(bool withOutbox) {
        db = Db::openFile(dir.filePath("bench.sqlite"));
        prepareSchema(*db);
        // Checkpoints run between transactions, untimed, so none lands in one
        // benchmark's timing and not in the other's.
        db->execute("PRAGMA wal_autocheckpoint = 0");
        if (!withOutbox) {
            for (const auto& r : db->query("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
                db->execute("DROP TRIGGER " + r.text("name"));
        }
    }
    /// Fresh row ids for one transaction, made outside the timed part.
    void nextIds() {
        ids.clear();
        // Pads the counter to 36 characters, the length of the fixed ids below; counter 42 becomes
        // 34 zeros followed by "42".
        for (int i = 0; i < kRowsPerTransaction; ++i) ids.push_back(QString::number(next++).rightJustified(36, '0'));
    }
    // Runs paused before each transaction, so each one starts on empty sale_lines and sync_outbox
    // tables.
    void clear() {
        db->execute("DELETE FROM sale_lines");
        db->execute("DELETE FROM sync_outbox");
        // A truncating checkpoint empties the write-ahead log, which automatic checkpoints no
        // longer do.
        db->query("PRAGMA wal_checkpoint(TRUNCATE)");
    }
};

// These values are bound the same way in both benchmarks, so both write identical rows.
const QString kDevice = "6f1c2b7e-0d7a-4c1e-9a55-3f0e1d2c3b4a";
const QString kUser = "0b8f6a2e-5c4d-4e3f-8a1b-2c3d4e5f6a7b";
const QString kSale = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
const QString kProduct = "9f8e7d6c-5b4a-4392-8a1b-0c9d8e7f6a5b";
const QString kName = "Golden Penny Semovita 2kg";
const QString kUnit = "bag";

void BM_InsertThroughLayer(benchmark::State& state) {
    // A fresh store for each argument, so the outbox and bare runs never share a file.
    Store store(state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        store.clear();
        store.nextIds();
        state.ResumeTiming();
        store.db->transaction([&](Db& db) {
            for (int i = 0; i < kRowsPerTransaction; ++i) {
                // A fixed base plus i gives each row its own created and updated time.
                const std::int64_t now = 1'767'225'600'000 + i;
                db.insert(db.saleLines(), SaleLinesCompanion::insert({.id = store.ids[i],
                                                                      .createdAt = now,
                                                                      .updatedAt = now,
                                                                      .deviceId = kDevice,
                                                                      .userId = kUser,
                                                                      .saleId = kSale,
                                                                      .productId = kProduct,
                                                                      .variantId = std::nullopt,
                                                                      .serialItemId = std::nullopt,
                                                                      .productName = kName,
                                                                      .unitName = kUnit,
                                                                      .unitFactorMilli = 1000,
                                                                      .qtyMilli = 2000 + i,
                                                                      .baseQtyMilli = 2000 + i,
                                                                      .unitPriceKobo = 185'000,
                                                                      .discountKobo = 0,
                                                                      .lineTotalKobo = 370'000,
                                                                      .costKobo = 340'000,
                                                                      .vatKobo = 0}));
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerTransaction);
}

void BM_InsertHandWritten(benchmark::State& state) {
    Store store(state.range(0) != 0);
    sqlite3* db = store.db->handle();
    // QString holds UTF-16, two bytes per character, hence size * 2. SQLITE_STATIC makes SQLite
    // use the buffer without copying, so each bound string must outlive the step; the ids and
    // constants do.
    auto text = [](sqlite3_stmt* s, int i, const QString& v) {
        sqlite3_bind_text16(s, i, v.constData(), static_cast<int>(v.size() * 2), SQLITE_STATIC);
    };
    for (auto _ : state) {
        state.PauseTiming();
        store.clear();
        store.nextIds();
        state.ResumeTiming();
        // IMMEDIATE takes the write lock when the transaction begins, not at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // Prepared once per transaction inside the timed part, then reused for every row.
        sqlite3_prepare_v2(
            db,
            "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id,"
            " variant_id, serial_item_id, product_name, unit_name, unit_factor_milli, qty_milli,"
            " base_qty_milli, unit_price_kobo, discount_kobo, line_total_kobo, cost_kobo, vat_kobo)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            -1, &s, nullptr);
        for (int i = 0; i < kRowsPerTransaction; ++i) {
            const std::int64_t now = 1'767'225'600'000 + i;
            text(s, 1, store.ids[i]);
            sqlite3_bind_int64(s, 2, now);
            sqlite3_bind_int64(s, 3, now);
            text(s, 4, kDevice);
            text(s, 5, kUser);
            text(s, 6, kSale);
            text(s, 7, kProduct);
            // The variant and serial columns get NULL, matching std::nullopt in the layer's rows.
            sqlite3_bind_null(s, 8);
            sqlite3_bind_null(s, 9);
            text(s, 10, kName);
            text(s, 11, kUnit);
            sqlite3_bind_int64(s, 12, 1000);
            sqlite3_bind_int64(s, 13, 2000 + i);
            sqlite3_bind_int64(s, 14, 2000 + i);
            sqlite3_bind_int64(s, 15, 185'000);
            sqlite3_bind_int64(s, 16, 0);
            sqlite3_bind_int64(s, 17, 370'000);
            sqlite3_bind_int64(s, 18, 340'000);
            sqlite3_bind_int64(s, 19, 0);
            // An insert that succeeds returns SQLITE_DONE; anything else fails the run with
            // SQLite's message.
            if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
            // Reset lets the statement run again; every binding is overwritten on the next row.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerTransaction);
}

// Arg 1 runs on the store as created, with triggers, and Arg 0 runs bare.
BENCHMARK(BM_InsertThroughLayer)->ArgName("outbox")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertHandWritten)->ArgName("outbox")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavo

// Neither benchmark here uses Qt's GUI, so no QApplication is made.
BENCHMARK_MAIN();
