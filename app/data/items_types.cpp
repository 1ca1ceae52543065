#include "data/items_types.h"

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
    return QString();
}

QString dbWord(MovementType t) {
    switch (t) {
    case MovementType::transferIn: return QStringLiteral("transfer_in");
    case MovementType::transferOut: return QStringLiteral("transfer_out");
    default: return nameOf(t);
    }
}

UnitDef ItemView::baseUnit() const {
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

QString ItemView::stockText() const {
    return describeInUnits(stockMilli, product.baseUnit, allUnits());
}

MeasureType ItemView::type() const {
    return parseMeasureType(product.measureType);
}

}  // namespace tavo
