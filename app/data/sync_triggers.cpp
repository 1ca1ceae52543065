/*
 * Lists the synchronised tables and creates the outbox: a queue keyed on table and row id, a
 * one-row flag, and per synchronised table AFTER INSERT and AFTER UPDATE triggers that queue the
 * written row's id only while the flag's applying is 0.
 */
#include "data/sync_triggers.h"

#include "data/tavo_db.h"

namespace tavo {

const QStringList& syncedTables() {
    // Built once, on the first call, in the order of meta::allTables.
    static const QStringList names = [] {
        QStringList n;
        for (const TableMeta* m : meta::allTables) {
            if (m->synced) n.push_back(QString::fromLatin1(m->name));
        }
        return n;
    }();
    return names;
}

void installSyncTriggers(Db& db) {
    db.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS sync_outbox (tbl TEXT NOT NULL, row_id TEXT NOT NULL, PRIMARY KEY (tbl, row_id))"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_flag (applying INTEGER NOT NULL)"));
    // The row goes in only when the table is empty, so a repeated call keeps one row and its
    // current value.
    if (db.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_flag")).integer(QStringLiteral("n")) == 0)
        db.execute(QStringLiteral("INSERT INTO sync_flag VALUES (0)"));
    for (const QString& table : syncedTables()) {
        for (const char* event : {"INSERT", "UPDATE"}) {
            // For example, sales_outbox_insert; the primary key with INSERT OR IGNORE queues a row
            // written many times just once.
            db.execute("CREATE TRIGGER IF NOT EXISTS " + table + "_outbox_" + QString::fromLatin1(event).toLower() +
                       " AFTER " + event + " ON " + table +
                       " WHEN (SELECT applying FROM sync_flag) = 0 BEGIN INSERT OR IGNORE INTO sync_outbox (tbl, "
                       "row_id) VALUES ('" +
                       table + "', NEW.id); END");
        }
    }
}

QFuture<void> installSyncTriggers(TavoDb& db) {
    return db.run([](Db& d) { installSyncTriggers(d); });
}

}  // namespace tavo
