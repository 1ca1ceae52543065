/*
 * Gives each stock movement kind its name and its stored word, and derives an ItemView's unit
 * list, stock text, measure type and bound checks from its product, extra units, variants and
 * location price. allUnits always puts the base unit first, and stockText describes the stock
 * against that list.
 */
#include "data/items_types.h"

#include "domain/bounds.h"

namespace tavo {

QString nameOf(MovementType t) {
    switch (t) {
    case MovementType::opening: return QStringLiteral("opening");
    case MovementType::received: return QStringLiteral("received");
    case MovementType::sold: return QStringLiteral("sold");
    case MovementType::returned: return QStringLiteral("returned");
    case MovementType::adjusted: return QStringLiteral("adjusted");
    case MovementType::counted: return QStringLiteral("counted");
    case MovementType::transferIn: return QStringLiteral("transferIn");
    case MovementType::transferOut: return QStringLiteral("transferOut");
    }
    // Reached only for a value outside the enumerators, which gets an empty string.
    return QString();
}

QString dbWord(MovementType t) {
    switch (t) {
    case MovementType::transferIn: return QStringLiteral("transfer_in");
    case MovementType::transferOut: return QStringLiteral("transfer_out");
    // Every other kind is stored under its own name, so the two words differ only for the
    // transfers.
    default: return nameOf(t);
    }
}

UnitDef ItemView::baseUnit() const {
    // Quantities are thousandths, so one base unit has factor 1000. A location price that is
    // present wins, even when it is zero.
    return UnitDef{product.baseUnit, 1000, locationPriceKobo ? locationPriceKobo : product.sellPriceKobo,
                   product.costPriceKobo};
}

std::vector<UnitDef> ItemView::allUnits() const {
    std::vector<UnitDef> out;
    out.reserve(units.size() + 1);
    out.push_back(baseUnit());
    for (const UnitConversion& u : units)
        out.push_back(UnitDef{u.unitName, u.factorMilli, u.sellPriceKobo, u.costPriceKobo});
    return out;
}

QString ItemView::stockText() const { return describeInUnits(stockMilli, product.baseUnit, allUnits()); }

MeasureType ItemView::type() const { return parseMeasureType(product.measureType); }

bool ItemView::stockNeedsFix() const { return !withinBound(Bound::quantity, stockMilli); }

bool ItemView::priceNeedsFix() const {
    // A present location price is checked in place of the product's own price.
    return !withinBound(Bound::price, locationPriceKobo.value_or(product.sellPriceKobo));
}

bool ItemView::needsFix() const {
    const auto pastPrice = [](const std::optional<std::int64_t>& kobo) {
        // An absent unit or variant price is never flagged.
        return kobo && !withinBound(Bound::price, *kobo);
    };
    if (stockNeedsFix() || priceNeedsFix() || !withinBound(Bound::price, product.sellPriceKobo) ||
        !withinBound(Bound::price, product.costPriceKobo) || !withinBound(Bound::quantity, product.lowStockLevel))
        return true;
    for (const UnitConversion& u : units)
        if (u.factorMilli < 1 || !withinBound(Bound::unitSize, u.factorMilli) || pastPrice(u.sellPriceKobo) ||
            pastPrice(u.costPriceKobo))
            return true;
    for (const ProductVariant& v : variants)
        if (pastPrice(v.sellPriceKobo) || pastPrice(v.costPriceKobo)) return true;
    return false;
}

}  // namespace tavo
