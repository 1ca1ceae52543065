// What two devices did that contradicts itself once both are in one store:
// newest wins row by row, so a phone sold on two devices offline stands as two
// sales, the last unit sold twice leaves the stock below zero, an item's stock
// and its serials in stock disagree, and of two price changes only the newer
// stays. After a pull the store is read for these; the owner sees each until
// it is marked as looked at.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tavo {

class Db;

struct SyncConflict {
    /// "serial_sold_twice", "below_zero", "serials_disagree" or "price_twice".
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
    /// price_twice: the sell price kept and the one set on the other device,
    /// as the activity log wrote them.
    QString keptPrice, otherPrice;
    /// What makes it this conflict (kind, ids and figures): once looked at,
    /// it shows again only when it changes.
    QString key() const;
    friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

/// Every conflict the store holds now, item by item.
QList<SyncConflict> findConflicts(Db& db);
/// Those not yet marked as looked at.
QList<SyncConflict> unseenConflicts(Db& db);
/// Marks these as looked at.
void markConflictsSeen(Db& db, const QStringList& keys);

}  // namespace tavo
