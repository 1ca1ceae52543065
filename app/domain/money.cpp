/*
 * Rounds integer divisions of kobo and thousandth figures to the nearest whole number, halves away
 * from zero. It first tries plain 64-bit arithmetic and falls back to a 128-bit product only when
 * the multiply would wrap. allocate splits a total by weights so the shares add back exactly.
 * figureText and fieldText check a figure's bound first, then pick quantity or naira formatting
 * through isQuantity; formatPercent writes basis points.
 */
#include "domain/money.h"

#include "domain/wide_int.h"

#include <limits>
#include <stdexcept>

namespace tavo {

namespace {

using wide::i128;

constexpr char16_t kNairaSign = u'\u20A6';

// Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude is 2^63.
std::uint64_t magnitude(std::int64_t v) { return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v); }

// Whole number digits with "," between groups of three.
QString groupThousands(std::uint64_t v) {
    const QString digits = QString::number(v);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes before each digit whose remaining count is a multiple of three: "1234567"
        // (n = 7) gets commas before i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

QString twoDigits(std::uint64_t v) { return QString::number(v).rightJustified(2, u'0'); }

}  // namespace

std::int64_t divRound(std::int64_t a, std::int64_t b) {
    if (b == 0) throw std::invalid_argument("divide by zero");
    const std::uint64_t ua = magnitude(a), ub = magnitude(b);
    std::uint64_t q = ua / ub;
    const std::uint64_t r = ua % ub;
    // This is 2r >= ub without risking overflow in 2r. For 7 / 2: q = 3, r = 1, ub - r = 1, so q
    // becomes 4; -7 / 2 gives -4.
    if (r >= ub - r) ++q;
    if (ua == 0) return 0;
    // The quotient was built from magnitudes, so the sign returns here. INT64_MIN / -1 gives q =
    // 2^63, which narrow must refuse.
    if ((a < 0) != (b < 0)) return wide::narrow(-i128(q));
    return wide::narrow(i128(q));
}

std::int64_t mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t product;
    // This is the fast path when the 64-bit product fits.
    if (!__builtin_mul_overflow(a, b, &product)) return divRound(product, c);
    return wide::narrow(wide::divRound(i128(a) * b, c));
}

std::int64_t priceTimesQtyMilli(std::int64_t priceKobo, std::int64_t qtyMilli) {
    // A price of 25000 kobo at 1500 thousandths gives 37500000 / 1000 = 37500 kobo.
    return mulDivRound(priceKobo, qtyMilli, 1000);
}

std::int64_t percentBasisPoints(std::int64_t part, std::int64_t whole) {
    if (whole == 0) return 0;
    // For part 150 of whole 2000: 1500000 / 2000 = 750 basis points, shown as "7.5%".
    return mulDivRound(part, 10000, whole);
}

std::vector<std::int64_t> allocate(std::int64_t total, const std::vector<std::int64_t>& weights) {
    std::vector<std::int64_t> shares;
    if (weights.empty()) return shares;
    shares.reserve(weights.size());
    i128 sum = 0;
    // The sum is kept in 128 bits so many large weights cannot wrap it.
    for (std::int64_t w : weights) sum += w;
    if (sum == 0) {
        shares.assign(weights.size(), 0);
        shares.front() = total;
        return shares;
    }
    i128 running = 0;
    for (std::size_t i = 0; i + 1 < weights.size(); ++i) {
        // C++ division truncates towards zero, as the split requires.
        const std::int64_t share = wide::narrow(i128(weights[i]) * total / sum);
        shares.push_back(share);
        running += share;
    }
    // For a total of 100 and weights {1, 1, 1}, the shares are 33, 33 and 100 - 66 = 34.
    shares.push_back(wide::narrow(i128(total) - running));
    return shares;
}

namespace {

// "-₦1,234.56": reached only through figureText and fieldText, which mark a
// figure past its bound instead of printing it.
QString formatNaira(std::int64_t kobo, bool symbol) {
    const std::uint64_t m = magnitude(kobo);
    QString out;
    if (kobo < 0) out += u'-';
    if (symbol) out += QChar(kNairaSign);
    out += groupThousands(m / 100);
    // 150000 kobo prints "₦1,500" with no ".00".
    if (m % 100 != 0) {
        out += u'.';
        out += twoDigits(m % 100);
    }
    return out;
}

// "1.5", "-2": thousandths without trailing zeros or grouping; reached only
// through figureText and fieldText.
QString formatQtyMilli(std::int64_t qtyMilli) {
    const std::uint64_t m = magnitude(qtyMilli);
    QString out;
    if (qtyMilli < 0) out += u'-';
    out += QString::number(m / 1000);
    // 1500 gives "1" and "500", trimmed to "5", so the result is "1.5"; 2000 trims to nothing and
    // gives "2".
    QString fraction = QString::number(m % 1000).rightJustified(3, u'0');
    while (fraction.endsWith(u'0')) fraction.chop(1);
    if (!fraction.isEmpty()) {
        out += u'.';
        out += fraction;
    }
    return out;
}

bool isQuantity(Bound bound) {
    return bound == Bound::quantity || bound == Bound::movement || bound == Bound::unitSize;
}

}  // namespace

QString needsFixWords() { return QStringLiteral("Needs a fix"); }

QString figureText(std::int64_t kobo, const QString& fixText, Bound bound, bool symbol) {
    if (!withinBound(bound, kobo)) return fixText.isEmpty() ? needsFixWords() : fixText;
    return isQuantity(bound) ? formatQtyMilli(kobo) : formatNaira(kobo, symbol);
}

QString fieldText(std::int64_t kobo, Bound bound) {
    if (!withinBound(bound, kobo)) return QString();
    return isQuantity(bound) ? formatQtyMilli(kobo) : formatNaira(kobo, false);
}

QString formatPercent(std::int64_t basisPoints) {
    const std::uint64_t m = magnitude(basisPoints);
    QString out;
    if (basisPoints < 0) out += u'-';
    out += QString::number(m / 100);
    const std::uint64_t r = m % 100;
    if (r != 0) {
        out += u'.';
        // A remainder of 50 prints "5" (750 becomes "7.5%"), while 5 prints "05" (705 becomes
        // "7.05%").
        out += (r % 10 == 0) ? QString::number(r / 10) : twoDigits(r);
    }
    out += u'%';
    return out;
}

}  // namespace tavo
