#include "data/sync.h"

#include "data/account_repo.h"
#include "data/sync_triggers.h"
#include "data/tavo_db.h"
#include "data/unit_history.h"
#include "domain/fold.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorofuture.h>

namespace tavo {

namespace {

QString placeholders(int n) {
    QStringList q;
    for (int i = 0; i < n; ++i) q << QStringLiteral("?");
    return q.join(QLatin1Char(','));
}

/// A pulled value as the local store keeps it: booleans as 1 and 0, numbers
/// as whole numbers, texts and nulls as they are.
SqlValue localValue(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null: return SqlValue();
    case QJsonValue::Bool: return SqlValue(v.toBool());
    case QJsonValue::String: return SqlValue(v.toString());
    case QJsonValue::Double: {
        const std::optional<std::int64_t> whole = jsonWhole(v);
        if (!whole || double(*whole) != v.toDouble()) throw BadReply("a pulled number is not whole");
        return SqlValue(*whole);
    }
    default: throw BadReply("a pulled value is not a text, number, boolean or null");
    }
}

}  // namespace

QCoro::Task<HttpReply> SupabaseRemote::exchange(QByteArray method, QString path, QByteArray body, bool prefer) {
    QString token;
    try {
        token = co_await repo_->token();
    } catch (const AccountError&) {
        throw SyncOffline();
    }
    QList<QPair<QByteArray, QByteArray>> extra;
    if (prefer) extra.append(qMakePair(QByteArray("prefer"), QByteArray("resolution=merge-duplicates,return=minimal")));
    const HttpReply r = co_await repo_->send(method, path, body, token, kTimeoutMs, extra);
    serverMs_ += r.serverMs;
    if (!r.reached) throw SyncOffline();
    co_return r;
}

QCoro::Task<QByteArray> SupabaseRemote::send(QByteArray method, QString path, QByteArray body, bool prefer) {
    const HttpReply r = co_await exchange(method, path, body, prefer);
    if (r.status >= 300) throw SyncOffline();
    co_return r.body;
}

namespace {

/// The backend's word on a pushed batch: the rows it refused (a 422) and those
/// whose time it brought back to its clock. A reply of another shape is a
/// refusal of the whole batch.
std::optional<PushReply> pushReply(const HttpReply& r, const QSet<QString>& sent) {
    PushReply out;
    if (r.status < 300 && r.body.trimmed().isEmpty()) return out;
    if (r.status >= 300 && r.status != 422) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (!doc.isObject()) {
        if (r.status < 300) return out;
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (const QJsonValue& v : o.value(QStringLiteral("refused")).toArray()) {
        const QString id = v.toObject().value(QStringLiteral("id")).toString();
        if (!sent.contains(id)) return std::nullopt;
        out.refused.insert(id, v.toObject().value(QStringLiteral("reason")).toString());
    }
    if (r.status == 422 && out.refused.isEmpty()) return std::nullopt;
    for (const QJsonValue& v : o.value(QStringLiteral("clamped")).toArray()) {
        const QString id = v.toObject().value(QStringLiteral("id")).toString();
        const std::optional<std::int64_t> at = jsonWhole(v.toObject().value(QStringLiteral("updated_at")));
        if (sent.contains(id) && at) out.clamped.insert(id, *at);
    }
    return out;
}

const QString kHeldKey = QStringLiteral("sync_held");
// The pulled rows kept out, in the same form.
const QString kKeptOutKey = QStringLiteral("sync_kept_out");

QList<HeldRow> readHeld(Db& db, const QString& key = kHeldKey) {
    QList<HeldRow> held;
    const std::optional<QString> text = db.getSetting(key);
    if (!text) return held;
    for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        HeldRow h{o.value(QStringLiteral("table")).toString(), o.value(QStringLiteral("id")).toString(),
                  o.value(QStringLiteral("label")).toString(), o.value(QStringLiteral("reason")).toString(),
                  o.value(QStringLiteral("sale")).toString(),  jsonWhole(o.value(QStringLiteral("amount")))};
        held.append(h);
    }
    return held;
}

void writeHeld(Db& db, const QList<HeldRow>& held, const QString& key = kHeldKey) {
    QJsonArray a;
    for (const HeldRow& h : held) {
        QJsonObject o{{QStringLiteral("table"), h.table},
                      {QStringLiteral("id"), h.id},
                      {QStringLiteral("label"), h.label},
                      {QStringLiteral("reason"), h.reason}};
        if (!h.saleNumber.isEmpty()) o.insert(QStringLiteral("sale"), h.saleNumber);
        if (h.amountKobo) o.insert(QStringLiteral("amount"), qint64(*h.amountKobo));
        a.append(o);
    }
    db.setSetting(key, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
}

/// A held row's name as a person reads it: its "name" (a sale's number, a
/// line's item) without the characters that cannot be shown; empty when it
/// has none (the page then says what kind of row it is, never its id).
QString heldLabel(const QVariantMap& row) {
    QString name = row.value(QStringLiteral("name")).toString();
    if (name.trimmed().isEmpty()) name = row.value(QStringLiteral("number")).toString();
    if (name.trimmed().isEmpty()) name = row.value(QStringLiteral("product_name")).toString();
    if (name.trimmed().isEmpty()) name = row.value(QStringLiteral("serial")).toString();
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return name.simplified();
}

}  // namespace

namespace {

/// A pulled row kept out, with the row itself so that it can be taken in the
/// moment it fits or the row it belongs to is taken in.
struct Kept {
    HeldRow held;
    QJsonObject row;
};

QList<Kept> readKept(Db& db) {
    QList<Kept> kept;
    const std::optional<QString> text = db.getSetting(kKeptOutKey);
    if (!text) return kept;
    for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        kept.append(
            Kept{HeldRow{o.value(QStringLiteral("table")).toString(), o.value(QStringLiteral("id")).toString(),
                         o.value(QStringLiteral("label")).toString(), o.value(QStringLiteral("reason")).toString(),
                         o.value(QStringLiteral("sale")).toString(), jsonWhole(o.value(QStringLiteral("amount")))},
                 o.value(QStringLiteral("row")).toObject()});
    }
    return kept;
}

void writeKept(Db& db, const QList<Kept>& kept) {
    QJsonArray a;
    for (const Kept& k : kept) {
        QJsonObject o{{QStringLiteral("table"), k.held.table},
                      {QStringLiteral("id"), k.held.id},
                      {QStringLiteral("label"), k.held.label},
                      {QStringLiteral("reason"), k.held.reason},
                      {QStringLiteral("row"), k.row}};
        if (!k.held.saleNumber.isEmpty()) o.insert(QStringLiteral("sale"), k.held.saleNumber);
        if (k.held.amountKobo) o.insert(QStringLiteral("amount"), qint64(*k.held.amountKobo));
        a.append(o);
    }
    db.setSetting(kKeptOutKey, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
}

/// A local table's columns in table order, with the bound of each that has one.
struct Shape {
    QStringList columns;
    std::vector<Bound> bounds;
};

Shape shapeOf(Db& db, const QString& table) {
    Shape s;
    for (const ResultRow& r : db.query("PRAGMA table_info(" + table + ")")) s.columns << r.text(QStringLiteral("name"));
    s.bounds.assign(s.columns.size(), Bound::none);
    for (const TableMeta* m : meta::allTables) {
        if (QLatin1String(m->name) != table) continue;
        for (int i = 0; i < m->columnCount; ++i) {
            const qsizetype at = s.columns.indexOf(QLatin1String(m->columns[i].name));
            if (at >= 0) s.bounds[at] = m->columns[i].bound;
        }
    }
    return s;
}

bool isDeleted(const QJsonObject& row) {
    const QJsonValue v = row.value(QStringLiteral("deleted"));
    return v.isBool() ? v.toBool() : v.toInteger() != 0;
}

/// Whether a column names another row (a sale, a product, a cause).
bool namesARow(const QString& column) {
    return column.endsWith(QLatin1String("_id")) && column != QLatin1String("device_id");
}

/// Why a pulled row cannot be taken in: "too_large" for a figure past its
/// bound, "parent_kept_out" for a row that names one kept out; empty when it fits.
QString unfit(const Shape& shape, const QJsonObject& row, const QSet<QString>& keptIds) {
    // A row deleted counts in no figure: it is taken in whatever it holds, as
    // a row retired here is kept.
    if (isDeleted(row)) return {};
    const QString id = row.value(QStringLiteral("id")).toString();
    bool orphan = false;
    for (qsizetype i = 0; i < shape.columns.size(); ++i) {
        const QString& c = shape.columns[i];
        if (!row.contains(c)) continue;
        const SqlValue value = localValue(row.value(c));
        if (const std::int64_t* n = value.integerIf(); n && !withinBound(shape.bounds[i], *n))
            return QStringLiteral("too_large");
        if (namesARow(c)) {
            const QString named = row.value(c).toString();
            if (!named.isEmpty() && named != id && keptIds.contains(named)) orphan = true;
        }
    }
    return orphan ? QStringLiteral("parent_kept_out") : QString();
}

/// Writes a pulled row, newest wins: inserted when its id is new, replacing
/// the local row when its updated_at is the same or later.
void upsertPulled(Db& db, const QString& table, const Shape& shape, const QJsonObject& row) {
    QStringList used, sets;
    Params values;
    for (const QString& c : shape.columns) {
        if (!row.contains(c)) continue;
        used << c;
        // Names are kept in composed form, as this device writes them.
        const QJsonValue value = row.value(c);
        values.push_back(localValue(
            c == QLatin1String("name") && value.isString() ? QJsonValue(storedName(value.toString())) : value));
        if (c != QLatin1String("id")) sets << c + " = excluded." + c;
    }
    if (!used.contains(QStringLiteral("id"))) throw BadReply("a pulled row has no id");
    QString sql = "INSERT INTO " + table + " (" + used.join(QLatin1Char(',')) + ") VALUES (" +
                  placeholders(int(used.size())) + ") ON CONFLICT(id) DO ";
    sql += sets.isEmpty() ? QStringLiteral("NOTHING")
                          : "UPDATE SET " + sets.join(QStringLiteral(", ")) + " WHERE excluded.updated_at >= " + table +
                                ".updated_at";
    db.execute(sql, values);
}

QSet<QString> idsOf(const QList<Kept>& kept) {
    QSet<QString> ids;
    for (const Kept& k : kept) ids.insert(k.held.id);
    return ids;
}

/// A pulled row kept out, named as the shop knows it: a sale by its number,
/// an item by its name, a line, a payment or a stock change with the sale it
/// belongs to (and a payment with its amount), the item of a stock change.
HeldRow describeKept(Db& db, const QString& table, const QJsonObject& row, const QString& reason,
                     const QList<Kept>& kept) {
    const QString id = row.value(QStringLiteral("id")).toString();
    HeldRow h{table, id, heldLabel(row.toVariantMap()), reason, {}, std::nullopt};
    const auto keptRow = [&](const QString& t, const QString& rowId) -> std::optional<QJsonObject> {
        for (const Kept& k : kept)
            if (k.held.table == t && k.held.id == rowId) return k.row;
        return std::nullopt;
    };
    const auto field = [&](const QString& t, const QString& rowId, const QString& column) -> QString {
        if (rowId.isEmpty()) return {};
        if (const auto r = keptRow(t, rowId)) return r->value(column).toString();
        const std::optional<ResultRow> r = db.queryFirst("SELECT " + column + " FROM " + t + " WHERE id = ?", {rowId});
        return r ? r->at(0).toText().value_or(QString()) : QString();
    };
    if (table == QLatin1String("payments") || table == QLatin1String("sale_lines")) {
        h.saleNumber =
            field(QStringLiteral("sales"), row.value(QStringLiteral("sale_id")).toString(), QStringLiteral("number"));
    } else if (table == QLatin1String("stock_movements")) {
        h.saleNumber = field(QStringLiteral("sales"), row.value(QStringLiteral("reference_id")).toString(),
                             QStringLiteral("number"));
        const QString item = field(QStringLiteral("products"), row.value(QStringLiteral("product_id")).toString(),
                                   QStringLiteral("name"));
        if (!item.isEmpty()) h.label = item;
    }
    if (table == QLatin1String("payments")) h.amountKobo = jsonWhole(row.value(QStringLiteral("amount_kobo")));
    return h;
}

// A pulled row that moves stock and names what moved it (a sale, a stock
// count, a transfer) waits while that row is not in this store, so that no
// stock moves before its cause is in, whatever page of the pull was the last
// to land: one setting a row, kWaitKey + table + "|" + id holding the row and
// the id it waits for, and kWaitForKey + that id + "|" + table + "|" + id to
// find them by it. The pull that brings the row waited for takes them in,
// in its transaction.
const QString kWaitKey = QStringLiteral("sync_wait|");
const QString kWaitForKey = kWaitForPrefix;
// A serial unit on the way waits for the movement that sent it, which names
// the unit by its item and serial (the unit's row names no transfer).
const QString kUnitSent = QStringLiteral("unit_sent");
// A transfer's arrival movements wait for the "received" record they belong
// to, not for the transfer alone (arrivalKey: the transfer and the time the
// arrival was confirmed, which its movements carry): stock arrives only with
// its record, and an arrival whose record lost to another device's counts not.
const QString kArrival = QStringLiteral("arrival");

QString unitSentKey(const QString& productId, const QString& serial) {
    return kUnitSent + u'|' + productId + u'|' + serial;
}

/// The table and id of the row a pulled row must not come in before, when
/// it moves stock: a sale's (or its return's) movement and a unit sold on it,
/// a count's correction, a transfer's movement, and a unit on the way (the
/// movement that sent it: kUnitSent and unitSentKey). None for a row deleted.
std::optional<std::pair<QString, QString>> causeOf(const QString& table, const QJsonObject& row) {
    if (isDeleted(row)) return std::nullopt;
    const auto text = [&](const char* column) { return row.value(QLatin1String(column)).toString(); };
    QString cause, id;
    if (table == u"stock_movements") {
        const QString type = text("type");
        id = text("reference_id");
        if (type == u"sold" || type == u"returned" || (type == u"received" && text("reason") == u"trade-in"))
            cause = QStringLiteral("sales");
        else if (type == u"transfer_in") {
            cause = kArrival;
            if (!id.isEmpty()) id = arrivalKey(id, jsonWhole(row.value(QStringLiteral("created_at"))).value_or(0));
        } else if (type == u"transfer_out") cause = QStringLiteral("transfers");
        else if (type == u"counted" && row.value(QStringLiteral("reason")).isNull())  // a phone count has no row
            cause = QStringLiteral("stock_counts");
    } else if (table == u"serial_items" && text("status") == u"sold") {
        cause = QStringLiteral("sales");
        id = text("sale_id");
    } else if (table == u"serial_items" && text("status") == u"in_transit") {
        cause = kUnitSent;
        id = unitSentKey(text("product_id"), text("serial"));
    }
    if (cause.isEmpty() || id.isEmpty()) return std::nullopt;
    return std::pair{cause, id};
}

/// Applies pulled rows, in the caller's transaction with the outbox muted: a
/// row that fits is written (newest wins) and takes in the rows that wait for
/// it; one with a figure past its bound, or of a row kept out, is kept out
/// with its children; one that moves stock before its cause is here waits.
class Applier {
public:
    explicit Applier(Db& db) : db_(db), kept_(readKept(db)), keptIds_(idsOf(kept_)) {
        waiting_ =
            db_.queryFirst(QStringLiteral("SELECT 1 AS x FROM local_settings WHERE key >= ? AND key < ? LIMIT 1"),
                           {kWaitKey, upperOf(kWaitKey)})
                .has_value();
    }

    QList<Kept>& kept() { return kept_; }
    const QSet<QString>& keptIds() const { return keptIds_; }
    void keptChanged() {
        keptIds_ = idsOf(kept_);
        keptChanged_ = true;
    }
    const Shape& shape(const QString& table) {
        auto it = shapes_.find(table);
        if (it == shapes_.end()) it = shapes_.insert(table, shapeOf(db_, table));
        return *it;
    }

    /// Takes the pulled row in, keeps it out or lets it wait; true when kept out.
    bool take(const QString& table, const QJsonObject& row) {
        if (!row.contains(QStringLiteral("id"))) throw BadReply("a pulled row has no id");
        const QString id = row.value(QStringLiteral("id")).toString();
        // A newer copy of a row kept out, or waiting, takes its place.
        if (keptIds_.contains(id) &&
            kept_.removeIf([&](const Kept& k) { return k.held.table == table && k.held.id == id; }) > 0) {
            keptIds_ = idsOf(kept_);
            keptChanged_ = true;
        }
        unwait(table, id);
        const Shape& s = shape(table);
        // A figure past its bound (written by an older version or a damaged
        // device) is not taken in, nor a row of one kept out: the row here
        // stays as it was, the backend keeps what was sent, and the account
        // page names it. The newest copy waits here. A copy no newer than the
        // row here (this device's own row coming back) changes nothing.
        if (const QString reason = unfit(s, row, keptIds_); !reason.isEmpty()) {
            if (superseded(table, row)) return false;
            kept_.append(Kept{describeKept(db_, table, row, reason, kept_), row});
            keptIds_.insert(id);
            keptChanged_ = true;
            keepWaitingFor(id);
            return true;
        }
        if (const auto cause = causeOf(table, row);
            cause && !here(cause->first, cause->second) && !superseded(table, row)) {
            wait(table, id, cause->second, row);
            return false;
        }
        notePulledPriceRow(db_, table, row);
        upsertPulled(db_, table, s, row);
        if (!conflictItemsOf(db_, table, row, items_)) allItems_ = true;
        release(id);
        if (table == u"transfers") arrivalSettles(id);
        if (table == u"stock_movements" && row.value(QStringLiteral("type")).toString() == u"transfer_out" &&
            row.value(QStringLiteral("reason")).isString())
            release(unitSentKey(row.value(QStringLiteral("product_id")).toString(),
                                row.value(QStringLiteral("reason")).toString()));
        return false;
    }

    /// The rows waiting whose cause is here now (brought by an earlier
    /// version, or by a row taken in from the kept list) are taken in.
    int sweep() {
        if (!waiting_) return 0;
        int n = 0;
        for (const ResultRow& r :
             db_.query(QStringLiteral("SELECT value FROM local_settings WHERE key >= ? AND key < ?"),
                       {kWaitKey, upperOf(kWaitKey)})) {
            const QJsonObject o = QJsonDocument::fromJson(r.text(QStringLiteral("value")).toUtf8()).object();
            const QString table = o.value(QStringLiteral("table")).toString();
            const QJsonObject row = o.value(QStringLiteral("row")).toObject();
            const auto cause = causeOf(table, row);
            if (!cause || here(cause->first, cause->second)) {
                take(table, row);
                ++n;
            }
        }
        return n;
    }

    /// Every row waiting, named as the shop knows it.
    static QList<HeldRow> waitingRows(Db& db) {
        QList<HeldRow> out;
        for (const ResultRow& r : db.query(QStringLiteral("SELECT value FROM local_settings WHERE key >= ? AND key < ? "
                                                          "ORDER BY key"),
                                           {kWaitKey, upperOf(kWaitKey)})) {
            const QJsonObject o = QJsonDocument::fromJson(r.text(QStringLiteral("value")).toUtf8()).object();
            out << describeKept(db, o.value(QStringLiteral("table")).toString(),
                                o.value(QStringLiteral("row")).toObject(), QStringLiteral("waits_for_cause"), {});
        }
        return out;
    }

    /// Stores the kept list when it changed and notes the items the rows
    /// taken in concern for the next conflict reading.
    void finish() {
        if (keptChanged_) writeKept(db_, kept_);
        noteConflictItems(db_, items_, allItems_);
    }

    /// A unit's row follows its history (a sale met a send or an arrival
    /// written later on another device): once a pull has brought all it
    /// brings, the units of the items it concerns are set right, and queued.
    /// Not page by page: a row set right on half the history (the units
    /// pulled, their sales not yet) would be set again, and the devices
    /// would pass the row back and forth.
    void settleUnits() { settleUnitsByHistory(db_, notedConflictItems(db_), now_); }

private:
    /// Every key that starts with `prefix` is at least `prefix` and below this.
    static QString upperOf(const QString& prefix) {
        QString upper = prefix;
        upper.back() = QChar(upper.back().unicode() + 1);
        return upper;
    }

    bool here(const QString& table, const QString& id) {
        // An arrival is here when its transfer's record holds it.
        if (table == kArrival) {
            // The time part is compared by the store, which reads it as the
            // integer column's number (a key that is not one matches nothing).
            const QString at = id.section(u'|', 2);
            return !at.isEmpty() &&
                   db_.queryFirst(QStringLiteral("SELECT 1 AS x FROM transfers WHERE id = ? AND status = 'received' "
                                                 "AND received_at = ?"),
                                  {id.section(u'|', 1, 1), at})
                       .has_value();
        }
        // A unit's send is here when a movement sent it and none brought it
        // in since.
        if (table == kUnitSent)
            return db_
                .queryFirst(
                    QStringLiteral(
                        "SELECT 1 AS x FROM stock_movements o WHERE o.type = 'transfer_out' AND o.deleted = 0 "
                        "AND o.product_id = ? AND o.reason = ? AND o.created_at >= COALESCE((SELECT "
                        "MAX(i.created_at) FROM stock_movements i WHERE i.type = 'transfer_in' AND i.deleted = 0 "
                        "AND i.product_id = o.product_id AND i.reason = o.reason), 0) LIMIT 1"),
                    {id.section(u'|', 1, 1), id.section(u'|', 2)})
                .has_value();
        return db_.queryFirst("SELECT 1 AS x FROM " + table + " WHERE id = ?", {id}).has_value();
    }

    /// The row here is newer than the pulled copy, or is that very copy.
    bool superseded(const QString& table, const QJsonObject& row) {
        const std::optional<ResultRow> local =
            db_.queryFirst("SELECT updated_at, device_id FROM " + table + " WHERE id = ?",
                           {row.value(QStringLiteral("id")).toString()});
        if (!local) return false;
        const std::int64_t mine = local->integer(QStringLiteral("updated_at"));
        const std::int64_t theirs = jsonWhole(row.value(QStringLiteral("updated_at"))).value_or(0);
        return mine > theirs || (mine == theirs && local->text(QStringLiteral("device_id")) ==
                                                       row.value(QStringLiteral("device_id")).toString());
    }

    void wait(const QString& table, const QString& id, const QString& cause, const QJsonObject& row) {
        const QJsonObject o{
            {QStringLiteral("table"), table}, {QStringLiteral("cause"), cause}, {QStringLiteral("row"), row}};
        db_.setSetting(kWaitKey + table + u'|' + id,
                       QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        db_.setSetting(kWaitForKey + cause + u'|' + table + u'|' + id,
                       QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("table"), table},
                                                                   {QStringLiteral("id"), id},
                                                                   {QStringLiteral("cause"), cause}})
                                             .toJson(QJsonDocument::Compact)));
        waiting_ = true;
    }

    /// Takes the row out of the waiting rows; its row, when it was there.
    std::optional<QJsonObject> unwait(const QString& table, const QString& id) {
        if (!waiting_) return std::nullopt;
        const QString key = kWaitKey + table + u'|' + id;
        const std::optional<QString> text = db_.getSetting(key);
        if (!text) return std::nullopt;
        const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
        db_.removeSetting(key);
        db_.removeSetting(kWaitForKey + o.value(QStringLiteral("cause")).toString() + u'|' + table + u'|' + id);
        return o.value(QStringLiteral("row")).toObject();
    }

    /// The rows waiting for `cause`, taken out of the waiting rows, in the
    /// order of their keys.
    QList<std::pair<QString, QJsonObject>> waitingFor(const QString& cause) {
        QList<std::pair<QString, QJsonObject>> out;
        if (!waiting_) return out;
        const QString prefix = kWaitForKey + cause + u'|';
        for (const ResultRow& r :
             db_.query(QStringLiteral("SELECT value FROM local_settings WHERE key >= ? AND key < ? "
                                      "ORDER BY key"),
                       {prefix, upperOf(prefix)})) {
            const QJsonObject o = QJsonDocument::fromJson(r.text(QStringLiteral("value")).toUtf8()).object();
            if (o.value(QStringLiteral("cause")).toString() != cause) continue;  // an id that holds a "|"
            const QString table = o.value(QStringLiteral("table")).toString();
            if (std::optional<QJsonObject> row = unwait(table, o.value(QStringLiteral("id")).toString()))
                out.append({table, *row});
        }
        return out;
    }

    /// What waited for the row just taken in comes in with it.
    void release(const QString& cause) {
        for (const auto& [table, row] : waitingFor(cause)) take(table, row);
    }

    /// A transfer's record came (newer or not than the one here): the
    /// arrival it holds now counts once. Its movements that waited come in;
    /// those of another arrival of it (confirmed on two devices) come in
    /// retired, and so do this device's own, queued, each a millisecond
    /// newer than it was, so every device ends with the same rows.
    void arrivalSettles(const QString& transferId) {
        const std::optional<ResultRow> t = db_.queryFirst(
            QStringLiteral("SELECT received_at FROM transfers WHERE id = ? AND status = 'received'"), {transferId});
        const std::optional<std::int64_t> receivedAt = t ? t->optInteger(QStringLiteral("received_at")) : std::nullopt;
        if (!receivedAt) return;
        const QString kept = arrivalKey(transferId, *receivedAt);
        release(kept);
        if (waiting_) {
            const QString prefix = kWaitForKey + kArrival + u'|' + transferId + u'|';
            for (const ResultRow& r :
                 db_.query(QStringLiteral("SELECT value FROM local_settings WHERE key >= ? AND key < ? "
                                          "ORDER BY key"),
                           {prefix, upperOf(prefix)})) {
                const QJsonObject o = QJsonDocument::fromJson(r.text(QStringLiteral("value")).toUtf8()).object();
                const QString cause = o.value(QStringLiteral("cause")).toString();
                if (cause == kept || cause.section(u'|', 1, 1) != transferId) continue;
                const QString table = o.value(QStringLiteral("table")).toString();
                std::optional<QJsonObject> row = unwait(table, o.value(QStringLiteral("id")).toString());
                if (!row) continue;
                row->insert(QStringLiteral("deleted"), 1);
                row->insert(
                    QStringLiteral("updated_at"),
                    qint64(std::max(now_, jsonWhole(row->value(QStringLiteral("updated_at"))).value_or(0) + 1)));
                take(table, *row);
                db_.execute(QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES (?, ?)"),
                            {table, row->value(QStringLiteral("id")).toString()});
            }
        }
        settleArrival(db_, transferId, now_);
    }

    /// What waited for a row now kept out is kept out with it.
    void keepWaitingFor(const QString& cause) {
        for (const auto& [table, row] : waitingFor(cause)) {
            const QString id = row.value(QStringLiteral("id")).toString();
            kept_.append(Kept{describeKept(db_, table, row, QStringLiteral("parent_kept_out"), kept_), row});
            keptIds_.insert(id);
            keptChanged_ = true;
            keepWaitingFor(id);
        }
    }

    Db& db_;
    // A row set right to match its history takes the time it had plus one
    // millisecond, no clock's reading: every device that sets it right from
    // the same row writes the same row, so they meet without another round.
    static constexpr std::int64_t now_ = 0;
    QList<Kept> kept_;
    QSet<QString> keptIds_;
    bool keptChanged_ = false;
    bool waiting_ = false;
    QHash<QString, Shape> shapes_;
    QSet<QString> items_;
    bool allItems_ = false;
};

}  // namespace

QString tableNamedBy(const QString& column) {
    static const QHash<QString, QString> tables{
        {QStringLiteral("product_id"), QStringLiteral("products")},
        {QStringLiteral("variant_id"), QStringLiteral("product_variants")},
        {QStringLiteral("sale_id"), QStringLiteral("sales")},
        {QStringLiteral("sale_line_id"), QStringLiteral("sale_lines")},
        {QStringLiteral("serial_item_id"), QStringLiteral("serial_items")},
        {QStringLiteral("customer_id"), QStringLiteral("customers")},
        {QStringLiteral("supplier_id"), QStringLiteral("suppliers")},
        {QStringLiteral("shift_id"), QStringLiteral("shifts")},
        {QStringLiteral("count_id"), QStringLiteral("stock_counts")},
        {QStringLiteral("transfer_id"), QStringLiteral("transfers")},
        {QStringLiteral("category_id"), QStringLiteral("categories")},
        {QStringLiteral("user_id"), QStringLiteral("users")},
        {QStringLiteral("location_id"), QStringLiteral("locations")},
        {QStringLiteral("from_location_id"), QStringLiteral("locations")},
        {QStringLiteral("to_location_id"), QStringLiteral("locations")},
    };
    return tables.value(column);
}

QList<std::pair<QString, QString>> columnsNaming(const QString& table) {
    QList<std::pair<QString, QString>> out;
    for (const TableMeta* m : meta::allTables) {
        if (!m->synced) continue;
        for (int i = 0; i < m->columnCount; ++i) {
            const QString column = QString::fromLatin1(m->columns[i].name);
            if (!namesARow(column)) continue;
            const QString named = tableNamedBy(column);
            if (named.isEmpty() || named == table) out.append({QString::fromLatin1(m->name), column});
        }
    }
    return out;
}

QCoro::Task<PushReply> SupabaseRemote::push(QString table, QJsonArray rows) {
    if (rows.isEmpty()) co_return PushReply{};
    const QByteArray method("POST");
    const QString path = "/rest/v1/" + table + "?on_conflict=id";
    const QByteArray body = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    const HttpReply r = co_await exchange(method, path, body, true);
    QSet<QString> sent;
    for (const QJsonValue& v : rows) sent.insert(v.toObject().value(QStringLiteral("id")).toString());
    const std::optional<PushReply> reply = pushReply(r, sent);
    if (!reply) throw SyncOffline();
    co_return *reply;
}

QCoro::Task<QJsonArray> SupabaseRemote::pull(QString table, std::int64_t cursor) {
    const std::optional<QString> shop = co_await repo_->syncBusinessId();
    if (!shop) throw SyncOffline();
    const QString path = "/rest/v1/" + table + "?business_id=eq." +
                         QString::fromLatin1(QUrl::toPercentEncoding(*shop)) + "&server_seq=gt." +
                         QString::number(cursor) +
                         "&order=server_seq.asc&limit=" + QString::number(SyncEngine::kPageSize);
    const QByteArray method("GET");
    const QByteArray none;
    const QByteArray body = co_await send(method, path, none, false);
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
    if (e.error != QJsonParseError::NoError || !doc.isArray()) throw BadReply("a pulled page is not a JSON array");
    const QJsonArray rows = doc.array();
    for (const QJsonValue& v : rows)
        if (!v.isObject()) throw BadReply("a pulled row is not an object");
    co_return rows;
}

SyncEngine::SyncEngine(std::shared_ptr<TavoDb> db, std::shared_ptr<SupabaseRemote> remote, QString businessId,
                       Clock clock)
    : db_(std::move(db)), remote_(std::move(remote)), businessId_(std::move(businessId)), clock_(std::move(clock)) {
    if (!clock_) clock_ = systemClockMs;
}

QCoro::Task<SyncResult> SyncEngine::syncNow() {
    const int sent = co_await push();
    SyncResult result;
    result.sent = sent;
    result.pulled = co_await pull();
    // Rows the pull set right to match their history (a unit's place, an
    // arrival counted once) go out in the same run, so the backend holds them
    // as soon as this device does.
    auto counting = pending();
    const int queued = co_await counting;
    if (queued > 0) {
        auto pushing = push();
        result.sent += co_await pushing;
    }
    result.held = co_await held();
    result.keptOut = co_await keptOut();
    const QString key = QStringLiteral("last_synced_at");
    const QString value = QString::number(clock_());
    auto writing = db_->setSetting(key, value);
    co_await writing;
    co_return result;
}

QCoro::Task<int> SyncEngine::push() {
    int sent = 0;
    for (const QString& table : syncedTables()) {
        for (;;) {
            struct Batch {
                QStringList ids;
                QHash<QString, QVariantMap> rows;
            };
            auto read = [table](Db& db) {
                Batch b;
                for (const ResultRow& r : db.query(
                         QStringLiteral("SELECT row_id FROM sync_outbox WHERE tbl = ? LIMIT ?"), {table, kPageSize}))
                    b.ids << r.text(QStringLiteral("row_id"));
                if (b.ids.isEmpty()) return b;
                Params ids;
                for (const QString& id : b.ids) ids.push_back(id);
                for (const ResultRow& r :
                     db.query("SELECT * FROM " + table + " WHERE id IN (" + placeholders(int(ids.size())) + ")", ids))
                    b.rows.insert(r.text(QStringLiteral("id")), r.toMap());
                return b;
            };
            auto reading = db_->run(read);
            const Batch batch = co_await reading;
            if (batch.ids.isEmpty()) break;
            QJsonArray objects;
            for (const QString& id : batch.ids) {
                auto it = batch.rows.find(id);
                if (it == batch.rows.end()) continue;
                QJsonObject o = QJsonObject::fromVariantMap(*it);
                o.insert(QStringLiteral("business_id"), businessId_);
                objects.append(o);
            }
            auto pushing = remote_->push(table, objects);
            const PushReply reply = co_await pushing;
            if (afterSend) afterSend(table);
            // Remove an entry only when its row is gone or still as it was sent;
            // a row changed meanwhile stays queued and goes out next time. A
            // refused row leaves the outbox for the held list, and a row stored
            // again leaves that list; a row whose time the backend brought back
            // takes that time, unqueued.
            auto remove = [table, batch, reply](Db& db) {
                int n = 0;
                std::optional<QList<HeldRow>> held;
                auto heldList = [&]() -> QList<HeldRow>& {
                    if (!held) held = readHeld(db);
                    return *held;
                };
                bool heldChanged = false;
                const bool anyHeld = !reply.refused.isEmpty() || !heldList().isEmpty();
                for (const QString& id : batch.ids) {
                    const std::optional<ResultRow> now =
                        db.queryFirst("SELECT * FROM " + table + " WHERE id = ?", {id});
                    const auto sentRow = batch.rows.find(id);
                    const bool unchanged = !now || (sentRow != batch.rows.end() && now->toMap() == *sentRow);
                    if (!unchanged) continue;
                    // A row refused for a row it belongs to that the backend
                    // does not have yet (a sale recorded while its table was
                    // being pushed) stays queued and goes again next time.
                    const auto refusedAs = reply.refused.find(id);
                    const bool retry =
                        refusedAs != reply.refused.end() && *refusedAs == QLatin1String("parent_missing");
                    if (!retry)
                        n += db.execute(QStringLiteral("DELETE FROM sync_outbox WHERE tbl = ? AND row_id = ?"),
                                        {table, id});
                    if (!anyHeld) {
                    } else if (const auto refused = reply.refused.find(id); refused != reply.refused.end()) {
                        QList<HeldRow>& list = heldList();
                        list.removeIf([&](const HeldRow& h) { return h.table == table && h.id == id; });
                        list.append(describeKept(
                            db, table,
                            QJsonObject::fromVariantMap(sentRow != batch.rows.end() ? *sentRow : QVariantMap()),
                            *refused, {}));
                        list.back().id = id;
                        heldChanged = true;
                    } else if (heldList().removeIf([&](const HeldRow& h) { return h.table == table && h.id == id; }) >
                               0) {
                        heldChanged = true;
                    }
                    if (const auto at = reply.clamped.find(id); now && at != reply.clamped.end()) {
                        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));
                        db.execute("UPDATE " + table + " SET updated_at = ? WHERE id = ? AND updated_at > ?",
                                   {*at, id, *at});
                        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
                    }
                }
                if (heldChanged) writeHeld(db, *held);
                return n;
            };
            auto removing = db_->transaction(remove);
            const int removed = co_await removing;
            sent += int(objects.size());
            if (batch.ids.size() < kPageSize || removed == 0) break;
        }
    }
    co_return sent;
}

QCoro::Task<int> SyncEngine::pull() {
    int count = 0;
    auto before = db_->run([](Db& db) { return idsOf(readKept(db)); });
    const QSet<QString> keptBefore = co_await before;
    for (const QString& table : syncedTables()) {
        for (;;) {
            const QString key = "sync_cursor_" + table;
            auto reading = db_->getSetting(key);
            const std::optional<QString> stored = co_await reading;
            bool ok = false;
            std::int64_t cursor = stored ? stored->toLongLong(&ok) : 0;
            if (!ok) cursor = 0;
            const QJsonArray page = co_await remote_->pull(table, cursor);
            if (page.isEmpty()) break;
            std::int64_t next = cursor;
            for (const QJsonValue& v : page) {
                const std::optional<std::int64_t> seq = jsonWhole(v.toObject().value(QStringLiteral("server_seq")));
                if (!seq) throw BadReply("a pulled row has no server_seq");
                next = std::max(next, *seq);
            }
            auto applying = applyRemote(table, page, next);
            co_await applying;
            if (afterApply) afterApply(table);
            count += int(page.size());
            if (page.size() < kPageSize) break;
        }
    }
    // Rows kept out wait for what they belong to, whatever order the tables
    // came in.
    auto settling = settle(keptBefore);
    co_await settling;
    co_return count;
}

QCoro::Task<int> SyncEngine::pending() {
    auto count = [](Db& db) {
        return int(db.queryOne(QStringLiteral("SELECT COUNT(*) AS n FROM sync_outbox")).integer(QStringLiteral("n")));
    };
    auto counting = db_->run(count);
    const int n = co_await counting;
    co_return n;
}

QCoro::Task<QList<HeldRow>> SyncEngine::held() {
    auto reading = db_->run([](Db& db) { return readHeld(db); });
    const QList<HeldRow> rows = co_await reading;
    co_return rows;
}

QCoro::Task<QList<SyncConflict>> SyncEngine::conflicts() {
    auto reading = db_->run([](Db& db) { return unseenConflicts(db); });
    const QList<SyncConflict> found = co_await reading;
    co_return found;
}

QCoro::Task<QList<HeldRow>> SyncEngine::keptOut() {
    auto reading = db_->run([](Db& db) { return readHeld(db, kKeptOutKey) + Applier::waitingRows(db); });
    const QList<HeldRow> rows = co_await reading;
    co_return rows;
}

QCoro::Task<int> SyncEngine::applyRemote(QString table, QJsonArray rows, std::optional<std::int64_t> cursor) {
    if (!syncedTables().contains(table)) throw std::invalid_argument("not a synchronised table");
    auto apply = [table, rows, cursor](Db& db) {
        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));
        Applier applier(db);
        int keptOut = 0;
        for (const QJsonValue& v : rows)
            if (applier.take(table, v.toObject())) ++keptOut;
        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
        applier.finish();
        if (cursor) db.setSetting("sync_cursor_" + table, QString::number(*cursor));
        return keptOut;
    };
    auto applying = db_->transaction(apply);
    const int keptOut = co_await applying;
    co_return keptOut;
}

QCoro::Task<int> SyncEngine::settle(QSet<QString> keptBefore) {
    auto work = [keptBefore](Db& db) {
        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 1"));
        Applier applier(db);
        QList<Kept>& kept = applier.kept();
        // What waits for a row that came in by another way goes in.
        int takenIn = applier.sweep();
        bool changed = true;
        QSet<QString> looked = keptBefore;
        while (changed) {
            changed = false;
            // A row kept out that fits now (a newer copy came in bound, or the
            // row it belongs to was taken in) goes in. A row never names
            // itself as kept out (unfit skips its own id).
            for (qsizetype i = 0; i < kept.size();) {
                const Kept k = kept[i];
                if (k.row.isEmpty() || !syncedTables().contains(k.held.table) ||
                    !unfit(applier.shape(k.held.table), k.row, applier.keptIds()).isEmpty()) {
                    ++i;
                    continue;
                }
                kept.removeAt(i);
                applier.keptChanged();
                applier.take(k.held.table, k.row);
                ++takenIn;
                changed = true;
                i = 0;
            }
            // A row newly kept out that is not here takes out with it the rows
            // that name it and came before it (a sale's stock movements are
            // pulled before the sale): they wait with it. This device's own
            // changes not yet backed up stay. Only the columns that may name
            // a row of its table are looked through, each by its index.
            const QList<Kept> now = kept;
            for (const Kept& k : now) {
                if (looked.contains(k.held.id)) continue;
                looked.insert(k.held.id);
                if (!syncedTables().contains(k.held.table)) continue;
                if (db.queryFirst("SELECT 1 AS x FROM " + k.held.table + " WHERE id = ?", {k.held.id})) continue;
                for (const auto& [childTable, column] : columnsNaming(k.held.table)) {
                    const QString table = childTable;
                    const Rows children =
                        db.query("SELECT * FROM " + table + " WHERE " + column +
                                     " = ? AND id NOT IN (SELECT row_id FROM sync_outbox WHERE tbl = ?)",
                                 {k.held.id, table});
                    for (const ResultRow& r : children) {
                        const QString id = r.text(QStringLiteral("id"));
                        if (id == k.held.id) continue;
                        const QJsonObject row = QJsonObject::fromVariantMap(r.toMap());
                        kept.removeIf([&](const Kept& o) { return o.held.table == table && o.held.id == id; });
                        kept.append(Kept{describeKept(db, table, row, QStringLiteral("parent_kept_out"), kept), row});
                        applier.keptChanged();
                        db.execute("DELETE FROM " + table + " WHERE id = ?", {id});
                        changed = true;
                    }
                }
            }
        }
        db.execute(QStringLiteral("UPDATE sync_flag SET applying = 0"));
        applier.finish();
        applier.settleUnits();
        return takenIn;
    };
    auto settling = db_->transaction(work);
    const int n = co_await settling;
    co_return n;
}

}  // namespace tavo
