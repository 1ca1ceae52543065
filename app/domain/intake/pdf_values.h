// PDF values and the lenient value parser of the PDF reader. Texts hold one
// character per byte (ISO 8859-1), so every position is a byte offset.
#pragma once

#include "domain/intake/pdf_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tavo::pdf {

/// PDF white space of the value parser: NUL, TAB, LF, FF, CR, space.
constexpr bool isPdfSpace(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

/// Text white space of the pattern searches: TAB, LF, VT, FF, CR, space, no-break space.
constexpr bool isTextSpace(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }

/// The ten delimiters "()<>[]{}/%".
constexpr bool isDelim(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr int hexValue(unsigned char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

/// What a character is to the token scan: white space, a delimiter, or a
/// regular character (one that goes on with a token): a digit, a point, a sign
/// or any other.
enum CharClass : unsigned char { kSpaceChar, kDelimChar, kDigitChar, kPointChar, kSignChar, kOtherChar };
inline constexpr std::array<unsigned char, 256> kCharClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto u = (unsigned char)c;
        t[std::size_t(c)] = isPdfSpace(u)          ? kSpaceChar
                            : isDelim(u)           ? kDelimChar
                            : isDigit(u)           ? kDigitChar
                            : u == '.'             ? kPointChar
                            : u == '+' || u == '-' ? kSignChar
                                                   : kOtherChar;
    }
    return t;
}();
constexpr bool isRegular(char c) { return kCharClass[(unsigned char)c] >= kDigitChar; }

/// Whether text from at goes on as the rest of a reference after its first
/// number: spaces, a generation number, spaces and an "R" standing alone.
bool startsReference(std::string_view text, std::size_t at);

class Value;
class Dict;
using Array = std::vector<Value>;

struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};
struct Str {
    std::string bytes;
    bool operator==(const Str&) const = default;
};
struct Ref {
    std::int64_t num = 0;
    bool operator==(const Ref&) const = default;
};
struct Op {
    std::string text;
    bool operator==(const Op&) const = default;
};

/// One PDF value. Arrays and dictionaries are shared and never change once read,
/// so copying a value is cheap.
class Value {
public:
    Value() = default;
    Value(bool b) : _v(b) {}
    Value(std::int64_t i) : _v(i) {}
    Value(int i) : _v(std::int64_t(i)) {}
    Value(double d) : _v(d) {}
    Value(Name n) : _v(std::move(n)) {}
    Value(Str s) : _v(std::move(s)) {}
    Value(Ref r) : _v(r) {}
    Value(Op o) : _v(std::move(o)) {}
    Value(Array a);
    Value(Dict d);
    Value(std::shared_ptr<const Array> a) : _v(std::move(a)) {}
    Value(std::shared_ptr<const Dict> d) : _v(std::move(d)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    bool isBool() const { return std::holds_alternative<bool>(_v); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(_v); }
    bool isReal() const { return std::holds_alternative<double>(_v); }
    bool isNumber() const { return isInt() || isReal(); }
    bool isName() const { return std::holds_alternative<Name>(_v); }
    bool isStr() const { return std::holds_alternative<Str>(_v); }
    bool isArray() const { return std::holds_alternative<std::shared_ptr<const Array>>(_v); }
    bool isDict() const { return std::holds_alternative<std::shared_ptr<const Dict>>(_v); }
    bool isRef() const { return std::holds_alternative<Ref>(_v); }
    bool isOp() const { return std::holds_alternative<Op>(_v); }

    bool boolean() const { return std::get<bool>(_v); }
    std::int64_t integer() const { return std::get<std::int64_t>(_v); }
    double real() const { return std::get<double>(_v); }
    /// The value of an integer or real as a double; 0 for anything else.
    double number() const;
    const std::string& nameText() const { return std::get<Name>(_v).text; }
    const std::string& strBytes() const { return std::get<Str>(_v).bytes; }
    const Array& array() const { return *std::get<std::shared_ptr<const Array>>(_v); }
    const Dict& dict() const { return *std::get<std::shared_ptr<const Dict>>(_v); }
    std::int64_t refNum() const { return std::get<Ref>(_v).num; }
    const std::string& opText() const { return std::get<Op>(_v).text; }

    bool isName(std::string_view text) const { return isName() && nameText() == text; }

    /// Structural equality (arrays and dictionaries by content).
    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, Name, Str, std::shared_ptr<const Array>,
                 std::shared_ptr<const Dict>, Ref, Op>
        _v;
};

/// A dictionary: key texts to values, keeping the order in which keys were first added.
class Dict {
public:
    /// The value under key, or null when there is none.
    const Value& get(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) >= 0; }
    /// Stores value under key; a key already present keeps its place.
    void set(std::string key, Value value);
    const std::vector<std::pair<std::string, Value>>& entries() const { return _entries; }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    bool operator==(const Dict& other) const { return _entries == other._entries; }

private:
    std::ptrdiff_t find(std::string_view key) const;

    std::vector<std::pair<std::string, Value>> _entries;
    // Built once a dictionary grows large, so that hostile files with many keys
    // do not make every insertion a linear search.
    std::unordered_map<std::string, std::size_t> _index;
};

/// The whole-number part (toward zero) of an integer or real, clamped to the
/// 64-bit range; none for any other value.
std::optional<std::int64_t> num(const Value& v);
/// The text of a name; none for any other value.
std::optional<std::string> name(const Value& v);

/// How deeply arrays and dictionaries may nest before a value fails to read.
constexpr int kMaxNesting = 256;

/// The value parser: reads values from text starting at pos. Damaged or truncated
/// input never fails; the one failure is PdfNestingError. Every call of value()
/// that does not find the end of the text moves pos forward.
class Parser {
public:
    explicit Parser(std::string_view text, std::size_t pos = 0) : text(text), pos(pos) {}

    /// Moves past white space and comments.
    void skip() {
        const std::size_t n = text.size();
        while (pos < n) {
            const char c = text[pos];
            if (kCharClass[(unsigned char)c] == kSpaceChar) {
                ++pos;
            } else {
                if (c == '%') skipMore();
                return;
            }
        }
    }
    /// The next value, or null at the end of the text.
    Value value();
    /// The bytes of a literal string whose "(" stands at pos.
    std::string literal();
    /// Reads the literal or hex string that starts after any white space into
    /// out (its bytes, replacing what out held), counted against valuesLeft as
    /// value() counts it; false, having read nothing but the white space, when
    /// no string starts there. A shown string is read this way with no value
    /// built and, out being reused, no memory taken.
    bool string(std::string& out);

    /// A number or an operator read without building a value, as value() would
    /// read it (and counted against valuesLeft the same way); anything else is
    /// left where it stands for value(). A content stream is mostly these.
    struct Plain {
        enum Kind { none, isNumber, isOp } kind = none;
        double number = 0;
        std::string_view text;
    };
    [[gnu::always_inline]] Plain plain() {
        const std::size_t n = text.size();
        const std::size_t start = pos;
        if (start >= n) return {};
        const char* const s = text.data();
        const unsigned char first = kCharClass[(unsigned char)s[start]];
        if (first < kDigitChar) return {};
        if (first == kOtherChar) {
            // A token that starts with neither a digit, a sign nor a point is an
            // operator; the longer ones (among them "true", "false" and "null")
            // are read by plainToken().
            std::size_t end = start + 1;
            while (end < n && isRegular(s[end])) ++end;
            if (end - start >= 4) return plainToken();
            return counted({Plain::isOp, 0, std::string_view(s + start, end - start)}, end);
        }
        // The usual number of a page (a sign, at most 15 digits with or without
        // a point, no exponent) in the one pass that finds its end, giving what
        // plainToken() gives; any other token is left to it.
        std::size_t i = start + (first == kSignChar);
        std::uint64_t digits = 0;
        const std::size_t intFrom = i;
        while (i < n && unsigned(s[i] - '0') < 10) digits = digits * 10 + unsigned(s[i++] - '0');
        std::size_t count = i - intFrom, frac = 0;
        const bool point = i < n && s[i] == '.';
        if (point) {
            const std::size_t fracFrom = ++i;
            while (i < n && unsigned(s[i] - '0') < 10) digits = digits * 10 + unsigned(s[i++] - '0');
            frac = i - fracFrom;
            count += frac;
        }
        if (count == 0 || count > 15 || (i < n && isRegular(s[i]))) return plainToken();
        const bool minus = s[start] == '-';
        double number;
        if (point) {
            // Below 2^53 and an exact power of ten: one division rounds correctly.
            static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double v = double(std::int64_t(digits)) / kTens[frac];
            number = minus ? -v : v;
        } else {
            // The first number of a reference ("12 0 R") is left for value(); most
            // integers are followed by something other than white space and a
            // digit, which no reference is.
            std::size_t k = i;
            while (k < n && isTextSpace((unsigned char)s[k])) ++k;
            if (k > i && k < n && isDigit((unsigned char)s[k])) {
                // The rest of startsReference(text, i): digits, spaces and an "R" alone.
                while (k < n && isDigit((unsigned char)s[k])) ++k;
                const std::size_t digitsEnd = k;
                while (k < n && isTextSpace((unsigned char)s[k])) ++k;
                if (k > digitsEnd && k < n && s[k] == 'R' && (k + 1 >= n || !isLetter((unsigned char)s[k + 1])))
                    return {};
            }
            number = double(minus ? -std::int64_t(digits) : std::int64_t(digits));
        }
        return counted({Plain::isNumber, number, std::string_view(s + start, i - start)}, i);
    }

    bool atEnd() const { return pos >= text.size(); }

    std::string_view text;
    std::size_t pos;
    /// Values this parser may still read, nested ones included; past it value()
    /// throws PdfFormatError, which bounds the memory a hostile file can take.
    std::size_t valuesLeft = std::size_t(-1);

private:
    Value value(int depth);
    Value token();

    void skipMore();
    // plain() for any token but the usual number and short operator.
    Plain plainToken();
    Plain counted(Plain read, std::size_t end) {
        if (valuesLeft == 0) throw PdfFormatError("too many values");
        --valuesLeft;
        pos = end;
        return read;
    }
    void literalInto(std::string& out);
    void hexStringInto(std::string& out);

    bool _tooDeep = false;
    Name nameToken();
};

}  // namespace tavo::pdf
