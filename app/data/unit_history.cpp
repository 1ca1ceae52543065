#include "data/unit_history.h"

#include "data/db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

namespace tavo {

namespace {

// The sale a unit stands on: a live line of a live sale that no live return
// took back; of two (sold on two devices), the first made, whatever its row
// names, so that every device names the same one.
const char* const kStandingSql =
    "SELECT l.sale_id FROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE l.serial_item_id = u.id "
    "AND l.deleted = 0 AND s.deleted = 0 AND NOT EXISTS (SELECT 1 FROM sale_returns r "
    "WHERE r.sale_line_id = l.id AND r.deleted = 0) ORDER BY s.created_at, s.id LIMIT 1";

// The stock movements that name a serial unit by its serial: its sends, its
// arrivals (and the stock given back by a transfer that never carried it)
// and the phone counts that found it or not, each with its transfer.
const char* const kTrailSql =
    "SELECT m.id AS id, m.product_id AS product, m.reason AS serial, m.type AS type, m.location_id AS place, "
    "m.qty_milli AS qty, m.created_at AS at, m.updated_at AS touched, t.id AS transfer, t.from_location_id AS "
    "from_at, t.to_location_id AS to_at, t.status AS status, t.received_at AS received FROM stock_movements m "
    "LEFT JOIN transfers t ON t.id = m.reference_id AND t.deleted = 0 AND m.type <> 'counted' WHERE m.deleted = 0 "
    "AND m.reason IS NOT NULL AND m.type IN ('transfer_out', 'transfer_in', 'counted')";

/// One thing that moved or counted a unit.
struct Step {
    enum class Kind { sent, arrived, arrivedWithout, found, notFound };
    Kind kind = Kind::sent;
    std::int64_t at = 0;
    QString locationId;
    QString transferId;
    /// A phone count's movement: its id, its change and its time of writing.
    QString movementId;
    std::int64_t qtyMilli = 0;
    std::int64_t touchedAt = 0;
};

/// A unit's steps in the order they happened, what its movements that name
/// it add up to at each location, and the location it was sent from first
/// (where it was on the shelf before any of them).
struct Trail {
    std::vector<Step> steps;
    QHash<QString, std::int64_t> namedMilli;
    QString origin;
};

/// Live units by "item|serial", oldest first, as (added at, id): a serial
/// added again after a sale is another unit, and a movement belongs to the
/// newest unit there was when it was made.
using UnitsBySerial = QHash<QString, std::vector<std::pair<std::int64_t, QString>>>;

QString serialKey(const QString& productId, const QString& serial) { return productId + u'|' + serial; }

QHash<QString, Trail> trailsOf(Db& db, const UnitsBySerial& units, const QString& where, const Params& params) {
    QHash<QString, std::vector<ResultRow>> byUnit;
    for (ResultRow& r :
         db.query(QString::fromLatin1(kTrailSql) + where + QStringLiteral(" ORDER BY m.created_at, m.id"), params)) {
        const auto owners =
            units.constFind(serialKey(r.text(QStringLiteral("product")), r.text(QStringLiteral("serial"))));
        if (owners == units.cend() || owners->empty()) continue;
        const std::int64_t at = r.integer(QStringLiteral("at"));
        QString owner = owners->front().second;
        for (const auto& [added, id] : *owners)
            if (added <= at) owner = id;
        byUnit[owner].push_back(std::move(r));
    }
    QHash<QString, Trail> out;
    for (auto it = byUnit.cbegin(); it != byUnit.cend(); ++it) {
        const std::vector<ResultRow>& rows = it.value();
        // Transfers whose arrival gave the unit back where it was sent from
        // (they never carried it), those that brought it, and when each sent it.
        QSet<QString> givenBack, brought, arrivedAt;
        QHash<QString, std::int64_t> sentAt;
        for (const ResultRow& r : rows) {
            const std::optional<QString> transfer = r.optText(QStringLiteral("transfer"));
            if (!transfer) continue;
            const QString type = r.text(QStringLiteral("type"));
            const QString place = r.text(QStringLiteral("place"));
            if (type == u"transfer_in") {
                if (place == r.text(QStringLiteral("from_at")) && place != r.text(QStringLiteral("to_at")))
                    givenBack.insert(*transfer);
                else {
                    brought.insert(*transfer);
                    arrivedAt.insert(place);
                }
            } else if (type == u"transfer_out" && !sentAt.contains(*transfer)) {
                sentAt.insert(*transfer, r.integer(QStringLiteral("at")));
            }
        }
        Trail& trail = out[it.key()];
        // Where it was before it first left: the shelf of the first send,
        // unless a send from a shelf it had arrived at came with an earlier clock.
        std::optional<std::int64_t> originAt;
        for (const ResultRow& r : rows) {
            if (r.text(QStringLiteral("type")) != u"transfer_out") continue;
            const QString place = r.text(QStringLiteral("place"));
            const bool better = !originAt || (arrivedAt.contains(trail.origin) && !arrivedAt.contains(place));
            if (better) {
                trail.origin = place;
                originAt = r.integer(QStringLiteral("at"));
            }
        }
        for (const ResultRow& r : rows) {
            const QString type = r.text(QStringLiteral("type"));
            const QString place = r.text(QStringLiteral("place"));
            const std::int64_t at = r.integer(QStringLiteral("at"));
            const std::int64_t qty = r.integer(QStringLiteral("qty"));
            trail.namedMilli[place] += qty;
            const std::optional<QString> transfer = r.optText(QStringLiteral("transfer"));
            if (type == u"counted") {
                trail.steps.push_back({qty > 0 ? Step::Kind::found : Step::Kind::notFound, at, place, QString(),
                                       r.text(QStringLiteral("id")), qty, r.integer(QStringLiteral("touched"))});
                continue;
            }
            if (!transfer || givenBack.contains(*transfer)) {
                // A transfer that never carried it: its send and the stock it
                // gave back change nothing; an arrival of it elsewhere does.
                if (!transfer || type == u"transfer_out" || place == r.text(QStringLiteral("from_at"))) continue;
            }
            if (type == u"transfer_out") {
                trail.steps.push_back({Step::Kind::sent, at, place, *transfer});
                // Its arrival confirmed without it: missing where it was going.
                const std::optional<std::int64_t> received = r.optInteger(QStringLiteral("received"));
                if (r.text(QStringLiteral("status")) == u"received" && received && !brought.contains(*transfer))
                    trail.steps.push_back({Step::Kind::arrivedWithout, std::max(*received, at),
                                           r.text(QStringLiteral("to_at")), *transfer});
            } else {
                // An arrival comes after its send, whatever the two clocks said.
                trail.steps.push_back(
                    {Step::Kind::arrived, std::max(at, sentAt.value(*transfer, at)), place, *transfer});
            }
        }
        std::stable_sort(trail.steps.begin(), trail.steps.end(), [](const Step& a, const Step& b) {
            if (a.at != b.at) return a.at < b.at;
            if (a.kind != b.kind) return a.kind < b.kind;
            return a.movementId < b.movementId;
        });
    }
    return out;
}

std::optional<UnitPlace> placeOf(const Trail& trail) {
    std::optional<UnitPlace> place;
    using K = UnitPlace::Kind;
    for (const Step& s : trail.steps) {
        switch (s.kind) {
        case Step::Kind::sent: place = UnitPlace{K::onTheWay, s.locationId, s.transferId}; break;
        case Step::Kind::arrived: place = UnitPlace{K::onShelf, s.locationId, {}}; break;
        case Step::Kind::arrivedWithout:
            if (place && place->kind == K::onTheWay && place->transferId == s.transferId)
                place = UnitPlace{K::missing, s.locationId, {}};
            break;
        case Step::Kind::found: place = UnitPlace{K::onShelf, s.locationId, {}}; break;
        case Step::Kind::notFound:
            // Not found on a shelf it had left (sent on another device) says nothing new.
            if (!place || (place->kind == K::onShelf && place->locationId == s.locationId))
                place = UnitPlace{K::missing, s.locationId, {}};
            break;
        }
    }
    return place;
}

void addUnit(UnitsBySerial& units, const QString& productId, const QString& serial, std::int64_t addedAt,
             const QString& id) {
    auto& list = units[serialKey(productId, serial)];
    list.emplace_back(addedAt, id);
    std::sort(list.begin(), list.end());
}

}  // namespace

std::optional<StandingSale> standingSaleOf(Db& db, const QString& unitId) {
    const std::optional<ResultRow> r = db.queryFirst(
        "SELECT s.id AS sale, s.number AS number, s.location_id AS place FROM serial_items u "
        "JOIN sales s ON s.id = (" +
            QString::fromLatin1(kStandingSql) +
            ") AND s.deleted = 0 WHERE u.id = ? "
            "AND u.deleted = 0",
        {unitId});
    if (!r) return std::nullopt;
    return StandingSale{r->text(QStringLiteral("sale")), r->text(QStringLiteral("number")),
                        r->text(QStringLiteral("place"))};
}

std::optional<UnitPlace> placeByHistory(Db& db, const QString& unitId) {
    const std::optional<ResultRow> unit = db.queryFirst(
        QStringLiteral("SELECT product_id, serial FROM serial_items WHERE id = ? AND deleted = 0"), {unitId});
    if (!unit) return std::nullopt;
    const QString product = unit->text(QStringLiteral("product_id"));
    const QString serial = unit->text(QStringLiteral("serial"));
    UnitsBySerial units;
    for (const ResultRow& r :
         db.query(QStringLiteral(
                      "SELECT id, created_at FROM serial_items WHERE product_id = ? AND serial = ? AND deleted = 0"),
                  {product, serial}))
        addUnit(units, product, serial, r.integer(QStringLiteral("created_at")), r.text(QStringLiteral("id")));
    const QHash<QString, Trail> trails =
        trailsOf(db, units, QStringLiteral(" AND m.product_id = ? AND m.reason = ?"), {product, serial});
    const auto trail = trails.constFind(unitId);
    if (trail == trails.cend()) return std::nullopt;
    return placeOf(*trail);
}

int settleUnitsByHistory(Db& db, const std::optional<QSet<QString>>& productIds, std::int64_t now) {
    QString scope, trailScope;
    Params params;
    if (productIds) {
        if (productIds->isEmpty()) return 0;
        QStringList ids(productIds->begin(), productIds->end());
        ids.sort();
        scope = QStringLiteral(" AND u.product_id IN (SELECT value FROM json_each(?))");
        trailScope = QStringLiteral(" AND m.product_id IN (SELECT value FROM json_each(?))");
        params.push_back(
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    }
    const Rows units = db.query(
        "SELECT u.id AS id, u.product_id AS product, u.serial AS serial, u.created_at AS added, u.status AS status, "
        "u.sale_id AS sale, u.location_id AS place, u.updated_at AS at, (" +
            QString::fromLatin1(kStandingSql) +
            ") AS standing, EXISTS (SELECT 1 FROM sale_lines l JOIN sale_returns r ON r.sale_line_id = l.id "
            "AND r.deleted = 0 WHERE l.serial_item_id = u.id AND l.sale_id IS u.sale_id AND l.deleted = 0) AS taken_back "
            "FROM serial_items u WHERE u.deleted = 0" +
            scope,
        params);
    UnitsBySerial bySerial;
    for (const ResultRow& r : units)
        addUnit(bySerial, r.text(QStringLiteral("product")), r.text(QStringLiteral("serial")),
                r.integer(QStringLiteral("added")), r.text(QStringLiteral("id")));
    const QHash<QString, Trail> trails = trailsOf(db, bySerial, trailScope, params);

    // A unit whose phone counts may have counted what its history already did.
    struct Recount {
        QString productId;
        const Trail* trail;
        QString origin;
        std::optional<UnitPlace> place;
    };
    std::vector<Recount> recounts;
    int changed = 0;
    for (const ResultRow& r : units) {
        const QString id = r.text(QStringLiteral("id"));
        const QString status = r.text(QStringLiteral("status"));
        const std::optional<QString> sale = r.optText(QStringLiteral("sale"));
        const std::optional<QString> standing = r.optText(QStringLiteral("standing"));
        const std::optional<QString> place = r.optText(QStringLiteral("place"));
        const auto trail = trails.constFind(id);
        const std::optional<UnitPlace> history = trail == trails.cend() ? std::nullopt : placeOf(*trail);
        QString nextStatus = status;
        std::optional<QString> nextSale = sale;
        std::optional<QString> nextPlace = place;
        if (standing) {
            nextStatus = QStringLiteral("sold");
            nextSale = standing;
        } else if (status == QLatin1String("sold") && r.integer(QStringLiteral("taken_back")) != 0) {
            nextStatus = QStringLiteral("returned");
        }
        if (history) {
            nextPlace = history->locationId;
            if (nextStatus != QLatin1String("sold")) {
                switch (history->kind) {
                case UnitPlace::Kind::onShelf:
                    if (nextStatus != QLatin1String("returned")) nextStatus = QStringLiteral("in_stock");
                    break;
                case UnitPlace::Kind::onTheWay: nextStatus = QStringLiteral("in_transit"); break;
                case UnitPlace::Kind::missing: nextStatus = QStringLiteral("missing"); break;
                }
            }
        }
        if (trail != trails.cend() && nextStatus != QLatin1String("sold") &&
            std::any_of(trail->steps.begin(), trail->steps.end(),
                        [](const Step& s) { return !s.movementId.isEmpty(); }))
            recounts.push_back({r.text(QStringLiteral("product")), &*trail,
                                trail->origin.isEmpty() ? place.value_or(QString()) : trail->origin, history});
        if (nextStatus == status && nextSale == sale && nextPlace == place) continue;
        const std::int64_t at = std::max(now, r.integer(QStringLiteral("at")) + 1);
        db.execute(QStringLiteral("UPDATE serial_items SET status = ?, sale_id = ?, location_id = ?, updated_at = ? "
                                  "WHERE id = ?"),
                   {nextStatus, nextSale ? SqlValue(*nextSale) : SqlValue(),
                    nextPlace ? SqlValue(*nextPlace) : SqlValue(), at, id});
        // Queued whether or not the outbox listens now (a pull mutes it).
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('serial_items', ?)"), {id});
        ++changed;
    }

    // A phone count that counted what the unit's history did already (found
    // where its arrival brought it, not found on a shelf it had been sent
    // from, not found on two devices) is retired, newest first, while it
    // leaves the unit more or less than once on its shelf and the place's
    // stock off its phones the same way. A place's stock that is off for
    // another reason is left as it is, and named.
    for (const Recount& u : recounts) {
        QHash<QString, std::int64_t> held = u.trail->namedMilli;
        if (!u.origin.isEmpty()) held[u.origin] += 1000;
        QHash<QString, std::int64_t> wanted;
        if (u.place && u.place->kind == UnitPlace::Kind::onShelf) wanted[u.place->locationId] = 1000;
        QSet<QString> places(held.keyBegin(), held.keyEnd());
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) places.insert(it.key());
        QStringList ordered(places.begin(), places.end());
        ordered.sort();
        for (const QString& location : ordered) {
            std::int64_t gap = held.value(location) - wanted.value(location);
            if (gap == 0) continue;
            std::vector<const Step*> counts;
            for (const Step& s : u.trail->steps)
                if (!s.movementId.isEmpty() && s.locationId == location && (s.qtyMilli > 0) == (gap > 0))
                    counts.push_back(&s);
            if (counts.empty()) continue;
            const ResultRow sums = db.queryOne(
                QStringLiteral("SELECT COALESCE((SELECT SUM(qty_milli) FROM stock_movements WHERE deleted = 0 AND "
                               "product_id = ?1 AND location_id = ?2), 0) - 1000 * (SELECT COUNT(*) FROM serial_items "
                               "WHERE deleted = 0 AND product_id = ?1 AND location_id = ?2 AND status IN ('in_stock', "
                               "'returned')) AS off"),
                {u.productId, location});
            std::int64_t off = sums.integer(QStringLiteral("off"));
            for (auto it = counts.rbegin(); it != counts.rend() && gap != 0 && (off > 0) == (gap > 0) && off != 0;
                 ++it) {
                const Step& s = **it;
                db.execute(QStringLiteral("UPDATE stock_movements SET deleted = 1, updated_at = ? WHERE id = ?"),
                           {std::max(now, s.touchedAt + 1), s.movementId});
                db.execute(
                    QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('stock_movements', ?)"),
                    {s.movementId});
                gap -= s.qtyMilli;
                off -= s.qtyMilli;
                ++changed;
            }
        }
    }
    return changed;
}

}  // namespace tavo

namespace tavo {

QString arrivalKey(const QString& transferId, std::int64_t receivedAt) {
    return QStringLiteral("arrival|") + transferId + u'|' + QString::number(receivedAt);
}

bool arrivalOnItsWay(Db& db, const QString& transferId) {
    const QString prefix = kWaitForPrefix + QStringLiteral("arrival|") + transferId + u'|';
    QString upper = prefix;
    upper.back() = QChar(upper.back().unicode() + 1);
    return db
        .queryFirst(QStringLiteral("SELECT 1 AS x FROM local_settings WHERE key >= ? AND key < ? LIMIT 1"),
                    {prefix, upper})
        .has_value();
}

int settleArrival(Db& db, const QString& transferId, std::int64_t now) {
    const std::optional<ResultRow> t = db.queryFirst(
        QStringLiteral("SELECT received_at FROM transfers WHERE id = ? AND status = 'received' AND deleted = 0"),
        {transferId});
    if (!t) return 0;
    const std::optional<std::int64_t> at = t->optInteger(QStringLiteral("received_at"));
    if (!at) return 0;
    int retired = 0;
    for (const ResultRow& r :
         db.query(QStringLiteral("SELECT id, updated_at FROM stock_movements WHERE reference_id = ? "
                                 "AND type = 'transfer_in' AND deleted = 0 AND created_at <> ?"),
                  {transferId, *at})) {
        const QString id = r.text(QStringLiteral("id"));
        db.execute(QStringLiteral("UPDATE stock_movements SET deleted = 1, updated_at = ? WHERE id = ?"),
                   {std::max(now, r.integer(QStringLiteral("updated_at")) + 1), id});
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('stock_movements', ?)"),
                   {id});
        ++retired;
    }
    return retired;
}

}  // namespace tavo

namespace tavo {

std::vector<ArrivedButSold> arrivedButSold(Db& db, const QString& locationId) {
    std::vector<ArrivedButSold> out;
    for (
        const ResultRow& r : db.query(
            QStringLiteral(
                "SELECT m.reference_id AS transfer, m.product_id AS product, m.reason AS serial, m.cost_kobo AS cost, "
                "t.from_location_id AS from_at, m.created_at AS at FROM stock_movements m JOIN transfers t "
                "ON t.id = m.reference_id "
                "AND t.deleted = 0 WHERE m.type = 'transfer_in' AND m.deleted = 0 AND m.reason IS NOT NULL "
                "AND m.location_id = ?1 AND t.to_location_id = ?1 "
                "AND NOT EXISTS (SELECT 1 FROM stock_movements b WHERE b.reference_id = m.reference_id AND "
                "b.type = 'transfer_in' AND b.deleted = 0 AND b.product_id = m.product_id AND b.reason = m.reason "
                "AND b.location_id = t.from_location_id) "
                "AND EXISTS (SELECT 1 FROM serial_items u JOIN sale_lines l ON l.serial_item_id = u.id AND l.deleted = 0 "
                "JOIN sales s ON s.id = l.sale_id AND s.deleted = 0 WHERE u.product_id = m.product_id AND "
                "u.serial = m.reason AND u.deleted = 0 AND s.location_id <> ?1 AND NOT EXISTS (SELECT 1 FROM "
                "sale_returns x WHERE x.sale_line_id = l.id AND x.deleted = 0)) ORDER BY m.created_at, m.id"),
            {locationId}))
        out.push_back({r.text(QStringLiteral("transfer")), r.text(QStringLiteral("product")),
                       r.text(QStringLiteral("serial")), r.text(QStringLiteral("from_at")),
                       r.integer(QStringLiteral("cost")), r.integer(QStringLiteral("at"))});
    return out;
}

}  // namespace tavo
