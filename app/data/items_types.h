// Values that ItemsRepo (data/items_repo.h) takes and gives: the listed item
// with its stock and units, the lookup of a scanned code, the inputs of adding
// and receiving items, the history of one serial unit, and the kinds of stock
// movement with the words stored for them.
#pragma once

#include "data/tables.g.h"
#include "domain/units.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// What caused a stock movement; stored as a word in stock_movements.type.
enum class MovementType { opening, received, sold, returned, adjusted, counted, transferIn, transferOut };
inline constexpr std::array kMovementTypes{MovementType::opening,    MovementType::received,   MovementType::sold,
                                           MovementType::returned,   MovementType::adjusted,   MovementType::counted,
                                           MovementType::transferIn, MovementType::transferOut};
/// The value's name ("opening", ..., "transferIn", "transferOut").
QString nameOf(MovementType t);
/// The word stored in stock_movements.type: the name, except "transfer_in" and
/// "transfer_out" for the two transfer kinds.
QString dbWord(MovementType t);

/// Stored words of serial_items.status.
namespace serialStatus {
inline constexpr auto inStock = "in_stock";
inline constexpr auto sold = "sold";
inline constexpr auto returned = "returned";
inline constexpr auto missing = "missing";
inline constexpr auto inTransit = "in_transit";  ///< sent by a transfer, not yet received: for sale nowhere
}  // namespace serialStatus

/// One item as the lists show it, with its stock at the current location; an
/// item sold by serial has its units for sale, at every location, as stock.
/// Built by ItemsRepo::items and ItemsRepo::item.
struct ItemView {
    Product product;
    std::optional<QString> categoryName;            ///< none without a (live, in lists) category
    std::int64_t stockMilli = 0;                    ///< thousandths of the base unit; negative when oversold
    std::vector<UnitConversion> units;              ///< live extra units, in the order read
    std::vector<ProductVariant> variants;           ///< live variants, in the order read
    std::optional<std::int64_t> locationPriceKobo;  ///< base-unit price at the current location

    /// The base unit: factor 1000, the location price when there is one, else
    /// the product's sell price, and the product's cost.
    UnitDef baseUnit() const;
    /// The base unit first, then one unit per extra unit with its own prices.
    std::vector<UnitDef> allUnits() const;
    /// The stock told in whole larger units first, the rest in the base unit.
    QString stockText() const;
    /// The measure type read from the product (count for an unknown word).
    MeasureType type() const;

    // Figures past their bounds (domain/bounds.h), written before the store
    // refused them: the lists show them marked, ItemsRepo::mendItem mends them.

    /// The stock here is past a stock level's bound (or could not be summed).
    bool stockNeedsFix() const;
    /// The price a list shows (here, else the item's own) is past a price's bound.
    bool priceNeedsFix() const;
    /// Any figure is past its bound: the stock, a price or cost, the low-stock
    /// level, a unit's size or prices, a variant's prices.
    bool needsFix() const;

    bool operator==(const ItemView&) const = default;
};

/// What a scanned or typed code names: a product, maybe one of its variants or
/// one serial unit of it.
struct CodeMatch {
    QString productId;
    std::optional<QString> serialId;
    std::optional<QString> variantId;

    bool operator==(const CodeMatch&) const = default;
};

/// The filters of ItemsRepo::items; all optional:
///   repo.items({.search = "rice"}), repo.items({.onlyLow = true}).
struct ItemsFilter {
    std::optional<QString> categoryId;  ///< only this category
    bool onlyLow = false;               ///< only items at or under their low-stock level
    QString search;                     ///< name contains it (any case), or barcode equals it
};

/// One line of a delivery.
struct ReceiveLine {
    QString productId;
    std::optional<QString> variantId;
    UnitDef unit;                              ///< the unit of qtyMilli and unitCostKobo
    std::int64_t qtyMilli = 0;                 ///< thousandths of `unit` (1000 per serial for serial items)
    std::optional<std::int64_t> unitCostKobo;  ///< cost of one `unit`; none keeps the item's cost
    QStringList serials;                       ///< for an item sold by serial

    bool operator==(const ReceiveLine&) const = default;
};

/// One size and colour combination of a new variant item.
struct VariantInput {
    QString size;
    QString colour;
    std::int64_t openingMilli = 0;

    bool operator==(const VariantInput&) const = default;
};

/// A new item as the item form, the quick add and the import describe it.
struct ItemInput {
    QString name;
    std::optional<QString> category;
    MeasureType measureType = MeasureType::count;
    QString baseUnit = QStringLiteral("piece");
    std::optional<QString> buyUnit;
    std::optional<QString> barcode;
    std::int64_t costPriceKobo = 0;      ///< per base unit
    std::int64_t sellPriceKobo = 0;      ///< per base unit
    std::int64_t lowStockLevel = 0;      ///< thousandths of the base unit; 0 for none
    std::vector<UnitDef> extraUnits;     ///< units beside the base unit
    std::int64_t openingMilli = 0;       ///< opening stock of count, measure and pack items
    std::vector<VariantInput> variants;  ///< variant items
    QStringList serials;                 ///< serial items, as typed or scanned

    bool operator==(const ItemInput&) const = default;
};

/// One thing that happened to a serial unit.
struct UnitEvent {
    std::int64_t at = 0;  ///< epoch milliseconds
    QString kind;         ///< "received", "trade_in", "sold", "returned" or "missing"
    QString detail;       ///< amount and parties
    std::optional<QString> userName;

    bool operator==(const UnitEvent&) const = default;
};

/// One serial unit with its life, oldest event first.
struct UnitHistory {
    SerialItem serialItem;
    QString productName;  ///< "?" when the product row is missing
    std::vector<UnitEvent> events;

    bool operator==(const UnitHistory&) const = default;
};

}  // namespace tavo
