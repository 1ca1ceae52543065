// Units of an item, measure and business types, and the one rule by which a
// stored enumeration name is read back.
#pragma once

#include "domain/money.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// Reads a stored enumeration name back: the first of values whose name
/// (nameOf) equals text exactly and case-sensitively, else fallback. Never fails.
template <typename E, std::size_t N>
E parseByName(const QString& text, const std::array<E, N>& values, E fallback) {
    for (E v : values)
        if (nameOf(v) == text) return v;
    return fallback;
}

/// Thousandths of the base unit from thousandths of a unit:
/// divRound(qtyMilli * factorMilli, 1000). Throws std::invalid_argument
/// ("unit factor must be above zero") for a factor of 0 or below.
std::int64_t toBaseMilli(std::int64_t qtyMilli, std::int64_t factorMilli);

/// Thousandths of a unit from thousandths of the base unit:
/// divRound(baseQtyMilli * 1000, factorMilli). Throws like toBaseMilli.
std::int64_t fromBaseMilli(std::int64_t baseQtyMilli, std::int64_t factorMilli);

/// One unit in which an item is counted, bought or sold.
struct UnitDef {
    QString unit;                               ///< name as shown and stored (piece, carton, half bag)
    std::int64_t factorMilli = 1000;            ///< thousandths of the base unit in one of this unit
    std::optional<std::int64_t> sellPriceKobo;  ///< none: base price x factor
    std::optional<std::int64_t> costPriceKobo;

    bool operator==(const UnitDef&) const = default;
};

/// "UnitDef(carton, 12000)", for logs and debugging.
QString toString(const UnitDef& u);

/// The first of units whose name equals name ignoring case (a typed-sale unit
/// comes back lower-cased), or nullptr when none does.
const UnitDef* unitNamed(const std::vector<UnitDef>& units, const QString& name);

/// How an item is counted and tracked; stored by name.
enum class MeasureType { count, variant, measure, pack, serial };
inline constexpr std::array kMeasureTypes{MeasureType::count, MeasureType::variant, MeasureType::measure,
                                          MeasureType::pack, MeasureType::serial};
/// The stored name ("count", "serial", ...).
QString nameOf(MeasureType t);
/// The measure type of that exact name; count for any other text.
MeasureType parseMeasureType(const QString& text);

/// The kind of shop, chosen at first-run setup; stored by name.
enum class BusinessType { phones, clothes, foodstuff, provisions, building, cosmetics, other };
inline constexpr std::array kBusinessTypes{BusinessType::phones,     BusinessType::clothes,  BusinessType::foodstuff,
                                           BusinessType::provisions, BusinessType::building, BusinessType::cosmetics,
                                           BusinessType::other};
/// The stored name ("phones", "foodstuff", ...).
QString nameOf(BusinessType t);

/// "2 carton, 3 piece": a base quantity in whole larger units (factor above
/// 1000, largest first) and the rest in the base unit; "0 piece" for 0, with
/// "-" in front of a negative quantity; the English "Needs a fix" past the
/// bound of a stock (callers with a translated text check the bound first).
QString describeInUnits(std::int64_t qtyMilli, const QString& baseName, const std::vector<UnitDef>& units);

/// What first-run setup switches on for the chosen kinds of business.
struct SetupChoices {
    std::vector<MeasureType> measureTypes;  ///< in the order first added, no repeats
    QStringList units;                      ///< suggested unit names, in the order first added, no repeats

    bool operator==(const SetupChoices&) const = default;
};

/// Measure types and unit names for the given business types, taken in order:
/// always count and piece first, then each type's additions not yet present.
SetupChoices choicesFor(const std::vector<BusinessType>& types);

}  // namespace tavo
