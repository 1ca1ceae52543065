// Building blocks of the query layer: bound values, result rows, conditions,
// change-set fields, table descriptions and the errors of the store. The
// generated tables (data/tables.g.h) and the connection (data/db.h) stand on
// these; repositories mostly meet them through db.h.
#pragma once

#include "domain/bounds.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavo {

// ---------------------------------------------------------------------------
// Values

/// One value as bound to a statement parameter or read from a result column:
/// NULL, a 64-bit integer, a real or a text. Booleans are bound as 0 and 1.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(std::nullopt_t) {}
    SqlValue(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) SqlValue(I i) : v_(static_cast<std::int64_t>(i)) {}
    SqlValue(double d) : v_(d) {}
    SqlValue(QString s) : v_(std::move(s)) {}
    SqlValue(const char* s) : v_(QString::fromUtf8(s)) {}
    template <class T>
    SqlValue(const std::optional<T>& o) {
        if (o) *this = SqlValue(*o);
    }
    template <class T>
    SqlValue(std::optional<T>&& o) {
        if (o) *this = SqlValue(std::move(*o));
    }

    /// The value of a QVariant holding nothing, a number, a bool or a text
    /// (as JSON decoding gives them). Throws std::invalid_argument for any other type.
    static SqlValue fromVariant(const QVariant& v);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return v_.index() == 0; }

    /// The value as an integer: integers as they are, reals without a fraction,
    /// texts that spell a decimal integer. None for NULL and anything else.
    std::optional<std::int64_t> toInteger() const;
    /// The value as a real: numbers, and texts that spell a number. None otherwise.
    std::optional<double> toReal() const;
    /// The value as a text: texts as they are, numbers in decimal. None for NULL.
    std::optional<QString> toText() const;
    /// NULL as an invalid QVariant, integers as qlonglong, reals as double, texts as QString.
    QVariant toVariant() const;

    const std::int64_t* integerIf() const { return std::get_if<std::int64_t>(&v_); }
    const double* realIf() const { return std::get_if<double>(&v_); }
    const QString* textIf() const { return std::get_if<QString>(&v_); }

    bool operator==(const SqlValue&) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, QString> v_;
};

/// Positional parameters of a statement, bound in order to its "?" placeholders.
using Params = std::vector<SqlValue>;

/// Pairs of SQL column name and value, in column order: what a change set or a
/// row writes.
using ColumnMap = std::vector<std::pair<QString, SqlValue>>;

// ---------------------------------------------------------------------------
// Errors

/// A statement that SQLite refused, or a file that could not be opened. The
/// message holds SQLite's message and the statement text (never bound values).
class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string& message, QString file = {})
        : std::runtime_error(message), code_(code), file_(std::move(file)) {}
    /// SQLite's primary or extended result code, or 0 for errors found before SQLite.
    int code() const { return code_; }
    /// The database file of the connection that failed, when known.
    const QString& file() const { return file_; }

private:
    int code_;
    QString file_;
};

/// An action on a row that is deleted (retired by a Fix, or by another device
/// through sync), refused before anything is written: a deleted sale line is
/// returned for no money, a deleted customer takes no payment.
class DeletedRow : public std::invalid_argument {
public:
    explicit DeletedRow(const QString& table)
        : std::invalid_argument("deleted row of " + table.toStdString()), table_(table) {}
    /// The SQL name of the row's table.
    const QString& table() const { return table_; }

private:
    QString table_;
};

/// One field that failed the integrity check of a write.
struct IntegrityFailure {
    QString field;   ///< the field name, in camelCase ("entityId")
    QString reason;  ///< "a value is required", "cannot be null" or "is too large"
    bool operator==(const IntegrityFailure&) const = default;
};

/// A change set or row refused before any SQL ran. The message names the table
/// and each failing field with its reason, never the values.
class IntegrityError : public std::invalid_argument {
public:
    IntegrityError(QString table, std::vector<IntegrityFailure> failures);
    const QString& table() const { return table_; }
    const std::vector<IntegrityFailure>& failures() const { return failures_; }

private:
    QString table_;
    std::vector<IntegrityFailure> failures_;
};

/// A result row that cannot be read: a column that may not be NULL is NULL or
/// missing, or a value does not have the column's kind.
class RowReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A strict single-row read that found no row or more than one.
class RowCountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Change-set fields

/// U converts to T without turning a real into an integer: money and
/// quantities are whole numbers, and a double never silently becomes one.
namespace detail {
template <class T>
struct Unoptional {
    using type = T;
};
template <class T>
struct Unoptional<std::optional<T>> {
    using type = T;
};
}  // namespace detail

template <class U, class T>
concept ExactlyConvertible = !(std::is_floating_point_v<typename detail::Unoptional<std::remove_cvref_t<U>>::type> &&
                               std::is_integral_v<typename detail::Unoptional<T>::type>);

/// A change-set field: absent, or present with a value. For a nullable column T
/// is std::optional<X>, and a present std::nullopt writes NULL:
///   Value<QString> note;            // absent
///   note = QString("paid");         // present
///   Value<std::optional<QString>> barcode = std::nullopt;  // present NULL
template <class T>
class Value {
public:
    Value() = default;
    template <class U>
    requires std::constructible_from<T, U&&> &&
        (!std::same_as<std::remove_cvref_t<U>, Value>)&&ExactlyConvertible<U, T> Value(U&& u)
        : v_(std::in_place, std::forward<U>(u)) {}

    static Value absent() { return Value(); }
    bool present() const { return v_.has_value(); }
    /// The present value; throws std::logic_error when absent.
    const T& get() const {
        if (!v_) throw std::logic_error("value is absent");
        return *v_;
    }
    const T* operator->() const { return &get(); }
    const T& operator*() const { return get(); }
    /// The present value moved out; throws std::logic_error when absent.
    T&& take() && {
        if (!v_) throw std::logic_error("value is absent");
        return std::move(*v_);
    }

    bool operator==(const Value&) const = default;

private:
    std::optional<T> v_;
};

/// A required argument of an insert constructor. It has no default, so leaving
/// it out of the designated initializer does not compile.
template <class T>
class Required {
public:
    template <class U>
    requires std::constructible_from<T, U&&> &&
        (!std::same_as<std::remove_cvref_t<U>, Required>)&&ExactlyConvertible<U, T> Required(U&& u)
        : v_(std::forward<U>(u)) {}
    const T& get() const { return v_; }
    T&& take() && { return std::move(v_); }
    operator Value<T>() const { return Value<T>(v_); }

private:
    T v_;
};

// ---------------------------------------------------------------------------
// Result rows

/// The column labels of one result, shared by its rows.
class ResultColumns {
public:
    explicit ResultColumns(QStringList names);
    const QStringList& names() const { return names_; }
    /// The index of the first column with this label, or -1.
    int indexOf(const QString& label) const { return index_.value(label, -1); }

private:
    QStringList names_;
    QHash<QString, int> index_;
};

/// One row of a custom query, read by column label ("SELECT SUM(x) AS total"
/// gives the label total). The typed getters throw RowReadError when the label
/// is missing or the value has another kind; the opt* getters give none for NULL.
class ResultRow {
public:
    ResultRow(std::shared_ptr<const ResultColumns> columns, std::vector<SqlValue> values);

    int size() const { return static_cast<int>(values_.size()); }
    const QStringList& labels() const { return columns_->names(); }
    const SqlValue& at(int index) const { return values_.at(index); }
    /// The value under a label, or nullptr when the row has no such column.
    const SqlValue* find(const QString& label) const;
    bool has(const QString& label) const { return find(label) != nullptr; }
    const SqlValue& value(const QString& label) const;

    QString text(const QString& label) const;
    std::optional<QString> optText(const QString& label) const;
    std::int64_t integer(const QString& label) const;
    std::optional<std::int64_t> optInteger(const QString& label) const;
    double real(const QString& label) const;
    std::optional<double> optReal(const QString& label) const;
    /// 0 is false, any other number true.
    bool boolean(const QString& label) const;

    /// Column label to stored value (see SqlValue::toVariant): the form in which
    /// whole-table rows of "SELECT *" travel.
    QVariantMap toMap() const;

private:
    std::shared_ptr<const ResultColumns> columns_;
    std::vector<SqlValue> values_;
};

using Rows = std::vector<ResultRow>;

// ---------------------------------------------------------------------------
// Conditions and ordering

/// One term of ORDER BY.
struct OrderTerm {
    QString sql;
};

/// A condition: SQL text with "?" placeholders and their values. Combine with
/// &&, || and !. Expr("\"created_at\" >= ?", {start}) writes one by hand.
class Expr {
public:
    Expr(QString sql, Params params = {}) : sql_(std::move(sql)), params_(std::move(params)) {}
    const QString& sql() const { return sql_; }
    const Params& params() const { return params_; }

    friend Expr operator&&(const Expr& a, const Expr& b) { return join(a, b, " AND "); }
    friend Expr operator||(const Expr& a, const Expr& b) { return join(a, b, " OR "); }
    friend Expr operator!(const Expr& a) { return Expr("NOT (" + a.sql_ + ")", a.params_); }

private:
    static Expr join(const Expr& a, const Expr& b, const char* op);
    QString sql_;
    Params params_;
};

/// Escapes "%", "_" and "\" so that text matches itself in a LIKE pattern
/// whose escape character is "\" (as like(), contains() and friends use).
QString escapeLike(const QString& text);

/// An expression of one kind (QString, std::int64_t or bool): a column, or a
/// function of one such as lower(). Comparing it with a value of its kind, or
/// with another expression of its kind, gives a condition:
///   p.deleted == false && p.createdAt >= start && p.name.lower().contains(q)
template <class T>
class TypedExpr {
public:
    explicit TypedExpr(QString sql, Params params = {}) : sql_(std::move(sql)), params_(std::move(params)) {}
    const QString& sql() const { return sql_; }
    const Params& params() const { return params_; }

#define TAVO_COMPARE(op, sqlop)                                           \
    template <class V>                                                    \
    requires std::convertible_to<const V&, T> && ExactlyConvertible<V, T> \
    friend Expr operator op(const TypedExpr& e, const V& v) {             \
        Params p = e.params_;                                             \
        p.emplace_back(static_cast<T>(v));                                \
        return Expr(e.sql_ + sqlop "?", std::move(p));                    \
    }                                                                     \
    friend Expr operator op(const TypedExpr& a, const TypedExpr& b) {     \
        Params p = a.params_;                                             \
        p.insert(p.end(), b.params_.begin(), b.params_.end());            \
        return Expr(a.sql_ + sqlop + b.sql_, std::move(p));               \
    }
    TAVO_COMPARE(==, " = ")
    TAVO_COMPARE(!=, " <> ")
    TAVO_COMPARE(<, " < ")
    TAVO_COMPARE(<=, " <= ")
    TAVO_COMPARE(>, " > ")
    TAVO_COMPARE(>=, " >= ")
#undef TAVO_COMPARE

    Expr isNull() const { return Expr(sql_ + " IS NULL", params_); }
    Expr isNotNull() const { return Expr(sql_ + " IS NOT NULL", params_); }

    /// Membership in a list of values; an empty list matches nothing.
    template <class Range>
    Expr isIn(const Range& values) const {
        return in(values, " IN (", "0");
    }
    template <class Range>
    Expr isNotIn(const Range& values) const {
        return in(values, " NOT IN (", "1");
    }
    Expr isIn(std::initializer_list<T> values) const { return in(values, " IN (", "0"); }
    Expr isNotIn(std::initializer_list<T> values) const { return in(values, " NOT IN (", "1"); }

    OrderTerm asc() const { return {sql_ + " ASC"}; }
    OrderTerm desc() const { return {sql_ + " DESC"}; }

    /// LOWER() of a text expression: ASCII letters only. Names are compared
    /// with folded() instead.
    TypedExpr lower() const requires std::same_as<T, QString> { return TypedExpr("LOWER(" + sql_ + ")", params_); }
    /// The text case-folded in every script, as foldCase (domain/fold.h) folds
    /// it: compare with a value passed through foldCase.
    TypedExpr folded() const requires std::same_as<T, QString> { return TypedExpr("fold(" + sql_ + ")", params_); }
    /// LIKE with a pattern as given ("%" and "_" are wildcards, "\" escapes).
    Expr like(const QString& pattern) const requires std::same_as<T, QString> {
        Params p = params_;
        p.emplace_back(pattern);
        return Expr(sql_ + " LIKE ? ESCAPE '\\'", std::move(p));
    }
    /// The text appears anywhere in the value; wildcards in it match themselves.
    Expr contains(const QString& text) const requires std::same_as<T, QString> {
        return like("%" + escapeLike(text) + "%");
    }
    Expr startsWith(const QString& text) const requires std::same_as<T, QString> {
        return like(escapeLike(text) + "%");
    }
    Expr endsWith(const QString& text) const requires std::same_as<T, QString> { return like("%" + escapeLike(text)); }

private:
    template <class Range>
    Expr in(const Range& values, const char* op, const char* whenEmpty) const {
        Params p = params_;
        QString sql = sql_ + op;
        bool first = true;
        for (const auto& v : values) {
            sql += first ? "?" : ", ?";
            first = false;
            p.emplace_back(static_cast<T>(v));
        }
        if (first) return Expr(whenEmpty);
        return Expr(sql + ")", std::move(p));
    }

    QString sql_;
    Params params_;
};

// ---------------------------------------------------------------------------
// Table descriptions

enum class ColumnKind { Text, Integer, Boolean };

/// What the generator knows of one column.
struct ColumnMeta {
    const char* name;   ///< SQL name: "entity_id"
    const char* field;  ///< field name: "entityId"
    ColumnKind kind;
    bool nullable;
    const char* defaultSql;  ///< the DEFAULT literal ("0", "'NGN'"), or nullptr
    int since;               ///< schema version that added the column
    Bound bound;             ///< the bound of its values (domain/bounds.h); none for most

    /// Not nullable and without a default: an insert must give it.
    bool required() const { return !nullable && defaultSql == nullptr; }
};

/// What the generator knows of one table.
struct TableMeta {
    const char* name;            ///< SQL name: "activity_log"
    const char* rowClass;        ///< "ActivityRow"
    const char* companionClass;  ///< "ActivityLogCompanion", or nullptr
    const ColumnMeta* columns;
    int columnCount;
    int keyColumn;  ///< index of the primary-key column
    bool synced;    ///< begins with the six synchronised columns
    int since;      ///< schema version that added the table
};

/// One column as its table object describes it.
struct ColumnDesc {
    QString name;   ///< SQL name
    QString table;  ///< aliased name of the table
    ColumnKind kind;
    bool nullable;
    std::optional<QString> defaultSql;
    std::optional<QString> check;  ///< CHECK ("name" IN (0, 1)) of a boolean column
};

/// The values a write carries, by column index: what a change set's or a row's
/// column writer fills. The index one past the last column holds `rowid`.
class ColumnSet {
public:
    static constexpr int kMaxColumns = 31;

    void put(int index, SqlValue value) {
        values_[index] = std::move(value);
        mask_ |= std::uint32_t{1} << index;
    }
    bool has(int index) const { return (mask_ >> index) & 1u; }
    const SqlValue& at(int index) const { return values_[index]; }
    std::uint32_t mask() const { return mask_; }
    bool empty() const { return mask_ == 0; }

private:
    std::uint32_t mask_ = 0;
    std::array<SqlValue, kMaxColumns + 1> values_;
};

/// A column of a table object: a typed expression that renders as
/// "table"."column" (with the table's alias when it has one).
template <class T>
class Column : public TypedExpr<T> {
public:
    Column(const QString& table, const ColumnMeta& meta, int index)
        : TypedExpr<T>("\"" + table + "\".\"" + QString::fromLatin1(meta.name) + "\""), meta_(&meta), index_(index) {}
    const ColumnMeta& meta() const { return *meta_; }
    QString name() const { return QString::fromLatin1(meta_->name); }
    int index() const { return index_; }

private:
    const ColumnMeta* meta_;
    int index_;
};

/// What every generated table class shares: its names, its column descriptions,
/// its SQL, and the integrity check. A table object belongs to one database
/// object and may carry an alias.
class TableBase {
public:
    TableBase(const TableMeta& meta, const void* database, QString alias);

    const TableMeta& meta() const { return *meta_; }
    const void* database() const { return database_; }
    QString sqlName() const { return QString::fromLatin1(meta_->name); }
    /// The alias when the object has one, the SQL name otherwise.
    const QString& aliasedName() const { return aliasedName_; }
    bool hasAlias() const { return aliasedName_ != sqlName(); }
    /// "products", or "products" AS "a" for an alias.
    QString fromSql() const;

    std::vector<ColumnDesc> columns() const;
    QStringList primaryKey() const;
    /// The index of the column with this SQL name, or -1.
    int columnIndex(const QString& name) const;

    /// CREATE TABLE IF NOT EXISTS with every current column, as a new file gets it.
    QString createTableSql() const;
    /// "name" TYPE NOT NULL DEFAULT x CHECK (...) of one column.
    QString columnDefinitionSql(int index) const;
    /// ALTER TABLE ... ADD COLUMN with the column's full definition.
    QString addColumnSql(int index) const;

    /// The integrity check of a write: each present NULL in a column that is not
    /// nullable fails; on an insert, each absent required column fails; each
    /// present number past its column's bound (domain/bounds.h) is too large.
    std::vector<IntegrityFailure> check(const ColumnSet& values, bool isInsert) const;
    /// Throws TooLarge when check() finds only numbers past their bounds, and
    /// IntegrityError for any other failure.
    void requireValid(const ColumnSet& values, bool isInsert) const;

    /// The column writer's map of a set of values (see columnMap()).
    ColumnMap toColumnMap(const ColumnSet& values) const;

    /// Same table class, same aliased name, same database object.
    bool operator==(const TableBase& other) const;

private:
    /// Whether check() finds nothing: only the present columns that are bounded
    /// or not nullable are looked at, and the required ones that are absent.
    bool passes(const ColumnSet& values, bool isInsert) const;

    const TableMeta* meta_;
    const void* database_;
    QString aliasedName_;
    // The columns by what the integrity check looks at, one bit per column
    // index (as ColumnSet::mask()), read off the description once.
    std::uint32_t bounded_ = 0;
    std::uint32_t notNull_ = 0;
    std::uint32_t required_ = 0;
};

size_t qHash(const TableBase& table, size_t seed = 0);

/// The column writer's map of a set of values of one table: the present columns
/// by SQL name in column order, `rowid` last.
ColumnMap columnMap(const TableMeta& meta, const ColumnSet& values);

/// The SQL name of a column kind's type: TEXT or INTEGER.
const char* sqlType(ColumnKind kind);

// Rows already written may hold numbers past their column's bound (from
// before the store refused them); these ask the store's own check of a write
// of such rows, in a statement where the table is named `alias`.

/// The condition that `alias`.column holds a number past the column's bound.
QString columnPastBoundSql(const ColumnMeta& column, const QString& alias);
/// The condition that a row holds a number past any bounded column's bound
/// ("0" for a table without bounds).
QString pastBoundSql(const TableBase& table, const QString& alias);
/// The SET terms of an UPDATE of `table` (named by its own name) that put 0 in
/// each number past its column's bound and leave the rest as they are:
/// "col = CASE WHEN <past> THEN 0 ELSE col END, ...".
QString pastBoundToZeroSql(const TableBase& table);
/// sum(`alias`.column) over a group (-sum() when `negated`), or kHeldFigure
/// when a row of the group is past the column's bound: such a row is no money
/// or quantity to add up, and the figure it goes into needs a fix however
/// small the sum looks. Null over no rows, as sum().
QString heldSumSql(const ColumnMeta& column, const QString& alias, bool negated = false);
template <class T>
QString heldSumSql(const Column<T>& column, const QString& alias, bool negated = false) {
    return heldSumSql(column.meta(), alias, negated);
}

/// As heldSumSql, and held as well when a row's `madeWith` (the figure the
/// summed one was made from, such as a line's unit size for its base
/// quantity) is past its bound or below 1 while the summed number is not 0:
/// that number then is no figure either.
QString heldSumSql(const ColumnMeta& column, const ColumnMeta& madeWith, const QString& alias);

namespace detail {
// Conversions used by the generated row readers; they throw RowReadError
// naming the table and column (never the value).
QString readText(const SqlValue* v, const TableMeta& t, int column);
std::optional<QString> readOptText(const SqlValue* v, const TableMeta& t, int column);
std::int64_t readInteger(const SqlValue* v, const TableMeta& t, int column);
std::optional<std::int64_t> readOptInteger(const SqlValue* v, const TableMeta& t, int column);
bool readBoolean(const SqlValue* v, const TableMeta& t, int column);
std::optional<bool> readOptBoolean(const SqlValue* v, const TableMeta& t, int column);

/// Fills `out` with one pointer per column of the table: the value under the
/// column's label (prefix + "." + name with a prefix), or nullptr.
void findColumns(const ResultRow& row, const TableMeta& t, const QString& prefix, const SqlValue** out);

// Text and JSON forms of field values.
QString plainText(const QString& v);
QString plainText(std::int64_t v);
QString plainText(bool v);
template <class T>
QString plainText(const std::optional<T>& v) {
    return v ? plainText(*v) : QStringLiteral("null");
}
template <class T>
QString plainText(const Value<T>& v) {
    return v.present() ? "Value(" + plainText(v.get()) + ")" : QStringLiteral("absent");
}
QString jsonText(const QString& v);
QString jsonText(std::int64_t v);
QString jsonText(bool v);
template <class T>
QString jsonText(const std::optional<T>& v) {
    return v ? jsonText(*v) : QStringLiteral("null");
}

// Hash of field values, combined in order.
size_t hashField(size_t seed, const QString& v);
size_t hashField(size_t seed, std::int64_t v);
size_t hashField(size_t seed, bool v);
template <class T>
size_t hashField(size_t seed, const std::optional<T>& v) {
    return v ? hashField(hashField(seed, true), *v) : hashField(seed, false);
}
}  // namespace detail

/// Tag of a table that has no change set (local_settings).
struct NoCompanion {};

}  // namespace tavo
