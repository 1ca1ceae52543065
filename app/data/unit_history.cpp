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

}  // namespace

std::optional<StandingSale> standingSaleOf(Db& db, const QString& unitId) {
    const std::optional<ResultRow> r = db.queryFirst(
        "SELECT s.id AS sale, s.number AS number, s.location_id AS place FROM serial_items u "
        "JOIN sales s ON s.id = (" + QString::fromLatin1(kStandingSql) + ") WHERE u.id = ?",
        {unitId});
    if (!r) return std::nullopt;
    return StandingSale{r->text(QStringLiteral("sale")), r->text(QStringLiteral("number")),
                        r->text(QStringLiteral("place"))};
}

int settleUnitsByHistory(Db& db, const std::optional<QSet<QString>>& productIds, std::int64_t now) {
    QString scope;
    Params params;
    if (productIds) {
        if (productIds->isEmpty()) return 0;
        QStringList ids(productIds->begin(), productIds->end());
        ids.sort();
        scope = QStringLiteral(" AND u.product_id IN (SELECT value FROM json_each(?))");
        params.push_back(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    }
    // Where its last arrival put it: the destination of the newest live
    // "transfer_in" of its serial at a transfer's destination (a unit given
    // back where it was sent from never left; a serial added again later is
    // another unit).
    const Rows units = db.query(
        "SELECT u.id AS id, u.status AS status, u.sale_id AS sale, u.location_id AS place, u.updated_at AS at, (" +
            QString::fromLatin1(kStandingSql) +
            ") AS standing, EXISTS (SELECT 1 FROM sale_lines l JOIN sale_returns r ON r.sale_line_id = l.id "
            "AND r.deleted = 0 WHERE l.serial_item_id = u.id AND l.sale_id IS u.sale_id AND l.deleted = 0) AS taken_back, "
            "(SELECT m.location_id FROM stock_movements m JOIN transfers t ON t.id = m.reference_id WHERE m.product_id = "
            "u.product_id AND m.reason = u.serial AND m.type = 'transfer_in' AND m.deleted = 0 AND m.location_id = "
            "t.to_location_id AND m.created_at >= u.created_at ORDER BY m.created_at DESC, m.id DESC LIMIT 1) AS arrived "
            "FROM serial_items u WHERE u.deleted = 0" + scope,
        params);
    int changed = 0;
    for (const ResultRow& r : units) {
        const QString status = r.text(QStringLiteral("status"));
        const std::optional<QString> sale = r.optText(QStringLiteral("sale"));
        const std::optional<QString> standing = r.optText(QStringLiteral("standing"));
        QString nextStatus = status;
        std::optional<QString> nextSale = sale;
        if (standing) {
            nextStatus = QStringLiteral("sold");
            nextSale = standing;
        } else if (status == QLatin1String("sold") && r.integer(QStringLiteral("taken_back")) != 0) {
            nextStatus = QStringLiteral("returned");
        }
        // A unit on the way or found missing is placed by that, not by its last arrival.
        const std::optional<QString> place = r.optText(QStringLiteral("place"));
        std::optional<QString> nextPlace = place;
        if (const std::optional<QString> arrived = r.optText(QStringLiteral("arrived"));
            arrived && nextStatus != QLatin1String("in_transit") && nextStatus != QLatin1String("missing"))
            nextPlace = arrived;
        if (nextStatus == status && nextSale == sale && nextPlace == place) continue;
        const std::int64_t at = std::max(now, r.integer(QStringLiteral("at")) + 1);
        const QString id = r.text(QStringLiteral("id"));
        db.execute(QStringLiteral("UPDATE serial_items SET status = ?, sale_id = ?, location_id = ?, updated_at = ? "
                                  "WHERE id = ?"),
                   {nextStatus, nextSale ? SqlValue(*nextSale) : SqlValue(), nextPlace ? SqlValue(*nextPlace) : SqlValue(),
                    at, id});
        // Queued whether or not the outbox listens now (a pull mutes it).
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('serial_items', ?)"), {id});
        ++changed;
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
    return db.queryFirst(QStringLiteral("SELECT 1 AS x FROM local_settings WHERE key >= ? AND key < ? LIMIT 1"),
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
    for (const ResultRow& r : db.query(QStringLiteral("SELECT id, updated_at FROM stock_movements WHERE reference_id = ? "
                                                      "AND type = 'transfer_in' AND deleted = 0 AND created_at <> ?"),
                                       {transferId, *at})) {
        const QString id = r.text(QStringLiteral("id"));
        db.execute(QStringLiteral("UPDATE stock_movements SET deleted = 1, updated_at = ? WHERE id = ?"),
                   {std::max(now, r.integer(QStringLiteral("updated_at")) + 1), id});
        db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_outbox (tbl, row_id) VALUES ('stock_movements', ?)"), {id});
        ++retired;
    }
    return retired;
}

}  // namespace tavo

namespace tavo {

std::vector<ArrivedButSold> arrivedButSold(Db& db, const QString& locationId) {
    std::vector<ArrivedButSold> out;
    for (const ResultRow& r : db.query(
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
