/*
 * Converts quantities between a unit and the base unit, both in thousandths, through a factor that
 * gives the unit's size in thousandths of the base unit, and writes a quantity as whole larger
 * units plus a base remainder. It also names measure and business types and builds the setup
 * choices that a set of business types offers, from a fixed table of what each type adds.
 */
#include "domain/units.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tavo {

namespace {

// A zero factor would make fromBaseMilli divide by zero, and a negative one would flip a
// quantity's sign.
void requireFactor(std::int64_t factorMilli) {
    if (factorMilli <= 0) throw std::invalid_argument("unit factor must be above zero");
}

struct BusinessAdditions {
    BusinessType type;
    std::vector<MeasureType> measureTypes;
    std::vector<const char*> units;
};

const std::vector<BusinessAdditions>& additionsTable() {
    using M = MeasureType;
    using B = BusinessType;
    static const std::vector<BusinessAdditions> table = {
        {B::phones, {M::serial}, {}},
        {B::clothes, {M::variant}, {"pair"}},
        {B::foodstuff, {M::measure, M::pack}, {"mudu", "derica", "paint", "bag", "half bag", "kg"}},
        {B::provisions, {M::pack}, {"carton", "pack", "crate"}},
        {B::building, {M::measure, M::pack}, {"bag", "kg", "length", "bundle"}},
        {B::cosmetics, {M::pack}, {"carton", "pack", "dozen"}},
        {B::other, {M::measure, M::pack}, {"carton", "pack", "kg", "litre"}},
    };
    return table;
}

}  // namespace

// Example: a bag of 50 base units has factor 50000, so 2 bags (2000) give 2000 x 50000 / 1000 =
// 100000, and fromBaseMilli turns 100000 back into 100000 x 1000 / 50000 = 2000.
std::int64_t toBaseMilli(std::int64_t qtyMilli, std::int64_t factorMilli) {
    requireFactor(factorMilli);
    return mulDivRound(qtyMilli, factorMilli, 1000);
}

std::int64_t fromBaseMilli(std::int64_t baseQtyMilli, std::int64_t factorMilli) {
    requireFactor(factorMilli);
    return mulDivRound(baseQtyMilli, 1000, factorMilli);
}

QString toString(const UnitDef& u) { return QStringLiteral("UnitDef(%1, %2)").arg(u.unit).arg(u.factorMilli); }

// Returns the first unit whose name matches ignoring case, as a pointer into `units`, or null when
// none matches.
const UnitDef* unitNamed(const std::vector<UnitDef>& units, const QString& name) {
    for (const auto& u : units)
        if (u.unit.compare(name, Qt::CaseInsensitive) == 0) return &u;
    return nullptr;
}

QString nameOf(MeasureType t) {
    switch (t) {
    case MeasureType::count: return QStringLiteral("count");
    case MeasureType::variant: return QStringLiteral("variant");
    case MeasureType::measure: return QStringLiteral("measure");
    case MeasureType::pack: return QStringLiteral("pack");
    case MeasureType::serial: return QStringLiteral("serial");
    }
    return QStringLiteral("count");
}

MeasureType parseMeasureType(const QString& text) { return parseByName(text, kMeasureTypes, MeasureType::count); }

QString nameOf(BusinessType t) {
    switch (t) {
    case BusinessType::phones: return QStringLiteral("phones");
    case BusinessType::clothes: return QStringLiteral("clothes");
    case BusinessType::foodstuff: return QStringLiteral("foodstuff");
    case BusinessType::provisions: return QStringLiteral("provisions");
    case BusinessType::building: return QStringLiteral("building");
    case BusinessType::cosmetics: return QStringLiteral("cosmetics");
    case BusinessType::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// Example: with units bag (50000) and kg (1000) and a quantity of 120500, kg is not larger than
// the base, so only bag is tried; 2 bags take 100000 and the 20500 left is written in the base
// unit.
QString describeInUnits(std::int64_t qtyMilli, const QString& baseName, const std::vector<UnitDef>& units) {
    if (qtyMilli == 0) return QStringLiteral("0 ") + baseName;
    // Past a stock's bound (rows written before the store refused them): no number.
    if (!withinBound(Bound::movement, qtyMilli)) return figureText(qtyMilli, {}, Bound::movement);
    std::vector<const UnitDef*> larger;
    for (const auto& u : units)
        if (u.factorMilli > 1000) larger.push_back(&u);
    // Sorted largest first, so each unit takes all the whole units that fit before a smaller one
    // is tried; equal factors keep list order.
    std::stable_sort(larger.begin(), larger.end(),
                     [](const UnitDef* a, const UnitDef* b) { return a->factorMilli > b->factorMilli; });

    // The size is taken in unsigned arithmetic, so negating the smallest int64 cannot overflow;
    // the sign is put back once, in front of the whole text.
    std::uint64_t r = qtyMilli < 0 ? std::uint64_t(0) - std::uint64_t(qtyMilli) : std::uint64_t(qtyMilli);
    QStringList parts;
    for (const UnitDef* u : larger) {
        const auto factor = std::uint64_t(u->factorMilli);
        const std::uint64_t n = r / factor;
        if (n > 0) {
            // n whole units of more than one base unit each: n x 1000 <= r.
            parts << figureText(std::int64_t(n) * 1000, {}, Bound::movement) + u' ' + u->unit;
            r -= n * factor;
        }
    }
    // A quantity smaller than every larger unit still gets a base-unit part, so the text is never
    // empty.
    if (r > 0 || parts.isEmpty()) {
        parts << figureText(std::int64_t(r), {}, Bound::movement) + u' ' + baseName;
    }
    const QString joined = parts.join(QStringLiteral(", "));
    return qtyMilli < 0 ? u'-' + joined : joined;
}

// Count and piece always come first; each type then adds its table row's measure types and units
// in order, skipping any already there, so foodstuff then building gives piece, mudu, derica,
// paint, bag, half bag, kg, length, bundle.
SetupChoices choicesFor(const std::vector<BusinessType>& types) {
    SetupChoices c;
    c.measureTypes.push_back(MeasureType::count);
    c.units << QStringLiteral("piece");
    for (BusinessType t : types) {
        for (const auto& row : additionsTable()) {
            if (row.type != t) continue;
            for (MeasureType m : row.measureTypes)
                if (std::find(c.measureTypes.begin(), c.measureTypes.end(), m) == c.measureTypes.end())
                    c.measureTypes.push_back(m);
            for (const char* name : row.units) {
                const QString n = QString::fromLatin1(name);
                if (!c.units.contains(n)) c.units << n;
            }
        }
    }
    return c;
}

}  // namespace tavo
