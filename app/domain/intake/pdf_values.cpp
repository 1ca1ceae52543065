#include "domain/intake/pdf_values.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tavo::pdf {

namespace {

const Value kNull;

// Dictionaries above this size keep a hash index of their keys.
constexpr std::size_t kIndexFrom = 16;

// What a character is inside a hex string: its digit value, white space that
// is left out, the ">" that ends it, or anything else (which makes its pair 0).
constexpr unsigned char kHexOther = 16, kHexSpace = 17, kHexEnd = 18;
constexpr std::array<unsigned char, 256> kHexClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto u = (unsigned char)c;
        t[std::size_t(c)] = u == '>'           ? kHexEnd
                            : isTextSpace(u)   ? kHexSpace
                            : hexValue(u) >= 0 ? (unsigned char)hexValue(u)
                                               : kHexOther;
    }
    return t;
}();

// Reads an optional sign and decimal digits; none when the token is not of that
// shape or does not fit in 64 bits.
std::optional<std::int64_t> readInteger(std::string_view tok) {
    std::size_t i = 0;
    if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) i = 1;
    if (i == tok.size()) return std::nullopt;
    for (std::size_t k = i; k < tok.size(); ++k)
        if (!isDigit(tok[k])) return std::nullopt;
    if (tok[0] == '+') tok.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (ec != std::errc() || end != tok.data() + tok.size()) return std::nullopt;
    return v;
}

// Reads a decimal real: sign, digits with an optional point and further digits
// (or a point followed by digits), an optional exponent. Values that are out of
// range or not finite read as 0.
std::optional<double> readReal(std::string_view tok) {
    std::size_t i = 0;
    const std::size_t n = tok.size();
    if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < n && isDigit(tok[i])) ++i, ++intDigits;
    if (i < n && tok[i] == '.') {
        ++i;
        while (i < n && isDigit(tok[i])) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    const bool exponent = i < n && (tok[i] == 'e' || tok[i] == 'E');
    if (exponent) {
        ++i;
        if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && isDigit(tok[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    if (!exponent && intDigits + fracDigits <= 15) {
        // No exponent and at most 15 digits (the coordinates of a page): the
        // digits make an integer below 2^53 and the power of ten is exact, so
        // one division gives the correctly rounded value, as from_chars does.
        static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::int64_t digits = 0;
        for (const char c : tok)
            if (isDigit(c)) digits = digits * 10 + (c - '0');
        const double v = double(digits) / kTens[fracDigits];
        return tok[0] == '-' ? -v : v;
    }
    if (tok[0] == '+') tok.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return 0.0;
    return v;
}

}  // namespace

Value::Value(Array a) : _v(std::make_shared<const Array>(std::move(a))) {}
Value::Value(Dict d) : _v(std::make_shared<const Dict>(std::move(d))) {}

double Value::number() const {
    if (isInt()) return double(integer());
    if (isReal()) return real();
    return 0;
}

bool Value::operator==(const Value& other) const {
    if (_v.index() != other._v.index()) return false;
    if (isArray()) return array() == other.array();
    if (isDict()) return dict() == other.dict();
    return _v == other._v;
}

std::ptrdiff_t Dict::find(std::string_view key) const {
    if (!_index.empty()) {
        const auto it = _index.find(std::string(key));
        return it == _index.end() ? -1 : std::ptrdiff_t(it->second);
    }
    for (std::size_t i = 0; i < _entries.size(); ++i)
        if (_entries[i].first == key) return std::ptrdiff_t(i);
    return -1;
}

const Value& Dict::get(std::string_view key) const {
    const auto i = find(key);
    return i < 0 ? kNull : _entries[std::size_t(i)].second;
}

void Dict::set(std::string key, Value value) {
    const auto i = find(key);
    if (i >= 0) {
        _entries[std::size_t(i)].second = std::move(value);
        return;
    }
    if (!_index.empty()) _index.emplace(key, _entries.size());
    _entries.emplace_back(std::move(key), std::move(value));
    if (_index.empty() && _entries.size() > kIndexFrom)
        for (std::size_t k = 0; k < _entries.size(); ++k) _index.emplace(_entries[k].first, k);
}

std::optional<std::int64_t> num(const Value& v) {
    if (v.isInt()) return v.integer();
    if (!v.isReal()) return std::nullopt;
    const double d = std::trunc(v.real());
    if (!std::isfinite(d)) return 0;
    // 2^63 is exactly representable; anything at or beyond it is clamped.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

std::optional<std::string> name(const Value& v) {
    if (v.isName()) return v.nameText();
    return std::nullopt;
}

void Parser::skipMore() {
    const std::size_t n = text.size();
    while (pos < n) {
        const unsigned char c = text[pos];
        if (isPdfSpace(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
        } else {
            break;
        }
    }
}

bool Parser::string(std::string& out) {
    skip();
    const std::size_t n = text.size();
    if (pos >= n) return false;
    const char c = text[pos];
    if (c != '(' && (c != '<' || (pos + 1 < n && text[pos + 1] == '<'))) return false;
    if (valuesLeft == 0) throw PdfLimitError("too many values");
    --valuesLeft;
    if (c == '(') literalInto(out);
    else hexStringInto(out);
    return true;
}

Value Parser::value() {
    _tooDeep = false;
    Value v = value(0);
    // Reported once here rather than thrown through every level of nesting,
    // which would make each failure cost as much as a deep unwinding.
    if (_tooDeep) throw PdfNestingError();
    return v;
}

Value Parser::value(int depth) {
    skip();
    const std::size_t n = text.size();
    if (pos >= n) return {};
    if (valuesLeft == 0) throw PdfLimitError("too many values");
    --valuesLeft;
    const char c = text[pos];
    switch (c) {
    case '/': return nameToken();
    case '(': {
        Str str;
        literalInto(str.bytes);
        return str;
    }
    case '<':
        if (pos + 1 < n && text[pos + 1] == '<') {
            if (depth >= kMaxNesting) {
                _tooDeep = true;
                return {};
            }
            pos += 2;
            Dict d;
            for (;;) {
                skip();
                if (pos >= n) break;
                if (text[pos] == '>' && pos + 1 < n && text[pos + 1] == '>') {
                    pos += 2;
                    break;
                }
                Value key = value(depth + 1);
                if (_tooDeep) return {};
                skip();
                // A key directly followed by the end of the dictionary has no value:
                // it maps to null and the dictionary ends there.
                const bool closes = pos >= n || (text[pos] == '>' && pos + 1 < n && text[pos + 1] == '>');
                Value v = closes ? Value() : value(depth + 1);
                if (_tooDeep) return {};
                if (key.isName()) d.set(key.nameText(), std::move(v));
                if (closes) {
                    if (pos < n) pos += 2;
                    break;
                }
            }
            return Value(std::move(d));
        }
        {
            Str str;
            hexStringInto(str.bytes);
            return str;
        }
    case '[': {
        if (depth >= kMaxNesting) {
            _tooDeep = true;
            return {};
        }
        ++pos;
        Array a;
        for (;;) {
            skip();
            if (pos >= n) break;
            if (text[pos] == ']') {
                ++pos;
                break;
            }
            a.push_back(value(depth + 1));
            if (_tooDeep) return {};
        }
        return Value(std::move(a));
    }
    case ']':
    case '>':
    case '}':
    case ')':
    case '{': ++pos; return Op{std::string(1, c)};
    default: return token();
    }
}

bool startsReference(std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    std::size_t k = at;
    const auto run = [&](auto pred) {
        const std::size_t from = k;
        while (k < n && pred((unsigned char)text[k])) ++k;
        return k > from;
    };
    return run(isTextSpace) && run(isDigit) && run(isTextSpace) && k < n && text[k] == 'R' &&
           (k + 1 >= n || !isLetter(text[k + 1]));
}

Parser::Plain Parser::plainToken() {
    const std::size_t n = text.size();
    const std::size_t start = pos;
    std::size_t end = start;
    while (end < n && isRegular(text[end])) ++end;
    const std::string_view tok = text.substr(start, end - start);
    if (const auto i = readInteger(tok)) {
        // The first number of a reference ("12 0 R") is left for value().
        if (startsReference(text, end)) return {};
        return counted({Plain::isNumber, double(*i), tok}, end);
    }
    if (const auto r = readReal(tok)) return counted({Plain::isNumber, *r, tok}, end);
    if (tok == "true" || tok == "false" || tok == "null") return {};
    return counted({Plain::isOp, 0, tok}, end);
}

Value Parser::token() {
    const std::size_t n = text.size();
    const std::size_t start = pos;
    while (pos < n && isRegular(text[pos])) ++pos;
    const std::string_view tok = text.substr(start, pos - start);
    if (const auto i = readInteger(tok)) {
        // "12 0 R": an integer, white space, digits, white space and an R that
        // is not followed by a letter make one reference.
        std::size_t k = pos;
        const auto run = [&](auto pred) {
            const std::size_t from = k;
            while (k < n && pred((unsigned char)text[k])) ++k;
            return k > from;
        };
        if (run(isTextSpace) && run(isDigit) && run(isTextSpace) && k < n && text[k] == 'R' &&
            (k + 1 >= n || !isLetter(text[k + 1]))) {
            pos = k + 1;
            return Ref{*i};
        }
        return *i;
    }
    if (const auto r = readReal(tok)) return *r;
    if (tok == "true") return true;
    if (tok == "false") return false;
    if (tok == "null") return {};
    return Op{std::string(tok)};
}

Name Parser::nameToken() {
    const std::size_t n = text.size();
    const std::size_t start = ++pos;
    while (pos < n && isRegular(text[pos])) ++pos;
    const std::string_view raw = text.substr(start, pos - start);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(raw[i]);
    }
    return Name{std::move(out)};
}

std::string Parser::literal() {
    std::string out;
    literalInto(out);
    return out;
}

void Parser::literalInto(std::string& out) {
    const std::size_t n = text.size();
    ++pos;  // "("
    int depth = 1;
    out.clear();
    while (pos < n) {
        const char c = text[pos++];
        if (c == '\\') {
            if (pos >= n) break;
            const char e = text[pos++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case '\r':
                if (pos < n && text[pos] == '\n') ++pos;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && pos < n && text[pos] >= '0' && text[pos] <= '7'; ++k)
                        v = v * 8 + (text[pos++] - '0');
                    out.push_back(char(v & 0xFF));
                } else {
                    out.push_back(e);
                }
            }
        } else if (c == '(') {
            out.push_back('(');
            ++depth;
        } else if (c == ')') {
            if (depth == 1) return;
            out.push_back(')');
            --depth;
        } else {
            out.push_back(c);
        }
    }
}

void Parser::hexStringInto(std::string& out) {
    const std::size_t n = text.size();
    const char* const s = text.data();
    // Digit pairs make bytes (a pair with a non-digit makes 0); white space is
    // left out and a lone last digit is followed by 0. The bytes gather in a
    // small buffer first: most strings are a few bytes.
    char buffer[128];
    std::size_t held = 0;
    // Most often: digit pairs and the ">", with no space.
    for (std::size_t i = pos + 1; i + 1 < n && held < 32; i += 2) {
        const unsigned a = kHexClass[(unsigned char)s[i]], b = kHexClass[(unsigned char)s[i + 1]];
        if (a > 15 || b > 15) {
            if (a != kHexEnd) break;
            if (out.size() != held) out.resize(held);
            std::copy(buffer, buffer + held, out.begin());
            pos = i + 1;
            return;
        }
        buffer[held++] = char(a * 16 + b);
    }
    held = 0;
    out.clear();
    unsigned hi = 0;
    bool half = false;
    std::size_t i = pos + 1;  // past "<"
    for (; i < n; ++i) {
        const unsigned v = kHexClass[(unsigned char)s[i]];
        if (v > kHexOther) {
            if (v == kHexEnd) break;
            continue;  // white space
        }
        if (!half) {
            hi = v;
            half = true;
        } else {
            if (held == sizeof buffer) {
                out.append(buffer, held);
                held = 0;
            }
            buffer[held++] = hi < 16 && v < 16 ? char(hi * 16 + v) : '\0';
            half = false;
        }
    }
    if (held == sizeof buffer) {
        out.append(buffer, held);
        held = 0;
    }
    if (half) buffer[held++] = hi < 16 ? char(hi * 16) : '\0';
    out.append(buffer, held);
    pos = i < n ? i + 1 : n;
}

}  // namespace tavo::pdf
