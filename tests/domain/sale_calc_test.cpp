/*
 * Tests the money arithmetic of a sale in integer kobo: line values from price, milli-quantity and
 * unit size, VAT in basis points, sale totals and the bounded breakdown, spreading a sale discount
 * over lines, payment checks, change and settlement, discount limits, refunds and payment-method
 * names. Each case is a worked number, so the rounding rule shows in its expected value.
 */
#include "domain/sale_calc.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavo;

namespace {

const UnitDef kPiece{"piece", 1000, std::nullopt, std::nullopt};

// Quantities are in thousandths, so qtyMilli 1000 is one unit; with kPiece each unit is 1000 base
// milli.
CartLine line(std::int64_t price, std::int64_t qtyMilli, std::int64_t discount = 0, std::int64_t cost = 0,
              UnitDef unit = kPiece) {
    CartLine l;
    l.productId = "p";
    l.name = "Item";
    l.unit = std::move(unit);
    l.qtyMilli = qtyMilli;
    l.unitPriceKobo = price;
    l.discountKobo = discount;
    l.costKobo = cost;
    return l;
}

PaymentPart cash(std::int64_t a) { return {PaymentMethod::cash, a}; }
PaymentPart transfer(std::int64_t a) { return {PaymentMethod::transfer, a}; }
PaymentPart credit(std::int64_t a) { return {PaymentMethod::credit, a}; }

TEST(SaleCalcTest, CartLineDerivedValues) {
    const CartLine kg = line(1050, 1500, 75);
    // 1050 × 1500 / 1000 = 1575 gross, and taking off the 75 line discount gives 1500.
    EXPECT_EQ(kg.grossKobo(), 1575);
    EXPECT_EQ(kg.totalKobo(), 1500);

    const CartLine cartons = line(3600, 2000, 0, 300, UnitDef{"carton", 12000, {}, {}});
    // Two cartons of 12 pieces give 24,000 base milli, and cost is per base unit: 300 × 24 = 7200.
    EXPECT_EQ(cartons.baseQtyMilli(), 24000);
    EXPECT_EQ(saleTotals({cartons}).costKobo, 7200);

    const CartLine edited = kg.copyWith({.qtyMilli = 2000, .discountKobo = 0});
    EXPECT_EQ(edited.qtyMilli, 2000);
    EXPECT_EQ(edited.discountKobo, 0);
    EXPECT_EQ(edited.unitPriceKobo, 1050);
    // Copying the original fields back gives a line equal to kg, so copyWith changes only the
    // fields it is given.
    EXPECT_EQ(edited.copyWith({.qtyMilli = 1500, .discountKobo = 75}), kg);
}

TEST(SaleCalcTest, VatInclusiveAndAdded) {
    struct Case {
        VatRule rule;
        std::int64_t amount, vat, payable;
    };
    // Rates are basis points, so 750 is 7.5%. Added VAT is amount × 750 / 10000, rounded: 13500
    // gives 1012.5, which becomes 1013. Included VAT is carved out as amount × 750 / 10750: 1000
    // gives 69.8, which becomes 70. A zero or negative amount or rate gives no VAT.
    const Case cases[] = {
        {{750, true}, 10750, 750, 10750}, {{750, false}, 10000, 750, 10750}, {{750, true}, 1000, 70, 1000},
        {{750, true}, 0, 0, 0},           {{750, false}, -500, 0, -500},     {{0, true}, 10000, 0, 10000},
        {{0, false}, 10000, 0, 10000},    {{-5, false}, 10000, 0, 10000},    {{750, false}, 13500, 1013, 14513},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rule.vatOn(c.amount), c.vat) << c.amount;
        EXPECT_EQ(c.rule.payable(c.amount), c.payable) << c.amount;
    }
}

TEST(SaleCalcTest, SaleTotalsWithDiscountsVatAndFee) {
    const std::vector<CartLine> lines = {line(10000, 1000, 0, 6000), line(5000, 1000, 500, 2000)};
    const SaleTotals added = saleTotals(lines, 1000, VatRule{750, false}, 200);
    // Items are 15000 gross − 500 line discount − 1000 sale discount = 13500; adding 1013 VAT and
    // the 200 fee makes 14713.
    EXPECT_EQ(added, (SaleTotals{15000, 500, 1000, 14713, 8000, 1013, 200}));
    EXPECT_EQ(added.itemsKobo(), 13500);

    const SaleTotals inclusive = saleTotals(lines, 1000, VatRule{750, true}, 200);
    // 13500 × 750 / 10750 ≈ 941.9 rounds to 942, and the total is items plus the fee only.
    EXPECT_EQ(inclusive.vatKobo, 942);
    EXPECT_EQ(inclusive.totalKobo, 13700);

    const SaleTotals plain = saleTotals(lines);
    EXPECT_EQ(plain, (SaleTotals{15000, 500, 0, 14500, 8000, 0, 0}));

    // Nothing is clamped: a discount beyond the items leaves a negative amount and no VAT.
    const SaleTotals negative = saleTotals(lines, 20000, VatRule{750, false}, 200);
    EXPECT_EQ(negative.itemsKobo(), -5500);
    EXPECT_EQ(negative.vatKobo, 0);
    EXPECT_EQ(negative.totalKobo, -5300);

    EXPECT_EQ(saleTotals({}), SaleTotals{});
}

// The pay sheet's breakdown at the bounds and past them: each figure exact
// while it and what it is made from are within an amount's bound, only the
// figure past it held; within the bounds it is what saleTotals gives.
TEST(SaleCalcTest, BreakdownAtAndPastTheBounds) {
    constexpr std::int64_t max = bounds::kAmountKobo;
    // This is the value a figure takes once it passes the bound. Figures still within the bound
    // keep their exact amounts, as the items do in the fee-past-the-bound case.
    constexpr std::int64_t H = kHeldFigure;
    const VatRule none{};
    const VatRule added{750, false};
    const VatRule inclusive{750, true};
    struct Case {
        const char* name;
        std::vector<CartLine> lines;
        std::int64_t saleDiscount;
        VatRule vat;
        std::int64_t fee;
        SaleBreakdown want;
    };
    // In the discounts-and-fee case, 14500 + 5000 − 1000 = 18500, and VAT of 1387.5 rounds to
    // 1388, so with the 200 fee the total is 20088. Held items also hold the VAT and the total
    // built on them.
    const std::vector<Case> cases = {
        {"350 + 7.5% VAT", {line(35000, 1000)}, 0, added, 0, {35000, 2625, 0, 37625}},
        {"discounts and a fee",
         {line(10000, 1500, 500), line(2500, 2000)},
         1000,
         added,
         200,
         {18500, 1388, 200, 20088}},
        {"VAT included", {line(35000, 1000)}, 0, inclusive, 0, {35000, 2442, 0, 35000}},
        {"more discount than items", {line(1000, 1000)}, 5000, added, 0, {-4000, 0, 0, -4000}},
        {"items at the bound", {line(max, 1000)}, 0, none, 0, {max, 0, 0, max}},
        {"items at the bound, VAT included", {line(max, 1000)}, 0, inclusive, 0, {max, 69767441860, 0, max}},
        {"fee at the bound", {line(0, 1000)}, 0, none, max, {0, 0, max, max}},
        {"items at the bound and a kobo of fee", {line(max, 1000)}, 0, none, 1, {max, 0, 1, H}},
        {"VAT added past the bound",
         {line(950'000'000'000, 1000)},
         0,
         added,
         0,
         {950'000'000'000, 71'250'000'000, 0, H}},
        {"a fee past the bound", {line(35000, 1000)}, 0, none, max + 1, {35000, 0, H, H}},
        {"items past the bound",
         {line(600'000'000'000, 1000), line(600'000'000'000, 1000)},
         0,
         added,
         200,
         {H, H, 200, H}},
        {"a line of 10^9 units at the top price",
         {line(bounds::kPriceKobo, bounds::kQuantityMilli)},
         0,
         none,
         0,
         {H, H, 0, H}},
        {"a raw price at the 64-bit limit", {line(INT64_MAX, 1000)}, 0, added, 0, {H, H, 0, H}},
        {"a raw line discount past the bound", {line(35000, 1000, -INT64_MAX)}, 0, none, 0, {H, H, 0, H}},
        {"a sale discount past the bound", {line(35000, 1000)}, max + 1, none, 0, {H, H, 0, H}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaleBreakdown got = saleBreakdown(c.lines, c.saleDiscount, c.vat, c.fee);
        EXPECT_EQ(got.itemsKobo, c.want.itemsKobo);
        EXPECT_EQ(got.vatKobo, c.want.vatKobo);
        EXPECT_EQ(got.feeKobo, c.want.feeKobo);
        EXPECT_EQ(got.totalKobo, c.want.totalKobo);
        // Only breakdowns with a real total are compared with saleTotals, since a held total has
        // no exact counterpart there.
        if (c.want.totalKobo != H) {
            const SaleTotals t = saleTotals(c.lines, c.saleDiscount, c.vat, c.fee);
            EXPECT_EQ((SaleBreakdown{t.itemsKobo(), t.vatKobo, t.feeKobo, t.totalKobo}), got);
        }
    }
}

TEST(SaleCalcTest, SpreadSaleDiscount) {
    using V = std::vector<std::int64_t>;
    // Line totals are 10000 and 4500. The first line gets 1000 × 10000 / 14500 = 689.7, cut to
    // 689, and the last takes the remainder, 311, so the shares sum to 1000.
    EXPECT_EQ(spreadSaleDiscount({line(10000, 1000), line(5000, 1000, 500)}, 1000), (V{689, 311}));
    // Both lines total 0, so there is no ratio and the whole discount goes to the first line.
    EXPECT_EQ(spreadSaleDiscount({line(100, 1000, 100), line(0, 1000)}, 50), (V{50, 0}));
    EXPECT_EQ(spreadSaleDiscount({}, 50), V{});
}

TEST(SaleCalcTest, PaymentProblems) {
    struct Case {
        std::int64_t due;
        std::vector<PaymentPart> parts;
        std::optional<QString> want;
        std::int64_t change;
    };
    // A negative amount due is reported even before an empty part list. Otherwise a negative part,
    // too little paid, or an excess larger than the cash parts is refused. Change is the excess:
    // 6500 − 5000 = 1500, which fits in 2500 of cash.
    const Case cases[] = {
        {5000, {}, "no_payment", 0},
        {5000, {cash(6000), transfer(-1)}, "negative_payment", 0},
        {5000, {cash(4999)}, "short", 0},
        {5000, {transfer(6000)}, "over", 0},
        {5000, {transfer(3000), cash(3000)}, std::nullopt, 1000},
        {5000, {cash(5000)}, std::nullopt, 0},
        {5000, {credit(5000)}, std::nullopt, 0},
        {5000, {cash(6000)}, std::nullopt, 1000},
        // The excess must fit in the cash parts: 2,000 change cannot come out of 1,000 cash.
        {5000, {cash(1000), transfer(6000)}, "over", 0},
        {5000, {cash(1000), credit(6000)}, "over", 0},
        {5000, {cash(1000), transfer(5000)}, std::nullopt, 1000},
        {5000, {cash(2000), transfer(4000), cash(500)}, std::nullopt, 1500},
        // A negative amount due is never a valid payment.
        {-1, {cash(0)}, "negative_total", 0},
        {-500, {}, "negative_total", 0},
        {0, {}, "no_payment", 0},
        {0, {cash(0)}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paymentProblem(c.due, c.parts), c.want) << c.due;
        if (!c.want) {
            EXPECT_EQ(changeDue(c.due, c.parts), c.change) << c.due;
        }
    }
    // changeDue does not check the payment: it gives the excess even with no cash to return it
    // from, and 0 rather than a negative amount when the payment is short.
    EXPECT_EQ(changeDue(5000, {transfer(6000)}), 1000);
    EXPECT_EQ(changeDue(5000, {cash(10)}), 0);
}

TEST(SaleCalcTest, SettledPaymentsTakeChangeOffCash) {
    using V = std::vector<PaymentPart>;
    // The 1000 of change comes off the first cash part, which drops to 0 and is removed; parts
    // that are already 0 are dropped too.
    EXPECT_EQ(settledPayments(5000, {cash(1000), transfer(3000), cash(2000)}), (V{transfer(3000), cash(2000)}));
    EXPECT_EQ(settledPayments(5000, {cash(0), transfer(5000)}), (V{transfer(5000)}));
    EXPECT_EQ(settledPayments(5000, {cash(6000)}), (V{cash(5000)}));
    EXPECT_EQ(settledPayments(5000, {cash(1000), transfer(5000)}), (V{transfer(5000)}));
}

TEST(SaleCalcTest, AcceptedPaymentsSettleToExactlyTheAmountDue) {
    // A fixed seed keeps the 20,000 random payments reproducible. Dues run from −100 to 19,900 and
    // parts from −50 to 11,950, so both refused and accepted inputs occur.
    std::mt19937_64 rng(20260115);
    const PaymentMethod methods[] = {PaymentMethod::cash, PaymentMethod::transfer, PaymentMethod::pos,
                                     PaymentMethod::credit, PaymentMethod::tradeIn};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::int64_t due = std::int64_t(rng() % 20001) - 100;
        std::vector<PaymentPart> parts(rng() % 5);
        for (auto& p : parts) p = {methods[rng() % 5], std::int64_t(rng() % 12001) - 50};
        if (paymentProblem(due, parts)) continue;
        ++accepted;
        std::int64_t sum = 0;
        for (const auto& p : settledPayments(due, parts)) {
            EXPECT_GT(p.amountKobo, 0);
            sum += p.amountKobo;
        }
        ASSERT_EQ(sum, due) << round;
    }
    // Guards against the property passing only because nearly every random payment was refused.
    EXPECT_GT(accepted, 100);
}

TEST(SaleCalcTest, DiscountAllowed) {
    // In these cases the discount may be up to the basis-point share of the base, here 10% of
    // 10000. A base of 0 or a negative discount is allowed.
    EXPECT_TRUE(discountAllowed(1000, 10000, 1000));
    EXPECT_FALSE(discountAllowed(1001, 10000, 1000));
    EXPECT_TRUE(discountAllowed(0, 0, 0));
    EXPECT_TRUE(discountAllowed(50, 0, 0));
    EXPECT_TRUE(discountAllowed(-50, 10, 0));
    // The largest int64 discount must still be refused, so the limit check cannot wrap around into
    // a pass.
    EXPECT_FALSE(discountAllowed(std::numeric_limits<std::int64_t>::max(), 1, 1000));
}

TEST(SaleCalcTest, RefundFor) {
    // The second argument is scaled by the third over the first and rounded: 1000 × 2000 / 3000 =
    // 666.7, which becomes 667. A first argument of 0 gives 0 instead of dividing.
    EXPECT_EQ(refundFor(3000, 1000, 1000), 333);
    EXPECT_EQ(refundFor(3000, 1000, 2000), 667);
    EXPECT_EQ(refundFor(3000, 1000, 3000), 1000);
    EXPECT_EQ(refundFor(0, 1000, 500), 0);
}

TEST(SaleCalcTest, PaymentMethodNames) {
    for (auto m : kPaymentMethods) EXPECT_EQ(parsePaymentMethod(nameOf(m)), m);
    EXPECT_EQ(nameOf(PaymentMethod::tradeIn), "tradeIn");
    // Names parse only exactly as nameOf writes them; anything else, wrong case included, falls
    // back to cash.
    for (const char* text : {"tradein", "Cash", "", "bitcoin"})
        EXPECT_EQ(parsePaymentMethod(text), PaymentMethod::cash);
}

}  // namespace
