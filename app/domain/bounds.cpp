#include "domain/bounds.h"

#include <stdexcept>
#include <string>

namespace tavo {

namespace {

constexpr char16_t kTypedNairaSign = u'\u20A6';

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isBlank(QChar c) { return c.category() == QChar::Separator_Space; }

// Reads "[-][₦]digits[<group mark>digits]*[<decimal mark>fraction]": the whole
// part in groups parted by single group marks (the mark that is not the
// decimal one, or a blank), every group after the first of exactly three
// digits and the first of one to three, and at most `decimals` fraction
// digits. A mark anywhere else makes the text not a number: it is never
// dropped. The value is whole x 10^decimals + fraction; beyond `max` it is
// too large.
// With `plain`, only the shape is read: a number that reads gets its digits
// there without group marks ("1234.5"), whatever its size or decimals.
TypedNumber readTyped(const QString& text, int decimals, bool money, std::int64_t max, DecimalMark mark,
                      QString* plain = nullptr) {
    const QStringView all = QStringView(text).trimmed();
    if (all.isEmpty()) return {};
    QStringView s = all;
    bool negative = false;
    // A sign and the naira sign, in either order, each perhaps followed by blanks.
    for (int k = 0; k < 2; ++k) {
        if (!negative && !s.isEmpty() && (s.front() == u'-' || s.front() == QChar(0x2212))) {
            negative = true;
            s = s.mid(1).trimmed();
        }
        if (money && !s.isEmpty() && s.front() == QChar(kTypedNairaSign)) s = s.mid(1).trimmed();
    }
    const QChar decimal = mark == DecimalMark::point ? u'.' : u',';
    const QChar group = mark == DecimalMark::point ? u',' : u'.';
    const qsizetype n = s.size();
    qsizetype i = 0;
    QString digits;
    wide::u128 whole = 0;
    bool huge = false;  // more digits than any bound: too large once the shape is right
    int groups = 0;
    qsizetype length = 0;
    while (true) {
        const qsizetype start = i;
        while (i < n && isDigit(s[i])) {
            if (plain) digits += s[i];
            if (!huge) {
                whole = whole * 10 + (s[i].unicode() - u'0');
                if (whole > wide::u128(INT64_MAX)) huge = true;
            }
            ++i;
        }
        length = i - start;
        if (groups > 0 && length != 3) return TypedNumber::notANumber();
        if (i < n && (s[i] == group || isBlank(s[i]))) {
            if (length == 0 || (groups == 0 && length > 3)) return TypedNumber::notANumber();
            ++groups;
            ++i;
            continue;
        }
        break;
    }
    wide::u128 fraction = 0;
    int places = 0;
    if (i < n && s[i] == decimal) {
        ++i;
        if (plain) digits += u'.';
        while (i < n && isDigit(s[i])) {
            if (plain) {  // any number of decimals: only their shape counts
                digits += s[i++];
                ++places;
                continue;
            }
            if (places == decimals) return TypedNumber::notANumber();
            fraction = fraction * 10 + (s[i].unicode() - u'0');
            ++places;
            ++i;
        }
    }
    if (i != n || (length == 0 && groups == 0 && places == 0)) return TypedNumber::notANumber();
    if (plain) {
        if (negative) return TypedNumber::notANumber();
        *plain = digits;
        return TypedNumber::of(0);
    }
    wide::u128 scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    for (int k = places; k < decimals; ++k) fraction *= 10;
    if (huge) return negative ? TypedNumber::notANumber() : TypedNumber::tooLarge();
    const wide::u128 value = whole * scale + fraction;
    if (negative) {
        if (value != 0) return TypedNumber::notANumber();
        return TypedNumber::of(0);
    }
    if (value > wide::u128(max)) return TypedNumber::tooLarge();
    return TypedNumber::of(static_cast<std::int64_t>(value));
}

}  // namespace

std::int64_t TypedNumber::checked() const {
    if (!isValue()) throw std::logic_error("typed number read before it was checked");
    return _value;
}

std::int64_t requireWithin(Bound b, wide::i128 v, const char* what) {
    if (!withinBound(b, v)) throw TooLarge(std::string(what) + " is too large");
    return static_cast<std::int64_t>(v);
}

std::int64_t figureOf(wide::i128 value, std::initializer_list<std::int64_t> parts, Bound bound) {
    for (const std::int64_t part : parts)
        if (!withinBound(bound, part)) return kHeldFigure;
    return withinBound(bound, value) ? static_cast<std::int64_t>(value) : kHeldFigure;
}

TypedNumber readTypedKobo(const QString& text, std::int64_t max, DecimalMark mark) {
    return readTyped(text, 2, true, max, mark);
}

TypedNumber readTypedMilli(const QString& text, std::int64_t max, DecimalMark mark) {
    return readTyped(text, 3, false, max, mark);
}

TypedNumber readTypedPercent(const QString& text, std::int64_t maxBasisPoints) {
    QStringView s = QStringView(text).trimmed();
    if (s.endsWith(u'%')) {
        s.chop(1);
        // A lone "%" is no percentage; "5%%" keeps its second sign and is not a number.
        if (s.trimmed().isEmpty()) return TypedNumber::notANumber();
    }
    return readTyped(s.toString(), 2, false, maxBasisPoints, DecimalMark::point);
}

std::optional<QString> typedDigits(const QString& text) {
    QString plain;
    if (!readTyped(text, 0, false, 0, DecimalMark::point, &plain).isValue()) return std::nullopt;
    return plain;
}

TypedNumber readTypedWhole(const QString& text, std::int64_t max) {
    return readTyped(text, 0, false, max, DecimalMark::point);
}

std::optional<std::int64_t> readVatRate(const QString& text) {
    const std::optional<std::int64_t> bp = readTypedPercent(text, kMaxVatBasisPoints).number();
    if (!bp || *bp <= 0) return std::nullopt;
    return bp;
}

}  // namespace tavo
