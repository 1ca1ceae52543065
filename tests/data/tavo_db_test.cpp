// TavoDb: lazy opening on the worker, futures, transactions and settings.
#include "store_test_util.h"

#include <QFileInfo>

#include <future>
#include <thread>

namespace tavo {
namespace {

using test::onDb;
using test::wait;

// Reuses test::StoreTest as it is; the tests below use its folder and db members.
class StoreDb : public test::StoreTest {};

// Opening is deferred: no file exists after construction, and the file exists once the first
// getSetting has run, which on a fresh file returns nullopt.
TEST_F(StoreDb, OpenTouchesNoFileUntilTheFirstStatement) {
    EXPECT_FALSE(QFileInfo::exists(folder.file()));
    EXPECT_EQ(wait(db->getSetting("language")), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(folder.file()));
}

// Four threads queue a setSetting each before anything has opened the file; all four rows arrive,
// and sync_flag has one row, so the schema setup ran once.
TEST_F(StoreDb, StatementsSentTogetherBeforeTheOpeningAllRunOnOneCreation) {
    std::vector<QFuture<void>> writes;
    std::vector<std::thread> senders;
    // Guards writes, because all four sender threads push into the same vector.
    std::mutex m;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&, i] {
            auto f = db->setSetting("k" + QString::number(i), "v");
            std::lock_guard lock(m);
            writes.push_back(f);
        });
    }
    for (auto& t : senders) t.join();
    // Waiting on every future ensures the writes have finished, not merely been queued, before the
    // counts are read.
    for (auto& f : writes) wait(f);
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("SELECT COUNT(*) AS n FROM local_settings").integer("n"); }), 4);
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("SELECT COUNT(*) AS n FROM sync_flag").integer("n"); }), 1);
}

// Writing an existing key replaces its row, an empty value reads back as an empty string rather
// than nullopt, and removing a key that was never written does not fail.
TEST_F(StoreDb, SettingsStoreReplaceAndRemove) {
    EXPECT_EQ(wait(db->getSetting("device_id")), std::nullopt);
    wait(db->setSetting("device_id", "a"));
    wait(db->setSetting("device_id", "b"));
    EXPECT_EQ(wait(db->getSetting("device_id")), QString("b"));
    // One row after two writes of device_id shows the second write replaced the first.
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.query("SELECT * FROM local_settings").size(); }), 1u);
    wait(db->setSetting("language", ""));
    EXPECT_EQ(wait(db->getSetting("language")), QString(""));
    wait(db->removeSetting("device_id"));
    wait(db->removeSetting("never_written"));
    EXPECT_EQ(wait(db->getSetting("device_id")), std::nullopt);
    EXPECT_EQ(wait(db->getSetting("language")), QString(""));
}

// Exception type with an extra field, used to check that the transaction future rethrows the
// body's own exception type with its data intact.
struct ShopProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
    int code = 7;
};

// Both transactions roll back in full: the setting, the log entry, the location and anything
// queued in the outbox disappear with the failure.
TEST_F(StoreDb, AFailedTransactionLeavesNothingAndPassesItsErrorOnUnchanged) {
    Ctx ctx(db, "device-1", "user-1", "loc-1", [] { return std::int64_t{1000}; });
    // The body captures a snapshot of ctx by value, not a reference to ctx, because it runs on the
    // worker.
    auto done = db->transaction([c = ctx.snapshot()](Db& d) -> int {
        d.setSetting("receipt_seq_260101", "4");
        c.log(d, "sale", "sale", "s1", "₦10");
        d.insert(d.locations(), LocationsCompanion::insert({.id = "l1",
                                                            .createdAt = 1,
                                                            .updatedAt = 1,
                                                            .deviceId = c.deviceId,
                                                            .userId = c.userId,
                                                            .name = "Shop"}));
        // A failing statement: the same id again.
        d.insert(d.locations(), LocationsCompanion::insert({.id = "l1",
                                                            .createdAt = 1,
                                                            .updatedAt = 1,
                                                            .deviceId = c.deviceId,
                                                            .userId = c.userId,
                                                            .name = "Shop"}));
        return 1;
    });
    // The duplicate primary key reaches the caller as DbError through the future.
    EXPECT_THROW(wait(done), DbError);
    auto thrown = db->transaction([](Db& d) {
        d.setSetting("x", "1");
        throw ShopProblem("not_enough_stock");
    });
    // Catching ShopProblem by its own type and reading code 7 shows the exact exception object
    // crosses the future.
    try {
        wait(thrown);
        FAIL() << "no error";
    } catch (const ShopProblem& e) {
        EXPECT_EQ(std::string(e.what()), "not_enough_stock");
        EXPECT_EQ(e.code, 7);
    }
    // The sum of the four counts is 0 only if neither body left a row in any of these tables,
    // including the outbox.
    EXPECT_EQ(onDb(*db,
                   [](Db& d) {
                       return d
                           .queryOne(
                               "SELECT (SELECT COUNT(*) FROM local_settings) + (SELECT COUNT(*) FROM activity_log)"
                               " + (SELECT COUNT(*) FROM locations) + (SELECT COUNT(*) FROM sync_outbox) AS n")
                           .integer("n");
                   }),
              0);
}

// The inner transaction and ctx.log are waited on from inside the body without deadlock, and the
// outer body's throw rolls their writes back with it.
TEST_F(StoreDb, WorkCalledFromABodyJoinsTheRunningTransaction) {
    // A repository operation that calls another one inside its transaction: the
    // inner call runs at once on the worker, inside the outer transaction.
    auto outer = db->transaction([this](Db& d) {
        EXPECT_TRUE(db->onWorker());
        d.setSetting("outer", "1");
        const QString inner = test::wait(db->transaction([](Db& i) {
            i.setSetting("inner", "1");
            return QStringLiteral("done");
        }));
        // A Ctx created inside the body writes its log through the same running transaction, so
        // the log is undone as well.
        Ctx ctx(db, "device", "user");
        test::wait(ctx.log("add_item", "product", "p1"));
        EXPECT_EQ(inner, "done");
        throw std::runtime_error("outer fails");
    });
    EXPECT_THROW(wait(outer), std::runtime_error);
    // Outside any body, the calling thread is not the worker.
    EXPECT_FALSE(db->onWorker());
    EXPECT_EQ(onDb(*db,
                   [](Db& d) {
                       return d
                           .queryOne(
                               "SELECT (SELECT COUNT(*) FROM local_settings) + (SELECT COUNT(*) FROM activity_log)"
                               " AS n")
                           .integer("n");
                   }),
              0);
}

// A statement sent from another thread while a transaction is open waits for the commit, so it
// never sees a half-written transaction and reads both a and b.
TEST_F(StoreDb, StatementsFromOutsideWaitForARunningTransaction) {
    std::promise<void> started;
    std::promise<void> release;
    auto held = db->transaction([&](Db& d) {
        d.setSetting("a", "1");
        started.set_value();
        release.get_future().wait();
        d.setSetting("b", "2");
    });
    started.get_future().wait();
    auto read = db->run([](Db& d) { return d.getSetting("a").has_value() && d.getSetting("b").has_value(); });
    // The 20 ms pause gives the read a chance to run early; isFinished staying false shows it is
    // held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read.isFinished());
    // Only after release does the body write b and commit; the queued read then runs.
    release.set_value();
    wait(held);
    EXPECT_TRUE(wait(read));
}

// The repository operation shown at the top of data/db.h, as written there.
QFuture<QString> addExpense(const Ctx& ctx, QString category, std::int64_t amountKobo) {
    // The repository pattern: copy what the body needs into the lambda, do every write inside one
    // transaction, and return the new id through the future.
    return ctx.db->transaction([c = ctx.snapshot(), category, amountKobo](Db& db) {
        // Reading the clock once makes createdAt equal updatedAt.
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.expenses(), ExpensesCompanion::insert({.id = id,
                                                            .createdAt = now,
                                                            .updatedAt = now,
                                                            .deviceId = c.deviceId,
                                                            .userId = c.userId,
                                                            .category = category,
                                                            .amountKobo = amountKobo,
                                                            .locationId = c.locationId,
                                                            .method = QStringLiteral("cash")}));
        // The log entry is written in the same transaction, so if the body fails it rolls back
        // together with the expense.
        c.log(db, "expense", "expense", id, category);
        return id;
    });
}

// Stock is the sum of qty_milli over the non-deleted movements of one product at one location; SUM
// over no rows is NULL, and COALESCE turns it into 0.
std::int64_t stockOf(Db& db, const QString& productId, const QString& locationId) {
    return db
        .queryOne(
            "SELECT COALESCE(SUM(qty_milli), 0) AS stock FROM stock_movements"
            " WHERE product_id = ? AND location_id = ? AND deleted = 0",
            {productId, locationId})
        .integer("stock");
}

TEST_F(StoreDb, TheHeaderExampleRuns) {
    // The clock lambda fixes now at 77 for every call.
    Ctx ctx(db, "device", "user", "loc", [] { return std::int64_t{77}; });
    const QString id = wait(addExpense(ctx, "transport", 150000));
    const Expense e =
        onDb(*db, [id](Db& d) { return d.select(d.expenses()).where(d.expenses().id == id).getSingle(); });
    EXPECT_EQ(e.amountKobo, 150000);
    EXPECT_EQ(e.locationId, QString("loc"));
    // Columns left out of the insert read back as absent or empty: shiftId is nullopt and note is
    // "".
    EXPECT_EQ(e.shiftId, std::nullopt);
    EXPECT_EQ(e.note, "");
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.select(d.activityLog()).getSingle().entityId; }), id);
    EXPECT_EQ(onDb(*db,
                   [](Db& d) {
                       // +5000 and -1500 at loc sum to 3500; "elsewhere" has no rows, so it reads
                       // 0.
                       for (const std::int64_t q : {5000, -1500}) {
                           d.insert(d.stockMovements(), StockMovementsCompanion::insert({.id = newId(),
                                                                                         .createdAt = 1,
                                                                                         .updatedAt = 1,
                                                                                         .deviceId = "d",
                                                                                         .userId = "u",
                                                                                         .productId = "p",
                                                                                         .locationId = "loc",
                                                                                         .type = "opening",
                                                                                         .qtyMilli = q}));
                       }
                       return std::pair(stockOf(d, "p", "loc"), stockOf(d, "p", "elsewhere"));
                   }),
              std::pair(std::int64_t{3500}, std::int64_t{0}));
}

// open() with no path creates Documents/tavo.sqlite under HOME; HOME points at a temporary folder
// and XDG_CONFIG_HOME is cleared while it runs.
TEST(StoreDbFile, TheDefaultFileIsTavoSqliteInTheDocumentsFolder) {
    test::TempFolder home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFileInfo(home.file()).absolutePath().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    {
        auto db = TavoDb::open();
        wait(db->setSetting("device_id", "x"));
    }
    qputenv("HOME", oldHome);
    // XDG_CONFIG_HOME is restored only if it had a non-empty value.
    if (!oldConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_TRUE(QFileInfo::exists(home.file("Documents/tavo.sqlite")));
}

// The parent folder does not exist, so opening fails; later statements fail with the same message
// as the first one.
TEST(StoreDbFile, AFileThatCannotBeOpenedFailsEveryStatementAlike) {
    test::TempFolder folder;
    auto db = TavoDb::open(folder.file("missing-folder/tavo.sqlite"));
    std::string first, second;
    try {
        wait(db->getSetting("language"));
    } catch (const DbError& e) {
        first = e.what();
    }
    try {
        wait(db->run([](Db& d) { return d.query("SELECT 1").size(); }));
    } catch (const DbError& e) {
        second = e.what();
    }
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace tavo
