/*
 * Checks the integer money helpers (rounding division, multiply-then-divide that does not wrap,
 * and weighted allocation), plus the single formatter and readers that turn kobo, thousandth
 * quantities and basis-point percents into text and back. Amounts are kobo (123456 prints as
 * ₦1,234.56), quantities are thousandths (1500 prints as 1.5) and percents are basis points (750
 * prints as 7.5%). A value past its Bound, or equal to kHeldFigure, is held: formatting gives a
 * fallback or the marker words instead of digits. ShiftCash's expected drawer cash follows the
 * same rule, and the round-trip tests tie each reader to its formatter.
 */
#include "domain/money.h"
#include "domain/shift.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace tavo;

namespace {

// The int64 extremes probe the points where an intermediate product or quotient would wrap.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// One division case: divRound(a, b) must return want.
struct DivCase {
    std::int64_t a, b, want;
};

// Exact halves round away from zero for every sign mix, so -5/10 gives -1 and -5/-10 gives 1. kMax
// is odd, so kMax/2 ends in .5 and rounds up to kMax / 2 + 1, while kMin is even and halves
// exactly.
TEST(MoneyTest, DivRoundRoundsHalvesAwayFromZero) {
    const DivCase cases[] = {
        {5, 10, 1},          {15, 10, 2},      {25, 10, 3},          {4, 10, 0},      {-5, 10, -1},
        {5, -10, -1},        {-5, -10, 1},     {0, -7, 0},           {-25, 10, -3},   {24, 10, 2},
        {7, 1, 7},           {kMax, 1, kMax},  {kMin, 1, kMin},      {kMax, kMax, 1}, {kMax, 2, kMax / 2 + 1},
        {kMin, 2, kMin / 2}, {kMin, kMax, -1}, {kMin + 1, -1, kMax},
    };
    // The streamed operands name the case that failed.
    for (const auto& c : cases) EXPECT_EQ(divRound(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// A zero divisor is an invalid_argument. kMin / -1 would be kMax + 1, which int64 cannot hold, so
// it is an overflow_error.
TEST(MoneyTest, DivRoundFailures) {
    // A try block rather than EXPECT_THROW lets the message text be checked; FAIL() is reached
    // only when nothing is thrown.
    try {
        divRound(1, 0);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "divide by zero");
    }
    EXPECT_THROW(divRound(kMin, -1), std::overflow_error);
}

TEST(MoneyTest, ProductsDoNotWrapNearTheLimits) {
    // The price in kobo times the quantity in thousandths, over 1000, rounded half away from zero:
    // 1050 × 1500 / 1000 = 1575, and 333 × 1500 / 1000 = 499.5 gives 500.
    EXPECT_EQ(priceTimesQtyMilli(1050, 1500), 1575);
    EXPECT_EQ(priceTimesQtyMilli(333, 1500), 500);
    EXPECT_EQ(priceTimesQtyMilli(-333, 1500), -500);
    // The product overflows 64 bits, the result does not.
    EXPECT_EQ(priceTimesQtyMilli(kMax, 1000), kMax);
    EXPECT_EQ(priceTimesQtyMilli(kMax / 1000, 1000), kMax / 1000);
    // mulDivRound acts as a × b / c without wrapping in between: kMax × kMax is far past 64 bits
    // but divides back to kMax.
    EXPECT_EQ(mulDivRound(kMax, kMax, kMax), kMax);
    EXPECT_EQ(mulDivRound(kMin, 3, 3), kMin);
    // kMax × 2000 / 1000 is twice kMax, so the result itself cannot fit and throws. A zero divisor
    // throws invalid_argument.
    EXPECT_THROW(priceTimesQtyMilli(kMax, 2000), std::overflow_error);
    EXPECT_THROW(mulDivRound(1, 1, 0), std::invalid_argument);

    // percentBasisPoints(part, whole) is part over whole in basis points, rounded: 1 of 3 gives
    // 3333. A zero whole gives 0 rather than throwing, unlike mulDivRound.
    EXPECT_EQ(percentBasisPoints(50, 1000), 500);
    EXPECT_EQ(percentBasisPoints(1, 3), 3333);
    EXPECT_EQ(percentBasisPoints(10, 0), 0);
    EXPECT_EQ(percentBasisPoints(kMax, kMax), 10000);
}

TEST(MoneyTest, AllocateGivesTheRemainderToTheLastShare) {
    using V = std::vector<std::int64_t>;
    // Shares before the last are cut toward zero, and the last takes what is left: 100 / 3 gives
    // 33, 33, then 100 - 66 = 34.
    EXPECT_EQ(allocate(100, {1, 1, 1}), (V{33, 33, 34}));
    EXPECT_EQ(allocate(10, {3, 7}), (V{3, 7}));
    EXPECT_EQ(allocate(7, {5}), (V{7}));
    // Weights summing to zero send the whole total to the first share.
    EXPECT_EQ(allocate(100, {0, 0}), (V{100, 0}));
    // No weights gives no shares, even for a nonzero total.
    EXPECT_EQ(allocate(100, {}), V{});
    // A negative total mirrors the positive case, with the last share taking the larger magnitude.
    EXPECT_EQ(allocate(-100, {1, 1, 1}), (V{-33, -33, -34}));
    // 1000 × 10000 / 14500 is 689.66, which becomes 689 rather than 690. The last share is 1000 -
    // 689 = 311.
    EXPECT_EQ(allocate(1000, {10000, 4500}), (V{689, 311}));
    // Weights whose sum and products exceed 64 bits.
    EXPECT_EQ(allocate(kMax, {kMax, kMax}), (V{kMax / 2, kMax - kMax / 2}));
}

// Whatever the signs of the total and the weights, one share comes back per weight and the shares
// sum exactly to the total.
TEST(MoneyTest, AllocateSharesAlwaysAddUpToTheTotal) {
    // A fixed seed makes the 2000 rounds the same on every run.
    std::uint64_t seed = 12345;
    auto next = [&seed]() {
        // This is one linear congruential step. Unsigned arithmetic wraps by definition, and
        // shifting by 33 leaves at most 31 bits, so the value is never negative and the % ranges
        // below hold.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::int64_t(seed >> 33);
    };
    for (int round = 0; round < 2000; ++round) {
        // Totals fall from -1,000,000 to 1,000,000 and weights from -5,000 to 15,000, so a weight
        // sum can be zero or negative.
        const std::int64_t total = next() % 2000001 - 1000000;
        // Each round has one to eight weights, never an empty list.
        std::vector<std::int64_t> weights(1 + next() % 8);
        for (auto& w : weights) w = next() % 20001 - 5000;
        const auto shares = allocate(total, weights);
        // ASSERT stops the round on a size mismatch before the sum walks the shares.
        ASSERT_EQ(shares.size(), weights.size());
        std::int64_t sum = 0;
        for (auto s : shares) sum += s;
        EXPECT_EQ(sum, total);
    }
}

// One formatting case: value must come out as text, given as UTF-8.
struct FormatCase {
    std::int64_t value;
    const char* text;
};

// Whole naira drop the decimals (99900 is ₦999); otherwise two digits are kept (123450 is
// ₦1,234.50), and a minus goes before the ₦. kMin + 1 still prints exactly, but kMin itself comes
// out as the held marker words.
TEST(MoneyTest, FormatNaira) {
    const FormatCase cases[] = {
        {0, "₦0"},
        {5, "₦0.05"},
        {99900, "₦999"},
        {123456, "₦1,234.56"},
        {100000000, "₦1,000,000"},
        {-150, "-₦1.50"},
        {123450, "₦1,234.50"},
        {12345678901, "₦123,456,789.01"},
        {kMin + 1, "-₦92,233,720,368,547,758.07"},
        {kMin, "Needs a fix"},
    };
    // Money becomes text only through figureText: exact within the bound given.
    for (const auto& c : cases) EXPECT_EQ(figureText(c.value, {}, Bound::none), QString::fromUtf8(c.text));
    // A false fourth argument leaves out the ₦ but keeps the minus. Under Bound::amount, 100000 is
    // in bound and prints normally.
    EXPECT_EQ(figureText(-150, {}, Bound::none, false), "-1.50");
    EXPECT_EQ(figureText(100000, {}, Bound::amount, false), "1,000");
    // A field starts with the amount, never with a held one.
    EXPECT_EQ(fieldText(123450, Bound::price), "1,234.50");
    // An editable field gets empty text both one kobo past the price bound and for the held
    // figure.
    EXPECT_EQ(fieldText(bounds::kPriceKobo + 1, Bound::price), "");
    EXPECT_EQ(fieldText(kHeldFigure, Bound::amount), "");
}

// formatPercent turns basis points into a percent and drops trailing zeros: 750 is 7.5%, 1000 is
// 10%, 5 is 0.05%.
TEST(MoneyTest, FormatPercent) {
    const FormatCase cases[] = {
        {750, "7.5%"},   {705, "7.05%"}, {1234, "12.34%"}, {5, "0.05%"},    {10, "0.1%"},
        {-750, "-7.5%"}, {-50, "-0.5%"}, {1000, "10%"},    {-1500, "-15%"}, {0, "0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatPercent(c.value), QString::fromUtf8(c.text));
}

TEST(MoneyTest, QuantityText) {
    // A quantity is text through the formatter only, at each quantity bound.
    const FormatCase cases[] = {
        {1500, "1.5"}, {1000, "1"},    {1, "0.001"},          {0, "0"}, {-2250, "-2.25"}, {10, "0.01"},
        {100, "0.1"},  {-5, "-0.005"}, {1234567, "1234.567"},
    };
    // All three quantity bounds give the same texts: thousandths with trailing zeros trimmed and
    // no grouping, so 1234567 is 1234.567. The "fix" argument is the fallback and goes unused
    // while in bound.
    for (const Bound b : {Bound::quantity, Bound::movement, Bound::unitSize})
        for (const auto& c : cases) {
            EXPECT_EQ(figureText(c.value, QStringLiteral("fix"), b), QString::fromUtf8(c.text));
            EXPECT_EQ(fieldText(c.value, b), QString::fromUtf8(c.text));
        }
    // Each quantity bound is paired with its limit value and the text expected exactly at it.
    const struct {
        Bound bound;
        std::int64_t at;
        const char* text;
    } edges[] = {{Bound::quantity, bounds::kQuantityMilli, "1000000000"},
                 {Bound::movement, -bounds::kMovementMilli, "-2000000000"},
                 {Bound::unitSize, bounds::kUnitSizeMilli, "1000000"}};
    for (const auto& e : edges) {
        EXPECT_EQ(figureText(e.at, QStringLiteral("fix"), e.bound), QString::fromUtf8(e.text));
        EXPECT_EQ(fieldText(e.at, e.bound), QString::fromUtf8(e.text));
        // The next value one step further from zero: +1 past the upper bounds, -1 past the
        // movement bound, which is tested on its negative side.
        const std::int64_t past = e.at + (e.at < 0 ? -1 : 1);
        // Past the bound, figureText returns the fallback it was given and fieldText an empty
        // string. The held figure with no fallback gives the marker words.
        EXPECT_EQ(figureText(past, QStringLiteral("fix"), e.bound), QStringLiteral("fix"));
        EXPECT_EQ(fieldText(past, e.bound), QString());
        EXPECT_EQ(figureText(kHeldFigure, {}, e.bound), needsFixWords());
    }
}

// want is nullopt where the reader must refuse the text.
struct ParseCase {
    const char* text;
    std::optional<std::int64_t> want;
};

// Percentages and whole counts go through the one reader, with its rules.
TEST(MoneyTest, ReadTypedPercent) {
    // The reader takes a non-negative percent with at most two decimals, spaces around it and one
    // optional %, and returns basis points. With 99999 as the maximum, 1000% (100000) is tooLarge.
    // Signs, comma decimals, three decimals, exponents and non-ASCII digits are notANumber, and
    // empty text is blank rather than an error.
    const struct {
        const char* text;
        TypedNumber want;
    } cases[] = {
        {"7.5", TypedNumber::of(750)},        {" 7.5 % ", TypedNumber::of(750)},  {"7.05", TypedNumber::of(705)},
        {"100%", TypedNumber::of(10000)},     {"999.99", TypedNumber::of(99999)}, {"0", TypedNumber::of(0)},
        {"1000", TypedNumber::tooLarge()},    {"-5", TypedNumber::notANumber()},  {"7,5", TypedNumber::notANumber()},
        {"", TypedNumber::blank()},           {"%", TypedNumber::notANumber()},   {"5%%", TypedNumber::notANumber()},
        {"7.123", TypedNumber::notANumber()}, {"1e2", TypedNumber::notANumber()}, {"٧", TypedNumber::notANumber()},
        {"７", TypedNumber::notANumber()},
    };
    for (const auto& c : cases) EXPECT_EQ(readTypedPercent(QString::fromUtf8(c.text), 99999), c.want) << c.text;
}

// readVatRate accepts 0.01% to 50% and returns basis points. Zero, anything above 50% and
// unreadable text give nullopt.
TEST(MoneyTest, ReadVatRate) {
    const ParseCase cases[] = {
        {"7.5", 750},          {"0.01", 1},        {"50%", 5000},         {"0", std::nullopt}, {"50.01", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"7,5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readVatRate(QString::fromUtf8(c.text)), c.want) << c.text;
}

// readTypedWhole takes digits with spaces around them and correctly grouped commas, so "1,000"
// reads but "1,5" does not. Above the maximum is tooLarge, and whitespace alone is blank.
TEST(MoneyTest, ReadTypedWhole) {
    EXPECT_EQ(readTypedWhole(QStringLiteral("12"), 100).number(), 12);
    EXPECT_EQ(readTypedWhole(QStringLiteral(" 7 "), 100).number(), 7);
    EXPECT_EQ(readTypedWhole(QStringLiteral("1,000"), 10000).number(), 1000);
    EXPECT_EQ(readTypedWhole(QStringLiteral("101"), 100).kind(), TypedNumber::Kind::tooLarge);
    EXPECT_EQ(readTypedWhole(QStringLiteral(" "), 100).kind(), TypedNumber::Kind::blank);
    for (const char* bad : {"7.5", "1e3", "+", "-", "-3", "٣", "12a", "1,5"})
        EXPECT_EQ(readTypedWhole(QString::fromUtf8(bad), 100).kind(), TypedNumber::Kind::notANumber) << bad;
}

TEST(MoneyTest, FormattedTextsReadBack) {
    // Every percent from 0 to 99999 must read back. ASSERT stops at the first miss so one fault
    // does not repeat thousands of times.
    for (std::int64_t p = 0; p <= 99999; ++p) ASSERT_EQ(readTypedPercent(formatPercent(p), 99999).number(), p) << p;
    // The one reader takes back what the formatters write (it reads no sign but "-0").
    const std::int64_t amounts[] = {0, 1, 5, 99, 100, 123456, 100000000, kMax};
    for (auto a : amounts) {
        // With or without the ₦ and the grouping commas, readTypedKobo returns the same kobo, up
        // to kMax.
        EXPECT_EQ(readTypedKobo(figureText(a, {}, Bound::none), kMax).number(), a);
        EXPECT_EQ(readTypedKobo(figureText(a, {}, Bound::none, false), kMax).number(), a);
    }
    const std::int64_t qtys[] = {0, 1, 10, 100, 999, 1000, 1500, 1234567, bounds::kMovementMilli};
    // Quantities printed under Bound::movement, up to its limit, read back through readTypedMilli.
    for (auto q : qtys) EXPECT_EQ(readTypedMilli(figureText(q, {}, Bound::movement), kMax).number(), q);
}

}  // namespace

// The drawer's expected cash is made wide: any held part, or a result past the
// total's bound, makes it held; at the bounds it is exact.
TEST(ShiftCashTest, ExpectedCashAtTheBoundsAndPastThem) {
    // Any part, and the result, may reach kTotalKobo in either direction and still count exactly.
    const std::int64_t total = bounds::kTotalKobo;
    ShiftCash plain{.openingKobo = 500000,
                    .cashSalesKobo = 1000000,
                    .cashRefundsKobo = 200000,
                    .cashExpensesKobo = 50000,
                    .cashDebtPaymentsKobo = 100000};
    // 500000 + 1000000 - 200000 - 50000 + 100000 = 1350000: opening, sales and debt payments add,
    // while refunds and expenses subtract.
    EXPECT_EQ(plain.expectedKobo(), 1350000);
    EXPECT_TRUE(plain.expectedHolds());
    // A single part at the bound gives exactly plus or minus the total, and expenses alone go
    // negative.
    EXPECT_EQ((ShiftCash{.cashSalesKobo = total}).expectedKobo(), total);
    EXPECT_EQ((ShiftCash{.cashExpensesKobo = total}).expectedKobo(), -total);
    // Member pointers let one loop place each bad value in each of the five parts in turn.
    std::int64_t ShiftCash::*parts[] = {&ShiftCash::openingKobo, &ShiftCash::cashSalesKobo, &ShiftCash::cashRefundsKobo,
                                        &ShiftCash::cashExpensesKobo, &ShiftCash::cashDebtPaymentsKobo};
    for (auto part : parts) {
        // One past the bound, the held figure and its negation each make the result held,
        // whichever part holds them.
        for (const std::int64_t held : {total + 1, kHeldFigure, -kHeldFigure}) {
            ShiftCash c = plain;
            c.*part = held;
            EXPECT_EQ(c.expectedKobo(), kHeldFigure) << held;
            EXPECT_FALSE(c.expectedHolds());
        }
    }
    // Held sales less held expenses is no figure (it once gave a small "expected" amount).
    ShiftCash both = plain;
    // Two held parts must not cancel to an ordinary figure when one is subtracted from the other.
    both.cashSalesKobo = kHeldFigure;
    both.cashExpensesKobo = kHeldFigure;
    EXPECT_EQ(both.expectedKobo(), kHeldFigure);
    // Each part within its bound, the sum past the total's: held.
    EXPECT_EQ((ShiftCash{.openingKobo = total, .cashSalesKobo = total}).expectedKobo(), kHeldFigure);
}
