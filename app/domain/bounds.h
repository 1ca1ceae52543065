// The bound of every number a shop types and the store keeps, in one place.
//
// Each figure has one bound, far above what any shop reaches, chosen so that
// every price x quantity fits in 128 bits on the way and in 64 bits once
// checked against the bound, and every sum the shop makes over its life fits
// in 64 bits: a sum of n figures of one kind stays below n x its bound, and
// 9.2 x 10^18 / 10^12 leaves room for nine million figures at their bound.
//
//   quantity   1,000,000,000 units (10^12 thousandths): a line, a typed or
//              counted quantity, a stock level, a low-stock level, a transfer
//   movement   twice that: a stock movement is at most the distance between
//              two stock levels (a count's correction)
//   unit size  1,000,000 base units (10^9 thousandths), at least 0.001
//   price      ₦10,000,000,000 (10^12 kobo): one unit's price or cost
//   amount     ₦10,000,000,000: a line total, a sale's total, a payment, a
//              refund, an expense, a float, a counted drawer, a debt, a limit
//   total      ₦10,000,000,000,000 (10^15 kobo): a stored figure that adds up
//              many amounts (a shift's expected cash)
//
// The store refuses a write beyond a bound whatever the page checked
// (data/tables.def names each column's bound), and the fields read typed text
// against them: text beyond a bound is "too large", never another number.
#pragma once

#include "domain/wide_int.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tavo {

/// The kind of figure a number is; each kind has one bound.
enum class Bound : std::uint8_t { none, quantity, movement, unitSize, price, amount, total };

namespace bounds {
inline constexpr std::int64_t kQuantityMilli = 1'000'000'000'000;
inline constexpr std::int64_t kMovementMilli = 2 * kQuantityMilli;
inline constexpr std::int64_t kUnitSizeMilli = 1'000'000'000;
inline constexpr std::int64_t kPriceKobo = 1'000'000'000'000;
inline constexpr std::int64_t kAmountKobo = 1'000'000'000'000;
inline constexpr std::int64_t kTotalKobo = 1'000'000'000'000'000;
}  // namespace bounds

/// The largest magnitude a figure of that kind may have (none: the 64-bit range).
constexpr std::int64_t boundMax(Bound b) {
    switch (b) {
    case Bound::quantity: return bounds::kQuantityMilli;
    case Bound::movement: return bounds::kMovementMilli;
    case Bound::unitSize: return bounds::kUnitSizeMilli;
    case Bound::price: return bounds::kPriceKobo;
    case Bound::amount: return bounds::kAmountKobo;
    case Bound::total: return bounds::kTotalKobo;
    case Bound::none: break;
    }
    return INT64_MAX;
}

/// Whether v is within the bound: its magnitude at most boundMax(b). Signs and
/// the least unit size are the rules of the figures themselves.
constexpr bool withinBound(Bound b, std::int64_t v) {
    const std::int64_t max = boundMax(b);
    return v <= max && v >= -max;
}
constexpr bool withinBound(Bound b, wide::i128 v) {
    const std::int64_t max = boundMax(b);
    return v <= max && v >= -wide::i128(max);
}

/// v when within the bound; throws TooLarge naming `what` (never the value) when not.
std::int64_t requireWithin(Bound b, wide::i128 v, const char* what);

/// What a figure made from stored figures holds when it cannot be shown
/// exactly: past every bound, so every page and file marks it as needing a fix.
inline constexpr std::int64_t kHeldFigure = INT64_MAX;

/// A figure made in 128 bits from stored figures (`parts`), some perhaps
/// written before the store refused numbers past their bounds: `value` when
/// every part and the value are within `bound`, else kHeldFigure. So a
/// product past 64 bits, or a difference of held figures, is never shown as
/// money.
std::int64_t figureOf(wide::i128 value, std::initializer_list<std::int64_t> parts, Bound bound = Bound::total);

/// A running sum of stored figures made in 128 bits: held (kHeldFigure) once
/// it takes in a figure past the total's bound, or when the sum is past it.
class FigureSum {
public:
    void add(std::int64_t v) { take(v, 1); }
    void subtract(std::int64_t v) { take(v, -1); }
    std::int64_t figure() const { return _held ? kHeldFigure : figureOf(_sum, {}); }

private:
    void take(std::int64_t v, int sign) {
        _held = _held || !withinBound(Bound::total, v);
        _sum += sign * wide::i128(v);
    }
    wide::i128 _sum = 0;
    bool _held = false;
};

/// How typed text reads as an amount or a quantity. Its number is reachable
/// only through number() (none unless the text read as one) or, once the
/// caller has asked, checked(): a blank, a typo or too large never reads as 0.
class TypedNumber {
public:
    enum class Kind { blank, value, notANumber, tooLarge };

    constexpr TypedNumber() = default;  ///< blank
    constexpr static TypedNumber blank() { return {}; }
    /// A number that read: kobo or thousandths.
    constexpr static TypedNumber of(std::int64_t v) { return TypedNumber(Kind::value, v); }
    constexpr static TypedNumber notANumber() { return TypedNumber(Kind::notANumber, 0); }
    constexpr static TypedNumber tooLarge() { return TypedNumber(Kind::tooLarge, 0); }

    constexpr Kind kind() const { return _kind; }
    constexpr bool isValue() const { return _kind == Kind::value; }

    /// The value when the text read as one; none when blank, not a number or too large.
    constexpr std::optional<std::int64_t> number() const {
        return isValue() ? std::optional<std::int64_t>(_value) : std::nullopt;
    }
    /// The number, once the caller has seen isValue(); anything else here is
    /// a fault (std::logic_error), never 0.
    std::int64_t checked() const;

    bool operator==(const TypedNumber&) const = default;

private:
    constexpr TypedNumber(Kind kind, std::int64_t value) : _kind(kind), _value(value) {}
    Kind _kind = Kind::blank;
    std::int64_t _value = 0;  // kobo or thousandths; 0 unless the kind is value
};

/// How a text writes the fraction of its numbers.
enum class DecimalMark {
    point,  ///< "1,200.50": "." before the fraction, "," between thousands
    comma,  ///< "1.200,50" or "1 200,50": "," before the fraction, "." or a space between thousands
};

/// The one reader of every amount a shop types, pastes, imports or reads
/// from a photo: kobo from "₦ 1,234.50", "12.", ".5", "1 234 567", "-0"
/// (zero). The decimal mark is `mark` (a point in typed fields; an import
/// passes the one it decided from the file); the other mark and blanks part
/// thousands only between groups of three digits after a first group of one
/// to three, and anywhere else make the text not a number ("1,5", "2,50",
/// "12 34"). Only spaces: blank. A sign before anything but zero, any other
/// character ("1e9", digits of other scripts), more than two decimals: not a
/// number. A well-formed amount beyond `max`, however many digits it has: too
/// large.
TypedNumber readTypedKobo(const QString& text, std::int64_t max = bounds::kAmountKobo,
                          DecimalMark mark = DecimalMark::point);

/// Thousandths from quantity text, read like readTypedKobo without the naira
/// sign and with up to three decimals: "1.5", "1,000", "1 234 567", "-0".
TypedNumber readTypedMilli(const QString& text, std::int64_t max = bounds::kQuantityMilli,
                           DecimalMark mark = DecimalMark::point);

/// Basis points from percent text ("7.5", " 7.5 % ", "100%"), read like
/// readTypedKobo without the naira sign and with one "%" allowed at the end:
/// "7,5", "1e2" and "5%%" are not a number; beyond `maxBasisPoints`, too large.
TypedNumber readTypedPercent(const QString& text, std::int64_t maxBasisPoints);

/// The plain digits of an unsigned number of any size or decimals, read by
/// the rules of readTypedKobo ("1,234.5" -> "1234.5", "1 000" -> "1000",
/// ".5", "5."): none for "1,5", "12 34", "1e9", "." or anything else. For
/// the calculator, whose exact fractions hold numbers past every bound.
std::optional<QString> typedDigits(const QString& text);

/// A whole count ("12", "1,000"), read like readTypedMilli with no decimals;
/// beyond `max`, too large.
TypedNumber readTypedWhole(const QString& text, std::int64_t max);

/// The most a VAT rate may be, in basis points (50%).
inline constexpr std::int64_t kMaxVatBasisPoints = 5000;

/// A VAT rate as readTypedPercent reads it: basis points above 0 and at most
/// 50%; none for anything else.
std::optional<std::int64_t> readVatRate(const QString& text);

}  // namespace tavo
