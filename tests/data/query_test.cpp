// The query layer on one connection: custom SQL and its values, the typed
// builders, the generated rows and change sets, and nested transactions.
#include "store_test_util.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace tavo {
namespace {

/// A schema-complete store opened on the test's own thread.
class DbTest : public ::testing::Test {
protected:
    // The body runs only after every member below has been initialised in declaration order, so
    // the schema is prepared on a store that is already open on the folder's file.
    DbTest() { prepareSchema(db); }
    // Declared before `owned`, so it is built first and destroyed last: the store opens a file
    // inside it and is closed before the folder object goes away.
    test::TempFolder folder;
    std::unique_ptr<Db> owned = Db::openFile(folder.file());
    // A reference into `owned`, which must hold a store; it stays valid for the fixture's life
    // because `owned` is never reset.
    Db& db = *owned;

    // Each product gets the same creation and update time, which the tests use as their sort key;
    // the device, user and measure type are fixed fillers, and the barcode is written only when
    // given.
    void addProduct(const QString& id, const QString& name, std::int64_t createdAt = 1,
                    std::optional<QString> barcode = std::nullopt) {
        db.insert(db.products(), ProductsCompanion::insert({.id = id,
                                                            .createdAt = createdAt,
                                                            .updatedAt = createdAt,
                                                            .deviceId = "d",
                                                            .userId = "u",
                                                            .name = name,
                                                            .measureType = "count",
                                                            .barcode = barcode}));
    }
    // Keeps the order the rows came in, so a comparison checks both which rows were selected and
    // how they were ordered.
    QStringList names(const std::vector<Product>& rows) {
        QStringList out;
        for (const auto& p : rows) out << p.name;
        return out;
    }
};

// --- Custom SQL -----------------------------------------------------------

class DbQuery : public DbTest {};

// Each value is bound twice: once to be read back, and once through typeof() to see the storage
// class SQLite gave it.
TEST_F(DbQuery, BindsTextIntegerRealAndNullAsGiven) {
    // Quotes, a semicolon, an SQL comment and a non-ASCII sign. Spliced into the SQL rather than
    // bound, this text would end the statement and drop the table.
    const QString tricky = "it's \"quoted\"; DROP TABLE products; -- ₦";
    const ResultRow r = db.queryOne(
        "SELECT ? AS t, typeof(?) AS tt, ? AS i, typeof(?) AS ti, ? AS r, typeof(?) AS tr, ? AS n, typeof(?) AS tn,"
        " ? AS b",
        {tricky, tricky, std::numeric_limits<std::int64_t>::min(), std::int64_t{1}, 2.5, 2.5, nullptr, std::nullopt,
         true});
    EXPECT_EQ(r.text("t"), tricky);
    EXPECT_EQ(r.text("tt"), "text");
    // The lowest 64-bit integer comes back unchanged, which it would not do if it passed through a
    // double or a negation on the way.
    EXPECT_EQ(r.integer("i"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.text("ti"), "integer");
    EXPECT_EQ(r.real("r"), 2.5);
    EXPECT_EQ(r.text("tr"), "real");
    // Both nullptr and std::nullopt bind as NULL, and a NULL reads back as an empty optional,
    // whether read as text or as an integer.
    EXPECT_EQ(r.optText("n"), std::nullopt);
    EXPECT_EQ(r.optInteger("n"), std::nullopt);
    EXPECT_EQ(r.text("tn"), "null");
    // A bool binds as the integer 1.
    EXPECT_EQ(r.integer("b"), 1);
    // The query runs, so the products table still exists, and it is still empty: the tricky text
    // was stored as a value, never run as SQL.
    EXPECT_TRUE(db.query("SELECT * FROM products").empty());
}

// In the stored and bound texts every NUL character is dropped rather than cut off at: "Rice",
// NUL, " 50kg", NUL comes back as "Rice 50kg".
TEST_F(DbQuery, NoBoundTextKeepsU0000) {
    // A pasted or imported name with NUL characters, through raw SQL, the
    // typed insert and a typed comparison alike.
    const QString withNul = QStringLiteral("Rice") + QChar(u'\0') + QStringLiteral(" 50kg") + QChar(u'\0');
    // Through raw SQL and a bound parameter.
    db.execute(QStringLiteral("INSERT INTO local_settings (key, value) VALUES (?, ?)"), {QStringLiteral("k"), withNul});
    // Through the typed insert.
    addProduct("p1", withNul);
    const ResultRow r = db.queryOne(
        QStringLiteral(
            "SELECT (SELECT value FROM local_settings WHERE key = 'k') AS s, (SELECT name FROM products) AS p, "
            "(SELECT instr(name, char(0)) FROM products) AS at, ? AS bound"),
        {withNul});
    EXPECT_EQ(r.text("s"), QStringLiteral("Rice 50kg"));
    EXPECT_EQ(r.text("p"), QStringLiteral("Rice 50kg"));
    // instr() finds no char(0) in the stored name, so the NULs were removed before the text
    // reached SQLite.
    EXPECT_EQ(r.integer("at"), 0);
    EXPECT_EQ(r.text("bound"), QStringLiteral("Rice 50kg"));
    // The typed comparison binds the text with its NULs, yet still matches the stored "Rice 50kg",
    // so the bound side is stripped in the same way.
    EXPECT_EQ(names(db.select(db.products()).where(db.products().name == withNul).get()),
              QStringList{QStringLiteral("Rice 50kg")});
}

TEST_F(DbQuery, TextsAreStoredAsTheirUtf8Bytes) {
    // Plain ASCII goes to SQLite as UTF-8 and every other text as UTF-16; both
    // must store the same bytes, and an empty text stays a text, never NULL.
    const struct {
        // The value bound in the case.
        QString text;
        const char* hex;
    } cases[] = {
        {QString(), ""},
        {QStringLiteral(""), ""},
        {QStringLiteral("\x01 ~\x7f"), "01207E7F"},
        {QStringLiteral("Rice 50kg"), "526963652035306B67"},
        {QStringLiteral("\u00e9"), "C3A9"},
        {QStringLiteral("\u20a6 5"), "E282A62035"},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), "6162"},
    };
    for (const auto& c : cases) {
        // hex() shows the stored bytes and typeof() the class. A null QString and an empty one
        // must both give "" and "text", never NULL.
        const ResultRow r = db.queryOne("SELECT hex(?) AS h, typeof(?) AS t", {c.text, c.text});
        EXPECT_EQ(r.text("h"), QLatin1String(c.hex)) << c.text.toStdString();
        EXPECT_EQ(r.text("t"), "text") << c.text.toStdString();
    }
    // A plain round trip through a table, after the checks on bound values alone.
    db.execute("INSERT INTO local_settings (key, value) VALUES (?, ?)", {"k", "Rice"});
    EXPECT_EQ(db.queryOne("SELECT value FROM local_settings WHERE key = ?", {"k"}).text("value"), "Rice");
}

// Sum inputs by group. k = 1: big, big, -big, NULL. k = 2: -big twice. k = 3: an integer and a
// real. k = 4: NULL alone. k = 5: -3 and the text "7".
TEST_F(DbQuery, SumsAddIntegersPast64BitsAndHoldTheResult) {
    db.execute("CREATE TEMP TABLE n (k INTEGER, v)");
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // big is the highest 64-bit integer; -big is one above the lowest, so each value fits on its
    // own.
    const Params rows[] = {{1, big}, {1, big}, {1, -big},    {1, nullptr},          {2, -big}, {2, -big},
                           {3, 5},   {3, 2.5}, {4, nullptr}, {5, std::int64_t{-3}}, {5, "7"}};
    for (const Params& p : rows) db.execute("INSERT INTO n (k, v) VALUES (?, ?)", p);
    // Past 64 bits on the way but not at the end: exact; past at the end: held.
    // A real makes a real; only nulls give null; a text that reads as a number counts.
    const Rows sums = db.query("SELECT k, sum(v) AS s, typeof(sum(v)) AS t FROM n GROUP BY k ORDER BY k");
    ASSERT_EQ(sums.size(), 5u);
    // For k = 1 the running total passes 2·big, but the final total, big, fits, and the test
    // expects it exactly. The NULL adds nothing.
    EXPECT_EQ(sums[0].integer("s"), big);
    // For k = 2 the true total, -2·big, lies past 64 bits, and the test expects -big.
    EXPECT_EQ(sums[1].integer("s"), -big);
    // 5 + 2.5 gives the real 7.5; a single real input makes the whole sum real.
    EXPECT_EQ(sums[2].real("s"), 7.5);
    // A group of NULLs alone sums to NULL, not to 0.
    EXPECT_EQ(sums[3].text("t"), "null");
    // -3 plus the text "7", read as a number, gives 4.
    EXPECT_EQ(sums[4].integer("s"), 4);
    // Only the three non-NULL k = 1 rows stay: big, big and -big in rowid order. A fourth row, 1,
    // follows them.
    db.execute("DELETE FROM n WHERE k <> 1 OR v IS NULL");
    db.execute("INSERT INTO n (k, v) VALUES (1, 1)");
    // As a window, values leave the sum again: big, big+big (held), big+(-big), -big+1.
    QList<std::int64_t> running;
    // Each frame holds the current row and the one before it, so a value leaves the sum one row
    // after it entered. The four frames hold big; big and big, whose true total 2·big lies past 64
    // bits; big and -big; then -big and 1.
    for (const ResultRow& r :
         db.query("SELECT sum(v) OVER (ORDER BY rowid ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) AS s FROM n"))
        running << r.integer("s");
    EXPECT_EQ(running, QList<std::int64_t>({big, big, 0, -big + 1}));
}

TEST_F(DbQuery, RowsAfterRowsReadEachTextAsStored) {
    // Consecutive rows often repeat a text, which the reader then shares; a
    // text that matches the row before only byte for byte in its non-ASCII
    // part ("é" is C3 A9, as are the two characters of "Ã©") is read anew.
    const QStringList names = {"Rice", "Rice", "Ã©", "é", "é", "Rice 2", "Rice", "", "", "Ã©"};
    // The creation time is the index, so ordering by created_at gives back the list's order.
    for (int i = 0; i < names.size(); ++i) addProduct(QStringLiteral("p%1").arg(i), names[i], i);
    QStringList raw;
    // Through the raw row reader.
    for (const ResultRow& r : db.query("SELECT name FROM products ORDER BY created_at")) raw << r.text("name");
    EXPECT_EQ(raw, names);
    // Through the typed select. `this->` is needed because the local list `names` hides the
    // fixture's member function.
    EXPECT_EQ(this->names(db.select(db.products()).orderBy(db.products().createdAt.asc()).get()), names);
}

TEST_F(DbQuery, ResultRowsAreReadByLabelAndRefuseWhatTheyDoNotHold) {
    const ResultRow r = db.queryOne("SELECT 'x' AS word, NULL AS empty, '12' AS digits, 1.5 AS half");
    // Labels come in the order the SELECT lists its columns.
    EXPECT_EQ(r.labels(), QStringList({"word", "empty", "digits", "half"}));
    // A text of digits reads as an integer; a word, a fraction or a NULL read as the wrong type
    // throws instead of giving a default.
    EXPECT_EQ(r.integer("digits"), 12);
    EXPECT_THROW(r.integer("word"), RowReadError);
    EXPECT_THROW(r.integer("half"), RowReadError);  // a fraction never becomes kobo
    EXPECT_THROW(r.text("empty"), RowReadError);
    EXPECT_THROW(r.text("missing"), RowReadError);
    EXPECT_FALSE(r.has("missing"));
}

TEST_F(DbQuery, SelectStarRowsComeAsColumnToValueMaps) {
    // 9,007,199,254,740,993 is 2^53 + 1, the first integer a double cannot hold, so any pass
    // through a double would change it.
    db.insert(db.payments(), PaymentsCompanion::insert({.id = "p1",
                                                        .createdAt = 10,
                                                        .updatedAt = 9'007'199'254'740'993,
                                                        .deviceId = "d",
                                                        .userId = "u",
                                                        .method = "cash",
                                                        .amountKobo = 150}));
    // Binding an id that matches no row just drops that row, leaving one.
    const Rows rows = db.query("SELECT * FROM payments WHERE id IN (?, ?)", {"p1", "p2"});
    ASSERT_EQ(rows.size(), 1u);
    const QVariantMap m = rows[0].toMap();
    // Every column of the row is in the map, including those the insert left to their defaults.
    EXPECT_EQ(m.size(), 12);
    EXPECT_EQ(m["id"], QVariant("p1"));
    EXPECT_EQ(m["updated_at"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(m["updated_at"].toLongLong(), 9'007'199'254'740'993);
    EXPECT_EQ(m["amount_kobo"].toLongLong(), 150);
    // Columns the insert left out carry their defaults: deleted is 0 and kind is "sale".
    EXPECT_EQ(m["deleted"].toLongLong(), 0);
    EXPECT_EQ(m["kind"], QVariant("sale"));
    // A NULL column is an invalid QVariant, which becomes JSON null below.
    EXPECT_FALSE(m["sale_id"].isValid());
    // As JSON, 64-bit integers stay exact.
    const QJsonObject json = QJsonObject::fromVariantMap(m);
    EXPECT_EQ(json["updated_at"].toInteger(), 9'007'199'254'740'993);
    EXPECT_TRUE(json["sale_id"].isNull());
}

TEST_F(DbQuery, JsonValuesBindThroughVariants) {
    // "big" is 2^53 + 1 again: it must survive the JSON parse, the variant and the binding without
    // rounding.
    const QJsonObject row = QJsonDocument::fromJson(R"({"n": 5, "big": 9007199254740993, "r": 0.5, "b": true,
        "s": "x", "z": null})")
                                .object();
    const QVariantMap v = row.toVariantMap();
    const ResultRow r =
        db.queryOne("SELECT ? AS n, ? AS big, ? AS r, ? AS b, ? AS s, ? AS z",
                    {SqlValue::fromVariant(v["n"]), SqlValue::fromVariant(v["big"]), SqlValue::fromVariant(v["r"]),
                     SqlValue::fromVariant(v["b"]), SqlValue::fromVariant(v["s"]), SqlValue::fromVariant(v["z"])});
    // at() reads a column by its position, in the order the SELECT lists them.
    EXPECT_EQ(r.at(0), SqlValue(5));
    EXPECT_EQ(r.at(1), SqlValue(std::int64_t{9'007'199'254'740'993}));
    EXPECT_EQ(r.at(2), SqlValue(0.5));
    // The JSON true binds as the integer 1.
    EXPECT_EQ(r.at(3), SqlValue(1));
    EXPECT_EQ(r.at(4), SqlValue("x"));
    EXPECT_TRUE(r.at(5).isNull());
    // A variant type with no SQL counterpart, such as a string list, is refused.
    EXPECT_THROW(SqlValue::fromVariant(QVariant(QStringList{"a"})), std::invalid_argument);
}

TEST_F(DbQuery, StatementsReportChangesAndCountedReads) {
    addProduct("a", "Rice");
    addProduct("b", "Beans");
    // execute() returns the number of rows changed: both ids differ from "zz", so 2.
    EXPECT_EQ(db.execute("UPDATE products SET low_stock_level = ? WHERE id <> ?", {5, "zz"}), 2);
    // queryOne demands exactly one row: two rows throw, and so does none.
    EXPECT_THROW(db.queryOne("SELECT id FROM products"), RowCountError);
    EXPECT_THROW(db.queryOne("SELECT id FROM products WHERE 0"), RowCountError);
    // queryFirst takes the first row in the stated order ("b" sorts first in descending order) and
    // gives nullopt when there are no rows.
    EXPECT_EQ(db.queryFirst("SELECT id FROM products ORDER BY id DESC")->text("id"), "b");
    EXPECT_EQ(db.queryFirst("SELECT id FROM products WHERE 0"), std::nullopt);
    QStringList columns;
    // table_info gives one row per column in declared order. The check skips the first six columns
    // and pins the order of the rest.
    for (const auto& r : db.query("PRAGMA table_info(sale_returns)")) columns << r.text("name");
    EXPECT_EQ(columns.mid(6), QStringList({"sale_id", "sale_line_id", "product_id", "base_qty_milli", "refund_kobo",
                                           "cost_kobo", "vat_kobo", "method", "reason"}));
    // Two statements in one text are refused.
    EXPECT_THROW(db.execute("SELECT 1; SELECT 2"), std::invalid_argument);
    // Every placeholder takes exactly one value; nothing lingers from an earlier run.
    EXPECT_EQ(db.queryOne("SELECT ? AS a", {1}).integer("a"), 1);
    // A statement with too few values is refused, and so is one with too many.
    EXPECT_THROW(db.queryOne("SELECT ? AS a"), std::invalid_argument);
    EXPECT_THROW(db.queryOne("SELECT ? AS a", {1, 2}), std::invalid_argument);
    try {
        db.execute("INSERT INTO nowhere VALUES (?)", {"secret"});
        FAIL();
    } catch (const DbError& e) {
        // The database error names the missing table but never repeats a bound value.
        EXPECT_NE(std::string(e.what()).find("no such table: nowhere"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

// --- Typed builders ---------------------------------------------------------

class DbBuilder : public DbTest {};

TEST_F(DbBuilder, ConditionsOrderingAndLimits) {
    addProduct("1", "Rice 50kg", 10, QString("111"));
    addProduct("2", "Rice 5kg", 20);
    addProduct("3", "rice_bran 50%", 30, QString("333"));
    addProduct("4", "Beans", 40);
    const auto& p = db.products();
    // Orders by creation time, so each expected list follows the products' ids 1 to 4.
    auto where = [&](const Expr& e) { return names(db.select(p).where(e).orderBy(p.createdAt.asc()).get()); };

    EXPECT_EQ(where(p.name == "Beans"), QStringList{"Beans"});
    EXPECT_EQ(where(p.name != "Beans" && p.createdAt >= 20), QStringList({"Rice 5kg", "rice_bran 50%"}));
    EXPECT_EQ(where(p.createdAt < 20 || p.createdAt > 30), QStringList({"Rice 50kg", "Beans"}));
    EXPECT_EQ(where(!(p.createdAt <= 30)), QStringList{"Beans"});
    EXPECT_EQ(where(p.barcode.isNull()), QStringList({"Rice 5kg", "Beans"}));
    EXPECT_EQ(where(p.barcode.isNotNull()), QStringList({"Rice 50kg", "rice_bran 50%"}));
    // The order of the ids in the list does not matter, and an id with no row ("9") just matches
    // nothing.
    EXPECT_EQ(where(p.id.isIn(std::vector<QString>{"4", "2", "9"})), QStringList({"Rice 5kg", "Beans"}));
    // An empty list matches no row rather than failing.
    EXPECT_EQ(where(p.id.isIn(QStringList{})), QStringList{});
    EXPECT_EQ(where(p.id.isNotIn({"1", "2"})), QStringList({"rice_bran 50%", "Beans"}));
    // Wildcards in user text match themselves.
    EXPECT_EQ(where(p.name.lower().contains("rice")), QStringList({"Rice 50kg", "Rice 5kg", "rice_bran 50%"}));
    // Had '%' acted as a wildcard, the pattern would match "Rice 50kg" too; only the name that
    // holds "50%" as written matches.
    EXPECT_EQ(where(p.name.contains("50%")), QStringList{"rice_bran 50%"});
    // The underscore has to match the literal character, not just any character.
    EXPECT_EQ(where(p.name.contains("e_b")), QStringList{"rice_bran 50%"});
    EXPECT_EQ(where(p.name.endsWith("kg")), QStringList({"Rice 50kg", "Rice 5kg"}));
    EXPECT_EQ(where(p.name.startsWith("Rice 5")), QStringList({"Rice 50kg", "Rice 5kg"}));
    // like() takes its argument as a pattern: '_' stands for exactly one character, so "Rice 5kg"
    // matches and "Rice 50kg", with two characters in that place, does not.
    EXPECT_EQ(where(p.name.like("Rice _kg")), QStringList{"Rice 5kg"});
    EXPECT_EQ(where(p.name.lower() == "beans"), QStringList{"Beans"});

    EXPECT_EQ(names(db.select(p).orderBy(p.createdAt.desc()).limit(2).get()), QStringList({"Beans", "rice_bran 50%"}));
    // The second argument is the offset. In descending order the products run 4, 3, 2, 1; skipping
    // one and taking two gives 3 and 2.
    EXPECT_EQ(names(db.select(p).orderBy(p.createdAt.desc()).limit(2, 1).get()),
              QStringList({"rice_bran 50%", "Rice 5kg"}));
    // Names sort by their bytes, so "Rice 5kg" comes before "rice_bran 50%": 'R' (0x52) is lower
    // than 'r' (0x72).
    EXPECT_EQ(names(db.select(p).where(p.deleted == false).where(p.createdAt > 10).orderBy(p.name.asc()).get()),
              QStringList({"Beans", "Rice 5kg", "rice_bran 50%"}));
}

TEST_F(DbBuilder, SingleRowReadsAndTheFirstRowRead) {
    const auto& b = db.businesses();
    auto addShop = [&](const QString& id, std::int64_t at) {
        db.insert(b, BusinessesCompanion::insert(
                         {.id = id, .createdAt = at, .updatedAt = at, .deviceId = "d", .userId = "u", .name = id}));
    };
    // On an empty table, getSingle throws while getSingleOrNull and first give nullopt.
    EXPECT_THROW(db.select(b).getSingle(), RowCountError);
    EXPECT_EQ(db.select(b).getSingleOrNull(), std::nullopt);
    EXPECT_EQ(db.select(b).first(), std::nullopt);
    addShop("shop-b", 5);
    EXPECT_EQ(db.select(b).getSingle().id, "shop-b");
    EXPECT_EQ(db.select(b).getSingleOrNull()->id, "shop-b");
    // A second live row, as sync can bring: strict reads fail, the first-row read
    // takes the stated order and breaks the tie by id.
    addShop("shop-a", 5);
    EXPECT_THROW(db.select(b).getSingle(), RowCountError);
    EXPECT_THROW(db.select(b).getSingleOrNull(), RowCountError);
    EXPECT_EQ(db.select(b).where(b.deleted == false).orderBy(b.createdAt.asc()).first()->id, "shop-a");
    // A later shop changes the first row only when the order is descending.
    addShop("shop-0", 9);
    EXPECT_EQ(db.select(b).orderBy(b.createdAt.asc()).first()->id, "shop-a");
    EXPECT_EQ(db.select(b).orderBy(b.createdAt.desc()).first()->id, "shop-0");
}

TEST_F(DbBuilder, UpdatesWriteOnlyThePresentFields) {
    addProduct("a", "Rice", 1, QString("111"));
    addProduct("b", "Beans", 1);
    const auto& p = db.products();
    // Only the present field is written: the update reports one row, and the name, barcode and
    // creation time stay as they were.
    EXPECT_EQ(db.update(p).where(p.id == "a").write(ProductsCompanion{.updatedAt = 99}), 1);
    const Product a = db.select(p).where(p.id == "a").getSingle();
    EXPECT_EQ(a.updatedAt, 99);
    EXPECT_EQ(a.createdAt, 1);
    EXPECT_EQ(a.name, "Rice");
    EXPECT_EQ(a.barcode, QString("111"));
    // Nothing present: no statement, 0 rows.
    EXPECT_EQ(db.update(p).where(p.id == "a").write(ProductsCompanion{}), 0);
    // A present NULL: written for a nullable column, refused for any other.
    EXPECT_EQ(db.update(p).where(p.id == "a").write(ProductsCompanion{.barcode = std::nullopt}), 1);
    EXPECT_EQ(db.select(p).where(p.id == "a").getSingle().barcode, std::nullopt);
    // The untyped column set can hold a NULL for the name, which the typed change set cannot; the
    // update refuses it with an integrity error.
    ColumnSet nullName;
    nullName.put(p.name.index(), SqlValue());
    EXPECT_THROW(db.updateColumns(p, nullName, std::nullopt), IntegrityError);
    // Without a condition every row changes.
    EXPECT_EQ(db.update(p).write(ProductsCompanion{.deleted = true}), 2);
    EXPECT_TRUE(db.select(p).where(p.deleted == false).get().empty());
}

TEST_F(DbBuilder, InsertsUpsertsAndDeletes) {
    const auto& s = db.localSettings();
    // The second upsert on the same key replaces the value instead of adding a row.
    db.upsert(s, LocalSetting{"language", "en"});
    db.upsert(s, LocalSetting{"language", "yo"});
    db.upsert(s, LocalSetting{"device_id", "x"});
    EXPECT_EQ(db.select(s).orderBy(s.key.asc()).get(),
              (std::vector<LocalSetting>{{"device_id", "x"}, {"language", "yo"}}));
    // deleteFrom returns the rows removed: one the first time, none the second.
    EXPECT_EQ(db.deleteFrom(s).where(s.key == "language").go(), 1);
    EXPECT_EQ(db.deleteFrom(s).where(s.key == "language").go(), 0);

    // An upsert whose conflict part is a change set of its own.
    const auto& c = db.customers();
    auto customer = CustomersCompanion::insert(
        {.id = "c1", .createdAt = 1, .updatedAt = 1, .deviceId = "d", .userId = "u", .name = "Ada"});
    // The first call inserts the customer. The second meets the existing id and writes only the
    // conflict change set, so the name stays and the phone and update time change.
    db.upsert(c, customer, CustomersCompanion{.updatedAt = 2, .phone = QString("0803")});
    db.upsert(c, customer, CustomersCompanion{.updatedAt = 2, .phone = QString("0803")});
    const Customer ada = db.select(c).getSingle();
    EXPECT_EQ(ada.name, "Ada");
    EXPECT_EQ(ada.phone, "0803");
    EXPECT_EQ(ada.updatedAt, 2);

    // A whole row writes every column.
    Customer copy = ada;
    copy.id = "c2";
    copy.creditLimitKobo = 5000;
    // A whole row is written column by column, credit limit included, and reads back equal to the
    // row.
    db.insert(c, copy);
    EXPECT_EQ(db.select(c).where(c.id == "c2").getSingle(), copy);
    // The same id a second time breaks the primary key and fails as a database error.
    EXPECT_THROW(db.insert(c, copy), DbError);
}

TEST_F(DbBuilder, TheIntegrityCheckNamesTableAndFieldsButNeverValues) {
    // A plain change set without id: refused on insert, naming id...
    UsersCompanion user{.createdAt = 1,
                        .updatedAt = 1,
                        .deviceId = QString("d"),
                        .userId = QString("u"),
                        .name = QString("Chidi Okafor"),
                        .role = QString("owner"),
                        .pinHash = QString("SECRET-HASH"),
                        .pinSalt = QString("SECRET-SALT")};
    try {
        db.insert(db.users(), user);
        FAIL() << "no error";
    } catch (const IntegrityError& e) {
        EXPECT_EQ(e.table(), "users");
        // Exactly one failure is reported, for the missing id; the fields that are present raise
        // nothing.
        EXPECT_EQ(e.failures(), (std::vector<IntegrityFailure>{{"id", "a value is required"}}));
        const std::string what = e.what();
        EXPECT_NE(what.find("users"), std::string::npos);
        EXPECT_NE(what.find("id"), std::string::npos);
        // The message carries the table and the field names, never the pin hash, the person's name
        // or the role.
        for (const char* value : {"SECRET", "Chidi", "owner"}) EXPECT_EQ(what.find(value), std::string::npos) << value;
    }
    // ...and the same change set passes the check of an update.
    EXPECT_TRUE(db.users().check(user, false).empty());
    // A typed change set cannot hold NULL for a column that is not nullable;
    // the untyped values can, and fail insert and update alike.
    static_assert(!std::is_assignable_v<Value<QString>&, std::nullopt_t>);
    ColumnSet values;
    user.id = QString("u1");
    // All of the change set's fields are written first, then the name is overwritten with NULL.
    user.writeTo(values);
    values.put(db.users().name.index(), SqlValue());
    const std::vector<IntegrityFailure> nullName{{"name", "cannot be null"}};
    // The NULL name is reported the same way in both modes of check.
    EXPECT_EQ(db.users().check(values, true), nullName);
    EXPECT_EQ(db.users().check(values, false), nullName);
    EXPECT_THROW(db.insertColumns(db.users(), values), IntegrityError);
    EXPECT_THROW(db.updateColumns(db.users(), values, std::nullopt), IntegrityError);
    // Neither refused write reached the table.
    EXPECT_TRUE(db.query("SELECT * FROM users").empty());
    // Missing required fields of a sale and a return are all named.
    EXPECT_EQ(db.sales().check(SalesCompanion{.id = QString("s")}, true).size(), 9u);
    EXPECT_EQ(db.saleReturns().check(SaleReturnsCompanion{.id = QString("r")}, true).back().field, "method");
    // The CHECK of a boolean column holds in the database too.
    EXPECT_NO_THROW(
        db.execute("INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role,"
                   " pin_hash, pin_salt) VALUES ('u2', 1, 1, 'd', 'u', 'n', 'sales', 'h', 's')"));
    // 2 lies outside the CHECK on the boolean column, so SQLite refuses it.
    EXPECT_THROW(db.execute("UPDATE users SET active = 2"), DbError);
}

// --- Generated rows, change sets and tables ---------------------------------

class StoreRecords : public DbTest {};

// A required insert argument left out does not compile.
template <class C>
concept InsertableWithoutEntityId = requires {
    C::insert({.id = QString(),
               .createdAt = 1,
               .updatedAt = 1,
               .deviceId = QString(),
               .userId = QString(),
               .action = QString(),
               .entity = QString()});
};
// Satisfied only when insert() compiles with this exact set of fields.
template <class C>
concept InsertableWithAllRequired = requires {
    C::insert({.id = QString(),
               .createdAt = 1,
               .updatedAt = 1,
               .deviceId = QString(),
               .userId = QString(),
               .action = QString(),
               .entity = QString(),
               .entityId = QString()});
};
static_assert(InsertableWithAllRequired<ActivityLogCompanion>);
// Leaving out entityId must fail to compile, so a required field cannot be forgotten.
static_assert(!InsertableWithoutEntityId<ActivityLogCompanion>);
// Kobo never comes from a double.
static_assert(!std::is_constructible_v<Value<std::int64_t>, double>);
static_assert(!std::is_constructible_v<Value<std::optional<std::int64_t>>, double>);
// A plain int still converts to an optional integer, so literal amounts keep working.
static_assert(std::is_constructible_v<Value<std::optional<std::int64_t>>, int>);

TEST_F(StoreRecords, InsertConstructorLeavesOptionalFieldsAbsent) {
    const auto c = ActivityLogCompanion::insert({.id = "a1",
                                                 .createdAt = 7,
                                                 .updatedAt = 7,
                                                 .deviceId = "d",
                                                 .userId = "u",
                                                 .action = "sale",
                                                 .entity = "sale",
                                                 .entityId = "s1"});
    // insert() marks only the fields it was given as present; the others are left for the
    // database's defaults.
    EXPECT_FALSE(c.detail.present());
    EXPECT_FALSE(c.deleted.present());
    EXPECT_FALSE(c.rowid.present());
    db.insert(db.activityLog(), c);
    const ActivityRow row = db.select(db.activityLog()).getSingle();
    // The defaults come back on read: an empty detail and false for deleted.
    EXPECT_EQ(row.detail, "");
    EXPECT_FALSE(row.deleted);
    EXPECT_EQ(row.toString(),
              "ActivityRow(id: a1, createdAt: 7, updatedAt: 7, deviceId: d, userId: u, deleted: false, action: sale, "
              "entity: sale, entityId: s1, detail: )");
    EXPECT_EQ(row.toJson(), R"({"id":"a1","createdAt":7,"updatedAt":7,"deviceId":"d","userId":"u","deleted":false,)"
                            R"("action":"sale","entity":"sale","entityId":"s1","detail":""})");
}

TEST_F(StoreRecords, ChangeSetTextListsEveryFieldWithRowidLast) {
    const ActivityLogCompanion c{.id = QString("x")};
    EXPECT_EQ(c.toString(),
              "ActivityLogCompanion(id: Value(x), createdAt: absent, updatedAt: absent, deviceId: absent, "
              "userId: absent, deleted: absent, action: absent, entity: absent, entityId: absent, detail: absent, "
              "rowid: absent)");
    // toString lists every field, but toColumns holds only the present ones.
    EXPECT_EQ(c.toColumns(), (ColumnMap{{"id", SqlValue("x")}}));
    // A present nullopt becomes an SQL NULL, which is not the same as an absent field.
    const UnitConversionsCompanion u{.sellPriceKobo = std::nullopt, .rowid = 3};
    EXPECT_EQ(u.toColumns(), (ColumnMap{{"sell_price_kobo", SqlValue()}, {"rowid", SqlValue(3)}}));
    const QString text = UnitConversion{}.toString();
    // Field order is pinned per type: sell before cost in a unit conversion, but cost before sell
    // in a product.
    EXPECT_LT(text.indexOf("sellPriceKobo: null"), text.indexOf("costPriceKobo: null"));
    EXPECT_LT(Product{}.toString().indexOf("costPriceKobo"), Product{}.toString().indexOf("sellPriceKobo"));
}

TEST_F(StoreRecords, RowsAreEqualByValueAndHashAlike) {
    ActivityRow a{.id = "1", .createdAt = 2, .action = "x", .detail = "d"};
    ActivityRow b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<ActivityRow>()(a), std::hash<ActivityRow>()(b));
    // Changing one field changes both equality and the hash.
    b.deleted = true;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    Product p{.id = "p"};
    Product q = p;
    // An empty barcode is present, and so differs from the default, which has none.
    q.barcode = QString();
    EXPECT_NE(p, q);  // an empty text is not a missing one
}

TEST_F(StoreRecords, TheRowReaderTakesLabelsWithOrWithoutPrefix) {
    const auto& a = db.activityLog();
    const ResultRow plain = db.queryOne(
        "SELECT 'i' AS id, 1 AS created_at, 2 AS updated_at, 'd' AS device_id, 'u' AS user_id, 2 AS deleted,"
        " 'act' AS action, 'e' AS entity, 'eid' AS entity_id, '' AS detail");
    const ActivityRow r = a.read(plain);
    // Any non-zero value, 2 here, reads as true.
    EXPECT_TRUE(r.deleted);  // any value but 0 is true
    EXPECT_EQ(r.entityId, "eid");
    // A prefix asks for labels such as "a.id", which this row does not have.
    EXPECT_THROW(a.read(plain, "a"), RowReadError);

    const ResultRow prefixed = db.queryOne(
        "SELECT 'i' AS \"a.id\", 1 AS \"a.created_at\", 2 AS \"a.updated_at\", 'd' AS \"a.device_id\","
        " 'u' AS \"a.user_id\", 0 AS \"a.deleted\", 'act' AS \"a.action\", 'e' AS \"a.entity\","
        " 'eid' AS \"a.entity_id\", 'x' AS \"a.detail\"");
    const ActivityRow p = a.read(prefixed, "a");
    EXPECT_FALSE(p.deleted);
    EXPECT_EQ(p.detail, "x");

    // A missing label or a NULL in a column that must hold a value fails the read.
    EXPECT_THROW(a.read(db.queryOne("SELECT 'i' AS id")), RowReadError);
    const ResultRow nullAction = db.queryOne(
        "SELECT 'i' AS id, 1 AS created_at, 2 AS updated_at, 'd' AS device_id, 'u' AS user_id, 0 AS deleted,"
        " NULL AS action, 'e' AS entity, 'eid' AS entity_id, '' AS detail");
    try {
        a.read(nullAction);
        FAIL();
    } catch (const RowReadError& e) {
        // The message names the table and the column, but no value.
        EXPECT_EQ(std::string(e.what()), "activity_log.action is missing");
    }
}

TEST_F(StoreRecords, TableObjectsAliasesAndEquality) {
    const auto& a = db.activityLog();
    EXPECT_EQ(a.sqlName(), "activity_log");
    EXPECT_EQ(a.aliasedName(), "activity_log");
    EXPECT_EQ(a.primaryKey(), QStringList{"id"});
    EXPECT_EQ(db.localSettings().primaryKey(), QStringList{"key"});
    const auto columns = a.columns();
    ASSERT_EQ(columns.size(), 10u);
    EXPECT_EQ(columns[5].name, "deleted");
    // The CHECK text quotes the column name and allows only 0 and 1.
    EXPECT_EQ(columns[5].check, QString("CHECK (\"deleted\" IN (0, 1))"));
    EXPECT_EQ(columns[5].defaultSql, QString("0"));
    EXPECT_EQ(columns[9].defaultSql, QString("''"));
    EXPECT_EQ(columns[8].check, std::nullopt);

    // SQLite names the incoming row "excluded" in an upsert's update clause. The alias changes the
    // name the SQL uses, but not the table it reads.
    const ActivityLogTable excluded = a.alias("excluded");
    EXPECT_EQ(excluded.aliasedName(), "excluded");
    EXPECT_EQ(excluded.sqlName(), "activity_log");
    EXPECT_EQ(excluded.columns()[0].table, "excluded");
    // Column references are quoted and qualified with the alias.
    EXPECT_EQ(excluded.entityId.sql(), "\"excluded\".\"entity_id\"");
    // An alias differs from the plain table, while two aliases of the same name compare equal and
    // the hash follows the same rule.
    EXPECT_FALSE(excluded == a);
    EXPECT_TRUE(a.alias("excluded") == excluded);
    EXPECT_TRUE(a == db.activityLog());
    EXPECT_EQ(qHash(a), qHash(db.activityLog()));
    EXPECT_NE(qHash(a), qHash(excluded));

    // Two database objects: equal names, different tables.
    test::TempFolder other;
    auto second = Db::openFile(other.file());
    // Tables belong to their database object: the same table from a second store is not equal.
    EXPECT_FALSE(second->activityLog() == a);
    EXPECT_FALSE(static_cast<const TableBase&>(db.products()) == static_cast<const TableBase&>(db.sales()));

    // A select through an alias.
    addProduct("p", "Rice");
    const ProductsTable x = db.products().alias("x");
    // The condition and the select both go through the alias "x", and the row is found.
    EXPECT_EQ(db.select(x).where(x.name == "Rice").getSingle().id, "p");
}

TEST_F(StoreRecords, CopyWithReplacesOnlyTheGivenFields) {
    const BusinessesCompanion options{.vatBasisPoints = 750};
    // copyWith adds the given field and keeps the rest; the original is left unchanged.
    const BusinessesCompanion copy = options.copyWith({.updatedAt = 42});
    EXPECT_EQ(copy.toColumns(), (ColumnMap{{"updated_at", SqlValue(42)}, {"vat_basis_points", SqlValue(750)}}));
    EXPECT_EQ(options.toColumns(), (ColumnMap{{"vat_basis_points", SqlValue(750)}}));
    // An explicit absent() removes a field that was present.
    const BusinessesCompanion cleared = copy.copyWith({.vatBasisPoints = Value<std::int64_t>::absent()});
    EXPECT_EQ(cleared.toColumns(), (ColumnMap{{"updated_at", SqlValue(42)}}));
}

// --- Transactions -------------------------------------------------------------

class DbTransaction : public DbTest {};

TEST_F(DbTransaction, AnInnerFailureCaughtOutsideUndoesOnlyTheInnerWrites) {
    db.transaction([](Db& d) {
        d.setSetting("outer", "1");
        try {
            // The inner call, nested in an open transaction, undoes only its own writes when it
            // throws.
            d.transaction([](Db& inner) {
                inner.setSetting("inner", "1");
                throw std::runtime_error("inner fails");
            });
        } catch (const std::runtime_error&) {
        }
        // The outer transaction goes on after the caught failure and commits this write along with
        // "outer".
        d.setSetting("after", "1");
    });
    EXPECT_EQ(db.getSetting("outer"), QString("1"));
    EXPECT_EQ(db.getSetting("inner"), std::nullopt);
    EXPECT_EQ(db.getSetting("after"), QString("1"));
    // After the commit no transaction is left open.
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(DbTransaction, AnOuterFailureUndoesTheJoinedInnerTransaction) {
    EXPECT_THROW(db.transaction([](Db& d) {
        // The inner transaction's return value passes through to its caller.
        const int n = d.transaction([](Db& inner) {
            inner.setSetting("inner", "1");
            return 5;
        });
        d.setSetting("outer", QString::number(n));
        throw std::logic_error("outer fails");
    }),
                 std::logic_error);
    // The outer throw undoes the inner write too, so the inner call's success did not commit on
    // its own.
    EXPECT_TRUE(db.query("SELECT * FROM local_settings").empty());
    // The connection is usable afterwards, in and out of transactions.
    EXPECT_EQ(db.transaction([](Db& d) {
        d.setSetting("k", "v");
        return d.getSetting("k");
    }),
              QString("v"));
}

TEST_F(DbTransaction, ABulkTransactionKeepsTemporaryStorageInMemoryForItsLengthOnly) {
    // 0: SQLite's default (files), which the store's connection keeps for its
    // large sorts; 2: memory.
    const auto tempStore = [](Db& d) { return d.queryOne("PRAGMA temp_store").integer("temp_store"); };
    ASSERT_EQ(tempStore(db), 0) << "the store's connection keeps the default";
    // Inside its own transaction, temp_store reads 2.
    EXPECT_EQ(db.bulkTransaction([&](Db& d) {
        d.setSetting("bulk", "1");
        return tempStore(d);
    }),
              2);
    // Afterwards it is back to 0, and the write is committed.
    EXPECT_EQ(tempStore(db), 0);
    EXPECT_EQ(db.getSetting("bulk"), QString("1"));

    // A failure rolls back and restores the setting all the same.
    EXPECT_THROW(db.bulkTransaction([](Db& d) {
        d.setSetting("lost", "1");
        throw std::runtime_error("fails");
    }),
                 std::runtime_error);
    // After a failure the write is rolled back and temp_store is 0 again.
    EXPECT_EQ(tempStore(db), 0);
    EXPECT_EQ(db.getSetting("lost"), std::nullopt);

    // Inside a running transaction it joins it and leaves the setting alone.
    EXPECT_THROW(db.transaction([&](Db& d) {
        // Nested in a running transaction it reads 0, and its write is undone with the outer one.
        EXPECT_EQ(d.bulkTransaction([&](Db& inner) {
            inner.setSetting("joined", "1");
            return tempStore(inner);
        }),
                  0);
        throw std::logic_error("outer fails");
    }),
                 std::logic_error);
    EXPECT_EQ(db.getSetting("joined"), std::nullopt);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(DbTransaction, TheConnectionBelongsToOneThread) {
    std::string error;
    // The query runs on another thread, which must be refused with a logic_error.
    std::thread([&] {
        try {
            db.query("SELECT 1");
        } catch (const std::logic_error& e) {
            error = e.what();
        }
    }).join();
    EXPECT_EQ(error, "database used outside its worker");
}

}  // namespace
}  // namespace tavo
