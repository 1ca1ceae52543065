// How typed amounts and quantities read against their bounds, and that the
// bounds leave room for every product and lifetime sum.
#include "domain/bounds.h"
#include "domain/money.h"
#include "domain/units.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavo {
namespace {

constexpr TypedNumber value(std::int64_t v) { return TypedNumber::of(v); }
constexpr TypedNumber kBlank = TypedNumber::blank();
constexpr TypedNumber kNotANumber = TypedNumber::notANumber();
constexpr TypedNumber kTooLarge = TypedNumber::tooLarge();

TEST(TypedNumbers, ReadAsTypedOrPastedAndNeverAsAnotherNumber) {
    struct Case {
        const char* text;
        TypedNumber kobo;
        TypedNumber milli;
    };
    const Case cases[] = {
        {"", kBlank, kBlank},
        {"   ", kBlank, kBlank},
        {"1,200.50", value(120050), value(1200500)},
        {"12.", value(1200), value(12000)},
        {"1.234", kNotANumber, value(1234)},
        {".5", value(50), value(500)},
        {"1,000", value(100000), value(1000000)},
        {"1,5", kNotANumber, kNotANumber},  // a mark not between groups of three is refused, never dropped
        {"0,5", kNotANumber, kNotANumber},
        {"2,50", kNotANumber, kNotANumber},
        {"12,34", kNotANumber, kNotANumber},
        {"1,2,3", kNotANumber, kNotANumber},
        {"1,000,", kNotANumber, kNotANumber},
        {"1,,000", kNotANumber, kNotANumber},
        {"1,000 000.5", value(100000050), value(1000000500)},
        {"-₦ 0", value(0), kNotANumber},
        {"١٢", kNotANumber, kNotANumber},  // digits of other scripts
        {"１２", kNotANumber, kNotANumber},
        {"1.2.3", kNotANumber, kNotANumber},
        {"\u20A6 1 234.50", value(123450), kNotANumber},  // a pasted amount; a quantity has no naira sign
        {"1 234 567", value(123456700), value(1234567000)},
        {"1\u00A0234\u202F567", value(123456700), value(1234567000)},  // no-break blanks of formatted text
        {"12 34", kNotANumber, kNotANumber},                           // blanks only between groups of three
        {"1234 567", kNotANumber, kNotANumber},
        {"1\t000", kNotANumber, kNotANumber},
        {"-0", value(0), value(0)},
        {"-0.00", value(0), value(0)},
        {"-5", kNotANumber, kNotANumber},
        {"1e9", kNotANumber, kNotANumber},  // never 19
        {"12abc", kNotANumber, kNotANumber},
        {"10000000000", value(bounds::kAmountKobo), kTooLarge},  // the most a field takes: N10bn, 1bn units
        {"10000000000.01", kTooLarge, kTooLarge},
        {"1000000000", value(100000000000), value(bounds::kQuantityMilli)},
        {"1000000000.001", kNotANumber, kTooLarge},
        {"861234567890123", kTooLarge, kTooLarge},  // a code scanned into a number field
        {"9223372036854775", kTooLarge, kTooLarge},
        {"92233720368547758", kTooLarge, kTooLarge},
        {"92233720368547758.07", kTooLarge, kTooLarge},
        {"99999999999999999999999999999", kTooLarge, kTooLarge},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(readTypedKobo(text), c.kobo) << c.text;
        EXPECT_EQ(readTypedMilli(text), c.milli) << c.text;
    }
    EXPECT_EQ(readTypedKobo(QStringLiteral("100"), 9999), kTooLarge);  // a field's own, lower bound
}

TEST(TypedNumbers, TheNumberIsTakenOnlyFromAReadingThatHoldsOne) {
    EXPECT_EQ(readTypedKobo(QStringLiteral("12.50")).checked(), 1250);
    EXPECT_EQ(readTypedKobo(QStringLiteral("0")).checked(), 0);
    for (const char* text : {"", "1e9", "-5", "99999999999999999999"}) {
        EXPECT_EQ(readTypedKobo(QString::fromUtf8(text)).number(), std::nullopt) << text;
        EXPECT_THROW(readTypedKobo(QString::fromUtf8(text)).checked(), std::logic_error) << text;
    }
}

TEST(TypedNumbers, ReadWithTheDecimalMarkGiven) {
    // An import passes the mark it decided from the file; the other mark
    // parts thousands by the same rule as blanks.
    struct Case {
        const char* text;
        DecimalMark mark;
        TypedNumber kobo;
        TypedNumber milli;
    };
    const Case cases[] = {
        {"1,5", DecimalMark::comma, value(150), value(1500)},
        {"1.200,50", DecimalMark::comma, value(120050), value(1200500)},
        {"1 200,5", DecimalMark::comma, value(120050), value(1200500)},
        {"1.5", DecimalMark::comma, kNotANumber, kNotANumber},
        {"1,200.50", DecimalMark::comma, kNotANumber, kNotANumber},
        {"-0", DecimalMark::comma, value(0), value(0)},
        {"1e9", DecimalMark::comma, kNotANumber, kNotANumber},
        {"1.000.000.000,001", DecimalMark::comma, kNotANumber, kTooLarge},
        {"1,200.50", DecimalMark::point, value(120050), value(1200500)},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(readTypedKobo(text, bounds::kAmountKobo, c.mark), c.kobo) << c.text;
        EXPECT_EQ(readTypedMilli(text, bounds::kQuantityMilli, c.mark), c.milli) << c.text;
    }
}

TEST(Bounds, EveryPriceTimesQuantityAndLifetimeSumFits) {
    // A line at both bounds is held in 128 bits and comes back past an amount's bound.
    const wide::i128 line = wide::i128(bounds::kPriceKobo) * bounds::kQuantityMilli / 1000;
    EXPECT_FALSE(withinBound(Bound::amount, line));
    EXPECT_THROW(requireWithin(Bound::amount, line, "line total"), TooLarge);
    // Nine million figures at their bound still sum within 64 bits.
    for (Bound b : {Bound::quantity, Bound::movement, Bound::price, Bound::amount})
        EXPECT_LT(wide::i128(boundMax(b)) * 4'000'000, wide::i128(INT64_MAX)) << int(b);
    EXPECT_LT(wide::i128(bounds::kTotalKobo) * 9000, wide::i128(INT64_MAX));
    // A stock level at its bound in the smallest unit stays a quantity.
    EXPECT_EQ(toBaseMilli(bounds::kQuantityMilli, 1000), bounds::kQuantityMilli);
    EXPECT_TRUE(withinBound(Bound::quantity, -bounds::kQuantityMilli));
    EXPECT_FALSE(withinBound(Bound::quantity, INT64_MIN));
}

TEST(Bounds, SumsForShowingAreHeldNotWrapped) {
    EXPECT_EQ(wide::addHeld(INT64_MAX, INT64_MAX), INT64_MAX);
    EXPECT_EQ(wide::addHeld(INT64_MIN, -1), -INT64_MAX);
    EXPECT_EQ(wide::addHeld(5, -7), -2);
}

}  // namespace
}  // namespace tavo
