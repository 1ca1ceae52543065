/*
 * Exercises the unit helpers directly with fixed inputs: converting quantities between a unit and
 * the base unit in thousandths, describing a quantity as whole larger units plus a base remainder,
 * reading stored measure and business type names back, looking units up by name, and the measure
 * types and unit names offered for a mix of business types. No state is shared between the tests.
 */
#include "domain/units.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace tavo;

namespace {

TEST(UnitsTest, ConvertsBetweenUnitAndBase) {
    EXPECT_EQ(toBaseMilli(2000, 12000), 24000);
    // Results round to the nearest thousandth: 1500 × 333 / 1000 = 499.5 gives 500, and 1000 ×
    // 1000 / 3000 = 333.3 gives 333.
    EXPECT_EQ(toBaseMilli(1500, 333), 500);
    EXPECT_EQ(fromBaseMilli(24000, 12000), 2000);
    EXPECT_EQ(fromBaseMilli(1000, 3000), 333);
    EXPECT_EQ(toBaseMilli(-2000, 12000), -24000);
    // The product exceeds 64 bits on the way, the result does not.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // kMax × 1000 overflows 64 bits before the division brings it back to kMax; with 2000 the
    // result itself is twice kMax, so it throws instead.
    EXPECT_EQ(toBaseMilli(kMax, 1000), kMax);
    EXPECT_THROW(toBaseMilli(kMax, 2000), std::overflow_error);
    // Zero and negative factors are refused in both directions, with the same message.
    for (std::int64_t factor : {0, -1000}) {
        for (auto f : {toBaseMilli, fromBaseMilli}) {
            try {
                f(1000, factor);
                FAIL() << "no error for factor " << factor;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "unit factor must be above zero");
            }
        }
    }
}

TEST(UnitsTest, DescribeInUnits) {
    const UnitDef base{"piece", 1000, 100, 50};
    const UnitDef carton{"carton", 12000, std::nullopt, std::nullopt};
    const UnitDef pack{"pack", 6000, std::nullopt, std::nullopt};
    const UnitDef half{"half", 500, std::nullopt, std::nullopt};
    struct Case {
        std::int64_t q;
        std::vector<UnitDef> units;
        const char* want;
    };
    const Case cases[] = {
        {27000, {base, carton}, "2 carton, 3 piece"},
        {24000, {base, carton}, "2 carton"},
        {5000, {base, carton}, "5 piece"},
        {2500, {base, carton}, "2.5 piece"},
        {-27000, {base, carton}, "-2 carton, 3 piece"},
        {1500, {base}, "1.5 piece"},
        {1500, {base, half}, "1.5 piece"},
        {20000, {base, pack, carton}, "1 carton, 1 pack, 2 piece"},
        {0, {base, carton}, "0 piece"},
        {12500, {carton}, "1 carton, 0.5 piece"},
        {2'000'000'000'000, {base, carton}, "166666666 carton, 8 piece"},
        {2'000'000'000'001, {base, carton}, "Needs a fix"},
        {std::numeric_limits<std::int64_t>::min(), {}, "Needs a fix"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeInUnits(c.q, "piece", c.units), c.want) << c.q;
}

TEST(UnitsTest, StoredNamesReadBackByExactMatch) {
    // Only the exact stored text reads back; a different case, an added space or an empty string
    // falls back to count.
    for (auto t : kMeasureTypes) EXPECT_EQ(parseMeasureType(nameOf(t)), t);
    EXPECT_EQ(parseMeasureType("serial"), MeasureType::serial);
    for (const char* text : {"Serial", "", "kg", " serial"}) EXPECT_EQ(parseMeasureType(text), MeasureType::count);
    EXPECT_EQ(parseByName(QStringLiteral("cosmetics"), kBusinessTypes, BusinessType::other), BusinessType::cosmetics);
    EXPECT_EQ(toString(UnitDef{"carton", 12000, {}, {}}), "UnitDef(carton, 12000)");
}

TEST(UnitsTest, UnitNamedIgnoresCase) {
    // Two units differ only by case, so the first in the list wins (factor 25000, not 1).
    const std::vector<UnitDef> units = {{"piece", 1000, {}, {}}, {"Half Bag", 25000, {}, {}}, {"half bag", 1, {}, {}}};
    ASSERT_NE(unitNamed(units, "half bag"), nullptr);
    EXPECT_EQ(unitNamed(units, "half bag")->factorMilli, 25000);
    EXPECT_EQ(unitNamed(units, "PIECE"), &units[0]);
    EXPECT_EQ(unitNamed(units, "bag"), nullptr);
    EXPECT_EQ(unitNamed({}, "bag"), nullptr);
}

TEST(UnitsTest, ChoicesForBusinessTypes) {
    using M = MeasureType;
    using B = BusinessType;
    struct Case {
        std::vector<B> types;
        std::vector<M> measures;
        QStringList units;
    };
    // An empty list still offers count and piece.
    const Case cases[] = {
        {{}, {M::count}, {"piece"}},
        {{B::phones}, {M::count, M::serial}, {"piece"}},
        {{B::foodstuff, B::provisions},
         {M::count, M::measure, M::pack},
         {"piece", "mudu", "derica", "paint", "bag", "half bag", "kg", "carton", "pack", "crate"}},
        {{B::cosmetics, B::provisions}, {M::count, M::pack}, {"piece", "carton", "pack", "dozen", "crate"}},
        {{B::clothes, B::building},
         {M::count, M::variant, M::measure, M::pack},
         {"piece", "pair", "bag", "kg", "length", "bundle"}},
        {{B::other}, {M::count, M::measure, M::pack}, {"piece", "carton", "pack", "kg", "litre"}},
    };
    for (const auto& c : cases) {
        const auto got = choicesFor(c.types);
        EXPECT_EQ(got.measureTypes, c.measures);
        EXPECT_EQ(got.units, c.units);
    }
}

}  // namespace
