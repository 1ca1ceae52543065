// ItemsRepo: the item catalogue and the stock ledger. Items with their
// categories, extra units, variants and serial units; prices, per-location
// prices and price history; stock movements, receiving, adjusting and the
// phone count. Stock is never stored: it is the sum of the live movements.
//
// Every operation returns a QFuture that completes on the store's worker; an
// operation that writes several rows runs as one transaction, so a failure
// (a guard error, SerialProblem, a missing row) writes nothing. Operations
// read the context's user and location when they are called.
//
// Other repositories that need stock figures, serial units or movements
// inside their own transaction use the static members taking a Db&.
#pragma once

#include "data/ctx.h"
#include "data/items_types.h"
#include "domain/intake/csv_import.h"
#include "domain/serials.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavo {

/// Why a write was refused: a number past its bound (nothing of the store
/// failed), the disk is full, the file is read-only, or any other failure of
/// the store.
enum class StoreFailCause { tooLarge, diskFull, readOnly, store };
/// The cause of a failed write (TooLarge; SQLite's "full" and "read-only"
/// codes; anything else is the store's).
StoreFailCause storeFailCause(std::exception_ptr error);

/// An import that stopped at one of its rows; nothing of it was stored.
class ImportRowError : public std::runtime_error {
public:
    ImportRowError(int index, StoreFailCause cause, const std::string& what)
        : std::runtime_error(what), index(index), cause(cause) {}
    int index;  ///< the row's position in the rows given, from 0
    StoreFailCause cause;
};

/// The activity-log detail of a price at a location taken away.
inline const QString kLocationPriceCleared = QStringLiteral("location price cleared");

class ItemsRepo {
public:
    /// The repository keeps a reference to ctx, which must outlive it.
    explicit ItemsRepo(const Ctx& ctx) : _ctx(&ctx) {}

    // --- Catalogue and stock levels ----------------------------------------

    /// Live, active items ordered by name, each with its stock at the current
    /// location (an item sold by serial: its units for sale, as ItemView says). The search matches a name anywhere without regard to case, or
    /// a barcode equal to the whole trimmed search; "%" and "_" are plain.
    QFuture<std::vector<ItemView>> items(ItemsFilter filter = {}) const;
    /// The live, active items among the ids, as items() gives them (ordered by
    /// name, stock at the current location); ids of other products are left out.
    QFuture<std::vector<ItemView>> itemsByIds(const QStringList& productIds) const;
    /// Live categories ordered by name.
    QFuture<std::vector<Category>> categories() const;
    /// One item by id, deleted or inactive too; none when no product has the id.
    QFuture<std::optional<ItemView>> item(const QString& productId) const;
    /// The product, variant or serial unit a scanned or typed code names: a live
    /// product barcode first, then a live variant barcode, then a live serial
    /// (of any status). Duplicates never fail: an active product before an
    /// inactive one, a unit for sale before others, then the newest.
    QFuture<std::optional<CodeMatch>> findByCode(const QString& code) const;
    /// The barcodes of live products and live variants, leaving out those of
    /// the product `exceptProductId` (none when empty).
    QFuture<QSet<QString>> barcodesHeld(const QString& exceptProductId = {}) const;
    /// The names of the shop's items, as foldCase folds them (case and form aside).
    QFuture<QSet<QString>> namesHeld() const;
    /// Stock of a product at a location, in thousandths of its base unit.
    QFuture<std::int64_t> stockOf(const QString& productId, const QString& locationId) const;
    /// Product id -> stock at the location, for products with live movements there.
    QFuture<QHash<QString, std::int64_t>> stockByProduct(const QString& locationId) const;
    /// Variant id -> stock of the product's variants at the location.
    QFuture<QHash<QString, std::int64_t>> stockByVariant(const QString& productId, const QString& locationId) const;
    /// Product id -> base-unit sell price at the current location.
    QFuture<QHash<QString, std::int64_t>> locationPrices() const;

    // --- Movements, receiving, adjusting -----------------------------------

    /// Serials of every live unit that is not sold: these may not be added again.
    QFuture<QSet<QString>> existingSerials() const;
    /// Every live unit (any status but "sold") by its identity
    /// (serialIdentity), with what a new unit of that serial is refused as
    /// (requireNoLiveUnit's word and detail) and the unit to lead to: for a
    /// page that checks a serial as it is typed (the trade-in).
    QFuture<QHash<QString, LiveUnitRefusal>> liveUnitRefusals() const;
    /// Adds qtyMilli (signed, base unit) at the current location as an
    /// "adjusted" movement at the item's cost, with the reason; logs "adjust".
    QFuture<void> adjust(const QString& productId, std::int64_t qtyMilli, const QString& reason) const;
    /// An item sold by serial: the sum of its movements at the current
    /// location, which its units for sale there should equal.
    QFuture<std::int64_t> movedStock(const QString& productId) const;
    /// An item sold by serial whose movements at the current location do not
    /// add up to its units for sale there (a return taken on two devices): an
    /// "adjusted" movement of the difference, with the reason; nothing when
    /// they agree. The units are what stands on the shelf and stay as they are.
    QFuture<void> matchStockToSerials(const QString& productId, const QString& reason) const;
    /// What addAndReceive stored.
    struct Intake {
        QStringList itemIds;               ///< the new items, in the order given
        std::optional<QString> receiptId;  ///< none without lines
    };
    /// Adds the new items and receives the lines (without supplier, not on
    /// credit) in one transaction: all of it or, on any failure, nothing.
    QFuture<Intake> addAndReceive(const std::vector<ItemInput>& newItems, const std::vector<ReceiveLine>& lines) const;
    /// Records a delivery at the current location and returns its receipt id.
    /// Lines with a unit cost set the item's cost per base unit; serial items
    /// get one unit per serial. On credit with a supplier and a value above 0,
    /// the supplier is owed the delivery's value.
    /// Throws std::invalid_argument("unit factor must be above zero") and SerialProblem.
    QFuture<QString> receive(const std::vector<ReceiveLine>& lines, const std::optional<QString>& supplierId = {},
                             bool onCredit = false) const;
    /// The product's 50 newest live movements at every location.
    QFuture<std::vector<StockMovement>> movements(const QString& productId) const;

    // --- Adding items ------------------------------------------------------

    /// Adds an item with its category, first prices, extra units and, by measure
    /// type, its serial units, variants or opening stock; returns its id.
    /// Throws std::invalid_argument("name") for a blank name,
    /// std::invalid_argument("unit factor must be above zero") for an extra unit
    /// below one thousandth, and SerialProblem.
    QFuture<QString> addItem(const ItemInput& input) const;
    /// A count item in "piece" with only a name, a sell price and opening stock.
    QFuture<QString> quickAdd(const QString& name, std::int64_t sellPriceKobo, std::int64_t openingMilli) const;
    /// Adds every row as an item, all or none; returns how many were added.
    /// `progress` (when given) counts the rows added so far, for a page to poll
    /// while the import runs. A row that fails throws ImportRowError with its
    /// index and cause; the whole import is then rolled back.
    QFuture<int> importRows(const QList<ImportRow>& rows, std::shared_ptr<std::atomic<int>> progress = nullptr) const;

    // --- Serial units ------------------------------------------------------

    /// The product's live units for sale ("in_stock" or "returned"), at every location.
    QFuture<std::vector<SerialItem>> serialsInStock(const QString& productId) const;
    /// A phone count of the current location: units not scanned become
    /// "missing" (-1000 each), missing units scanned are back "in_stock"
    /// (+1000 each). Returns the units newly missing.
    QFuture<std::vector<SerialItem>> serialCount(const QSet<QString>& scanned) const;
    /// Up to 10 units whose serial ends with the (normalised) query of at least
    /// 4 characters, each with its life.
    QFuture<std::vector<UnitHistory>> serialHistory(const QString& query) const;

    // --- Prices and deleting -----------------------------------------------

    /// Sets both prices of the item, writes a price-history row and logs
    /// "price_change" with the old and new sell price.
    QFuture<void> changePrices(const QString& productId, std::int64_t costPriceKobo, std::int64_t sellPriceKobo) const;
    /// Every price-history row of the product, newest first.
    QFuture<std::vector<PriceRow>> priceHistory(const QString& productId) const;
    /// Sets (or with none clears) the item's base-unit price at the current
    /// location; earlier prices there are retired, not removed. Logs
    /// "price_change" at the moment the new price row is written (so the log
    /// row finds it), with kLocationPriceCleared as the detail of a clearing.
    QFuture<void> setLocationPrice(const QString& productId, const std::optional<std::int64_t>& sellPriceKobo) const;
    /// Marks the item deleted; its stock, sales and history stay.
    QFuture<void> deleteItem(const QString& productId) const;
    /// Mends an item whose figures are past their bounds (ItemView::needsFix),
    /// written before the store refused them: its stock movements (at every
    /// location), units and prices here past their bounds are retired (marked
    /// deleted), its own prices past the bound become 0 (with a price-history
    /// row), a variant's own price past it none, and a low-stock level past it
    /// 0. Logs "mend" and returns how many rows changed; nothing else is
    /// touched, so the stock is then what the other movements add up to.
    QFuture<int> mendItem(const QString& productId) const;

    // --- For other repositories, inside their transaction on the worker -----

    /// Stock of a product (of one variant when given) at a location.
    static std::int64_t stockOf(Db& db, const QString& productId, const QString& locationId,
                                const std::optional<QString>& variantId = std::nullopt);
    /// See existingSerials().
    static QSet<QString> existingSerials(Db& db);
    /// The live units (any status but "sold", at any location) whose serial is
    /// the same unit as `serial` (serialIdentity), oldest first.
    static std::vector<SerialItem> liveUnitsOf(Db& db, const QString& serial);
    /// The one check every write of a new serial unit passes, whichever page
    /// or path asks (receive, item form, trade-in, sync, transfers): none of
    /// `serials` may be the identity of a live unit, nor twice in the list, nor
    /// a 15-digit IMEI failing its check digit. Throws SerialProblem naming each
    /// ("already_in_stock", "missing", "in_transit" with the location it is on
    /// its way to, "duplicate", "bad_imei"); writes nothing.
    static void requireNoLiveUnit(Db& db, const QStringList& serials);
    /// Why a new unit of a live unit's serial is refused: "already_in_stock",
    /// "missing" or "in_transit" (detail: where to, with its transfer), and
    /// the unit with its product's name.
    static LiveUnitRefusal refusalOf(Db& db, const SerialItem& unit);
    /// Every live unit (not deleted, not sold) of the items (every item when
    /// none) by its serial's identity, oldest first: the units requireNoLiveUnit
    /// holds a serial against, read at once. Two under one identity are one
    /// phone stored twice (received on two devices that had not met).
    static QHash<QString, std::vector<SerialItem>> liveUnitsByIdentity(
        Db& db, const std::optional<QSet<QString>>& productIds = std::nullopt);
    /// Writes one new serial unit: requireNoLiveUnit, then the row in its stored
    /// form (normaliseSerial), "in_stock" at `locationId` (the snapshot's when
    /// none). Every new unit is written here. Returns its id; no movement.
    struct NewUnit {
        QString productId;
        QString serial;
        std::int64_t costKobo = 0;
        std::optional<QString> supplierId = std::nullopt;
        std::optional<QString> locationId = std::nullopt;
        std::optional<std::int64_t> atMs = std::nullopt;
        std::optional<QString> id = std::nullopt;  ///< the new row's id; a fresh one when none
    };
    static QString writeSerialUnit(Db& db, const CtxSnapshot& c, const NewUnit& unit);
    /// Writes new serial units, all checked first in one requireNoLiveUnit of
    /// the whole list (nothing is written when one is refused); their ids.
    static QStringList writeSerialUnits(Db& db, const CtxSnapshot& c, const std::vector<NewUnit>& units);
    /// The stock part of mendItem: retires the product's live movements past
    /// the bound of a movement; returns how many.
    static int retireMovementsPastBounds(Db& db, const CtxSnapshot& c, const QString& productId);
    /// See serialsInStock().
    static std::vector<SerialItem> serialsInStock(Db& db, const QString& productId);

    /// One movement as addMovement writes it.
    struct Movement {
        std::int64_t costKobo = 0;  ///< cost of one base unit
        QString productId;
        std::int64_t qtyMilli = 0;  ///< signed, thousandths of the base unit
        MovementType type = MovementType::adjusted;
        std::optional<QString> reason;
        std::optional<QString> ref;  ///< what caused it (receipt, sale, count, serial unit)
        std::optional<QString> variantId;
        std::optional<QString> locationId;  ///< where; the snapshot's location when none
        std::optional<std::int64_t> atMs;   ///< created_at and updated_at; the snapshot's clock when none
        /// The caller has made sure the stock after it stays within its bound
        /// (a sale that leaves the stock at 0 or more), so it is not summed again.
        bool stockChecked = false;
    };
    /// Writes one movement at its location (by default the snapshot's), stamped
    /// with its time (by default the snapshot's clock), device and user;
    /// returns the new row's id. Throws TooLarge for a quantity past its bound
    /// (a count's correction may span two stock levels) and for one that takes
    /// the product's stock there further past the bound of a stock level.
    static QString addMovement(Db& db, const CtxSnapshot& c, const Movement& m);

private:
    /// items(), narrowed to the ids when given.
    QFuture<std::vector<ItemView>> _items(ItemsFilter filter, std::optional<QStringList> ids) const;
    /// Writes the serial units (writeSerialUnits: "in_stock" at the snapshot's
    /// location; blank entries skipped) and a +1000 movement each, referring to
    /// ref or else to its unit.
    static void _addSerials(Db& db, const CtxSnapshot& c, const QString& productId, const QStringList& serials,
                            std::int64_t costKobo, MovementType type, const std::optional<QString>& ref,
                            const std::optional<QString>& supplierId = std::nullopt);
    /// The id of the live category of that name (any case), made when there is
    /// none; "" for a blank name.
    static QString _categoryId(Db& db, const CtxSnapshot& c, const std::optional<QString>& name);
    /// A price row: the prices set and, for a change, the prices they replace
    /// (what two devices' changes are told apart by once synced).
    static void _priceHistory(Db& db, const CtxSnapshot& c, const QString& productId, std::int64_t costPriceKobo,
                              std::int64_t sellPriceKobo, std::optional<std::int64_t> oldCostKobo = std::nullopt,
                              std::optional<std::int64_t> oldSellKobo = std::nullopt);
    static QString _addItem(Db& db, const CtxSnapshot& c, const ItemInput& input);
    static void _receive(Db& db, const CtxSnapshot& c, const std::vector<ReceiveLine>& lines,
                         const std::optional<QString>& supplierId, bool onCredit, const QString& receiptId);
    static QHash<QString, std::int64_t> _locationPrices(Db& db, const QString& locationId);

    const Ctx* _ctx;
};

}  // namespace tavo
