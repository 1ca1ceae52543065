// Files left by older versions of the app, made here from the column metadata
// (the tables and columns each version had), upgraded on opening.
#include "data/sync_triggers.h"
#include "store_test_util.h"

#include <QFile>

namespace tavo {
namespace {

using test::onDb;
using test::wait;

/// Writes a store file as version `version` of the app left it: the tables and
/// columns it had, its outbox (from version 2 on), the rows that fill() adds,
/// and its PRAGMA user_version.
void makeOldStore(const QString& path, int version, const std::function<void(Db&)>& fill = {}) {
    // Db::openFile gives a plain connection with no upgrade step. Every table of the current
    // schema is walked, and only those whose since is at most version are written, each with only
    // its columns of that version. For example, at version 1 sales is written without vat_kobo,
    // fee_kobo or fee_note.
    auto raw = Db::openFile(path);
    for (const TableBase* t : raw->allTables()) {
        const TableMeta& m = t->meta();
        if (m.since > version) continue;
        QStringList defs;
        for (int i = 0; i < m.columnCount; ++i) {
            // Definitions keep the current column order, so an old table has a new table's columns
            // in the same order, minus those added later.
            if (m.columns[i].since <= version) defs << t->columnDefinitionSql(i);
        }
        // The primary key is declared after the columns as a table constraint naming the first key
        // column.
        raw->execute("CREATE TABLE \"" + t->sqlName() + "\" (" + defs.join(", ") + ", PRIMARY KEY (\"" +
                     t->primaryKey().first() + "\"))");
    }
    // The outbox triggers are installed before fill runs, so rows that fill adds to a file of
    // version 2 or later are queued just as the app queues them. This is why the later tests empty
    // sync_outbox.
    if (version >= 2) installSyncTriggers(*raw);
    if (fill) fill(*raw);
    // The version is set last, after the rows are in; the upgrade on open reads it to decide which
    // steps to run.
    raw->execute("PRAGMA user_version = " + QString::number(version));
}

/// A shop with one sale, one line and one return, in the columns every version has.
void addShopData(Db& db) {
    // These are the sync columns shared by every table written here. created_at and updated_at
    // rise 1, 2, 3 from the business and product, to the sale and its line, to the return.
    const QString sync = "id, created_at, updated_at, device_id, user_id";
    db.execute("INSERT INTO businesses (" + sync + ", name) VALUES ('b1', 1, 1, 'd', 'u', 'Mama Put')");
    db.execute("INSERT INTO products (" + sync +
               ", name, measure_type) VALUES ('p1', 1, 1, 'd', 'u', 'Rice', 'count')");
    db.execute("INSERT INTO sales (" + sync +
               ", number, location_id, subtotal_kobo, total_kobo, cost_kobo) VALUES ('s1', 2, 2, 'd', 'u', 'A-1', 'l1',"
               " 5000, 5000, 4000)");
    // unit_factor_milli 1000 times qty_milli 1000, divided by 1000, gives base_qty_milli 1000: one
    // piece at 5000 kobo. That matches the sale's total, and the return refunds that same piece.
    db.execute("INSERT INTO sale_lines (" + sync +
               ", sale_id, product_id, product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli,"
               " unit_price_kobo, line_total_kobo, cost_kobo) VALUES ('sl1', 2, 2, 'd', 'u', 's1', 'p1', 'Rice',"
               " 'piece', 1000, 1000, 1000, 5000, 5000, 4000)");
    db.execute("INSERT INTO sale_returns (" + sync +
               ", sale_id, sale_line_id, product_id, base_qty_milli, refund_kobo, cost_kobo, method) VALUES ('r1', 3,"
               " 3, 'd', 'u', 's1', 'sl1', 'p1', 1000, 5000, 4000, 'cash')");
}

QStringList columnsOf(Db& db, const QString& table) {
    QStringList out;
    for (const auto& r : db.query("PRAGMA table_info(" + table + ")")) out << r.text("name");
    return out;
}

/// The statement SQLite keeps for a table that a new file creates.
QString createdSql(const TableBase& t) {
    // sqlite_master keeps the statement without IF NOT EXISTS. Dropping that and the statement's
    // last character gives text that compares byte for byte with sqlite_master.sql.
    return t.createTableSql().replace("CREATE TABLE IF NOT EXISTS", "CREATE TABLE").chopped(1);
}

// Automatic indexes have a NULL sql in sqlite_master, which is why the index counts below filter
// on sql IS NOT NULL.
QString storedSql(Db& db, const QString& name) {
    return db.queryOne("SELECT sql FROM sqlite_master WHERE name = ?", {name}).text("sql");
}

// Each query passed here must name its single result column n.
std::int64_t count(Db& db, const QString& sql) { return db.queryOne(sql).integer("n"); }

class StoreUpgrade : public ::testing::Test {
protected:
    test::TempFolder folder;
    // TavoDb::open runs any upgrade on the file; the tests then inspect the result through onDb.
    std::shared_ptr<TavoDb> open() { return TavoDb::open(folder.file()); }
};

TEST_F(StoreUpgrade, Version1GetsLocationPricesTheOutboxAndEveryLaterColumn) {
    makeOldStore(folder.file(), 1, addShopData);
    auto db = open();
    onDb(*db, [](Db& d) {
        // 7 is the version every successful upgrade ends at, whatever version it started from.
        EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
        EXPECT_EQ(d.queryOne("PRAGMA journal_mode").text("journal_mode"), "wal");
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM location_prices"), 0);
        EXPECT_EQ(storedSql(d, "location_prices"), createdSql(d.locationPrices()));
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), 50);
        // After the upgrade, the sync_flag table holds exactly one row, and its applying value is
        // 0.
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sync_flag WHERE applying = 0"), 1);
        // Only the steps to versions 5 and 7 make indexes: those a pull finds the
        // rows naming a row it keeps out by, and the stock sums', as a new file has them.
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 28);
        // The index is partial: only movements with a reference_id are indexed.
        EXPECT_EQ(storedSql(d, "idx_mov_reference"),
                  "CREATE INDEX idx_mov_reference ON stock_movements(reference_id) WHERE reference_id IS NOT NULL");

        // Each added column comes after the table's columns, with the definition
        // a new file has; where that is the end, the table reads as a new one.
        for (const TableBase* t :
             {static_cast<const TableBase*>(&d.businesses()), static_cast<const TableBase*>(&d.sales()),
              static_cast<const TableBase*>(&d.saleLines())})
            EXPECT_EQ(storedSql(d, t->sqlName()), createdSql(*t));
        // mid(13) takes the columns from index 13 on. Expecting exactly these two means businesses
        // now has 15 columns and ends with the two VAT columns.
        EXPECT_EQ(columnsOf(d, "businesses").mid(13), QStringList({"vat_basis_points", "vat_inclusive"}));
        // Sales has 18 columns, ending with the three added ones.
        EXPECT_EQ(columnsOf(d, "sales").mid(15), QStringList({"vat_kobo", "fee_kobo", "fee_note"}));
        EXPECT_EQ(columnsOf(d, "sale_lines").last(), "vat_kobo");
        // sale_returns had columns after vat_kobo's place: it comes last there.
        EXPECT_EQ(columnsOf(d, "sale_returns").mid(12), QStringList({"method", "reason", "vat_kobo"}));
        // The expected statement is built from a new file's statement: vat_kobo's definition is
        // cut from its place and put back after reason, where appending leaves it.
        const QString vat = d.saleReturns().columnDefinitionSql(d.saleReturns().vatKobo.index());
        QString moved = createdSql(d.saleReturns()).replace(vat + ", ", "");
        moved.replace("\"reason\" TEXT NULL", "\"reason\" TEXT NULL, " + vat);
        EXPECT_EQ(storedSql(d, "sale_returns"), moved);

        // Old rows read the new columns' defaults.
        const Business shop = d.select(d.businesses()).getSingle();
        EXPECT_EQ(shop.vatBasisPoints, 0);
        // vatInclusive defaults to true, so old shops read as VAT-inclusive. Every other added
        // field reads as zero or empty.
        EXPECT_TRUE(shop.vatInclusive);
        const Sale sale = d.select(d.sales()).getSingle();
        EXPECT_EQ(sale.vatKobo, 0);
        EXPECT_EQ(sale.feeKobo, 0);
        EXPECT_EQ(sale.feeNote, "");
        EXPECT_EQ(d.select(d.saleLines()).getSingle().vatKobo, 0);
        const SaleReturn ret = d.select(d.saleReturns()).getSingle();
        EXPECT_EQ(ret.vatKobo, 0);
        EXPECT_EQ(ret.method, "cash");

        // Rows written before the outbox existed are queued, so the first backup
        // carries them.
        QStringList queued;
        // Joining tbl and row_id and sorting gives a fixed alphabetical list. Exactly five entries
        // show that each existing row is queued once.
        for (const auto& r : d.query("SELECT tbl || '/' || row_id AS e FROM sync_outbox ORDER BY e"))
            queued << r.text("e");
        EXPECT_EQ(queued,
                  QStringList({"businesses/b1", "products/p1", "sale_lines/sl1", "sale_returns/r1", "sales/s1"}));
    });
}

TEST_F(StoreUpgrade, Versions2And3GetOnlyTheColumnsTheyLack) {
    // Each version gets its own TempFolder, because the fixture's folder holds only one file.
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        test::TempFolder f;
        QString businessesBefore, returnsBefore;
        makeOldStore(f.file(), version, [&](Db& d) {
            addShopData(d);
            d.execute("DELETE FROM sync_outbox");  // pushed already
            // The stored statements are captured inside fill, before the version is set. After the
            // upgrade they show whether a table was left untouched.
            businessesBefore = storedSql(d, "businesses");
            returnsBefore = storedSql(d, "sale_returns");
        });
        auto db = TavoDb::open(f.file());
        onDb(*db, [&](Db& d) {
            EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
            EXPECT_EQ(storedSql(d, "businesses"), createdSql(d.businesses()));
            EXPECT_EQ(storedSql(d, "sales"), createdSql(d.sales()));
            EXPECT_EQ(storedSql(d, "sale_lines"), createdSql(d.saleLines()));
            if (version == 2) {
                // A version-2 file lacks the VAT columns, so sale_returns gains vat_kobo at its
                // end.
                EXPECT_EQ(columnsOf(d, "sale_returns").last(), "vat_kobo");
            } else {
                // Version 3 already had the VAT columns: only the fee columns come.
                EXPECT_EQ(storedSql(d, "businesses"), businessesBefore);
                EXPECT_EQ(storedSql(d, "sale_returns"), returnsBefore);
            }
            // Only the version-1 step queues existing rows.
            EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sync_outbox"), 0);
            const Sale sale = d.select(d.sales()).getSingle();
            EXPECT_EQ(sale.feeKobo, 0);
            EXPECT_EQ(sale.feeNote, "");
            EXPECT_EQ(d.select(d.saleReturns()).getSingle().vatKobo, 0);
        });
    }
}

TEST_F(StoreUpgrade, Versions4And5KeepEveryRowAndTheirPriceRowsSayNothingOfWhatTheyReplaced) {
    for (const int version : {4, 5}) {
        SCOPED_TRACE(version);
        test::TempFolder f;
        makeOldStore(f.file(), version, [](Db& d) {
            addShopData(d);
            d.execute(
                "INSERT INTO price_history (id, created_at, updated_at, device_id, user_id, product_id,"
                " cost_price_kobo, sell_price_kobo) VALUES ('h1', 1, 1, 'd', 'u', 'p1', 4000, 5000)");
            d.execute("DELETE FROM sync_outbox");
        });
        auto db = TavoDb::open(f.file());
        onDb(*db, [&](Db& d) {
            EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
            // price_history gains the two old-price columns at its end, matching a new file's
            // table exactly.
            EXPECT_EQ(columnsOf(d, "price_history").mid(10),
                      QStringList({"old_cost_price_kobo", "old_sell_price_kobo"}));
            EXPECT_EQ(storedSql(d, "price_history"), createdSql(d.priceHistory()));
            const PriceRow row = d.select(d.priceHistory()).getSingle();
            EXPECT_EQ(row.costPriceKobo, 4000);
            EXPECT_EQ(row.sellPriceKobo, 5000);
            // The old prices are optional and come back empty for rows written before the columns
            // existed.
            EXPECT_FALSE(row.oldCostPriceKobo);
            EXPECT_FALSE(row.oldSellPriceKobo);
            // Each table still holds exactly its one row after the steps.
            for (const char* table : {"businesses", "products", "sales", "sale_lines", "sale_returns"})
                EXPECT_EQ(count(d, QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(QLatin1String(table))), 1)
                    << table;
            // The step to version 5 makes the parent indexes; a version-5 file has them already.
            if (version == 4)
                EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
                          28);
            EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sync_outbox"), 0);
        });
    }
}

TEST_F(StoreUpgrade, Version6GetsTheStockIndexOverItsMovementsAndQueuesNothing) {
    makeOldStore(folder.file(), 6, [](Db& d) {
        addShopData(d);
        d.execute(
            "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id,"
            " location_id, type, qty_milli, cost_kobo) VALUES ('m1', 2, 2, 'd', 'u', 'p1', 'l1', 'sold', -1000, 4000)");
        d.execute("DELETE FROM sync_outbox");
    });
    auto db = open();
    onDb(*db, [](Db& d) {
        EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
        EXPECT_EQ(storedSql(d, "idx_mov_stock"),
                  "CREATE INDEX idx_mov_stock ON stock_movements(product_id, location_id, deleted, qty_milli)");
        // INDEXED BY makes SQLite fail the query if it cannot use the named index. A sum of -1000
        // shows the index answers the stock sum over the old movement.
        EXPECT_EQ(d.queryOne("SELECT SUM(qty_milli) AS n FROM stock_movements INDEXED BY idx_mov_stock"
                             " WHERE product_id = 'p1' AND location_id = 'l1' AND deleted = 0")
                      .integer("n"),
                  -1000);
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sync_outbox"), 0);
    });
}

TEST_F(StoreUpgrade, AHalfUpgradedVersion2FileKeepsWhatItHasAndGetsTheRest) {
    makeOldStore(folder.file(), 2, [](Db& d) {
        addShopData(d);
        // This mimics an interrupted earlier step: sales already has vat_kobo, holding 375. The
        // upgrade must not add it again, and must keep the value.
        d.execute("ALTER TABLE \"sales\" ADD COLUMN \"vat_kobo\" INTEGER NOT NULL DEFAULT 0;");
        d.execute("UPDATE sales SET vat_kobo = 375");
    });
    auto db = open();
    onDb(*db, [](Db& d) {
        EXPECT_EQ(columnsOf(d, "sales").mid(15), QStringList({"vat_kobo", "fee_kobo", "fee_note"}));
        EXPECT_EQ(d.select(d.sales()).getSingle().vatKobo, 375);
        EXPECT_EQ(columnsOf(d, "sale_lines").last(), "vat_kobo");
        EXPECT_EQ(columnsOf(d, "businesses").last(), "vat_inclusive");
    });
}

TEST_F(StoreUpgrade, CurrentAndNewerFilesGetNoSchemaStep) {
    // Version 5 without location_prices: no step runs, so it stays missing.
    makeOldStore(folder.file(), 5, [](Db& d) { d.execute("DROP TABLE location_prices"); });
    {
        auto db = open();
        EXPECT_EQ(onDb(*db,
                       [](Db& d) {
                           return count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'location_prices'");
                       }),
                  0);
    }
    // Version 8: opened unchanged and relabelled 7.
    test::TempFolder newer;
    // A version-3 layout with an extra table is labelled 8 through a plain connection. Opening it
    // runs no step: fee_kobo stays absent, and the extra table is kept.
    makeOldStore(newer.file(), 3, [](Db& d) { d.execute("CREATE TABLE future_things (x)"); });
    Db::openFile(newer.file())->execute("PRAGMA user_version = 8");
    auto db = TavoDb::open(newer.file());
    onDb(*db, [](Db& d) {
        EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
        EXPECT_FALSE(columnsOf(d, "sales").contains("fee_kobo"));
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'future_things'"), 1);
        EXPECT_EQ(d.queryOne("PRAGMA journal_mode").text("journal_mode"), "wal");
    });
}

TEST_F(StoreUpgrade, AnotherProgramsFileIsRefusedAndLeftByteForByte) {
    struct Foreign {
        const char* name;
        const char* sql;
    };
    // None of these is accepted as a store: not by user_version alone, and not by table names like
    // ours.
    const Foreign cases[] = {
        {"a newer version number",
         "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); "
         "INSERT INTO notes (body) VALUES ('hello'); PRAGMA user_version = 7"},
        {"version 0 and other tables",
         "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL); "
         "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('Ada')"},
        {"tables named like ours",
         "CREATE TABLE products (id INTEGER PRIMARY KEY, title TEXT); "
         "CREATE TABLE sales (amount REAL); PRAGMA user_version = 4"},
    };
    for (const Foreign& foreign : cases) {
        SCOPED_TRACE(foreign.name);
        test::TempFolder dir;
        {
            auto raw = Db::openFile(dir.file());
            // Each case is one string, split at "; " into one statement per execute call.
            for (const QString& sql : QString::fromLatin1(foreign.sql).split("; ")) raw->execute(sql);
        }
        QFile file(dir.file());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            auto db = TavoDb::open(dir.file());
            // code stays 0 if nothing throws, which fails the check below.
            int code = 0;
            try {
                // The refusal surfaces as a DbError thrown from the first request waited on.
                wait(db->setSetting("language", "en"));
            } catch (const DbError& e) {
                code = e.code();
            }
            EXPECT_EQ(code, 26);  // SQLITE_NOTADB: not a Tavo store
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        // No -wal file shows the refused file was never switched to WAL or written to.
        EXPECT_FALSE(QFile::exists(dir.file() + "-wal"));
    }
}

TEST_F(StoreUpgrade, AFailedUpgradeFailsEveryStatementAndRunsAgainNextTime) {
    makeOldStore(folder.file(), 1, [](Db& d) {
        addShopData(d);
        // With debt_entries gone, the upgrade fails partway, after earlier steps have already
        // changed tables.
        d.execute("DROP TABLE debt_entries");  // the outbox triggers cannot be made
    });
    {
        auto db = open();
        std::string first, second;
        try {
            // Both calls must fail with the same message, naming the missing table: the failed
            // upgrade is reported again on each request rather than letting requests run.
            wait(db->getSetting("language"));
        } catch (const DbError& e) {
            first = e.what();
        }
        try {
            wait(db->setSetting("language", "en"));
        } catch (const DbError& e) {
            second = e.what();
        }
        EXPECT_NE(first.find("debt_entries"), std::string::npos) << first;
        EXPECT_EQ(first, second);
    }
    // The version stays 1; once the table is back, the same steps finish over
    // their own partial work.
    {
        auto raw = Db::openFile(folder.file());
        // The version was never written, so the next open runs the same steps again from 1.
        EXPECT_EQ(raw->queryOne("PRAGMA user_version").integer("user_version"), 1);
        raw->execute(raw->debtEntries().createTableSql());
    }
    auto db = open();
    wait(db->setSetting("language", "en"));
    onDb(*db, [](Db& d) {
        EXPECT_EQ(d.queryOne("PRAGMA user_version").integer("user_version"), 7);
        // The rerun must tolerate columns and triggers already made by the failed attempt and
        // still end with the full set.
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'trigger'"), 50);
        EXPECT_EQ(columnsOf(d, "sales").last(), "fee_note");
        // Exactly one outbox entry for sales means the retry did not queue the existing sale
        // twice.
        EXPECT_EQ(count(d, "SELECT COUNT(*) AS n FROM sync_outbox WHERE tbl = 'sales'"), 1);
    });
}

}  // namespace
}  // namespace tavo
