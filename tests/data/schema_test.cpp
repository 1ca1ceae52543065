// A new store file: its tables, indexes, outbox, version and journal, and a
// round trip of every table with only its required fields.
#include "data/sync_triggers.h"
#include "store_test_util.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace tavo {
namespace {

using test::onDb;
using test::StoreTest;

// Adds nothing to StoreTest; each test works through its db handle and the path from
// folder.file(), and the permission test closes and reopens db itself.
class StoreSchema : public StoreTest {};

// The columns of each table as the schema documents them, written apart from
// tables.def: "name:t" text, ":i" integer, ":b" boolean, "?" nullable,
// "=x" default.
struct TableColumns {
    // The SQL name, which must match the name stored in sqlite_master and the model's table at the
    // same position.
    const char* table;
    // Each spec is "name:kind" with an optional "?" for nullable and "=literal" for a default, for
    // example "cost_price_kobo:i?" or "currency:t='NGN'".
    std::vector<const char*> columns;
};

// Built once as a function-local static and returned by reference. The order of the 26 entries is
// creation order. The tables test matches it position by position against sqlite_master rowids and
// against db->allTables(), so reordering entries here breaks that test.
const std::vector<TableColumns>& documentedTables() {
    static const std::vector<TableColumns> tables = {
        {"businesses",
         {"name:t", "phone:t=''", "business_types:t=''", "measure_types:t='count'", "currency:t='NGN'",
          "allow_negative_stock:b=0", "max_discount_basis_points:i=1000", "vat_basis_points:i=0", "vat_inclusive:b=1"}},
        {"locations", {"name:t", "kind:t='shop'"}},
        {"users", {"name:t", "phone:t=''", "role:t", "pin_hash:t", "pin_salt:t", "active:b=1"}},
        {"categories", {"name:t"}},
        {"products",
         {"name:t", "category_id:t?", "measure_type:t", "base_unit:t='piece'", "buy_unit:t?", "barcode:t?",
          "cost_price_kobo:i=0", "sell_price_kobo:i=0", "low_stock_level:i=0", "active:b=1"}},
        {"product_variants",
         {"product_id:t", "size:t=''", "colour:t=''", "barcode:t?", "cost_price_kobo:i?", "sell_price_kobo:i?"}},
        {"unit_conversions",
         {"product_id:t", "unit_name:t", "factor_milli:i", "sell_price_kobo:i?", "cost_price_kobo:i?"}},
        {"serial_items",
         {"product_id:t", "serial:t", "status:t='in_stock'", "cost_kobo:i=0", "location_id:t?", "supplier_id:t?",
          "sale_id:t?", "warranty_ends_at:i?"}},
        {"stock_movements",
         {"product_id:t", "variant_id:t?", "location_id:t", "type:t", "qty_milli:i", "cost_kobo:i=0", "reference_id:t?",
          "reason:t?"}},
        {"sales",
         {"number:t", "location_id:t", "customer_id:t?", "subtotal_kobo:i", "discount_kobo:i=0", "discount_reason:t?",
          "total_kobo:i", "cost_kobo:i", "shift_id:t?", "vat_kobo:i=0", "fee_kobo:i=0", "fee_note:t=''"}},
        {"sale_lines",
         {"sale_id:t", "product_id:t", "variant_id:t?", "serial_item_id:t?", "product_name:t", "unit_name:t",
          "unit_factor_milli:i", "qty_milli:i", "base_qty_milli:i", "unit_price_kobo:i", "discount_kobo:i=0",
          "discount_reason:t?", "line_total_kobo:i", "cost_kobo:i", "vat_kobo:i=0"}},
        {"sale_returns",
         {"sale_id:t", "sale_line_id:t", "product_id:t", "base_qty_milli:i", "refund_kobo:i", "cost_kobo:i",
          "vat_kobo:i=0", "method:t", "reason:t?"}},
        {"payments", {"sale_id:t?", "method:t", "amount_kobo:i", "kind:t='sale'", "customer_id:t?", "shift_id:t?"}},
        {"expenses", {"category:t", "amount_kobo:i", "note:t=''", "location_id:t?", "method:t='cash'", "shift_id:t?"}},
        {"stock_counts", {"location_id:t", "status:t='open'", "closed_at:i?", "period_from:i?"}},
        {"stock_count_lines",
         {"count_id:t", "product_id:t", "variant_id:t?", "expected_milli:i", "counted_milli:i", "cost_kobo:i=0"}},
        {"price_history",
         {"product_id:t", "variant_id:t?", "cost_price_kobo:i", "sell_price_kobo:i", "old_cost_price_kobo:i?",
          "old_sell_price_kobo:i?"}},
        {"customers", {"name:t", "phone:t=''", "credit_limit_kobo:i=0"}},
        {"suppliers", {"name:t", "phone:t=''"}},
        {"debt_entries", {"party_type:t", "party_id:t", "amount_kobo:i", "sale_id:t?", "method:t?", "note:t=''"}},
        {"shifts",
         {"location_id:t", "opening_cash_kobo:i", "closed_at:i?", "closing_cash_kobo:i?", "expected_cash_kobo:i?"}},
        {"activity_log", {"action:t", "entity:t", "entity_id:t", "detail:t=''"}},
        {"transfers", {"from_location_id:t", "to_location_id:t", "status:t='sent'", "received_at:i?"}},
        {"transfer_lines",
         {"transfer_id:t", "product_id:t", "variant_id:t?", "sent_milli:i", "received_milli:i?", "cost_kobo:i=0"}},
        {"location_prices", {"product_id:t", "location_id:t", "sell_price_kobo:i"}},
        {"local_settings", {"key:t", "value:t"}},
    };
    return tables;
}

/// The CREATE statement of a documented table, by the rules of the schema.
QString documentedCreate(const TableColumns& t) {
    // Stays empty for local_settings, so that table gets only its own two columns.
    std::vector<const char*> columns;
    // local_settings is the only table left unsynced. It gets no sync columns, and its primary key
    // is "key" rather than "id".
    const bool synced = QString(t.table) != "local_settings";
    // The six sync columns come before the documented ones, matching the column order of the
    // model's statements.
    if (synced) columns = {"id:t", "created_at:i", "updated_at:i", "device_id:t", "user_id:t", "deleted:b=0"};
    columns.insert(columns.end(), t.columns.begin(), t.columns.end());
    QStringList defs;
    for (const char* spec : columns) {
        const QString s = QString::fromUtf8(spec);
        // The name is everything before the first colon, and the kind is the single character
        // after it. A 'b' kind is not 't', so booleans become INTEGER.
        const int colon = s.indexOf(':');
        const QString name = s.left(colon);
        const QChar kind = s[colon + 1];
        // Nullability is taken from a "?" anywhere in the spec. For example "cost_price_kobo:i?"
        // becomes "\"cost_price_kobo\" INTEGER NULL".
        QString def =
            "\"" + name + "\" " + (kind == 't' ? "TEXT" : "INTEGER") + (s.contains('?') ? " NULL" : " NOT NULL");
        // The default is the rest of the spec after "=", so "currency:t='NGN'" gives DEFAULT
        // 'NGN'. DEFAULT is placed before CHECK, as in the model's text.
        if (s.contains('=')) def += " DEFAULT " + s.mid(s.indexOf('=') + 1);
        // "deleted:b=0" ends up as "\"deleted\" INTEGER NOT NULL DEFAULT 0 CHECK (\"deleted\" IN
        // (0, 1))", which is exactly the text in the literal below.
        if (kind == 'b') def += " CHECK (\"" + name + "\" IN (0, 1))";
        defs << def;
    }
    // The primary key clause names "id" for synced tables and "key" for local_settings.
    return QString("CREATE TABLE IF NOT EXISTS \"%1\" (%2, PRIMARY KEY (\"%3\"));")
        .arg(t.table, defs.join(", "), synced ? "id" : "key");
}

// Pins one model statement to a hand-written literal. Without it, documentedCreate and the model
// could drift together and the comparison in the next test would still pass.
TEST_F(StoreSchema, ActivityLogStatementIsTheModelOne) {
    const Tables tables(nullptr);
    EXPECT_EQ(tables.activityLog().createTableSql(),
              "CREATE TABLE IF NOT EXISTS \"activity_log\" (\"id\" TEXT NOT NULL, \"created_at\" INTEGER NOT NULL, "
              "\"updated_at\" INTEGER NOT NULL, \"device_id\" TEXT NOT NULL, \"user_id\" TEXT NOT NULL, \"deleted\" "
              "INTEGER NOT NULL DEFAULT 0 CHECK (\"deleted\" IN (0, 1)), \"action\" TEXT NOT NULL, \"entity\" TEXT "
              "NOT NULL, \"entity_id\" TEXT NOT NULL, \"detail\" TEXT NOT NULL DEFAULT '', PRIMARY KEY (\"id\"));");
}

TEST_F(StoreSchema, NewFileHasTheDocumentedTablesIndexesAndOutbox) {
    const QString path = folder.file();
    // Ordering by rowid gives creation order, which is what the position-by-position checks below
    // depend on.
    const Rows tables = onDb(
        *db, [](Db& d) { return d.query("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"); });
    // 26 tables in creation order, then the outbox's two.
    ASSERT_EQ(tables.size(), documentedTables().size() + 2);
    for (size_t i = 0; i < documentedTables().size(); ++i) {
        const TableColumns& t = documentedTables()[i];
        SCOPED_TRACE(t.table);
        EXPECT_EQ(tables[i].text("name"), t.table);
        // SQLite keeps the statement without IF NOT EXISTS and the closing ";".
        QString stored = documentedCreate(t);
        // Example: "CREATE TABLE IF NOT EXISTS \"suppliers\" (...);" is compared as "CREATE TABLE
        // \"suppliers\" (...)".
        stored.replace("CREATE TABLE IF NOT EXISTS", "CREATE TABLE").chop(1);
        EXPECT_EQ(tables[i].text("sql"), stored);
        // The model's own statement keeps IF NOT EXISTS and the ";", so it is compared with the
        // unedited documented text.
        EXPECT_EQ(db->allTables()[i]->createTableSql(), documentedCreate(t));
    }
    // The two outbox tables come right after the 26 documented ones, at positions 26 and 27.
    EXPECT_EQ(tables[26].text("name"), "sync_outbox");
    EXPECT_EQ(tables[27].text("name"), "sync_flag");

    const Rows indexes = onDb(*db, [](Db& d) {
        // SQLite's automatic primary-key indexes have NULL sql, so this filter keeps only
        // explicitly created indexes.
        return d.query("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid");
    });
    QStringList indexSql;
    for (const auto& r : indexes) indexSql << r.text("sql");
    // The whole list is compared in rowid order. Adding, dropping, renaming or reordering an index
    // fails here, so update this list together with the schema.
    EXPECT_EQ(indexSql,
              QStringList({
                  "CREATE INDEX idx_mov_product ON stock_movements(product_id, location_id)",
                  "CREATE INDEX idx_mov_created ON stock_movements(created_at)",
                  "CREATE INDEX idx_sales_created ON sales(created_at)",
                  "CREATE INDEX idx_lines_sale ON sale_lines(sale_id)",
                  "CREATE INDEX idx_lines_created ON sale_lines(created_at)",
                  "CREATE INDEX idx_pay_created ON payments(created_at)",
                  "CREATE INDEX idx_products_barcode ON products(barcode)",
                  "CREATE INDEX idx_serial ON serial_items(serial)",
                  "CREATE INDEX idx_debt_party ON debt_entries(party_id)",
                  "CREATE INDEX idx_variants_product ON product_variants(product_id)",
                  "CREATE INDEX idx_units_product ON unit_conversions(product_id)",
                  "CREATE INDEX idx_serial_product ON serial_items(product_id)",
                  "CREATE INDEX idx_serial_sale ON serial_items(sale_id) WHERE sale_id IS NOT NULL",
                  "CREATE INDEX idx_mov_variant ON stock_movements(variant_id) WHERE variant_id IS NOT NULL",
                  "CREATE INDEX idx_mov_reference ON stock_movements(reference_id) WHERE reference_id IS NOT NULL",
                  "CREATE INDEX idx_sales_customer ON sales(customer_id) WHERE customer_id IS NOT NULL",
                  "CREATE INDEX idx_sales_shift ON sales(shift_id) WHERE shift_id IS NOT NULL",
                  "CREATE INDEX idx_lines_product ON sale_lines(product_id)",
                  "CREATE INDEX idx_lines_variant ON sale_lines(variant_id) WHERE variant_id IS NOT NULL",
                  "CREATE INDEX idx_lines_serial ON sale_lines(serial_item_id) WHERE serial_item_id IS NOT NULL",
                  "CREATE INDEX idx_returns_sale ON sale_returns(sale_id)",
                  "CREATE INDEX idx_returns_line ON sale_returns(sale_line_id)",
                  "CREATE INDEX idx_returns_product ON sale_returns(product_id)",
                  "CREATE INDEX idx_pay_sale ON payments(sale_id) WHERE sale_id IS NOT NULL",
                  "CREATE INDEX idx_pay_customer ON payments(customer_id) WHERE customer_id IS NOT NULL",
                  "CREATE INDEX idx_pay_shift ON payments(shift_id) WHERE shift_id IS NOT NULL",
                  "CREATE INDEX idx_expenses_shift ON expenses(shift_id) WHERE shift_id IS NOT NULL",
                  "CREATE INDEX idx_count_lines_product ON stock_count_lines(product_id)",
                  "CREATE INDEX idx_count_lines_variant ON stock_count_lines(variant_id) WHERE variant_id IS NOT NULL",
                  "CREATE INDEX idx_prices_product ON price_history(product_id)",
                  "CREATE INDEX idx_prices_variant ON price_history(variant_id) WHERE variant_id IS NOT NULL",
                  "CREATE INDEX idx_debt_sale ON debt_entries(sale_id) WHERE sale_id IS NOT NULL",
                  "CREATE INDEX idx_activity_entity ON activity_log(entity_id)",
                  "CREATE INDEX idx_transfer_lines_product ON transfer_lines(product_id)",
                  "CREATE INDEX idx_transfer_lines_variant ON transfer_lines(variant_id) WHERE variant_id IS NOT NULL",
                  "CREATE INDEX idx_location_prices_product ON location_prices(product_id)",
                  "CREATE INDEX idx_mov_stock ON stock_movements(product_id, location_id, deleted, qty_milli)",
              }));

    const Rows triggers = onDb(*db, [](Db& d) {
        return d.query("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid");
    });
    // 50 triggers, an insert and an update trigger for each of the 25 synced tables. Position 2k
    // is table k's insert trigger and 2k+1 its update trigger.
    ASSERT_EQ(triggers.size(), 50u);
    EXPECT_EQ(triggers[0].text("name"), "businesses_outbox_insert");
    EXPECT_EQ(triggers[1].text("name"), "businesses_outbox_update");
    // sales is table 9, so its update trigger sits at 2·9+1 = 19. It queues (tbl, row_id) only
    // while sync_flag.applying reads 0.
    EXPECT_EQ(triggers[19].text("sql"),
              "CREATE TRIGGER sales_outbox_update AFTER UPDATE ON sales WHEN (SELECT applying FROM sync_flag) = 0 "
              "BEGIN INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('sales', NEW.id); END");
    EXPECT_EQ(triggers[49].text("name"), "location_prices_outbox_update");
    // local_settings has no triggers, so writing settings never queues anything for sync.
    for (const auto& t : triggers) EXPECT_NE(t.text("tbl_name"), "local_settings");

    // sync_flag holds exactly one row, with applying at 0. On a new file the triggers' subquery
    // therefore reads 0 and every write is queued.
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("SELECT applying FROM sync_flag").integer("applying"); }), 0);
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("SELECT COUNT(*) AS n FROM sync_flag").integer("n"); }), 1);
    // The version a newly created file is stamped with.
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("PRAGMA user_version").integer("user_version"); }), 7);
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("PRAGMA journal_mode").text("journal_mode"); }), "wal");
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.queryOne("PRAGMA foreign_keys").integer("foreign_keys"); }), 0);
    // 25 is the 26 documented tables minus local_settings.
    EXPECT_EQ(syncedTables().size(), 25);
}

TEST_F(StoreSchema, FileAndItsJournalAreOwnerOnly) {
    // A write makes SQLite create the -wal and -shm files in WAL mode, so all three paths exist to
    // stat.
    test::wait(db->setSetting("auth_refresh", "token"));
    // The empty suffix checks the store file itself.
    for (const QString suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder.file() + suffix).toUtf8().constData(), &st), 0) << suffix.toStdString();
        // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare
        // with owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix.toStdString();
    }
}

TEST_F(StoreSchema, AnExistingFileIsNarrowedToItsOwner) {
    // Closes the fixture's store so the file can be rebuilt through a raw handle.
    db.reset();
    {
        // The inner scope ends raw's lifetime before the permissions are widened and the file is
        // reopened.
        auto raw = Db::openFile(folder.file());
        prepareSchema(*raw);  // a store made before files were narrowed
    }
    // Widens the file to 0644, which is owner read and write plus read for group and others.
    QFile::setPermissions(folder.file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Opening through TavoDb is expected to narrow the existing file back to 0600. The write that
    // follows puts the store through a normal change before the check.
    db = TavoDb::open(folder.file());
    test::wait(db->setSetting("k", "v"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.file().toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every table takes a row with only its required fields; the rest read back as
// their defaults (or null), and awkward text comes back unchanged.
TEST_F(StoreSchema, EveryTableRoundTripsItsRequiredFields) {
    // Quotes, a semicolon, a SQL comment, a non-ASCII currency sign, LIKE wildcards and a
    // backslash. Any of these would break or change a statement if spliced into SQL text, or be
    // mangled by a bad encoding.
    const QString awkward = "O'Neil \"Ltd\"; DROP TABLE users; -- ₦5,000 %_\\";
    onDb(*db, [&](Db& d) {
        d.forEachTable([&](const auto& table) {
            SCOPED_TRACE(table.sqlName().toStdString());
            const TableMeta& m = table.meta();
            ColumnSet values;
            for (int i = 0; i < m.columnCount; ++i) {
                const ColumnMeta& c = m.columns[i];
                // Optional columns are left out, so their values come only from the schema's
                // defaults or NULL.
                if (!c.required()) continue;
                // Appending the column index makes each text value distinct, so two columns
                // swapped on write or read would show up.
                if (c.kind == ColumnKind::Text) values.put(i, awkward + QString::number(i));
                // As large as the column may hold: its bound, else near the 64-bit limit.
                else if (c.bound != Bound::none) values.put(i, boundMax(c.bound) - i);
                else values.put(i, std::int64_t{9'000'000'000'000'000'000} + i);
            }
            d.insertColumns(table, values);
            // Each table starts empty on the new store, so after this one insert getSingle reads
            // back exactly that row.
            const auto row = d.select(table).getSingle();
            const ColumnMap written = row.toColumns();
            // The read-back row holds every column, including the ones not written, so its size
            // must equal columnCount.
            ASSERT_EQ(static_cast<int>(written.size()), m.columnCount);
            for (int i = 0; i < m.columnCount; ++i) {
                const ColumnMeta& c = m.columns[i];
                SCOPED_TRACE(c.name);
                EXPECT_EQ(written[i].first, c.name);
                if (c.required()) {
                    EXPECT_EQ(written[i].second, values.at(i));
                } else if (c.nullable) {
                    EXPECT_TRUE(written[i].second.isNull());
                } else {
                    // A default literal: a number, or a quoted text.
                    const QString def = QString::fromUtf8(c.defaultSql);
                    // A quoted default loses its outer quotes, so "'count'" becomes "count" and
                    // "''" becomes an empty string. Anything else is read as an integer, so "1000"
                    // becomes 1000 and booleans' "1" becomes 1.
                    const SqlValue expected =
                        def.startsWith('\'') ? SqlValue(def.mid(1, def.size() - 2)) : SqlValue(def.toLongLong());
                    EXPECT_EQ(written[i].second, expected);
                }
            }
        });
    });
    // users still has exactly one row. The "DROP TABLE users" inside the text stayed data, and
    // each table got exactly one insert.
    EXPECT_EQ(onDb(*db, [](Db& d) { return d.query("SELECT * FROM users").size(); }), 1u);
}

}  // namespace
}  // namespace tavo
