// The query layer: one SQLite connection (Db) with typed select, insert,
// upsert, update and delete builders over the generated tables, custom SQL
// with positional parameters, and transactions that nest.
//
// A Db lives on the database worker of TavoDb (data/tavo_db.h). Repository
// code reaches it through TavoDb::transaction, whose body runs on the worker
// as straight-line C++ and whose result or error comes back as a QFuture:
//
//   QFuture<QString> addExpense(const Ctx& ctx, QString category, std::int64_t amountKobo) {
//       // Read the context on the calling thread; the body gets copies.
//       return ctx.db->transaction([c = ctx.snapshot(), category, amountKobo](Db& db) {
//           const std::int64_t now = c.now();
//           const QString id = newId();
//           // Insert through the change set's insert constructor. Required fields
//           // must be given (leaving one out does not compile); the rest may be.
//           db.insert(db.expenses(), ExpensesCompanion::insert({
//               .id = id, .createdAt = now, .updatedAt = now, .deviceId = c.deviceId,
//               .userId = c.userId, .category = category, .amountKobo = amountKobo,
//               .locationId = c.locationId, .method = QStringLiteral("cash")}));
//           c.log(db, "expense", "expense", id, category);  // same transaction
//           return id;
//       });
//   }
//
//   // A custom SUM: "?" parameters bind texts, integers, reals and nulls.
//   std::int64_t stockOf(Db& db, const QString& productId, const QString& locationId) {
//       return db.queryOne("SELECT COALESCE(SUM(qty_milli), 0) AS stock FROM stock_movements"
//                          " WHERE product_id = ? AND location_id = ? AND deleted = 0",
//                          {productId, locationId}).integer("stock");
//   }
//
//   // Typed reads: conditions from the table's columns, rows as generated structs.
//   const auto& p = db.products();
//   std::vector<Product> items = db.select(p)
//       .where(p.deleted == false && p.name.folded().contains(foldCase(search)))
//       .orderBy(p.name.asc()).get();
//   std::optional<Product> one = db.select(p).where(p.id == id).getSingleOrNull();
//   // Where sync can bring two rows, take the first by a stated order instead:
//   std::optional<Business> shop = db.select(db.businesses())
//       .where(db.businesses().deleted == false).orderBy(db.businesses().createdAt.asc()).first();
//
//   // Updates write only the fields a plain change set carries:
//   db.update(p).where(p.id == id).write(ProductsCompanion{.updatedAt = now, .deleted = true});
//
// Transactions: db.transaction(body) inside a body joins the running transaction
// through a savepoint; a body that throws rolls back everything it wrote
// (settings and activity-log rows included) and the exception reaches the
// caller unchanged (through the QFuture for TavoDb::transaction). A body may
// also call another operation's TavoDb API (db->transaction, getSetting,
// Ctx::log): on the worker it runs at once, inside the running transaction.
//
// SUM() on a Db never fails with "integer overflow": a sum of integers past 64
// bits comes back held at +-INT64_MAX, past every bound of domain/bounds.h, so
// a reader marks that one figure instead of losing the whole list.
//
// Rules of thumb: bodies touch no UI-thread state (copy what they need in);
// read settings inside a body with db.getSetting; attach continuations with a
// context object (future.then(this, ...)) so they run on the app's thread.
#pragma once

#include "data/sql.h"
#include "data/tables.g.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavo {

class Db;

/// db.select(table): a typed SELECT of whole rows of one table.
template <class T>
class SelectQuery {
public:
    using Row = typename T::Row;
    SelectQuery(Db& db, const T& table) : db_(&db), table_(&table) {}

    /// Adds a condition; several are joined with AND.
    SelectQuery& where(const Expr& condition);
    /// Adds ordering terms: orderBy(t.createdAt.desc(), t.id.asc()).
    template <class... Terms>
    SelectQuery& orderBy(const Terms&... terms) {
        (order_.push_back(terms), ...);
        return *this;
    }
    SelectQuery& limit(std::int64_t count, std::int64_t offset = 0) {
        limit_ = count;
        offset_ = offset;
        return *this;
    }
    /// A read of a synchronised table gets its live rows (`deleted` = 0) only;
    /// this one gets the deleted rows too. For the reads that must see them by
    /// name: sync, conflicts, a Fix, and a record read by id whose history
    /// outlives it (an item's name on an old sale).
    SelectQuery& withDeleted() {
        withDeleted_ = true;
        return *this;
    }

    /// All matching rows, in order.
    std::vector<Row> get() const;
    /// Exactly one row; throws RowCountError when none or more than one match.
    Row getSingle() const;
    /// None when nothing matches; throws RowCountError when more than one does.
    std::optional<Row> getSingleOrNull() const;
    /// The first row in the stated order, ties broken by the primary key, or none.
    /// For reads where sync may bring duplicates: it never fails on them.
    std::optional<Row> first() const;

private:
    void run(bool tiebreak, std::optional<std::int64_t> limit, int maxRows, std::vector<Row>& out) const;
    Db* db_;
    const T* table_;
    std::optional<Expr> where_;
    std::vector<OrderTerm> order_;
    std::optional<std::int64_t> limit_;
    std::int64_t offset_ = 0;
    bool withDeleted_ = false;
};

/// db.update(table).where(...).write(changeSet): writes the present fields.
template <class T>
class UpdateQuery {
public:
    UpdateQuery(Db& db, const T& table) : db_(&db), table_(&table) {}
    UpdateQuery& where(const Expr& condition) {
        where_ = where_ ? (*where_ && condition) : condition;
        return *this;
    }
    /// Runs the integrity check (without the insert rule) and one UPDATE of the
    /// present fields; returns the number of changed rows. A change set with no
    /// present field runs nothing and returns 0.
    int write(const typename T::Companion& changes) const;

private:
    Db* db_;
    const T* table_;
    std::optional<Expr> where_;
};

/// db.deleteFrom(table).where(...).go(): removes rows. Synchronised tables are
/// never deleted from (they set `deleted` instead); this serves local_settings.
template <class T>
class DeleteQuery {
public:
    DeleteQuery(Db& db, const T& table) : db_(&db), table_(&table) {}
    DeleteQuery& where(const Expr& condition) {
        where_ = where_ ? (*where_ && condition) : condition;
        return *this;
    }
    /// Returns the number of deleted rows.
    int go() const;

private:
    Db* db_;
    const T* table_;
    std::optional<Expr> where_;
};

/// One row of a query while Db::eachRow steps it: valid only inside the call
/// that hands it over.
class RowView {
public:
    explicit RowView(sqlite3_stmt* s) : s_(s) {}
    /// The column's UTF-8 bytes; none when its value is not a text.
    std::optional<std::string_view> text(int column) const;
    /// The column's value; none when it is not an integer.
    std::optional<std::int64_t> integer(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* s_;
};

/// One open SQLite connection with the query layer on it. Used on one thread
/// only: the TavoDb worker that made it (or the thread that opened it with
/// openFile); any other thread gets std::logic_error.
class Db : public Tables {
public:
    /// Takes over an open connection. `database` is the identity that the table
    /// objects carry (the owning TavoDb; the Db itself when null).
    explicit Db(sqlite3* connection, const void* database = nullptr);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    /// Opens (creating when missing) a SQLite file as it stands: no schema work,
    /// no PRAGMAs. For tools, tests and benchmarks; the app uses TavoDb, which
    /// passes itself as `database`.
    static std::unique_ptr<Db> openFile(const QString& path, const void* database = nullptr);

    // --- Custom SQL -------------------------------------------------------

    /// Runs one statement (rows it returns are skipped); returns the number of
    /// rows it changed.
    int execute(const QString& sql, const Params& params = {});
    /// Runs one query and returns all its rows.
    Rows query(const QString& sql, const Params& params = {});
    /// Runs one query and hands each row to `row` as SQLite holds it, without
    /// copying it (for figures added up as the rows stream past); stops when
    /// `row` returns false.
    void eachRow(const QString& sql, const Params& params, const std::function<bool(const RowView&)>& row);
    /// Exactly one row; throws RowCountError when none or more than one.
    ResultRow queryOne(const QString& sql, const Params& params = {});
    /// The first row, or none when the query gives no row.
    std::optional<ResultRow> queryFirst(const QString& sql, const Params& params = {});

    // --- Typed statements -------------------------------------------------

    template <class T>
    SelectQuery<T> select(const T& table) {
        return SelectQuery<T>(*this, table);
    }
    /// Integrity check for an insert, then one INSERT of the present columns.
    template <class T>
    void insert(const T& table, const typename T::Companion& values) {
        ColumnSet s;
        values.writeTo(s);
        insertColumns(table, s);
    }
    /// As above, moving the values of a temporary change set (no text copied).
    template <class T>
    void insert(const T& table, typename T::Companion&& values) {
        ColumnSet s;
        std::move(values).moveTo(s);
        insertColumns(table, s);
    }
    /// Inserts a whole row (every column).
    template <class T>
    void insert(const T& table, const typename T::Row& row) {
        ColumnSet s;
        row.writeTo(s);
        insertColumns(table, s);
    }
    template <class T>
    void insert(const T& table, typename T::Row&& row) {
        ColumnSet s;
        std::move(row).moveTo(s);
        insertColumns(table, s);
    }
    /// Inserts, or when a row with the same primary key exists, sets every given
    /// column of that row to the given values.
    template <class T, class W>
    void upsert(const T& table, const W& values) {
        ColumnSet s;
        values.writeTo(s);
        upsertColumns(table, s, nullptr);
    }
    /// Inserts, or when a row with the same primary key exists, writes the present
    /// fields of `onConflict` to it (they pass the integrity check for an update first).
    template <class T, class W>
    void upsert(const T& table, const W& values, const typename T::Companion& onConflict) {
        ColumnSet s, u;
        values.writeTo(s);
        onConflict.writeTo(u);
        upsertColumns(table, s, &u);
    }
    template <class T>
    UpdateQuery<T> update(const T& table) {
        return UpdateQuery<T>(*this, table);
    }
    template <class T>
    DeleteQuery<T> deleteFrom(const T& table) {
        return DeleteQuery<T>(*this, table);
    }

    /// The untyped core of insert(): integrity check, then INSERT of the values.
    void insertColumns(const TableBase& table, const ColumnSet& values);
    void upsertColumns(const TableBase& table, const ColumnSet& values, const ColumnSet* onConflict);
    int updateColumns(const TableBase& table, const ColumnSet& values, const std::optional<Expr>& where);
    int deleteRows(const TableBase& table, const std::optional<Expr>& where);
    /// Runs a SELECT of every column of the table in column order and hands each
    /// row to onRow as one value pointer per column; stops after maxRows rows
    /// (when not negative). Of a synchronised table it reads the live rows only
    /// unless `withDeleted`.
    void selectRows(const TableBase& table, bool withDeleted, const std::optional<Expr>& where,
                    const std::vector<OrderTerm>& order, bool keyTiebreak, std::optional<std::int64_t> limit,
                    std::int64_t offset, int maxRows, const std::function<void(const SqlValue* const*)>& onRow);

    // --- Transactions -----------------------------------------------------

    /// Runs body(*this) as one transaction (a savepoint inside a running one)
    /// and returns what it returns. When body throws, everything it wrote is
    /// rolled back and the exception is rethrown unchanged.
    template <class F>
    auto transaction(F&& body) -> std::decay_t<std::invoke_result_t<F&, Db&>> {
        const int level = begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, Db&>>) {
                body(*this);
                commit(level);
            } else {
                auto result = body(*this);
                commit(level);
                return result;
            }
        } catch (...) {
            rollback(level);
            throw;
        }
    }
    bool inTransaction() const { return depth_ > 0; }

    /// transaction() for a body that writes many rows (an item-list import):
    /// for its length SQLite keeps its temporary storage in memory, so the
    /// statement journal that each write firing a sync trigger keeps never
    /// goes to a file. Everywhere else the file default stays: it lets a large
    /// sort (a year's report grouping a million sale lines) run in sorted
    /// batches, which is about twice as fast as SQLite's all-in-memory sort.
    /// Inside a running transaction the body simply joins it.
    template <class F>
    auto bulkTransaction(F&& body) -> std::decay_t<std::invoke_result_t<F&, Db&>> {
        if (depth_ > 0) return transaction(std::forward<F>(body));
        const TempStoreInMemory scope(*this);
        return transaction(std::forward<F>(body));
    }

    // --- Settings (local_settings) ----------------------------------------

    /// The value stored under key, or none.
    std::optional<QString> getSetting(const QString& key);
    /// Stores the pair, replacing the value of an existing key.
    void setSetting(const QString& key, const QString& value);
    /// Deletes the key; a missing key is no error.
    void removeSetting(const QString& key);

    /// The raw connection, for code that needs the C API itself (benchmarks).
    sqlite3* handle() const { return db_; }

private:
    /// The INSERT and UPDATE of values the integrity check has passed.
    void insertChecked(const TableBase& table, const ColumnSet& values);
    int updateChecked(const TableBase& table, const ColumnSet& values, const std::optional<Expr>& where);

    /// PRAGMA temp_store = MEMORY while it lives; the setting before it after.
    /// Set outside a transaction: a write transaction takes the setting at its start.
    class TempStoreInMemory {
    public:
        explicit TempStoreInMemory(Db& db);
        ~TempStoreInMemory();
        TempStoreInMemory(const TempStoreInMemory&) = delete;
        TempStoreInMemory& operator=(const TempStoreInMemory&) = delete;

    private:
        Db& db_;
        std::int64_t before_;
    };

    struct Cached;
    sqlite3_stmt* prepare(const QString& sql);
    sqlite3_stmt* keyedStatement(quint64 key, const TableBase& table) const;
    sqlite3_stmt* addKeyedStatement(quint64 key, const TableBase& table, const QString& sql);
    void checkThread() const;
    int begin();
    void commit(int level);
    void rollback(int level) noexcept;

    sqlite3* db_;
    std::thread::id thread_;
    int depth_ = 0;
    QHash<QString, sqlite3_stmt*> statements_;
    QHash<QPair<quintptr, quint64>, sqlite3_stmt*> keyed_;
    /// The ASCII texts of the insert being bound (see insertChecked).
    std::string insertText_;
    /// "SELECT <every column> FROM <table>" by table and alias, made once.
    QHash<QPair<quintptr, QString>, QString> selectHeads_;
};

// ---------------------------------------------------------------------------
// Builder templates

template <class T>
SelectQuery<T>& SelectQuery<T>::where(const Expr& condition) {
    where_ = where_ ? (*where_ && condition) : condition;
    return *this;
}

template <class T>
void SelectQuery<T>::run(bool tiebreak, std::optional<std::int64_t> limit, int maxRows, std::vector<Row>& out) const {
    db_->selectRows(*table_, withDeleted_, where_, order_, tiebreak, limit, offset_, maxRows,
                    [&out](const SqlValue* const* values) { out.push_back(T::fromValues(values)); });
}

template <class T>
auto SelectQuery<T>::get() const -> std::vector<Row> {
    std::vector<Row> out;
    run(false, limit_, -1, out);
    return out;
}

[[noreturn]] void throwRowCount(const TableBase& table, bool none);

template <class T>
auto SelectQuery<T>::getSingle() const -> Row {
    std::vector<Row> out;
    run(false, limit_, 2, out);
    if (out.size() != 1) throwRowCount(*table_, out.empty());
    return std::move(out.front());
}

template <class T>
auto SelectQuery<T>::getSingleOrNull() const -> std::optional<Row> {
    std::vector<Row> out;
    run(false, limit_, 2, out);
    if (out.size() > 1) throwRowCount(*table_, false);
    if (out.empty()) return std::nullopt;
    return std::move(out.front());
}

template <class T>
auto SelectQuery<T>::first() const -> std::optional<Row> {
    std::vector<Row> out;
    run(true, std::int64_t{1}, 1, out);
    if (out.empty()) return std::nullopt;
    return std::move(out.front());
}

template <class T>
int UpdateQuery<T>::write(const typename T::Companion& changes) const {
    ColumnSet s;
    changes.writeTo(s);
    return db_->updateColumns(*table_, s, where_);
}

template <class T>
int DeleteQuery<T>::go() const {
    return db_->deleteRows(*table_, where_);
}

}  // namespace tavo
