// PDF values and the lenient value parser of the PDF reader. Texts hold one
// character per byte (ISO 8859-1), so every position is a byte offset.
#pragma once

#include "domain/intake/pdf_error.h"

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
constexpr bool isPdfSpace(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

/// Text white space of the pattern searches: TAB, LF, VT, FF, CR, space, no-break space.
constexpr bool isTextSpace(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 160; }

/// The ten delimiters "()<>[]{}/%".
constexpr bool isDelim(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr int hexValue(unsigned char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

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
    void skip();
    /// The next value, or null at the end of the text.
    Value value();
    /// The bytes of a literal string whose "(" stands at pos.
    std::string literal();

    /// A number or an operator read without building a value, as value() would
    /// read it (and counted against valuesLeft the same way); anything else is
    /// left where it stands for value(). A content stream is mostly these.
    struct Plain {
        enum Kind { none, isNumber, isOp } kind = none;
        double number = 0;
        std::string_view text;
    };
    Plain plain();

    bool atEnd() const { return pos >= text.size(); }

    std::string_view text;
    std::size_t pos;
    /// Values this parser may still read, nested ones included; past it value()
    /// throws PdfFormatError, which bounds the memory a hostile file can take.
    std::size_t valuesLeft = std::size_t(-1);

private:
    Value value(int depth);
    Value token();

    bool _tooDeep = false;
    std::string hexString();
    Name nameToken();
};

}  // namespace tavo::pdf
