#include "data/db.h"

#include "domain/fold.h"
#include "domain/wide_int.h"

#include <sqlite3.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tavo {

namespace {

// Cached statements are finalized and dropped when the cache grows past this,
// so queries built with varying IN lists cannot pile up.
constexpr int kStatementCacheLimit = 256;

enum KeyedKind : quint64 { kInsert = 1 };

QString shortSql(const QString& sql) { return sql.size() > 300 ? sql.left(300) + "..." : sql; }

[[noreturn]] void fail(sqlite3* db, int rc, const QString& sql) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    throw DbError(code, std::string(msg) + " (in: " + shortSql(sql).toStdString() + ")",
                  file ? QString::fromUtf8(file) : QString());
}

/// Resets a cached statement when it goes out of scope. Every use binds all
/// of its parameters, so no value of an earlier use can linger.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() { sqlite3_reset(s_); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* s_;
};

/// Binds a text that is plain ASCII without U+0000 (nearly every text a shop
/// types, and every id) as UTF-8, in a buffer that SQLite takes over: the
/// store's encoding is UTF-8, so SQLite has no translation of its own to make
/// and its bytes are the text's. False, with nothing bound, for any other text.
bool bindAscii(sqlite3_stmt* s, int index, const QString& text, int& rc) {
    const qsizetype n = text.size();
    if (n == 0) {
        rc = sqlite3_bind_text(s, index, "", 0, SQLITE_STATIC);
        return true;
    }
    auto* out = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(n)));
    if (!out) return false;  // the slower path reports the lack of memory
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    // One pass without branches: U+0000 wraps to 0xFFFF, so c - 1 at or above
    // 0x7F finds both it and every unit past ASCII.
    bool other = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        other |= static_cast<char16_t>(c - 1) >= 0x7F;
        out[i] = static_cast<char>(c);
    }
    if (other) {
        sqlite3_free(out);
        return false;
    }
    rc = sqlite3_bind_text64(s, index, out, static_cast<sqlite3_uint64>(n), sqlite3_free, SQLITE_UTF8);
    return true;
}

/// Copies a text that is plain ASCII without U+0000 to `out` as UTF-8 (one
/// byte a character) and says so; false for any other text (`out` then holds
/// scraps that nothing reads).
bool asciiInto(const QString& text, char* out) {
    const qsizetype n = text.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    bool other = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        other |= static_cast<char16_t>(c - 1) >= 0x7F;
        out[i] = static_cast<char>(c);
    }
    return !other;
}

void bindValue(sqlite3* db, sqlite3_stmt* s, int index, const SqlValue& v) {
    int rc = SQLITE_OK;
    if (auto i = v.integerIf()) {
        rc = sqlite3_bind_int64(s, index, *i);
    } else if (auto d = v.realIf()) {
        rc = sqlite3_bind_double(s, index, *d);
    } else if (auto t = v.textIf()) {
        if (bindAscii(s, index, *t, rc)) {
            // Handed over as UTF-8 (see bindAscii).
        } else if (t->contains(QChar(u'\0'))) {
            // No text is stored with U+0000: it ends a text in most readers,
            // and the backup's database refuses it. SQLite copies the cleaned text.
            QString clean = *t;
            clean.remove(QChar(u'\0'));
            rc = sqlite3_bind_text16(s, index, clean.constData(), static_cast<int>(clean.size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT);
        } else {
            // The value outlives the step, so SQLite may read it in place.
            // constData() with an explicit length: utf16() may copy to add a terminator.
            rc = sqlite3_bind_text16(s, index, t->constData(), static_cast<int>(t->size() * sizeof(char16_t)),
                                     SQLITE_STATIC);
        }
    } else {
        rc = sqlite3_bind_null(s, index);
    }
    if (rc != SQLITE_OK) fail(db, rc, QString::fromUtf8(sqlite3_sql(s)));
}

void bindAll(sqlite3* db, sqlite3_stmt* s, const Params& params) {
    const int expected = sqlite3_bind_parameter_count(s);
    if (static_cast<int>(params.size()) != expected)
        throw std::invalid_argument("statement takes " + std::to_string(expected) + " parameters, " +
                                    std::to_string(params.size()) + " given");
    for (size_t i = 0; i < params.size(); ++i) bindValue(db, s, 1 + static_cast<int>(i), params[i]);
}

SqlValue columnValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<std::int64_t>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(s, i));
    case SQLITE_NULL: return SqlValue();
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(s, i)));
    }
    }
}

/// Whether column i of the current row is a text equal to `previous`, the
/// same column's value in the row before: the two rows then share one string.
/// Lists repeat many texts row after row (the device and user, a unit, a
/// category); sharing saves an allocation and a free for each. Only plain
/// ASCII is compared: a byte at or above 0x80 is never taken as equal.
bool sameText(sqlite3_stmt* s, int i, const SqlValue& previous) {
    const QString* text = previous.textIf();
    if (!text || sqlite3_column_type(s, i) != SQLITE_TEXT) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sqlite3_column_text(s, i));
    const int size = sqlite3_column_bytes(s, i);
    if (!bytes || size != text->size()) return false;
    const char16_t* chars = reinterpret_cast<const char16_t*>(text->constData());
    for (int k = 0; k < size; ++k)
        if (bytes[k] >= 0x80 || chars[k] != bytes[k]) return false;
    return true;
}

/// Throws DbError SQLITE_READONLY when the database file of `db`, its -wal
/// or its -shm exists and cannot be written. Every write checks it first (a
/// transaction as it begins, a statement that writes alone): SQLite writes the
/// -shm through a memory map, and a write into the map of a file that can no
/// longer be written is not an error SQLite could return but a SIGBUS from the
/// kernel, which ends the program without a word.
void checkFilesWritable(sqlite3* db) {
#ifndef _WIN32
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return;  // a database in memory
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string path = std::string(file) + suffix;
        if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
            throw DbError(SQLITE_READONLY, "the store's file cannot be written: " + path, QString::fromUtf8(file));
    }
#else
    (void)db;
#endif
}

/// Steps once; true for a row, false when done; throws on an error. A
/// statement that writes or begins a write outside a transaction (BEGIN
/// IMMEDIATE among them) first checks that the files can be written.
bool step(sqlite3* db, sqlite3_stmt* s) {
    if (!sqlite3_stmt_busy(s) && !sqlite3_stmt_readonly(s) && sqlite3_get_autocommit(db)) checkFilesWritable(db);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db, rc, QString::fromUtf8(sqlite3_sql(s)));
}

QString quoted(const char* name) { return "\"" + QString::fromLatin1(name) + "\""; }

QString columnName(const TableMeta& m, int index) {
    return index == m.columnCount ? QStringLiteral("rowid") : quoted(m.columns[index].name);
}

QString insertSql(const TableMeta& m, const ColumnSet& values) {
    if (values.empty()) return "INSERT INTO " + quoted(m.name) + " DEFAULT VALUES";
    QString names, marks;
    for (int i = 0; i <= m.columnCount; ++i) {
        if (!values.has(i)) continue;
        if (!names.isEmpty()) {
            names += ", ";
            marks += ", ";
        }
        names += columnName(m, i);
        marks += "?";
    }
    return "INSERT INTO " + quoted(m.name) + " (" + names + ") VALUES (" + marks + ")";
}

QString whereSql(const std::optional<Expr>& where) { return where ? " WHERE " + where->sql() : QString(); }

/// SQL fold(text): the text case-folded as foldCase folds it; null stays null,
/// other values are read as text. Plain ASCII, most names, is folded in place.
void foldFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    bool ascii = true;
    bool upper = false;
    for (int i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (ascii && !upper) {
        sqlite3_result_text(context, text, size, SQLITE_TRANSIENT);
        return;
    }
    if (ascii) {
        auto* out = static_cast<char*>(sqlite3_malloc(size > 0 ? size : 1));
        if (!out) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        sqlite3_result_text(context, out, size, sqlite3_free);
        return;
    }
    const QByteArray folded = foldCase(QString::fromUtf8(text, size)).toUtf8();
    sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

/// sum(x) as SQLite's own, except that integers are added in 128 bits and a
/// sum past 64 bits is held at +-INT64_MAX (wide::saturate) instead of failing
/// the whole query with "integer overflow". Such a sum is past every bound
/// (domain/bounds.h), so the one product, day or party it belongs to shows as
/// needing a fix while the rest of the list shows as it is. Any value that is
/// not an integer makes the sum a real, as SQLite's does; nulls are skipped
/// and no value at all gives null.
/// SQLite gives aggregate state 8-byte aligned, short of a 128-bit
/// integer's 16, so the integer part is kept as bytes and copied in and out.
struct SumState {
    unsigned char whole[sizeof(wide::i128)];
    double approx;
    sqlite3_int64 count;
    bool real;

    wide::i128 wholeValue() const {
        wide::i128 v;
        std::memcpy(&v, whole, sizeof v);
        return v;
    }
    void setWhole(wide::i128 v) { std::memcpy(whole, &v, sizeof v); }
};

void sumAdd(sqlite3_context* context, sqlite3_value* value, int sign) {
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
    if (!s) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const int type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_NULL) return;
    s->count += sign;
    if (type == SQLITE_INTEGER) {
        s->setWhole(s->wholeValue() + sign * wide::i128(sqlite3_value_int64(value)));
    } else {
        s->real = true;
        s->approx += sign * sqlite3_value_double(value);
    }
}

void sumStep(sqlite3_context* context, int, sqlite3_value** argv) { sumAdd(context, argv[0], 1); }
void sumInverse(sqlite3_context* context, int, sqlite3_value** argv) { sumAdd(context, argv[0], -1); }

void sumValue(sqlite3_context* context) {
    const auto* s = static_cast<const SumState*>(sqlite3_aggregate_context(context, 0));
    if (!s || s->count == 0) {
        sqlite3_result_null(context);
    } else if (s->real) {
        sqlite3_result_double(context, static_cast<double>(s->wholeValue()) + s->approx);
    } else {
        sqlite3_result_int64(context, wide::saturate(s->wholeValue()));
    }
}

}  // namespace

[[noreturn]] void throwRowCount(const TableBase& table, bool none) {
    throw RowCountError("expected one row of " + table.sqlName().toStdString() + ", found " +
                        (none ? "none" : "more than one"));
}

// ---------------------------------------------------------------------------
// Connection

Db::Db(sqlite3* connection, const void* database)
    : Tables(database ? database : this), db_(connection), thread_(std::this_thread::get_id()) {
    sqlite3_extended_result_codes(db_, 1);
    const int rc = sqlite3_create_function_v2(db_, "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              nullptr, foldFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, QStringLiteral("fold()"));
    // In place of the built-in sum(): see SumState.
    const int sum = sqlite3_create_window_function(db_, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                   nullptr, sumStep, sumValue, sumValue, sumInverse, nullptr);
    if (sum != SQLITE_OK) fail(db_, sum, QStringLiteral("sum()"));
}

Db::~Db() {
    for (sqlite3_stmt* s : std::as_const(statements_)) sqlite3_finalize(s);
    for (sqlite3_stmt* s : std::as_const(keyed_)) sqlite3_finalize(s);
    sqlite3_close(db_);
}

std::unique_ptr<Db> Db::openFile(const QString& path, const void* database) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw DbError(rc, "cannot open " + path.toStdString() + ": " + msg, path);
    }
    // Another connection to the same file (one closing, with its last
    // checkpoint) holds its lock only for a moment: wait for it rather than
    // fail with "database is locked".
    sqlite3_busy_timeout(handle, 5000);
    return std::make_unique<Db>(handle, database);
}

void Db::checkThread() const {
    if (std::this_thread::get_id() != thread_) throw std::logic_error("database used outside its worker");
}

sqlite3_stmt* Db::prepare(const QString& sql) {
    checkThread();
    if (sqlite3_stmt* s = statements_.value(sql)) return s;
    if (statements_.size() >= kStatementCacheLimit) {
        for (sqlite3_stmt* s : std::as_const(statements_)) sqlite3_finalize(s);
        statements_.clear();
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s, &tail);
    if (rc != SQLITE_OK) fail(db_, rc, sql);
    if (!s) throw DbError(0, "empty statement");
    if (tail && *tail) {
        // Only white space and comments may follow the one statement.
        sqlite3_stmt* extra = nullptr;
        sqlite3_prepare_v2(db_, tail, -1, &extra, nullptr);
        if (extra) {
            sqlite3_finalize(extra);
            sqlite3_finalize(s);
            throw std::invalid_argument("one statement at a time");
        }
    }
    statements_.insert(sql, s);
    return s;
}

sqlite3_stmt* Db::keyedStatement(quint64 key, const TableBase& table) const {
    return keyed_.value(QPair<quintptr, quint64>(reinterpret_cast<quintptr>(&table.meta()), key));
}

sqlite3_stmt* Db::addKeyedStatement(quint64 key, const TableBase& table, const QString& sql) {
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &s, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, sql);
    keyed_.insert(QPair<quintptr, quint64>(reinterpret_cast<quintptr>(&table.meta()), key), s);
    return s;
}

// ---------------------------------------------------------------------------
// Custom SQL

int Db::execute(const QString& sql, const Params& params) {
    sqlite3_stmt* s = prepare(sql);
    StatementUse use(s);
    bindAll(db_, s, params);
    while (step(db_, s)) {
    }
    return sqlite3_changes(db_);
}

Rows Db::query(const QString& sql, const Params& params) {
    sqlite3_stmt* s = prepare(sql);
    StatementUse use(s);
    bindAll(db_, s, params);
    const int n = sqlite3_column_count(s);
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) names.push_back(QString::fromUtf8(sqlite3_column_name(s, i)));
    auto columns = std::make_shared<const ResultColumns>(std::move(names));
    Rows rows;
    while (step(db_, s)) {
        std::vector<SqlValue> values;
        values.reserve(n);
        const ResultRow* previous = rows.empty() ? nullptr : &rows.back();
        for (int i = 0; i < n; ++i) {
            if (previous && sameText(s, i, previous->at(i))) values.push_back(previous->at(i));
            else values.push_back(columnValue(s, i));
        }
        rows.emplace_back(columns, std::move(values));
    }
    return rows;
}

void Db::eachRow(const QString& sql, const Params& params, const std::function<bool(const RowView&)>& row) {
    sqlite3_stmt* s = prepare(sql);
    StatementUse use(s);
    bindAll(db_, s, params);
    const RowView view(s);
    while (step(db_, s))
        if (!row(view)) break;
}

// Each column is fetched once (sqlite3_column_value) and read from there: a
// value of a statement on this connection, which only this thread uses.
std::optional<std::string_view> RowView::text(int column) const {
    sqlite3_value* v = sqlite3_column_value(s_, column);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
    // Its bytes as stored (the store's encoding is UTF-8), read as a blob:
    // sqlite3_value_text would first copy them to end them with a zero.
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}
std::optional<std::int64_t> RowView::integer(int column) const {
    sqlite3_value* v = sqlite3_column_value(s_, column);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_value_int64(v);
}
bool RowView::isNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }

ResultRow Db::queryOne(const QString& sql, const Params& params) {
    Rows rows = query(sql, params);
    if (rows.size() != 1)
        throw RowCountError(std::string("expected one row, found ") + (rows.empty() ? "none" : "more than one"));
    return std::move(rows.front());
}

std::optional<ResultRow> Db::queryFirst(const QString& sql, const Params& params) {
    Rows rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// ---------------------------------------------------------------------------
// Typed statements

void Db::insertColumns(const TableBase& table, const ColumnSet& values) {
    table.requireValid(values, true);
    insertChecked(table, values);
}

void Db::insertChecked(const TableBase& table, const ColumnSet& values) {
    const TableMeta& m = table.meta();
    checkThread();
    // One statement per table and set of present columns, prepared once.
    const quint64 key = (quint64{kInsert} << 32) | values.mask();
    sqlite3_stmt* s = keyedStatement(key, table);
    if (!s) s = addKeyedStatement(key, table, insertSql(m, values));
    StatementUse use(s);
    // Plain ASCII texts go to SQLite as UTF-8 from one buffer of the
    // connection that stays untouched until the step is done: no allocation
    // per text. Nothing else runs on the connection between binding and step.
    std::size_t textBytes = 0;
    for (std::uint32_t left = values.mask(); left != 0; left &= left - 1)
        if (const QString* t = values.at(std::countr_zero(left)).textIf())
            textBytes += static_cast<std::size_t>(t->size());
    if (insertText_.size() < textBytes) insertText_.resize(textBytes);
    char* out = insertText_.data();
    int index = 1;
    for (std::uint32_t left = values.mask(); left != 0; left &= left - 1, ++index) {
        const SqlValue& v = values.at(std::countr_zero(left));
        if (const QString* t = v.textIf(); t && asciiInto(*t, out)) {
            const int n = static_cast<int>(t->size());
            const int rc = sqlite3_bind_text(s, index, n ? out : "", n, SQLITE_STATIC);
            if (rc != SQLITE_OK) fail(db_, rc, QString::fromUtf8(sqlite3_sql(s)));
            out += n;
        } else {
            bindValue(db_, s, index, v);
        }
    }
    step(db_, s);
}

void Db::upsertColumns(const TableBase& table, const ColumnSet& values, const ColumnSet* onConflict) {
    table.requireValid(values, true);
    if (onConflict) table.requireValid(*onConflict, false);
    const TableMeta& m = table.meta();
    // An UPDATE of the key's row, then an INSERT when there is none. One
    // INSERT ... ON CONFLICT DO UPDATE would be shorter, but SQLite lets the
    // upsert's conflict policy override the INSERT OR IGNORE of the outbox
    // triggers, so upserting a row that is already queued would fail.
    // Each set of values is checked once above: as an insert, the row's
    // values pass as an update too.
    const ColumnSet& set = onConflict ? *onConflict : values;
    const Expr sameKey(quoted(m.columns[m.keyColumn].name) + " = ?", {values.at(m.keyColumn)});
    bool exists = false;
    if (set.empty())
        exists = !query("SELECT 1 FROM " + quoted(m.name) + " WHERE " + sameKey.sql(), sameKey.params()).empty();
    else exists = updateChecked(table, set, sameKey) > 0;
    if (!exists) insertChecked(table, values);
}

int Db::updateColumns(const TableBase& table, const ColumnSet& values, const std::optional<Expr>& where) {
    table.requireValid(values, false);
    return updateChecked(table, values, where);
}

int Db::updateChecked(const TableBase& table, const ColumnSet& values, const std::optional<Expr>& where) {
    if (values.empty()) return 0;
    const TableMeta& m = table.meta();
    QString assignments;
    Params params;
    for (int i = 0; i <= m.columnCount; ++i) {
        if (!values.has(i)) continue;
        if (!assignments.isEmpty()) assignments += ", ";
        assignments += columnName(m, i) + " = ?";
        params.push_back(values.at(i));
    }
    if (where) params.insert(params.end(), where->params().begin(), where->params().end());
    return execute("UPDATE " + table.fromSql() + " SET " + assignments + whereSql(where), params);
}

int Db::deleteRows(const TableBase& table, const std::optional<Expr>& where) {
    return execute("DELETE FROM " + table.fromSql() + whereSql(where), where ? where->params() : Params{});
}

void Db::selectRows(const TableBase& table, bool withDeleted, const std::optional<Expr>& where,
                    const std::vector<OrderTerm>& order, bool keyTiebreak, std::optional<std::int64_t> limit,
                    std::int64_t offset, int maxRows, const std::function<void(const SqlValue* const*)>& onRow) {
    const TableMeta& m = table.meta();
    const QString prefix = "\"" + table.aliasedName() + "\".";
    // The column list of a table is the same at every read; it is spelled once.
    QString& head = selectHeads_[qMakePair(reinterpret_cast<quintptr>(&m), table.aliasedName())];
    if (head.isEmpty()) {
        head = QStringLiteral("SELECT ");
        for (int i = 0; i < m.columnCount; ++i) head += (i ? ", " : "") + prefix + quoted(m.columns[i].name);
        head += " FROM " + table.fromSql();
    }
    // The live-row door: a synchronised table's deleted rows stay out unless
    // the read names them.
    QString sql = head;
    if (m.synced && !withDeleted)
        sql += " WHERE " + prefix + "\"deleted\" = 0" + (where ? " AND (" + where->sql() + ")" : QString());
    else sql += whereSql(where);
    Params params = where ? where->params() : Params{};
    QStringList terms;
    for (const auto& o : order) terms.push_back(o.sql);
    if (keyTiebreak) terms.push_back(prefix + quoted(m.columns[m.keyColumn].name) + " ASC");
    if (!terms.isEmpty()) sql += " ORDER BY " + terms.join(", ");
    if (limit || offset) {
        sql += " LIMIT ? OFFSET ?";
        params.push_back(limit ? *limit : std::int64_t{-1});
        params.push_back(offset);
    }
    sqlite3_stmt* s = prepare(sql);
    StatementUse use(s);
    bindAll(db_, s, params);
    std::vector<SqlValue> values(m.columnCount);
    std::vector<const SqlValue*> pointers(m.columnCount);
    for (int i = 0; i < m.columnCount; ++i) pointers[i] = &values[i];
    int count = 0;
    while ((maxRows < 0 || count < maxRows) && step(db_, s)) {
        for (int i = 0; i < m.columnCount; ++i)
            if (count == 0 || !sameText(s, i, values[i])) values[i] = columnValue(s, i);
        onRow(pointers.data());
        ++count;
    }
}

// ---------------------------------------------------------------------------
// Transactions

int Db::begin() {
    checkThread();
    const int level = depth_;
    if (level == 0) execute(QStringLiteral("BEGIN IMMEDIATE"));  // checks first that the files can be written
    else execute("SAVEPOINT tavo_" + QString::number(level));
    ++depth_;
    return level;
}

void Db::commit(int level) {
    if (level == 0) execute(QStringLiteral("COMMIT"));
    else execute("RELEASE tavo_" + QString::number(level));
    depth_ = level;
}

void Db::rollback(int level) noexcept {
    // A failed COMMIT can leave SQLite without an open transaction; then there
    // is nothing to roll back and the error of the commit is the one to report.
    try {
        if (level == 0) {
            if (!sqlite3_get_autocommit(db_)) execute(QStringLiteral("ROLLBACK"));
        } else {
            const QString name = "tavo_" + QString::number(level);
            execute("ROLLBACK TO " + name);
            execute("RELEASE " + name);
        }
    } catch (...) {
    }
    depth_ = level;
}

Db::TempStoreInMemory::TempStoreInMemory(Db& db)
    : db_(db), before_(db.queryOne(QStringLiteral("PRAGMA temp_store")).integer(QStringLiteral("temp_store"))) {
    db_.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
}

Db::TempStoreInMemory::~TempStoreInMemory() {
    try {
        db_.execute("PRAGMA temp_store = " + QString::number(before_));
    } catch (...) {
        // Only a slower sort follows from a setting left in memory.
    }
}

// ---------------------------------------------------------------------------
// Settings

std::optional<QString> Db::getSetting(const QString& key) {
    const auto& t = localSettings();
    auto row = select(t).where(t.key == key).getSingleOrNull();
    if (!row) return std::nullopt;
    return row->value;
}

void Db::setSetting(const QString& key, const QString& value) { upsert(localSettings(), LocalSetting{key, value}); }

void Db::removeSetting(const QString& key) {
    const auto& t = localSettings();
    deleteFrom(t).where(t.key == key).go();
}

}  // namespace tavo
