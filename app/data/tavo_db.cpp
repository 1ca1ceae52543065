#include "data/tavo_db.h"

#include "data/sync_triggers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavo {

namespace {

// The first nine indexes of a new file, run exactly as written.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_mov_product ON stock_movements(product_id, location_id)",
    "CREATE INDEX IF NOT EXISTS idx_mov_created ON stock_movements(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_sales_created ON sales(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_lines_sale ON sale_lines(sale_id)",
    "CREATE INDEX IF NOT EXISTS idx_lines_created ON sale_lines(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_pay_created ON payments(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_products_barcode ON products(barcode)",
    "CREATE INDEX IF NOT EXISTS idx_serial ON serial_items(serial)",
    "CREATE INDEX IF NOT EXISTS idx_debt_party ON debt_entries(party_id)",
};

// The version whose indexes let a pull find, by index, the rows that name a
// row it keeps out (a sale's movements, lines and payments; an item's rows).
constexpr int kParentIndexVersion = 5;
// Each column that may name a row a pull can keep out, where no index above
// starts with it; a column mostly empty is indexed where it holds a value.
const char* const kParentIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_variants_product ON product_variants(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_units_product ON unit_conversions(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_serial_product ON serial_items(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_serial_sale ON serial_items(sale_id) WHERE sale_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_mov_variant ON stock_movements(variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_mov_reference ON stock_movements(reference_id) WHERE reference_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_sales_customer ON sales(customer_id) WHERE customer_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_sales_shift ON sales(shift_id) WHERE shift_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_lines_product ON sale_lines(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_lines_variant ON sale_lines(variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_lines_serial ON sale_lines(serial_item_id) WHERE serial_item_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_returns_sale ON sale_returns(sale_id)",
    "CREATE INDEX IF NOT EXISTS idx_returns_line ON sale_returns(sale_line_id)",
    "CREATE INDEX IF NOT EXISTS idx_returns_product ON sale_returns(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_pay_sale ON payments(sale_id) WHERE sale_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_pay_customer ON payments(customer_id) WHERE customer_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_pay_shift ON payments(shift_id) WHERE shift_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_expenses_shift ON expenses(shift_id) WHERE shift_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_count_lines_product ON stock_count_lines(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_count_lines_variant ON stock_count_lines(variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_prices_product ON price_history(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_prices_variant ON price_history(variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_debt_sale ON debt_entries(sale_id) WHERE sale_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_activity_entity ON activity_log(entity_id)",
    "CREATE INDEX IF NOT EXISTS idx_transfer_lines_product ON transfer_lines(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_transfer_lines_variant ON transfer_lines(variant_id) WHERE variant_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_location_prices_product ON location_prices(product_id)",
};

// The version whose index lets a stock sum (a sale's stock check, an item's
// stock at a location) read every quantity it adds from the index alone, with
// no lookup of each movement's row in the table.
constexpr int kStockIndexVersion = 7;
const char* const kStockIndex =
    "CREATE INDEX IF NOT EXISTS idx_mov_stock ON stock_movements(product_id, location_id, deleted, qty_milli)";

// The version that brought the sync outbox and its triggers.
constexpr int kOutboxVersion = 2;

void createSchema(Db& db) {
    // One transaction: a new file gets its whole schema or none of it, with one
    // sync to disk instead of one per statement.
    db.transaction([](Db& d) {
        for (const TableBase* t : d.allTables()) d.execute(t->createTableSql());
        for (const char* sql : kIndexes) d.execute(QString::fromLatin1(sql));
        for (const char* sql : kParentIndexes) d.execute(QString::fromLatin1(sql));
        d.execute(QString::fromLatin1(kStockIndex));
        installSyncTriggers(d);
    });
}

bool hasColumn(Db& db, const QString& table, const QString& column) {
    for (const ResultRow& r : db.query("PRAGMA table_info(" + table + ")")) {
        if (r.text(QStringLiteral("name")) == column) return true;
    }
    return false;
}

/// Queues every row of the tables that existed before the outbox, so that the
/// first backup of an upgraded file carries them; the push is an upsert on id.
void queueExistingRows(Db& db) {
    for (const TableBase* t : db.allTables()) {
        const TableMeta& m = t->meta();
        if (!m.synced || m.since >= kOutboxVersion) continue;
        const QString name = t->sqlName();
        db.execute("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) SELECT '" + name + "', id FROM \"" + name + "\"");
    }
}

void upgradeSchema(Db& db, int from) {
    for (int step = 2; step <= TavoDb::schemaVersion; ++step) {
        if (from >= step) continue;
        for (const TableBase* t : db.allTables()) {
            if (t->meta().since == step) db.execute(t->createTableSql());
        }
        if (step == kOutboxVersion) {
            installSyncTriggers(db);
            queueExistingRows(db);
        }
        if (step == kParentIndexVersion)
            for (const char* sql : kParentIndexes) db.execute(QString::fromLatin1(sql));
        if (step == kStockIndexVersion) db.execute(QString::fromLatin1(kStockIndex));
        for (const TableBase* t : db.allTables()) {
            const TableMeta& m = t->meta();
            if (m.since >= step) continue;
            for (int i = 0; i < m.columnCount; ++i) {
                if (m.columns[i].since == step && !hasColumn(db, t->sqlName(), QString::fromLatin1(m.columns[i].name)))
                    db.execute(t->addColumnSql(i));
            }
        }
    }
}

/// Sets SQLite's folder for temporary files, once per process, before the
/// first connection.
void setTempDirectoryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        QString dir = QDir::tempPath();
        while (dir.size() > 1 && (dir.endsWith('/') || dir.endsWith('\\'))) dir.chop(1);
        if (dir.isEmpty()) throw DbError(0, "the temporary folder cannot be found");
        QDir().mkpath(dir);
        sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::toNativeSeparators(dir).toUtf8().constData());
    });
}

QString documentsFile() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) throw DbError(0, "the Documents folder cannot be found");
    if (!QDir().mkpath(docs)) throw DbError(0, "the Documents folder cannot be created");
    return QDir::toNativeSeparators(QDir(docs).filePath(QStringLiteral("tavo.sqlite")));
}

/// The file holds the cloud sign-in tokens, so it is created readable and
/// writable by its owner only; SQLite gives its -wal and -shm files the same mode.
void ensureOwnerOnly(const QString& path) {
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) && !file.exists())
            throw DbError(0, "cannot create " + path.toStdString() + ": " + file.errorString().toStdString(), path);
        file.close();
        return;
    }
    // Only a regular file is narrowed: a folder (or anything else) in its
    // place keeps its mode, and opening it fails with its own reason.
    if (!QFileInfo(path).isFile()) return;
    // Narrowed to its owner, keeping a file that its owner made read-only so.
    if (file.permissions() & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser))
        file.setPermissions(file.permissions() & ownerOnly);
}

}  // namespace

namespace {

/// Whether a file that holds tables is a Tavo store: at least one of its tables
/// bears one of our tables' names, and each that does has the columns every
/// version of the table had. (A store with a table missing is still ours, and
/// said to be damaged; another program's file is not ours.)
bool isOurStore(Db& db) {
    bool any = false;
    for (const TableBase* t : db.allTables()) {
        const QString name = t->sqlName();
        if (db.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?"),
                        {name})
                .integer(QStringLiteral("n")) == 0)
            continue;
        any = true;
        const TableMeta& m = t->meta();
        for (int i = 0; i < m.columnCount; ++i) {
            if (m.columns[i].since == 1 && !hasColumn(db, name, QString::fromLatin1(m.columns[i].name))) return false;
        }
    }
    return any;
}

}  // namespace

void prepareSchema(Db& db) {
    const std::int64_t version =
        db.queryOne(QStringLiteral("PRAGMA user_version")).integer(QStringLiteral("user_version"));
    // Before anything is written: a file with tables of its own that are not
    // ours is another program's, and is left exactly as it is.
    const std::int64_t tables =
        db.queryOne(
              QStringLiteral("SELECT COUNT(*) AS n FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            .integer(QStringLiteral("n"));
    if (tables > 0 && !isOurStore(db)) throw DbError(SQLITE_NOTADB, "the file is another program's, not a Tavo store");
    if (version == 0) createSchema(db);
    else if (version != TavoDb::schemaVersion) upgradeSchema(db, static_cast<int>(version));
    db.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // A file that cannot be written refuses the mode as it refuses any write;
    // it is still read, for what start-up says about it.
    try {
        db.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    } catch (const DbError& e) {
        if ((e.code() & 0xFF) != SQLITE_READONLY) throw;
    }
    if (version != TavoDb::schemaVersion) db.execute("PRAGMA user_version = " + QString::number(TavoDb::schemaVersion));
}

// ---------------------------------------------------------------------------
// Worker

struct TavoDb::Worker {
    const void* owner = nullptr;
    std::function<QString()> locate;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    std::thread thread;

    // Owned by the worker thread.
    std::unique_ptr<Db> db;
    std::exception_ptr prepareError;
    std::exception_ptr openError;
    QString path;

    void prepare() {
        try {
            setTempDirectoryOnce();
            path = locate();
        } catch (...) {
            prepareError = std::current_exception();
        }
    }

    /// Opens the file and brings its schema up to date, once; a failure stays
    /// for the rest of the run.
    void ensureOpen() {
        if (db || openError) return;
        if (prepareError) {
            openError = prepareError;
            return;
        }
        try {
            ensureOwnerOnly(path);
            auto opened = Db::openFile(path, owner);
            prepareSchema(*opened);
            db = std::move(opened);
        } catch (...) {
            openError = std::current_exception();
        }
    }

    void loop() {
        prepare();
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (queue.empty()) break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            ensureOpen();
            job(db.get(), openError);
        }
        db.reset();
    }
};

TavoDb::TavoDb(std::function<QString()> locate) : worker_(std::make_shared<Worker>()) {
    worker_->owner = this;
    worker_->locate = std::move(locate);
    worker_->thread = std::thread([w = worker_] { w->loop(); });
}

TavoDb::~TavoDb() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
    }
    worker_->wake.notify_one();
    if (onWorker()) worker_->thread.detach();
    else worker_->thread.join();
}

QString TavoDb::documentsFilePath() { return documentsFile(); }

std::shared_ptr<TavoDb> TavoDb::open() { return std::shared_ptr<TavoDb>(new TavoDb(documentsFile)); }

std::shared_ptr<TavoDb> TavoDb::open(const QString& filePath) {
    return std::shared_ptr<TavoDb>(new TavoDb([filePath] { return filePath; }));
}

QString TavoDb::filePath() const {
    try {
        return worker_->locate();
    } catch (const DbError&) {
        return {};
    }
}

bool TavoDb::onWorker() const { return std::this_thread::get_id() == worker_->thread.get_id(); }

void TavoDb::submit(Job job) {
    if (onWorker()) {
        // A body that calls the asynchronous API runs the work at once, inside
        // whatever transaction it is in; queueing it would wait on itself.
        job(worker_->db.get(), worker_->openError);
        return;
    }
    {
        std::lock_guard lock(worker_->mutex);
        worker_->queue.push_back(std::move(job));
    }
    worker_->wake.notify_one();
}

QFuture<std::optional<QString>> TavoDb::getSetting(const QString& key) {
    return run([key](Db& db) { return db.getSetting(key); });
}

QFuture<void> TavoDb::setSetting(const QString& key, const QString& value) {
    return run([key, value](Db& db) { db.setSetting(key, value); });
}

QFuture<void> TavoDb::removeSetting(const QString& key) {
    return run([key](Db& db) { db.removeSetting(key); });
}

}  // namespace tavo
