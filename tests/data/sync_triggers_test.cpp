// The outbox triggers: which writes are queued for the cloud sync.
#include "data/sync_triggers.h"
#include "store_test_util.h"

namespace tavo {
namespace {

// Fixture backed by a real database file in a temporary folder, with the schema prepared before
// any test body runs, so each test starts with an empty outbox.
class StoreSync : public ::testing::Test {
protected:
    // Members are initialized before the constructor body runs and in declaration order (folder,
    // then owned, then db), so prepareSchema receives a Db that is already open.
    StoreSync() { prepareSchema(db); }
    test::TempFolder folder;
    std::unique_ptr<Db> owned = Db::openFile(folder.file());
    Db& db = *owned;

    // Inserts a customer with fixed timestamps of 1, so later updates in a test can use larger
    // updatedAt values.
    void addCustomer(const QString& id) {
        db.insert(db.customers(),
                  CustomersCompanion::insert(
                      {.id = id, .createdAt = 1, .updatedAt = 1, .deviceId = "d", .userId = "u", .name = "Ada"}));
    }
    // Returns the outbox as "table/row_id" strings sorted by table and then by id, so the
    // comparisons do not depend on the order of the writes.
    QStringList outbox() {
        QStringList out;
        for (const auto& r : db.query("SELECT tbl, row_id FROM sync_outbox ORDER BY tbl, row_id"))
            out << r.text("tbl") + "/" + r.text("row_id");
        return out;
    }
};

// The insert and the two updates of c1 leave a single outbox entry, so the outbox keeps one row
// per table and id, not one per write.
TEST_F(StoreSync, InsertsAndUpdatesAreQueuedOncePerRow) {
    addCustomer("c1");
    const auto& c = db.customers();
    db.update(c).where(c.id == "c1").write(CustomersCompanion{.updatedAt = 2, .phone = QString("0803")});
    db.update(c).where(c.id == "c1").write(CustomersCompanion{.updatedAt = 3, .deleted = true});
    EXPECT_EQ(outbox(), QStringList{"customers/c1"});
    // Once pushed (removed), a soft delete queues the row again.
    db.execute("DELETE FROM sync_outbox");
    db.update(c).where(c.id == "c1").write(CustomersCompanion{.updatedAt = 4, .deleted = true});
    EXPECT_EQ(outbox(), QStringList{"customers/c1"});
    // An upsert of a queued row goes through.
    db.upsert(c, CustomersCompanion::insert(
                     {.id = "c1", .createdAt = 1, .updatedAt = 5, .deviceId = "d", .userId = "u", .name = "Ada O."}));
    // The row is soft-deleted, so it is read with withDeleted; the new name shows the upsert
    // changed it.
    EXPECT_EQ(db.select(c).withDeleted().getSingle().name, "Ada O.");  // still deleted: by name
    // Settings are device-local and never queued.
    db.setSetting("language", "ha");
    EXPECT_EQ(outbox(), QStringList{"customers/c1"});
}

// Two kinds of write queue nothing: a plain DELETE of a row, and any insert or update made while
// sync_flag.applying is 1.
TEST_F(StoreSync, PlainDeletesAndWritesWhileApplyingAreNotQueued) {
    addCustomer("c1");
    db.execute("DELETE FROM sync_outbox");
    db.execute("DELETE FROM customers WHERE id = ?", {"c1"});
    // While applying is set, neither the insert of c2 nor the update touching every customer row
    // is queued.
    db.execute("UPDATE sync_flag SET applying = 1");
    addCustomer("c2");
    db.execute("UPDATE customers SET phone = 'x'");
    EXPECT_TRUE(outbox().isEmpty());
    // Clearing the flag turns queuing back on for new writes only, so c3 appears and c2 does not.
    db.execute("UPDATE sync_flag SET applying = 0");
    addCustomer("c3");
    EXPECT_EQ(outbox(), QStringList{"customers/c3"});
}

// Running the install a second time must leave sqlite_master unchanged, so the install creates no
// duplicate triggers and no second flag row.
TEST_F(StoreSync, InstallingAgainChangesNothing) {
    // Lists every schema object in creation order; optText maps a null sql column to empty text.
    const auto schema = [&] {
        QStringList out;
        for (const auto& r : db.query("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"))
            out << r.text("type") + " " + r.text("name") + " " + r.optText("sql").value_or("");
        return out;
    };
    const QStringList before = schema();
    installSyncTriggers(db);
    EXPECT_EQ(schema(), before);
    EXPECT_EQ(db.queryOne("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'").integer("n"), 50);
    // sync_flag still has exactly one row after the repeated install.
    EXPECT_EQ(db.queryOne("SELECT COUNT(*) AS n, MAX(applying) AS a FROM sync_flag").integer("n"), 1);
    // syncedTables has a fixed order, starting with businesses and ending with location_prices,
    // and it leaves out the device-local local_settings.
    EXPECT_EQ(syncedTables().first(), "businesses");
    EXPECT_EQ(syncedTables().last(), "location_prices");
    EXPECT_FALSE(syncedTables().contains("local_settings"));
}

// A database holding only the businesses table makes the install throw DbError, rather than skip
// the tables it cannot find.
TEST_F(StoreSync, AMissingTableFailsTheInstall) {
    test::TempFolder other;
    auto bare = Db::openFile(other.file());
    bare->execute(db.businesses().createTableSql());
    EXPECT_THROW(installSyncTriggers(*bare), DbError);
}

}  // namespace
}  // namespace tavo
