#include "domain/bounds.h"

#include <string>

namespace tavo {

namespace {

constexpr char16_t kTypedNairaSign = u'\u20A6';

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Reads "digits[ digits]*[.fraction]" from the text: the whole part in groups split
// by single blanks (every group after the first of exactly three digits), and
// at most `decimals` fraction digits. The value is whole x 10^decimals +
// fraction; beyond `max` it is too large.
TypedNumber readTyped(const QString& text, int decimals, bool money, std::int64_t max) {
    using Kind = TypedNumber::Kind;
    QString s = text.trimmed();
    if (s.isEmpty()) return {};
    if (money) s.remove(QChar(kTypedNairaSign));
    s.remove(u',');
    s = s.trimmed();
    if (s.isEmpty()) return {Kind::notANumber, 0};
    bool negative = false;
    if (s.front() == u'-' || s.front() == QChar(0x2212)) {
        negative = true;
        s.remove(0, 1);
    }
    const qsizetype n = s.size();
    qsizetype i = 0;
    wide::u128 whole = 0;
    bool huge = false;  // more digits than any bound: too large once the shape is right
    int groups = 0;
    while (true) {
        const qsizetype start = i;
        while (i < n && isDigit(s[i])) {
            if (!huge) {
                whole = whole * 10 + (s[i].unicode() - u'0');
                if (whole > wide::u128(INT64_MAX)) huge = true;
            }
            ++i;
        }
        const qsizetype length = i - start;
        if (length == 0 || (groups > 0 && length != 3)) return {Kind::notANumber, 0};
        ++groups;
        if (i + 1 < n && s[i].category() == QChar::Separator_Space && isDigit(s[i + 1])) {
            if (groups == 1 && length > 3) return {Kind::notANumber, 0};
            ++i;
            continue;
        }
        break;
    }
    wide::u128 fraction = 0;
    int places = 0;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isDigit(s[i])) {
            if (places == decimals) return {Kind::notANumber, 0};
            fraction = fraction * 10 + (s[i].unicode() - u'0');
            ++places;
            ++i;
        }
    }
    if (i != n) return {Kind::notANumber, 0};
    wide::u128 scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    for (int k = places; k < decimals; ++k) fraction *= 10;
    if (huge) return {negative ? Kind::notANumber : Kind::tooLarge, 0};
    const wide::u128 value = whole * scale + fraction;
    if (negative) {
        if (value != 0) return {Kind::notANumber, 0};
        return {Kind::value, 0};
    }
    if (value > wide::u128(max)) return {Kind::tooLarge, 0};
    return {Kind::value, static_cast<std::int64_t>(value)};
}

}  // namespace

std::int64_t requireWithin(Bound b, wide::i128 v, const char* what) {
    if (!withinBound(b, v)) throw TooLarge(std::string(what) + " is too large");
    return static_cast<std::int64_t>(v);
}

TypedNumber readTypedKobo(const QString& text, std::int64_t max) { return readTyped(text, 2, true, max); }

TypedNumber readTypedMilli(const QString& text, std::int64_t max) { return readTyped(text, 3, false, max); }

}  // namespace tavo
