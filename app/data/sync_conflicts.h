// What two devices did that contradicts itself once both are in one store:
// newest wins row by row, so a phone sold on two devices offline stands as two
// sales, the last unit sold twice leaves the stock below zero, an item's stock
// and its serials in stock disagree, and of two changes of a sell or cost
// price only the newer stays; a sale line returned on two devices is given
// back twice. After a pull the store is read for these; the
// owner sees each until it is marked as looked at.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tavo {

class Db;

/// One return of a line returned on two devices: the money given back (VAT
/// included) and who took it back.
struct ReturnTaken {
    std::int64_t givenKobo = 0;
    QString by;
    friend bool operator==(const ReturnTaken&, const ReturnTaken&) = default;
};

struct SyncConflict {
    /// "serial_sold_twice", "sent_and_sold" (a unit sent by a transfer on one
    /// device and sold on another), "sent_twice" (a unit sent by a transfer
    /// on each of two devices), "arrived_twice" (one transfer's arrival
    /// confirmed on two devices), "received_twice" (one phone received on
    /// two devices, stored as two units on a shelf or on the way), "below_zero", "serials_disagree",
    /// "price_twice" (the sell price), "cost_twice" (the cost price) or
    /// "returned_twice".
    QString kind;
    /// The item it concerns (none for arrived_twice: a transfer).
    QString productId;
    QString productName;
    /// Where, for every stock conflict: the stock's location (below_zero,
    /// serials_disagree), the unit's (serial_sold_twice), the sale's
    /// (returned_twice), the one the unit was sent from (sent_and_sold). Its
    /// name as stored; empty when the location is not in this store.
    QString locationId;
    QString locationName;
    /// sent_and_sold, sent_twice, arrived_twice: where it was sent to, and
    /// the transfer (sent_twice: the first of the two).
    QString toLocationId;
    QString toLocationName;
    QString transferId;
    /// sent_twice: the other transfer that sent it.
    QString otherTransferId;
    /// sent_and_sold: the transfer's arrival was confirmed (the unit is not
    /// on the way any more, so its arrival cannot mend it).
    bool arrived = false;
    /// serial_sold_twice, sent_and_sold: the serial, and the numbers of the
    /// sales that sold it; returned_twice: the number of the sale. `saleIds`
    /// are their ids, in the same order.
    QString serial;
    QStringList sales;
    QStringList saleIds;
    /// received_twice: the units of the one phone, oldest first, and the
    /// name of the location each is at (empty for one not in this store).
    QStringList unitIds;
    QStringList unitPlaces;
    /// returned_twice: the line's quantity, what its returns took back
    /// together (thousandths of the base unit), and each return.
    std::int64_t soldMilli = 0, returnedMilli = 0;
    QList<ReturnTaken> returns;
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
/// Called before a pulled row is stored: a price row that arrives on a device
/// already holding a newer price row of the item from another device, one
/// that does not say what it replaced (written before price rows kept it, or
/// by an older version), was lost to that newer row, which was made without
/// it in view. The pair is remembered, as only this device can tell.
void notePulledPriceRow(Db& db, const QString& table, const QJsonObject& row);
/// The items noted for the next reading (none: every item): those the pulls
/// since the last reading concern, and those in conflict then.
std::optional<QSet<QString>> notedConflictItems(Db& db);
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
