#include "data/sync_conflicts.h"

#include "data/db.h"
#include "data/items_repo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <utility>

namespace tavo {

namespace {

const QString kSeenKey = QStringLiteral("sync_conflicts_seen");
/// The items the next reading looks at: a JSON array of ids, or "*" for all.
/// An item whose price changed on another device is noted once more as
/// "price:<id>": only those have their price rows read.
const QString kItemsKey = QStringLiteral("sync_conflict_items");
/// Price rows lost to a newer one that does not say what it replaced: a JSON
/// array of "<lost row id>|<kept row id>".
const QString kPriceLostKey = QStringLiteral("sync_price_rows_lost");
/// More items than this are read as the whole store.
constexpr qsizetype kMostItems = 2000;
constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;

/// The items a reading looks at: none = every item; else the JSON array of
/// their ids, bound to each query's `json_each(?)`.
const QString kPriceMark = QStringLiteral("price:");

struct Scope {
    std::optional<QString> ids;
    /// The items whose price changes are read (a JSON array, as `ids`).
    std::optional<QString> priceIds;
    /// " AND <column> IN (the items)", or nothing when every item is read.
    QString in(const QString& column) const {
        return ids ? " AND " + column + " IN (SELECT value FROM json_each(?))" : QString();
    }
    Params params() const { return ids ? Params{*ids} : Params{}; }
};

/// Every location's name, by id (a shop has a few).
QHash<QString, QString> placeNames(Db& db) {
    QHash<QString, QString> names;
    for (const ResultRow& r : db.query(QStringLiteral("SELECT id, name FROM locations")))
        names.insert(r.text(QStringLiteral("id")), r.text(QStringLiteral("name")));
    return names;
}

void placeAt(SyncConflict& c, const QHash<QString, QString>& places, const QString& location) {
    c.locationId = location;
    c.locationName = places.value(location);
}

QHash<QString, QString> productNames(Db& db, const Scope& scope) {
    QHash<QString, QString> names;
    for (const ResultRow& r :
         db.query("SELECT id, name FROM products WHERE 1" + scope.in(QStringLiteral("id")), scope.params()))
        names.insert(r.text(QStringLiteral("id")), r.text(QStringLiteral("name")));
    return names;
}

/// A unit still sold on more than one sale (lines returned do not count).
void serialsSoldTwice(Db& db, const Scope& scope, const QHash<QString, QString>& names,
                      const QHash<QString, QString>& places, QList<SyncConflict>& out) {
    // A few items: only the lines since their oldest unit came in (a day
    // before, for a device whose clock runs behind) are read, through the
    // lines' time index, and none when the items have no units at all.
    QString since;
    Params params = scope.params();
    if (scope.ids) {
        const ResultRow first = db.queryOne(
            "SELECT MIN(created_at) AS at FROM serial_items WHERE 1" + scope.in(QStringLiteral("product_id")), params);
        const std::optional<std::int64_t> at = first.optInteger(QStringLiteral("at"));
        if (!at) return;
        since = QStringLiteral(" AND l.created_at >= ?");
        params.push_back(SqlValue(*at - kDayMs));
    }
    QMap<QString, SyncConflict> byUnit;
    QMap<QString, int> lines;
    for (const ResultRow& r :
         db.query("SELECT l.serial_item_id AS unit, l.product_id AS product, s.id AS sale, s.number AS number, "
                  "COALESCE(u.serial, '') AS serial, COALESCE(u.location_id, s.location_id) AS place "
                  "FROM sale_lines l JOIN sales s ON s.id = l.sale_id "
                  "LEFT JOIN serial_items u ON u.id = l.serial_item_id "
                  "WHERE l.serial_item_id IS NOT NULL AND l.deleted = 0 AND s.deleted = 0" +
                      scope.in(QStringLiteral("l.product_id")) + since +
                      " AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_line_id = l.id AND r.deleted = 0) "
                      "ORDER BY l.serial_item_id, s.created_at, s.number",
                  params)) {
        const QString unit = r.text(QStringLiteral("unit"));
        SyncConflict& c = byUnit[unit];
        c.kind = QStringLiteral("serial_sold_twice");
        c.productId = r.text(QStringLiteral("product"));
        c.productName = names.value(c.productId);
        c.serial = r.text(QStringLiteral("serial"));
        placeAt(c, places, r.text(QStringLiteral("place")));
        c.sales << r.text(QStringLiteral("number"));
        c.saleIds << r.text(QStringLiteral("sale"));
        ++lines[unit];
    }
    for (auto it = byUnit.cbegin(); it != byUnit.cend(); ++it)
        if (lines.value(it.key()) > 1) out << *it;
}

/// Stock sums by item and location.
QHash<QString, std::int64_t> stockByPlace(Db& db, const Scope& scope) {
    QHash<QString, std::int64_t> stock;
    for (const ResultRow& r : db.query("SELECT product_id, location_id, SUM(qty_milli) AS q FROM stock_movements "
                                       "WHERE deleted = 0" +
                                           scope.in(QStringLiteral("product_id")) + " GROUP BY product_id, location_id",
                                       scope.params()))
        stock.insert(r.text(QStringLiteral("product_id")) + u'|' + r.text(QStringLiteral("location_id")),
                     r.integer(QStringLiteral("q")));
    return stock;
}

void belowZero(Db& db, const Scope& scope, const QHash<QString, QString>& names, const QHash<QString, QString>& places,
               const QHash<QString, std::int64_t>& stock, QList<SyncConflict>& out) {
    const std::optional<ResultRow> shop = db.queryFirst(QStringLiteral(
        "SELECT allow_negative_stock AS a FROM businesses WHERE deleted = 0 ORDER BY created_at LIMIT 1"));
    if (shop && shop->integer(QStringLiteral("a")) != 0) return;
    // An item sold by serial has its units for sale as stock, never below
    // zero; a sum below them is named as the units and the sum disagreeing.
    QSet<QString> live;
    for (const ResultRow& r : db.query("SELECT id FROM products WHERE deleted = 0 AND measure_type IS NOT 'serial'" +
                                           scope.in(QStringLiteral("id")),
                                       scope.params()))
        live.insert(r.text(QStringLiteral("id")));
    QMap<QString, SyncConflict> found;  // by item, so the list reads in a steady order
    for (auto it = stock.cbegin(); it != stock.cend(); ++it) {
        if (it.value() >= 0) continue;
        const QString product = it.key().section(u'|', 0, 0);
        if (!live.contains(product)) continue;
        SyncConflict c;
        c.kind = QStringLiteral("below_zero");
        c.productId = product;
        c.productName = names.value(product);
        placeAt(c, places, it.key().section(u'|', 1));
        c.stockMilli = it.value();
        found.insert(it.key(), c);
    }
    for (const SyncConflict& c : found) out << c;
}

/// An item sold by serial whose stock is not its units in stock.
void serialsDisagree(Db& db, const Scope& scope, const QHash<QString, QString>& names,
                     const QHash<QString, QString>& places, const QHash<QString, std::int64_t>& stock,
                     QList<SyncConflict>& out) {
    QHash<QString, std::int64_t> units;
    for (const ResultRow& r :
         db.query("SELECT product_id, COALESCE(location_id, '') AS location_id, COUNT(*) AS n FROM serial_items "
                  "WHERE deleted = 0 AND status IN ('in_stock', 'returned')" +
                      scope.in(QStringLiteral("product_id")) + " GROUP BY product_id, location_id",
                  scope.params()))
        units.insert(r.text(QStringLiteral("product_id")) + u'|' + r.text(QStringLiteral("location_id")),
                     r.integer(QStringLiteral("n")) * 1000);
    QSet<QString> serialItems;
    for (const ResultRow& r : db.query(
             "SELECT id FROM products WHERE deleted = 0 AND measure_type = 'serial'" + scope.in(QStringLiteral("id")),
             scope.params()))
        serialItems.insert(r.text(QStringLiteral("id")));
    QSet<QString> held;  // item|location
    for (auto it = stock.cbegin(); it != stock.cend(); ++it) held.insert(it.key());
    for (auto it = units.cbegin(); it != units.cend(); ++it) held.insert(it.key());
    QMap<QString, SyncConflict> found;
    for (const QString& place : held) {
        const QString product = place.section(u'|', 0, 0);
        if (!serialItems.contains(product)) continue;
        const std::int64_t have = stock.value(place), inStock = units.value(place);
        if (have == inStock) continue;
        SyncConflict c;
        c.kind = QStringLiteral("serials_disagree");
        c.productId = product;
        c.productName = names.value(product);
        placeAt(c, places, place.section(u'|', 1));
        c.stockMilli = have;
        c.serialsMilli = inStock;
        found.insert(place, c);
    }
    for (const SyncConflict& c : found) out << c;
}

/// Two price changes of one item, each made on its own device without the
/// other in view: the later one's "before" is not what the earlier one set,
/// so the earlier one was lost when the newer row won. Each price row keeps
/// the prices it set and those it replaced; the sell price and the cost price
/// are read apart. A row that does not say what it replaced (an item's first
/// prices, a row from an older version) is only ever the earlier of two.
void pricesChangedTwice(Db& db, const Scope& scope, const QHash<QString, QString>& names, QList<SyncConflict>& out) {
    if (scope.ids && (!scope.priceIds || *scope.priceIds == QStringLiteral("[]"))) return;
    const Params params = scope.priceIds ? Params{*scope.priceIds} : Params{};
    struct Change {
        QString device;
        std::optional<std::int64_t> before;
        std::int64_t after = 0;
    };
    QMap<QString, QList<Change>> sells, costs;
    for (const ResultRow& r : db.query(
             "SELECT product_id, device_id, old_sell_price_kobo, sell_price_kobo, old_cost_price_kobo, cost_price_kobo "
             "FROM price_history WHERE deleted = 0 AND variant_id IS NULL" +
                 scope.in(QStringLiteral("product_id")) + " ORDER BY created_at, id",
             params)) {
        const QString item = r.text(QStringLiteral("product_id"));
        const QString device = r.text(QStringLiteral("device_id"));
        sells[item].append(Change{device, r.optInteger(QStringLiteral("old_sell_price_kobo")),
                                  r.integer(QStringLiteral("sell_price_kobo"))});
        costs[item].append(Change{device, r.optInteger(QStringLiteral("old_cost_price_kobo")),
                                  r.integer(QStringLiteral("cost_price_kobo"))});
    }
    const auto lost = [&](const QMap<QString, QList<Change>>& byItem, const QString& kind) {
        for (auto it = byItem.cbegin(); it != byItem.cend(); ++it) {
            const QList<Change>& changes = it.value();
            for (qsizetype i = changes.size() - 1; i > 0; --i) {
                const Change& earlier = changes[i - 1];
                const Change& later = changes[i];
                if (later.device == earlier.device || !later.before || *later.before == earlier.after) continue;
                SyncConflict c;
                c.kind = kind;
                c.productId = it.key();
                c.productName = names.value(it.key());
                c.keptKobo = later.after;
                c.otherKobo = earlier.after;
                out << c;
                break;
            }
        }
    };
    lost(sells, QStringLiteral("price_twice"));
    lost(costs, QStringLiteral("cost_twice"));

    // The pairs only a pull could tell (the newer row says nothing of what it
    // replaced), where the rows above found none for the item.
    const std::optional<QString> pairs = db.getSetting(kPriceLostKey);
    if (!pairs) return;
    QSet<QString> named;
    for (const SyncConflict& c : out) named.insert(c.kind + u'|' + c.productId);
    std::optional<QSet<QString>> inScope;
    if (scope.priceIds) {
        inScope.emplace();
        for (const QJsonValue& v : QJsonDocument::fromJson(scope.priceIds->toUtf8()).array())
            inScope->insert(v.toString());
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(pairs->toUtf8()).array()) {
        const QString lostId = v.toString().section(u'|', 0, 0), keptId = v.toString().section(u'|', 1, 1);
        const QString sql = QStringLiteral(
            "SELECT product_id, sell_price_kobo, cost_price_kobo FROM price_history WHERE id = ? AND deleted = 0");
        const std::optional<ResultRow> lostRow = db.queryFirst(sql, {lostId});
        const std::optional<ResultRow> keptRow = db.queryFirst(sql, {keptId});
        if (!lostRow || !keptRow) continue;
        const QString item = lostRow->text(QStringLiteral("product_id"));
        if (inScope && !inScope->contains(item)) continue;
        for (const auto& [kind, column] :
             {std::pair{QStringLiteral("price_twice"), QStringLiteral("sell_price_kobo")},
              std::pair{QStringLiteral("cost_twice"), QStringLiteral("cost_price_kobo")}}) {
            const std::int64_t kept = keptRow->integer(column), other = lostRow->integer(column);
            if (kept == other || named.contains(kind + u'|' + item)) continue;
            named.insert(kind + u'|' + item);
            SyncConflict c;
            c.kind = kind;
            c.productId = item;
            c.productName = names.value(item);
            c.keptKobo = kept;
            c.otherKobo = other;
            out << c;
        }
    }
}

/// A sale line whose returns together take back more than it sold: each of
/// two devices took the same goods back without the other's return in view,
/// and both refunds stand.
void returnedTwice(Db& db, const Scope& scope, const QHash<QString, QString>& names,
                   const QHash<QString, QString>& places, QList<SyncConflict>& out) {
    QMap<QString, SyncConflict> byLine;  // by sale number and line, so the list reads in a steady order
    for (const ResultRow& r :
         db.query("SELECT r.sale_line_id AS line, l.product_id AS product, l.base_qty_milli AS sold, s.id AS sale, "
                  "s.number AS number, s.location_id AS place, r.base_qty_milli AS back, "
                  "r.refund_kobo + r.vat_kobo AS given, "
                  "COALESCE(u.name, '') AS by FROM sale_returns r JOIN sale_lines l ON l.id = r.sale_line_id "
                  "JOIN sales s ON s.id = l.sale_id LEFT JOIN users u ON u.id = r.user_id "
                  "WHERE r.deleted = 0 AND l.deleted = 0 AND s.deleted = 0 AND r.sale_line_id IN ("
                  "SELECT x.sale_line_id FROM sale_returns x JOIN sale_lines y ON y.id = x.sale_line_id "
                  "WHERE x.deleted = 0 AND y.deleted = 0" +
                      scope.in(QStringLiteral("x.product_id")) +
                      " GROUP BY x.sale_line_id HAVING SUM(x.base_qty_milli) > MAX(y.base_qty_milli)) "
                      "ORDER BY r.created_at, r.id",
                  scope.params())) {
        const QString number = r.text(QStringLiteral("number"));
        SyncConflict& c = byLine[number + u'|' + r.text(QStringLiteral("line"))];
        if (c.kind.isEmpty()) {
            c.kind = QStringLiteral("returned_twice");
            c.productId = r.text(QStringLiteral("product"));
            c.productName = names.value(c.productId);
            c.sales << number;
            c.saleIds << r.text(QStringLiteral("sale"));
            placeAt(c, places, r.text(QStringLiteral("place")));
            c.soldMilli = r.integer(QStringLiteral("sold"));
        }
        c.returnedMilli += r.integer(QStringLiteral("back"));
        c.returns << ReturnTaken{r.integer(QStringLiteral("given")), r.text(QStringLiteral("by"))};
    }
    for (const SyncConflict& c : byLine) out << c;
}

/// A conflict over a serial unit a transfer sent, from a row naming its item
/// ("product"), serial, the transfer's ends ("from_at", "to_at") and, in
/// `transferColumn`, the transfer.
SyncConflict sentUnitConflict(const QString& kind, const ResultRow& r, const QString& transferColumn,
                              const QHash<QString, QString>& names, const QHash<QString, QString>& places) {
    SyncConflict c;
    c.kind = kind;
    c.productId = r.text(QStringLiteral("product"));
    c.productName = names.value(c.productId);
    c.serial = r.text(QStringLiteral("serial"));
    placeAt(c, places, r.text(QStringLiteral("from_at")));
    c.toLocationId = r.text(QStringLiteral("to_at"));
    c.toLocationName = places.value(c.toLocationId);
    c.transferId = r.text(transferColumn);
    return c;
}

/// A serial unit that a transfer sent from one location while a sale that
/// still stands sold it, each on its own device: the unit cannot be both on
/// the way and with the customer. A sale made where the unit arrived after
/// it was sent (a day's grace for a clock that runs behind), and a unit that
/// the arrival gave back where it was sent from, are no conflict.
void sentAndSold(Db& db, const Scope& scope, const QHash<QString, QString>& names,
                 const QHash<QString, QString>& places, QList<SyncConflict>& out) {
    Params params = scope.params();
    params.push_back(SqlValue(kDayMs));
    QMap<QString, SyncConflict> found;  // by the time it was sent, so the list reads in a steady order
    for (
        const ResultRow& r : db.query(
            "SELECT m.product_id AS product, m.reason AS serial, m.reference_id AS transfer, "
            "printf('%020d|%s', m.created_at, m.id) AS sent, t.from_location_id AS from_at, "
            "t.to_location_id AS to_at, t.status AS status, s.id AS sale, s.number AS number "
            "FROM stock_movements m JOIN transfers t ON t.id = m.reference_id AND t.deleted = 0 "
            // The unit on the shelf when it was sent: a serial sold and added
            // again later is another unit.
            "JOIN serial_items u ON u.id = COALESCE((SELECT x.id FROM serial_items x WHERE x.product_id = m.product_id "
            "AND x.serial = m.reason AND x.deleted = 0 AND x.created_at <= m.created_at ORDER BY x.created_at DESC "
            "LIMIT 1), (SELECT x.id FROM serial_items x WHERE x.product_id = m.product_id AND x.serial = m.reason "
            "AND x.deleted = 0 ORDER BY x.created_at LIMIT 1)) "
            "JOIN sale_lines l ON l.serial_item_id = u.id AND l.deleted = 0 "
            "JOIN sales s ON s.id = l.sale_id AND s.deleted = 0 "
            "WHERE m.type = 'transfer_out' AND m.deleted = 0 AND m.reason IS NOT NULL" +
                scope.in(QStringLiteral("m.product_id")) +
                " AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_line_id = l.id AND r.deleted = 0)"
                " AND NOT EXISTS (SELECT 1 FROM stock_movements b WHERE b.reference_id = m.reference_id "
                "AND b.type = 'transfer_in' AND b.deleted = 0 AND b.product_id = m.product_id "
                "AND b.reason = m.reason AND b.location_id = t.from_location_id)"
                " AND NOT EXISTS (SELECT 1 FROM stock_movements i WHERE i.type = 'transfer_in' AND i.deleted = 0 "
                "AND i.product_id = m.product_id AND i.reason = m.reason AND i.location_id = s.location_id "
                "AND i.created_at >= m.created_at AND i.created_at <= s.created_at + ?)"
                " ORDER BY s.created_at, s.number",
            params)) {
        SyncConflict& c = found[r.text(QStringLiteral("sent"))];
        if (c.kind.isEmpty()) {
            c = sentUnitConflict(QStringLiteral("sent_and_sold"), r, QStringLiteral("transfer"), names, places);
            c.arrived = r.text(QStringLiteral("status")) == u"received";
        }
        c.sales << r.text(QStringLiteral("number"));
        c.saleIds << r.text(QStringLiteral("sale"));
    }
    for (const SyncConflict& c : found) out << c;
}

/// A serial unit sent by two transfers, each on its own device, before the
/// first one's arrival: one phone left once. It comes with one of them; the
/// other's arrival gives it back where it was sent from, which ends it.
void sentTwice(Db& db, const Scope& scope, const QHash<QString, QString>& names, const QHash<QString, QString>& places,
               QList<SyncConflict>& out) {
    const QString givenBack = QStringLiteral(
        "EXISTS (SELECT 1 FROM stock_movements g JOIN transfers gt ON gt.id = g.reference_id WHERE g.reference_id = "
        "%1.reference_id AND g.type = 'transfer_in' AND g.deleted = 0 AND g.product_id = %1.product_id AND g.reason = "
        "%1.reason AND g.location_id = gt.from_location_id)");
    QMap<QString, SyncConflict> found;
    for (const ResultRow& r : db.query(
             "SELECT a.product_id AS product, a.reason AS serial, a.reference_id AS first, b.reference_id AS second, "
             "ta.from_location_id AS from_at, ta.to_location_id AS to_at, printf('%020d|%s', a.created_at, a.id) AS at "
             "FROM stock_movements a JOIN stock_movements b ON b.product_id = a.product_id AND b.reason = a.reason "
             "AND b.type = 'transfer_out' AND b.deleted = 0 AND b.id <> a.id AND b.reference_id <> a.reference_id "
             "AND (b.created_at > a.created_at OR (b.created_at = a.created_at AND b.id > a.id)) "
             "JOIN transfers ta ON ta.id = a.reference_id AND ta.deleted = 0 "
             "JOIN transfers tb ON tb.id = b.reference_id AND tb.deleted = 0 "
             "WHERE a.type = 'transfer_out' AND a.deleted = 0 AND a.reason IS NOT NULL" +
                 scope.in(QStringLiteral("a.product_id")) +
                 // The first had arrived (or come back) before the second was sent: one after the other.
                 " AND NOT EXISTS (SELECT 1 FROM stock_movements i WHERE i.reference_id = a.reference_id AND "
                 "i.type = 'transfer_in' AND i.deleted = 0 AND i.product_id = a.product_id AND i.reason = a.reason "
                 "AND i.created_at <= b.created_at) AND NOT " +
                 givenBack.arg(QStringLiteral("a")) + " AND NOT " + givenBack.arg(QStringLiteral("b")) +
                 " ORDER BY a.created_at, a.id",
             scope.params())) {
        const QString key = r.text(QStringLiteral("product")) + u'|' + r.text(QStringLiteral("serial"));
        if (found.contains(key)) continue;
        SyncConflict c = sentUnitConflict(QStringLiteral("sent_twice"), r, QStringLiteral("first"), names, places);
        c.otherTransferId = r.text(QStringLiteral("second"));
        found.insert(key, c);
    }
    for (const SyncConflict& c : found) out << c;
}

/// One transfer whose arrival was confirmed on two devices (two arrival
/// records in its activity): it counts once, as its record holds it, and the
/// owner checks what arrived against it.
void arrivedTwice(Db& db, const Scope& scope, const QHash<QString, QString>& places, QList<SyncConflict>& out) {
    for (
        const ResultRow& r : db.query(
            "SELECT t.id AS transfer, t.from_location_id AS from_at, t.to_location_id AS to_at FROM transfers t "
            "WHERE t.deleted = 0 AND t.status = 'received'" +
                (scope.ids ? QStringLiteral(" AND t.id IN (SELECT transfer_id FROM transfer_lines WHERE product_id IN "
                                            "(SELECT value FROM json_each(?)))")
                           : QString()) +
                " AND (SELECT COUNT(DISTINCT a.created_at) FROM activity_log a WHERE a.entity_id = t.id AND "
                "a.action = 'transfer_in' AND a.entity = 'transfer' AND a.deleted = 0) > 1 ORDER BY t.created_at, t.id",
            scope.params())) {
        SyncConflict c;
        c.kind = QStringLiteral("arrived_twice");
        placeAt(c, places, r.text(QStringLiteral("from_at")));
        c.toLocationId = r.text(QStringLiteral("to_at"));
        c.toLocationName = places.value(c.toLocationId);
        c.transferId = r.text(QStringLiteral("transfer"));
        out << c;
    }
}

/// One phone received on two devices before they met: two live units of one
/// identity (the identity every write of a unit is checked by), both on a
/// shelf or on the way. The pull stores both, as each device already has its
/// own; a count of the phones where they are marks the one not there missing
/// (one scan finds one unit), which ends it.
void receivedTwice(Db& db, const Scope& scope, const QHash<QString, QString>& names,
                   const QHash<QString, QString>& places, QList<SyncConflict>& out) {
    std::optional<QSet<QString>> items;
    if (scope.ids) {
        items.emplace();
        for (const QJsonValue& v : QJsonDocument::fromJson(scope.ids->toUtf8()).array()) items->insert(v.toString());
    }
    QMap<QString, SyncConflict> found;  // by identity, so the list reads in a steady order
    const QHash<QString, std::vector<SerialItem>> byIdentity = ItemsRepo::liveUnitsByIdentity(db, items);
    for (auto it = byIdentity.cbegin(); it != byIdentity.cend(); ++it) {
        const QString& identity = it.key();
        const std::vector<SerialItem>& units = it.value();
        SyncConflict c;
        for (const SerialItem& unit : units) {
            if (unit.status == QLatin1String(serialStatus::missing)) continue;
            c.unitIds << unit.id;
            c.unitPlaces << places.value(unit.locationId.value_or(QString()));
        }
        if (c.unitIds.size() < 2) continue;
        const SerialItem& first = units.front();
        c.kind = QStringLiteral("received_twice");
        c.productId = first.productId;
        c.productName = names.value(first.productId);
        if (!names.contains(first.productId))
            if (const std::optional<ResultRow> p =
                    db.queryFirst(QStringLiteral("SELECT name FROM products WHERE id = ?"), {first.productId}))
                c.productName = p->text(QStringLiteral("name"));
        c.serial = first.serial;
        found.insert(identity, c);
    }
    for (const SyncConflict& c : found) out << c;
}

QSet<QString> seenKeys(Db& db) {
    QSet<QString> seen;
    if (const std::optional<QString> text = db.getSetting(kSeenKey))
        for (const QJsonValue& v : QJsonDocument::fromJson(text->toUtf8()).array()) seen.insert(v.toString());
    return seen;
}

QList<SyncConflict> findIn(Db& db, const Scope& scope) {
    const QHash<QString, QString> names = productNames(db, scope);
    const QHash<QString, QString> places = placeNames(db);
    const QHash<QString, std::int64_t> stock = stockByPlace(db, scope);
    QList<SyncConflict> out;
    serialsSoldTwice(db, scope, names, places, out);
    sentAndSold(db, scope, names, places, out);
    sentTwice(db, scope, names, places, out);
    arrivedTwice(db, scope, places, out);
    receivedTwice(db, scope, names, places, out);
    belowZero(db, scope, names, places, stock, out);
    // A phone sold twice, or sent and sold, leaves the item's stock a unit
    // below its phones on the shelf; its return on the sale that did not take
    // place (or the transfer's arrival) mends both, so the item is named
    // once, by the phone, until then.
    QList<SyncConflict> disagree;
    serialsDisagree(db, scope, names, places, stock, disagree);
    QSet<QString> byPhone;
    for (const SyncConflict& c : out)
        if (c.kind == u"serial_sold_twice" || c.kind == u"sent_and_sold" || c.kind == u"sent_twice")
            byPhone.insert(c.productId);
    for (const SyncConflict& c : disagree)
        if (!byPhone.contains(c.productId)) out << c;
    pricesChangedTwice(db, scope, names, out);
    returnedTwice(db, scope, names, places, out);
    return out;
}

/// The items noted for reading: every item when nothing was ever noted (a
/// store from before the notes) or too many were.
QString idsJson(const QSet<QString>& ids) {
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}

Scope notedScope(Db& db) {
    const std::optional<QString> noted = db.getSetting(kItemsKey);
    if (!noted || *noted == u'*') return Scope{};
    QSet<QString> prices;
    for (const QJsonValue& v : QJsonDocument::fromJson(noted->toUtf8()).array())
        if (v.toString().startsWith(kPriceMark)) prices.insert(v.toString().mid(kPriceMark.size()));
    return Scope{noted, idsJson(prices)};
}

}  // namespace

QString SyncConflict::key() const {
    QStringList parts{kind,
                      productId,
                      serial,
                      sales.join(u','),
                      QString::number(stockMilli),
                      QString::number(serialsMilli),
                      QString::number(keptKobo),
                      QString::number(otherKobo)};
    // A further return of the line makes it a new conflict.
    if (!returns.isEmpty()) parts << QString::number(returnedMilli) << QString::number(returns.size());
    // The same item in conflict at two locations, or sent twice, is two conflicts.
    if (!locationId.isEmpty() || !transferId.isEmpty()) parts << locationId << transferId;
    if (!otherTransferId.isEmpty()) parts << otherTransferId;
    // One phone stored twice is a new conflict once a third unit of it comes.
    if (!unitIds.isEmpty()) parts << unitIds.join(u',');
    return parts.join(u'|');
}

QList<SyncConflict> findConflicts(Db& db) { return findIn(db, Scope{}); }

std::optional<QSet<QString>> notedConflictItems(Db& db) {
    const std::optional<QString> noted = db.getSetting(kItemsKey);
    if (!noted || *noted == u'*') return std::nullopt;
    QSet<QString> items;
    for (const QJsonValue& v : QJsonDocument::fromJson(noted->toUtf8()).array())
        if (!v.toString().startsWith(kPriceMark)) items.insert(v.toString());
    return items;
}

bool conflictItemsOf(Db& db, const QString& table, const QJsonObject& row, QSet<QString>& items) {
    auto text = [&](const char* key) { return row.value(QLatin1String(key)).toString(); };
    if (table == u"businesses") return false;  // selling below zero turned off: every item's stock counts
    if (table == u"products") {
        items.insert(text("id"));
    } else if (table == u"stock_movements" || table == u"sale_lines" || table == u"serial_items" ||
               table == u"sale_returns" || table == u"transfer_lines") {
        items.insert(text("product_id"));
    } else if (table == u"price_history") {
        items.insert(text("product_id"));
        items.insert(kPriceMark + text("product_id"));
    } else if (table == u"transfers") {
        // A transfer taken back (deleted) frees what it sent.
        for (const ResultRow& r : db.query(
                 QStringLiteral("SELECT DISTINCT product_id FROM transfer_lines WHERE transfer_id = ?"), {text("id")}))
            items.insert(r.text(QStringLiteral("product_id")));
    } else if (table == u"sales") {
        // A sale taken back frees its serial units.
        for (const ResultRow& r :
             db.query(QStringLiteral("SELECT DISTINCT product_id FROM sale_lines WHERE sale_id = ?"), {text("id")}))
            items.insert(r.text(QStringLiteral("product_id")));
    }
    items.remove(QString());
    return true;
}

void notePulledPriceRow(Db& db, const QString& table, const QJsonObject& row) {
    if (table != u"price_history") return;
    const QJsonValue deleted = row.value(QStringLiteral("deleted"));
    if (deleted.isBool() ? deleted.toBool() : deleted.toInteger() != 0) return;
    const QJsonValue variant = row.value(QStringLiteral("variant_id"));
    if (!variant.isNull() && !variant.isUndefined()) return;
    const QString id = row.value(QStringLiteral("id")).toString();
    // A row already here is only changed by this pull, not arriving.
    if (db.queryFirst(QStringLiteral("SELECT 1 FROM price_history WHERE id = ?"), {id})) return;
    // The newest of the rows made without this one in view.
    const std::optional<ResultRow> newer = db.queryFirst(
        QStringLiteral("SELECT id FROM price_history WHERE product_id = ? AND variant_id IS NULL AND deleted = 0 "
                       "AND device_id <> ? AND created_at > ? AND old_sell_price_kobo IS NULL "
                       "AND old_cost_price_kobo IS NULL ORDER BY created_at DESC, id DESC LIMIT 1"),
        {row.value(QStringLiteral("product_id")).toString(), row.value(QStringLiteral("device_id")).toString(),
         SqlValue(row.value(QStringLiteral("created_at")).toInteger())});
    if (!newer) return;
    QJsonArray pairs;
    if (const std::optional<QString> text = db.getSetting(kPriceLostKey))
        pairs = QJsonDocument::fromJson(text->toUtf8()).array();
    pairs.append(id + u'|' + newer->text(QStringLiteral("id")));
    db.setSetting(kPriceLostKey, QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact)));
}

void noteConflictItems(Db& db, const QSet<QString>& items, bool all) {
    if (!all && items.isEmpty()) return;
    const std::optional<QString> noted = db.getSetting(kItemsKey);
    if (noted && *noted == u'*') return;
    QSet<QString> ids = items;
    if (noted)
        for (const QJsonValue& v : QJsonDocument::fromJson(noted->toUtf8()).array()) ids.insert(v.toString());
    // A store that never noted any is read whole at the next reading anyway.
    if (all || !noted || ids.size() > kMostItems) {
        db.setSetting(kItemsKey, QStringLiteral("*"));
        return;
    }
    db.setSetting(kItemsKey, idsJson(ids));
}

QList<SyncConflict> unseenConflicts(Db& db) {
    const QSet<QString> seen = seenKeys(db);
    QList<SyncConflict> out = findIn(db, notedScope(db));
    // The next reading looks again at the items in conflict now, and at those
    // the pulls in between bring.
    QSet<QString> standing;
    for (const SyncConflict& c : out) {
        standing.insert(c.productId);
        if (c.kind == u"price_twice" || c.kind == u"cost_twice") standing.insert(kPriceMark + c.productId);
    }
    db.setSetting(kItemsKey, idsJson(standing));
    out.removeIf([&](const SyncConflict& c) { return seen.contains(c.key()); });
    return out;
}

void markConflictsSeen(Db& db, const QStringList& keys) {
    // Only keys of conflicts that still stand are kept, so the list stays small.
    QSet<QString> seen = seenKeys(db);
    for (const QString& k : keys) seen.insert(k);
    QSet<QString> standing;
    for (const SyncConflict& c : findIn(db, notedScope(db))) standing.insert(c.key());
    QJsonArray a;
    QStringList sorted(seen.begin(), seen.end());
    sorted.sort();
    for (const QString& k : sorted)
        if (standing.contains(k)) a.append(k);
    db.setSetting(kSeenKey, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
}

}  // namespace tavo
