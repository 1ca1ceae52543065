// What two devices did that contradicts itself once both are in one store:
// newest wins row by row, so a phone sold on two devices offline stands as two
// sales, the last unit sold twice leaves the stock below zero, an item's stock
// and its serials in stock disagree, and of two changes of a sell or cost
// price only the newer stays. After a pull the store is read for these; the
// owner sees each until it is marked as looked at.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tavo {

class Db;

struct SyncConflict {
    /// "serial_sold_twice", "below_zero", "serials_disagree", "price_twice"
    /// (the sell price) or "cost_twice" (the cost price).
    QString kind;
    /// The item it concerns.
    QString productId;
    QString productName;
    /// serial_sold_twice: the serial, and the numbers of the sales that sold it.
    QString serial;
    QStringList sales;
    /// below_zero, serials_disagree: the stock (thousandths of the base unit);
    /// serials_disagree: the units in stock, in thousandths too.
    std::int64_t stockMilli = 0;
    std::int64_t serialsMilli = 0;
    /// price_twice, cost_twice: the price kept and the one set on the other
    /// device, in kobo.
    std::int64_t keptKobo = 0, otherKobo = 0;
    /// What makes it this conflict (kind, ids and figures): once looked at,
    /// it shows again only when it changes.
    QString key() const;
    friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

/// Every conflict the store holds now, item by item.
QList<SyncConflict> findConflicts(Db& db);
/// Adds to `items` the items a pulled row can bring into conflict; false when
/// it can touch every item (the shop's own settings changed).
bool conflictItemsOf(Db& db, const QString& table, const QJsonObject& row, QSet<QString>& items);
/// Remembers items for the next reading (every item when `all`).
void noteConflictItems(Db& db, const QSet<QString>& items, bool all);
/// Those not yet marked as looked at. Only the items noted since the last
/// reading and those still in conflict then are read (the whole store once,
/// when nothing was ever noted), so a pull of a few rows costs a few items'
/// reading on a store of a million sale lines.
QList<SyncConflict> unseenConflicts(Db& db);
/// Marks these as looked at.
void markConflictsSeen(Db& db, const QStringList& keys);

}  // namespace tavo
