// A serial unit's state as its history gives it, whatever the last write to
// its row says. Two devices write one unit's row each in its own order (a sale
// on one, a send or an arrival on the other) and newest wins row by row, so
// the row alone can end as "on the way" or "for sale at the Annex" while a
// customer has the phone. What stands is read from the rows that say what
// happened: a live line of a live sale that no return took back sells the
// unit, whatever came before or after it.
#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

class Db;

/// The sale a unit stands on: a live line of a live sale, not returned.
struct StandingSale {
    QString saleId;
    QString saleNumber;
    QString locationId;  ///< where it was sold
};

/// The sale the unit stands on, when one does (of two, the first made).
std::optional<StandingSale> standingSaleOf(Db& db, const QString& unitId);

/// Where a unit is by what moved or counted it: its sends, its arrivals (one
/// confirmed without it leaves it missing where it was going) and the phone
/// counts that found it or not, in the order they happened. A send carries
/// it off whatever a count on another device said of the shelf it left; a
/// count that does not find it changes nothing once it has left that shelf.
struct UnitPlace {
    enum class Kind { onShelf, onTheWay, missing };
    Kind kind = Kind::onShelf;
    /// On the shelf or missing: where; on the way: where it was sent from.
    QString locationId;
    /// On the way: the transfer carrying it.
    QString transferId;
    friend bool operator==(const UnitPlace&, const UnitPlace&) = default;
};

/// The unit's place by its history; none when nothing has moved or counted
/// it since it came in (its row is all there is). A sale is not read here:
/// a unit on a standing sale is sold wherever this puts it.
std::optional<UnitPlace> placeByHistory(Db& db, const QString& unitId);

/// Brings the live units of the items (every item when `productIds` is
/// none) in line with their history: a unit on a standing sale is "sold" on
/// it; a unit whose row says sold on a sale whose line was returned, and on
/// no other, is "returned"; a unit's place and whether it is on the way or
/// missing are what `placeByHistory` gives. A phone count's stock change
/// that its unit's history already made (a phone found where its arrival
/// brought it, one not found where it had been sent from, one found missing
/// on two devices) is retired, so that a place's stock is its phones on the
/// shelf. Each row changed takes a time later than the one it had (and than
/// `now`) and is queued for the backend, so every device and the backend
/// end with the same rows. Returns how many rows changed.
int settleUnitsByHistory(Db& db, const std::optional<QSet<QString>>& productIds, std::int64_t now);

}  // namespace tavo

namespace tavo {

/// What a pulled arrival's stock movements wait under until the "received"
/// record they belong to is here: "arrival|<transfer id>|<received at>". A
/// transfer's arrival movements carry the time of its record.
QString arrivalKey(const QString& transferId, std::int64_t receivedAt);
/// The settings keys under which the pull lists what waits for a cause, by
/// the cause: this prefix, the cause's key, "|", then the row's table and id.
inline const QString kWaitForPrefix = QStringLiteral("sync_waitp|");

/// Whether another device's arrival of the transfer is here in part: its stock
/// movements came, its "received" record not yet (a pull cut between them).
/// Confirming it here as well would count it twice.
bool arrivalOnItsWay(Db& db, const QString& transferId);

/// An arrival counts once: the transfer's live "transfer_in" movements that
/// are not of the arrival its record holds (another device confirmed it too,
/// and that arrival was kept) are retired, each taking a time later than the
/// one it had (and than `now`) and queued for the backend. Nothing for a
/// transfer not received. Returns how many were retired.
int settleArrival(Db& db, const QString& transferId, std::int64_t now);

}  // namespace tavo

namespace tavo {

/// A serial unit that a transfer's arrival brought to a location while a sale
/// made elsewhere stands for it: sent on one device, sold on another, and
/// the arrival confirmed before the two met. If the customer has it, that
/// transfer never carried it; a phone count there that does not find it
/// gives its stock back where it was sent from.
struct ArrivedButSold {
    QString transferId;
    QString productId;
    QString serial;
    QString fromLocationId;
    std::int64_t costKobo = 0;
    /// When the transfer's arrival was confirmed: the stock given back is
    /// part of that arrival, and dated with it.
    std::int64_t receivedAt = 0;
};
std::vector<ArrivedButSold> arrivedButSold(Db& db, const QString& locationId);

}  // namespace tavo
