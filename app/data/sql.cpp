/*
 * Implements the query layer's building blocks: conversions of SqlValue to and from QVariant and
 * between its kinds, typed reads of ResultRow columns, the joining of Expr conditions, and the SQL
 * text of table definitions and bound checks. Generated tables use TableBase in two steps:
 * requireValid() runs before a write, and toColumnMap() then lists the values to write. The bit
 * masks built in the TableBase constructor let passes() reject or accept a write by looking only
 * at flagged columns. check() walks every column only when passes() fails, so that each failing
 * field can be named. Row readers throw RowReadError that names the column or table and never the
 * value.
 */
#include "data/sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tavo {

// ---------------------------------------------------------------------------
// SqlValue

SqlValue SqlValue::fromVariant(const QVariant& v) {
    // An invalid QVariant and a null one of any type both become NULL.
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Bool: return SqlValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return SqlValue(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Unsigned values above INT64_MAX are kept as a real instead of wrapping negative: 2^64-1
        // becomes about 1.8e19, not -1.
        if (u > static_cast<qulonglong>(INT64_MAX)) return SqlValue(static_cast<double>(u));
        return SqlValue(static_cast<std::int64_t>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: return SqlValue(v.toDouble());
    case QMetaType::QString: return SqlValue(v.toString());
    default: throw std::invalid_argument("value of this type cannot be bound");
    }
}

std::optional<std::int64_t> SqlValue::toInteger() const {
    if (auto i = integerIf()) return *i;
    if (auto d = realIf()) {
        // Only whole numbers inside the 64-bit range convert; a fraction would lose kobo.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
        return std::nullopt;
    }
    if (auto s = textIf()) {
        bool ok = false;
        // Only decimal integers after trimming convert: " 42 " gives 42, but "4.0" and "0x10" give
        // none.
        const qlonglong n = s->trimmed().toLongLong(&ok, 10);
        if (ok) return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

std::optional<double> SqlValue::toReal() const {
    if (auto i = integerIf()) return static_cast<double>(*i);
    if (auto d = realIf()) return *d;
    if (auto s = textIf()) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

std::optional<QString> SqlValue::toText() const {
    if (auto s = textIf()) return *s;
    if (auto i = integerIf()) return QString::number(*i);
    // Seventeen significant digits let the text parse back to the same double: 0.1 gives
    // "0.10000000000000001".
    if (auto d = realIf()) return QString::number(*d, 'g', 17);
    return std::nullopt;
}

QVariant SqlValue::toVariant() const {
    if (auto i = integerIf()) return QVariant::fromValue<qlonglong>(*i);
    if (auto d = realIf()) return QVariant(*d);
    if (auto s = textIf()) return QVariant(*s);
    return QVariant();
}

// ---------------------------------------------------------------------------
// Errors

namespace {
std::string integrityMessage(const QString& table, const std::vector<IntegrityFailure>& failures) {
    // Builds, for example, "cannot write to sales: qty is too large; note cannot be null". A space
    // precedes the first failure and "; " separates the others.
    QString m = "cannot write to " + table + ":";
    bool first = true;
    for (const auto& f : failures) {
        m += (first ? " " : "; ") + f.field + " " + f.reason;
        first = false;
    }
    return m.toStdString();
}
}  // namespace

IntegrityError::IntegrityError(QString table, std::vector<IntegrityFailure> failures)
    : std::invalid_argument(integrityMessage(table, failures)),
      table_(std::move(table)),
      failures_(std::move(failures)) {}

// ---------------------------------------------------------------------------
// Result rows

ResultColumns::ResultColumns(QStringList names) : names_(std::move(names)) {
    for (int i = 0; i < names_.size(); ++i) {
        // When labels repeat, the first column keeps the label, so indexOf() and find() return the
        // leftmost one.
        if (!index_.contains(names_[i])) index_.insert(names_[i], i);
    }
}

ResultRow::ResultRow(std::shared_ptr<const ResultColumns> columns, std::vector<SqlValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const SqlValue* ResultRow::find(const QString& label) const {
    const int i = columns_->indexOf(label);
    return i < 0 ? nullptr : &values_[i];
}

const SqlValue& ResultRow::value(const QString& label) const {
    if (auto v = find(label)) return *v;
    throw RowReadError(("result has no column " + label).toStdString());
}

namespace {
[[noreturn]] void badValue(const QString& label, const char* what) {
    throw RowReadError(("column " + label + " " + what).toStdString());
}
}  // namespace

QString ResultRow::text(const QString& label) const {
    auto t = optText(label);
    // toText() gives none only for NULL, so this throw means the stored value is NULL. A missing
    // label has already thrown in value().
    if (!t) badValue(label, "is NULL");
    return *t;
}

std::optional<QString> ResultRow::optText(const QString& label) const {
    const SqlValue& v = value(label);
    return v.toText();
}

std::int64_t ResultRow::integer(const QString& label) const {
    auto i = optInteger(label);
    if (!i) badValue(label, "is NULL");
    return *i;
}

std::optional<std::int64_t> ResultRow::optInteger(const QString& label) const {
    const SqlValue& v = value(label);
    if (v.isNull()) return std::nullopt;
    auto i = v.toInteger();
    // NULL gives none, but a present value that is not an integer throws instead: 2.5 or the text
    // "abc" fail.
    if (!i) badValue(label, "is not an integer");
    return i;
}

double ResultRow::real(const QString& label) const {
    auto d = optReal(label);
    if (!d) badValue(label, "is NULL");
    return *d;
}

std::optional<double> ResultRow::optReal(const QString& label) const {
    const SqlValue& v = value(label);
    if (v.isNull()) return std::nullopt;
    auto d = v.toReal();
    if (!d) badValue(label, "is not a number");
    return d;
}

bool ResultRow::boolean(const QString& label) const {
    const SqlValue& v = value(label);
    if (v.isNull()) badValue(label, "is NULL");
    // Reads through toReal(), so 1, 1.0 and the text "1" are true and 0 is false. The text "yes"
    // throws.
    auto d = v.toReal();
    if (!d) badValue(label, "is not a number");
    return *d != 0;
}

QVariantMap ResultRow::toMap() const {
    QVariantMap m;
    const QStringList& names = columns_->names();
    // QVariantMap::insert overwrites, so with repeated labels the last column wins here, unlike
    // find().
    for (int i = 0; i < names.size(); ++i) m.insert(names[i], values_[i].toVariant());
    return m;
}

// ---------------------------------------------------------------------------
// Conditions

Expr Expr::join(const Expr& a, const Expr& b, const char* op) {
    Params p = a.params_;
    p.insert(p.end(), b.params_.begin(), b.params_.end());
    // The parentheses keep the combined condition one unit under later AND, OR or NOT. Parameters
    // follow a's then b's, matching the left-to-right order of their placeholders.
    return Expr("(" + a.sql_ + op + b.sql_ + ")", std::move(p));
}

QString escapeLike(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        // The backslash is escaped as well, so a literal backslash is not taken as the escape:
        // "50%_off" becomes "50\%\_off".
        if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Tables

const char* sqlType(ColumnKind kind) { return kind == ColumnKind::Text ? "TEXT" : "INTEGER"; }

TableBase::TableBase(const TableMeta& meta, const void* database, QString alias)
    : meta_(&meta),
      database_(database),
      aliasedName_(alias.isEmpty() ? QString::fromLatin1(meta.name) : std::move(alias)) {
    for (int i = 0; i < meta.columnCount; ++i) {
        const ColumnMeta& c = meta.columns[i];
        // Bit i stands for column index i, the same layout as ColumnSet::mask(). That layout holds
        // only for indexes below 32.
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (c.bound != Bound::none) bounded_ |= bit;
        if (!c.nullable) notNull_ |= bit;
        if (c.required()) required_ |= bit;
    }
}

QString TableBase::fromSql() const {
    QString s = "\"" + sqlName() + "\"";
    if (hasAlias()) s += " AS \"" + aliasedName_ + "\"";
    return s;
}

std::vector<ColumnDesc> TableBase::columns() const {
    std::vector<ColumnDesc> out;
    out.reserve(meta_->columnCount);
    for (int i = 0; i < meta_->columnCount; ++i) {
        const ColumnMeta& c = meta_->columns[i];
        ColumnDesc d{QString::fromLatin1(c.name), aliasedName_, c.kind, c.nullable, std::nullopt, std::nullopt};
        if (c.defaultSql) d.defaultSql = QString::fromUtf8(c.defaultSql);
        // Boolean columns are stored as INTEGER (see sqlType), so this CHECK is what keeps their
        // values to 0 and 1.
        if (c.kind == ColumnKind::Boolean) d.check = "CHECK (\"" + d.name + "\" IN (0, 1))";
        out.push_back(std::move(d));
    }
    return out;
}

QStringList TableBase::primaryKey() const { return {QString::fromLatin1(meta_->columns[meta_->keyColumn].name)}; }

int TableBase::columnIndex(const QString& name) const {
    for (int i = 0; i < meta_->columnCount; ++i) {
        if (name == QLatin1String(meta_->columns[i].name)) return i;
    }
    return -1;
}

QString TableBase::columnDefinitionSql(int index) const {
    const ColumnMeta& c = meta_->columns[index];
    QString s = "\"" + QString::fromLatin1(c.name) + "\" " + sqlType(c.kind) + (c.nullable ? " NULL" : " NOT NULL");
    if (c.defaultSql) s += " DEFAULT " + QString::fromUtf8(c.defaultSql);
    if (c.kind == ColumnKind::Boolean) s += " CHECK (\"" + QString::fromLatin1(c.name) + "\" IN (0, 1))";
    return s;
}

QString TableBase::createTableSql() const {
    QString s = "CREATE TABLE IF NOT EXISTS \"" + sqlName() + "\" (";
    // Each column definition ends in ", ", and the PRIMARY KEY clause then closes the list.
    for (int i = 0; i < meta_->columnCount; ++i) s += columnDefinitionSql(i) + ", ";
    s += "PRIMARY KEY (\"" + QString::fromLatin1(meta_->columns[meta_->keyColumn].name) + "\"));";
    return s;
}

QString TableBase::addColumnSql(int index) const {
    return "ALTER TABLE \"" + sqlName() + "\" ADD COLUMN " + columnDefinitionSql(index) + ";";
}

namespace {
// One shared text, so requireValid() can tell the too-large failures from the others by comparing
// reasons.
const QString kTooLarge = QStringLiteral("is too large");
}  // namespace

bool TableBase::passes(const ColumnSet& values, bool isInsert) const {
    const std::uint32_t present = values.mask();
    // On insert, any required column missing from the present mask fails at once.
    if (isInsert && (required_ & ~present) != 0) return false;
    // Visits only the present columns that are bounded or not nullable. left &= left - 1 clears
    // the lowest set bit, and countr_zero gives its index: 0b1010 visits 1, then 3.
    for (std::uint32_t left = present & (bounded_ | notNull_); left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        const SqlValue& v = values.at(i);
        if (v.isNull()) {
            if ((notNull_ >> i) & 1u) return false;
        } else if ((bounded_ >> i) & 1u) {
            const std::int64_t* n = v.integerIf();
            // A bounded column accepts only integers; a present real or text fails here just as a
            // value past the bound does.
            if (!n || !withinBound(meta_->columns[i].bound, *n)) return false;
        }
    }
    return true;
}

std::vector<IntegrityFailure> TableBase::check(const ColumnSet& values, bool isInsert) const {
    std::vector<IntegrityFailure> failures;
    // Fast path: most writes pass, and the full walk below then never runs.
    if (passes(values, isInsert)) return failures;
    for (int i = 0; i < meta_->columnCount; ++i) {
        const ColumnMeta& c = meta_->columns[i];
        if (values.has(i)) {
            const SqlValue& v = values.at(i);
            if (v.isNull() && !c.nullable) {
                failures.push_back({QString::fromLatin1(c.field), "cannot be null"});
            } else if (c.bound != Bound::none && !v.isNull()) {
                const std::int64_t* n = v.integerIf();
                // Follows the same rule as passes(): a non-integer value in a bounded column is
                // reported as too large.
                if (!n || !withinBound(c.bound, *n)) failures.push_back({QString::fromLatin1(c.field), kTooLarge});
            }
        } else if (isInsert && c.required()) {
            failures.push_back({QString::fromLatin1(c.field), "a value is required"});
        }
    }
    return failures;
}

void TableBase::requireValid(const ColumnSet& values, bool isInsert) const {
    auto failures = check(values, isInsert);
    if (failures.empty()) return;
    // Numbers past their bound are the shop's input, refused as such; any
    // other failure is the program's.
    const bool onlyTooLarge = std::all_of(failures.cbegin(), failures.cend(),
                                          [](const IntegrityFailure& f) { return f.reason == kTooLarge; });
    // TooLarge carries the same message text an IntegrityError would.
    if (onlyTooLarge) throw TooLarge(integrityMessage(sqlName(), failures));
    throw IntegrityError(sqlName(), std::move(failures));
}

ColumnMap columnMap(const TableMeta& meta, const ColumnSet& values) {
    ColumnMap m;
    // The loop runs to columnCount inclusive, because that extra slot of ColumnSet holds rowid.
    for (int i = 0; i <= meta.columnCount; ++i) {
        if (!values.has(i)) continue;
        m.emplace_back(i == meta.columnCount ? QStringLiteral("rowid") : QString::fromLatin1(meta.columns[i].name),
                       values.at(i));
    }
    return m;
}

ColumnMap TableBase::toColumnMap(const ColumnSet& values) const { return columnMap(*meta_, values); }

bool TableBase::operator==(const TableBase& other) const {
    // meta_ is compared by address, so two table objects are equal only when they share the same
    // generated TableMeta.
    return meta_ == other.meta_ && database_ == other.database_ && aliasedName_ == other.aliasedName_;
}

size_t qHash(const TableBase& table, size_t seed) {
    // Hashes the same three things operator== compares, so equal table objects hash alike.
    return qHashMulti(seed, table.aliasedName(), table.sqlName(), reinterpret_cast<quintptr>(table.database()));
}

// ---------------------------------------------------------------------------
// Generated-code helpers

namespace detail {

namespace {
[[noreturn]] void readFailure(const TableMeta& t, int column, const char* what) {
    throw RowReadError(std::string(t.name) + "." + t.columns[column].name + " " + what);
}
}  // namespace

std::optional<QString> readOptText(const SqlValue* v, const TableMeta& t, int column) {
    // A nullptr (the column is absent from the result) reads the same as NULL.
    if (!v || v->isNull()) return std::nullopt;
    return v->toText();
}

QString readText(const SqlValue* v, const TableMeta& t, int column) {
    if (!v || v->isNull()) readFailure(t, column, "is missing");
    std::optional<QString> s = v->toText();
    // Cannot be reached once NULL is excluded, since toText() gives none only for NULL.
    if (!s) readFailure(t, column, "is not text");
    return *s;
}

std::optional<std::int64_t> readOptInteger(const SqlValue* v, const TableMeta& t, int column) {
    if (!v || v->isNull()) return std::nullopt;
    auto i = v->toInteger();
    if (!i) readFailure(t, column, "is not an integer");
    return i;
}

std::int64_t readInteger(const SqlValue* v, const TableMeta& t, int column) {
    if (!v || v->isNull()) readFailure(t, column, "is missing");
    auto i = v->toInteger();
    if (!i) readFailure(t, column, "is not an integer");
    return *i;
}

std::optional<bool> readOptBoolean(const SqlValue* v, const TableMeta& t, int column) {
    if (!v || v->isNull()) return std::nullopt;
    auto d = v->toReal();
    if (!d) readFailure(t, column, "is not a number");
    return *d != 0;
}

bool readBoolean(const SqlValue* v, const TableMeta& t, int column) {
    if (const std::optional<bool> b = readOptBoolean(v, t, column)) return *b;
    // Reached only when readOptBoolean() gave none, meaning the value is NULL or missing.
    readFailure(t, column, "is missing");
}

void findColumns(const ResultRow& row, const TableMeta& t, const QString& prefix, const SqlValue** out) {
    for (int i = 0; i < t.columnCount; ++i) {
        const QString name = QString::fromLatin1(t.columns[i].name);
        // With a prefix the label is, for example, "p.name"; labels not found become nullptr,
        // which the read* helpers treat as missing.
        out[i] = row.find(prefix.isEmpty() ? name : prefix + "." + name);
    }
}

QString plainText(const QString& v) { return v; }
QString plainText(std::int64_t v) { return QString::number(v); }
QString plainText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString jsonText(const QString& v) {
    // Encodes the string as a one-element JSON array and strips the brackets. What remains is the
    // quoted, escaped string: a"b becomes "a\"b" with its quotes.
    const QByteArray a = QJsonDocument(QJsonArray{QJsonValue(v)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}
QString jsonText(std::int64_t v) { return QString::number(v); }
QString jsonText(bool v) { return plainText(v); }

// Combines the value into the seed in call order, so the same fields hashed in another order give
// another hash.
size_t hashField(size_t seed, const QString& v) { return QtPrivate::QHashCombine()(seed, v); }
size_t hashField(size_t seed, std::int64_t v) { return QtPrivate::QHashCombine()(seed, static_cast<qint64>(v)); }
size_t hashField(size_t seed, bool v) { return QtPrivate::QHashCombine()(seed, v); }

}  // namespace detail

QString columnPastBoundSql(const ColumnMeta& column, const QString& alias) {
    const QString name = alias + u'.' + QString::fromLatin1(column.name);
    const QString max = QString::number(boundMax(column.bound));
    // Renders, for example, "(s.qty > M OR s.qty < -M)", where M is boundMax of the column's
    // bound.
    return u'(' + name + QStringLiteral(" > ") + max + QStringLiteral(" OR ") + name + QStringLiteral(" < -") + max +
           u')';
}

QString pastBoundSql(const TableBase& table, const QString& alias) {
    QStringList terms;
    const TableMeta& meta = table.meta();
    for (int i = 0; i < meta.columnCount; ++i)
        if (meta.columns[i].bound != Bound::none) terms << columnPastBoundSql(meta.columns[i], alias);
    // "0" is a condition that is always false, so it can be placed in a WHERE or OR without
    // special cases.
    return terms.isEmpty() ? QStringLiteral("0") : u'(' + terms.join(QStringLiteral(" OR ")) + u')';
}

QString pastBoundToZeroSql(const TableBase& table) {
    QStringList sets;
    const TableMeta& meta = table.meta();
    const QString name = table.sqlName();
    for (int i = 0; i < meta.columnCount; ++i) {
        const ColumnMeta& column = meta.columns[i];
        if (column.bound == Bound::none) continue;
        // %1 appears twice: the column is both assigned and kept. The condition names the table by
        // its own SQL name, so the terms suit an UPDATE of that table alone.
        sets << QStringLiteral("%1 = CASE WHEN %2 THEN 0 ELSE %1 END")
                    .arg(QLatin1String(column.name), columnPastBoundSql(column, name));
    }
    return sets.join(QStringLiteral(", "));
}

QString heldSumSql(const ColumnMeta& column, const ColumnMeta& madeWith, const QString& alias) {
    // MAX over the group is true when any row is past its madeWith bound, or has madeWith below 1,
    // while its summed column is not 0. Then the whole group gives kHeldFigure; otherwise it falls
    // back to the single-column form, which also holds for the summed column's own bound.
    return QStringLiteral("CASE WHEN MAX((%1 OR %2.%3 < 1) AND %2.%4 <> 0) THEN %5 ELSE %6 END")
        .arg(columnPastBoundSql(madeWith, alias), alias, QString::fromLatin1(madeWith.name),
             QString::fromLatin1(column.name), QString::number(kHeldFigure), heldSumSql(column, alias));
}

QString heldSumSql(const ColumnMeta& column, const QString& alias, bool negated) {
    // MAX(condition) is 1 when any row of the group is past the bound. Over no rows MAX is NULL,
    // so the CASE falls to SUM, which is NULL as well.
    return QStringLiteral("CASE WHEN MAX(%1) THEN %2 ELSE %3SUM(%4.%5) END")
        .arg(columnPastBoundSql(column, alias), QString::number(kHeldFigure), negated ? QStringLiteral("-") : QString(),
             alias, QString::fromLatin1(column.name));
}

}  // namespace tavo
