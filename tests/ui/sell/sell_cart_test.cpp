/*
 * Tests the cart's pure rules: the largest discount a limit allows, the price of each unit and
 * variant, how prices held for out-of-bound stored rows are treated, merging of equal lines,
 * one-unit steps, and how a discount is cut back when quantity or price changes. The two helpers
 * build an item and its units, and each test takes units from allUnits(), where index 0 is the
 * base unit. It then feeds lines from makeCartLine into the cart functions.
 */
#include "ui/sell/sell_cart.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Cost is half the sell price by integer division. The name "Item " + id is what the blank-variant
// case expects to see.
ItemView item(const QString& id, std::int64_t price, std::vector<UnitConversion> units = {}) {
    ItemView v;
    v.product.id = id;
    v.product.name = QStringLiteral("Item ") + id;
    v.product.baseUnit = QStringLiteral("piece");
    v.product.measureType = QStringLiteral("count");
    v.product.sellPriceKobo = price;
    v.product.costPriceKobo = price / 2;
    v.units = std::move(units);
    return v;
}

// The factor is in thousandths of the base unit, so 6000 is six pieces. With no price given, the
// unit's price comes from the base price.
UnitConversion unit(const QString& name, std::int64_t factor, std::optional<std::int64_t> price = {}) {
    UnitConversion u;
    u.unitName = name;
    u.factorMilli = factor;
    u.sellPriceKobo = price;
    return u;
}

// Proves maxDiscountFor gives the largest allowed discount. Its result passes discountAllowed, and
// one kobo more fails whenever it is below the base. The limit is in basis points, so 1000 is 10
// %.
TEST(SellCart, MaxDiscountAgreesWithTheDiscountRule) {
    for (std::int64_t base : {1, 7, 999, 1000, 1'000'000, 123'456'789}) {
        for (std::int64_t limit : {0, 1, 999, 1000, 2500, 10000}) {
            const std::int64_t d = maxDiscountFor(base, limit);
            EXPECT_TRUE(discountAllowed(d, base, limit)) << base << " " << limit;
            if (d < base) {
                EXPECT_FALSE(discountAllowed(d + 1, base, limit)) << base << " " << limit;
            }
        }
    }
    // 10 % of a 10,000 naira line: 1,000.49 is in, 1,000.50 is not.
    EXPECT_EQ(maxDiscountFor(1'000'000, 1000), 100'049);
}

// "six" has no price of its own, so 500 × 6 = 3000. "pack" keeps its 2800. "each" has factor 1000,
// so its 999 is ignored. A location price and then a variant price replace the base price, and a
// variant's cost becomes the line cost.
TEST(SellCart, UnitPricesFollowTheUnitAndVariantRules) {
    ItemView milk = item("m", 500, {unit("six", 6000), unit("pack", 6000, 2800), unit("each", 1000, 999)});
    const auto units = milk.allUnits();
    EXPECT_EQ(unitPriceFor(milk, units[1], nullptr), 3000);
    EXPECT_EQ(unitPriceFor(milk, units[2], nullptr), 2800);
    EXPECT_EQ(unitPriceFor(milk, units[3], nullptr), 500);  // factor 1000 takes the base price
    milk.locationPriceKobo = 600;
    EXPECT_EQ(unitPriceFor(milk, units[0], nullptr), 600);
    ProductVariant v;
    v.id = QStringLiteral("v");
    v.sellPriceKobo = 700;
    v.costPriceKobo = 100;
    EXPECT_EQ(unitPriceFor(milk, units[0], &v), 700);
    EXPECT_EQ(makeCartLine(milk, units[0], 1000, &v).costKobo, 100);
    ProductVariant blank;
    EXPECT_EQ(makeCartLine(milk, units[0], 1000, &blank).name, QStringLiteral("Item m ()"));
    v.size = QStringLiteral("M");
    v.colour = QStringLiteral("Red");
    EXPECT_EQ(variantLineName(QStringLiteral("Shirt"), v), QStringLiteral("Shirt (M Red)"));
    EXPECT_EQ(variantLabel(v), QStringLiteral("M · Red"));
}

// kHeldFigure marks a price that could not be worked out, and lineFits rejects any line carrying
// it.
TEST(SellCart, AUnitPastItsBoundHasAHeldPriceAndNeverThrows) {
    // Stored rows from before the bounds held: the unit's price is held (the
    // cart then refuses that unit by name), the base unit still has its price.
    const struct {
        const char* what;
        std::int64_t base, factor;
    } cases[] = {
        {"a size past every bound", 500, INT64_MAX},
        {"a size of nothing", 500, 0},
        {"a negative size", 500, -12000},
        {"a base price past its bound", INT64_MAX, 12000},
        {"a base price at its bound, times 12", bounds::kPriceKobo, 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ItemView it = item("m", c.base, {unit("crate", c.factor)});
        const auto units = it.allUnits();
        // Two units: the base unit and "crate".
        ASSERT_EQ(units.size(), 2u);
        std::int64_t price = 0;
        ASSERT_NO_THROW(price = unitPriceFor(it, units[1], nullptr));
        EXPECT_EQ(price, kHeldFigure);
        EXPECT_FALSE(lineFits(makeCartLine(it, units[1], 1000, nullptr)));
    }
    // Within the bounds it is the base price times the size, rounded.
    const ItemView fine = item("m", 333, {unit("crate", 12500)});
    // 333 × 12.5 = 4162.5, which rounds up to 4163.
    EXPECT_EQ(unitPriceFor(fine, fine.allUnits()[1], nullptr), 4163);
}

// A second line with the same item and unit merges into index 0 and doubles the quantity to 2000.
// A different unit, or a line with a serial, gets its own new index.
TEST(SellCart, EqualLinesMergeSerialsAndOtherUnitsDoNot) {
    const ItemView milk = item("m", 500, {unit("carton", 12000)});
    const auto units = milk.allUnits();
    std::vector<CartLine> cart;
    EXPECT_EQ(addOrMerge(cart, makeCartLine(milk, units[0], 1000)), 0u);
    CartLine second = makeCartLine(milk, units[0], 1000);
    second.unitPriceKobo = 9;  // the first tap's price stays
    EXPECT_EQ(addOrMerge(cart, second), 0u);
    EXPECT_EQ(addOrMerge(cart, makeCartLine(milk, units[1], 1000)), 1u);
    EXPECT_EQ(addOrMerge(cart, makeCartLine(milk, units[0], 1000, nullptr, QStringLiteral("s1"), QStringLiteral("A"))),
              2u);
    EXPECT_EQ(addOrMerge(cart, makeCartLine(milk, units[0], 1000, nullptr, QStringLiteral("s2"), QStringLiteral("B"))),
              3u);
    ASSERT_EQ(cart.size(), 4u);
    EXPECT_EQ(cart[0].qtyMilli, 2000);
    EXPECT_EQ(cart[0].unitPriceKobo, 500);
}

// One line at kMaxAmountKobo fits, but merging a second would pass the bound. Every refused change
// returns false or empty and leaves the quantity at 1000.
TEST(SellCart, LinesTooLargeToCountAreRefused) {
    const ItemView gold = item("g", kMaxAmountKobo);
    std::vector<CartLine> cart;
    ASSERT_TRUE(addOrMerge(cart, makeCartLine(gold, gold.baseUnit(), 1000)));
    EXPECT_FALSE(addOrMerge(cart, makeCartLine(gold, gold.baseUnit(), 1000)));
    EXPECT_EQ(cart[0].qtyMilli, 1000);
    EXPECT_FALSE(plusOne(cart, 0, {}));
    EXPECT_FALSE(setLineQty(cart[0], std::numeric_limits<std::int64_t>::max(), {}));
    EXPECT_FALSE(setLinePrice(cart[0], kMaxAmountKobo + 1, {}));
    EXPECT_EQ(cart[0].qtyMilli, 1000);
}

// Minus takes off 1000 (one unit). The line is removed once that would leave less than one unit,
// as when 500 drops or 1000 reaches zero.
TEST(SellCart, PlusAndMinusStepOneUnit) {
    const ItemView rice = item("r", 1000);
    struct Case {
        std::int64_t from;
        bool plus;
        std::optional<std::int64_t> to;  // none: the line is gone
    };
    for (const Case& c : {Case{2500, false, 1500}, Case{1500, false, 500}, Case{500, false, std::nullopt},
                          Case{1000, false, std::nullopt}, Case{250, true, 1250}}) {
        std::vector<CartLine> cart{makeCartLine(rice, rice.baseUnit(), c.from)};
        if (c.plus) {
            EXPECT_TRUE(plusOne(cart, 0, {}));
        } else {
            minusOne(cart, 0, {});
        }
        if (c.to) {
            ASSERT_EQ(cart.size(), 1u) << c.from;
            EXPECT_EQ(cart[0].qtyMilli, *c.to) << c.from;
        } else {
            EXPECT_TRUE(cart.empty()) << c.from;
        }
    }
}

// Ten pieces make a gross of 1,000,000. The owner case caps the discount only at the new gross.
// The sales case lowers it to 10 % with maxDiscountFor's rounding, so a gross of 100,000 allows
// 10,004. At 9 pieces, 90,000 is exactly 10 % and is kept.
TEST(SellCart, DiscountFollowsQuantityAndPriceCuts) {
    const ItemView rice = item("r", 100'000);  // 1,000 naira a piece
    const DiscountPolicy owner{.bigDiscount = true, .limitBasisPoints = 1000};
    const DiscountPolicy sales{.bigDiscount = false, .limitBasisPoints = 1000};
    struct Case {
        const char* what;
        DiscountPolicy policy;
        std::int64_t discount;              // on 10 pieces (1,000,000 kobo)
        std::int64_t qty;                   // new quantity
        std::optional<std::int64_t> price;  // new price
        std::int64_t expect;
        DiscountFit fit;
    };
    const Case cases[] = {
        {"owner, 10 to 1", owner, 500'000, 1000, {}, 100'000, DiscountFit::cappedAtGross},
        {"sales, 10 to 1", sales, 100'000, 1000, {}, 10'004, DiscountFit::loweredToLimit},
        {"sales, 10 to 9 keeps", sales, 90'000, 9000, {}, 90'000, DiscountFit::kept},
        {"owner, price cut", owner, 500'000, 10'000, 10'000, 100'000, DiscountFit::cappedAtGross},
        {"sales, price cut", sales, 100'000, 10'000, 50'000, 50'024, DiscountFit::loweredToLimit},
        {"owner, price cut within", owner, 500'000, 10'000, 60'000, 500'000, DiscountFit::kept},
    };
    for (const Case& c : cases) {
        // Starts each case from ten pieces carrying that case's discount.
        CartLine line = makeCartLine(rice, rice.baseUnit(), 10'000).copyWith({.discountKobo = c.discount});
        std::optional<DiscountFit> fit =
            c.price ? setLinePrice(line, *c.price, c.policy) : setLineQty(line, c.qty, c.policy);
        ASSERT_TRUE(fit) << c.what;
        EXPECT_EQ(*fit, c.fit) << c.what;
        EXPECT_EQ(line.discountKobo, c.expect) << c.what;
        EXPECT_LE(line.discountKobo, line.grossKobo()) << c.what;
    }
    // Minus on a line whose discount is its whole gross.
    std::vector<CartLine> cart{makeCartLine(rice, rice.baseUnit(), 2000).copyWith({.discountKobo = 200'000})};
    // Two pieces with a 200,000 discount step down to one piece. The gross becomes 100,000, the
    // discount is capped to it, and the total is 0.
    EXPECT_EQ(minusOne(cart, 0, owner), DiscountFit::cappedAtGross);
    EXPECT_EQ(cart[0].discountKobo, 100'000);
    EXPECT_EQ(cart[0].totalKobo(), 0);
}

}  // namespace
}  // namespace tavo
