/*
 * Checks the PDF value parser on small texts: each test builds a Parser over a string, reads it
 * with value() or with the quicker plain() and string() readers, and compares the results with
 * Values built by the helpers below. A parser keeps a read position pos and a budget valuesLeft
 * that its reads lower. Nesting past kMaxNesting throws, and so does reading past the budget. Two
 * tests generate thousands of decimals from a fixed seed, so failures repeat, and check them
 * against strtod and against value().
 */
#include "domain/intake/pdf_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace tavo;
using namespace tavo::pdf;

namespace {

// Reads values until only blanks and comments remain; each read must move pos forward, because a
// reader that consumed nothing would make this loop run forever.
std::vector<Value> all(std::string_view text) {
    Parser p(text);
    std::vector<Value> out;
    for (;;) {
        p.skip();
        if (p.atEnd()) return out;
        const std::size_t before = p.pos;
        out.push_back(p.value());
        EXPECT_GT(p.pos, before) << text;
    }
}

// Expects the text to hold exactly one value; with none it returns a null Value, so the caller's
// own comparison still runs after the failed size check.
Value one(std::string_view text) {
    const auto v = all(text);
    EXPECT_EQ(v.size(), 1u) << text;
    return v.empty() ? Value() : v.front();
}

// Short builders for string, name and operator values, so expected values read close to the text
// they come from.
Value str(std::string bytes) { return Str{std::move(bytes)}; }
Value nm(std::string text) { return Name{std::move(text)}; }
Value op(std::string text) { return Op{std::move(text)}; }

}  // namespace

TEST(PdfValuesTest, ScalarsNamesAndTokens) {
    const struct {
        const char* text;
        Value want;
    } cases[] = {
        {"/A#20B", nm("A B")},
        {"/#4", nm("#4")},
        {"/a#4a#4A", nm("aJJ")},
        {"42", Value(std::int64_t(42))},
        {"-17", Value(std::int64_t(-17))},
        {"+5", Value(std::int64_t(5))},
        {"5.", Value(5.0)},
        {".5", Value(0.5)},
        {"-3.25", Value(-3.25)},
        {"1e3", Value(1000.0)},
        {"12345678901234567890", Value(12345678901234567890.0)},
        {"1e999", Value(0.0)},  // out of range reads as 0
        {"-1e-999", Value(0.0)},
        {"true", Value(true)},
        {"false", Value(false)},
        {"null", Value()},
        {"Tj", op("Tj")},
        {"0x1F", op("0x1F")},
        {"NaN", op("NaN")},
        {"1e", op("1e")},
        {"]", op("]")},
        {"}", op("}")},
        {"{", op("{")},
        {"% only a comment", Value()},
    };
    // Only the first value of each text is read; the comment-only text yields a null Value, the
    // same as the literal null.
    for (const auto& c : cases) {
        Parser p(c.text);
        EXPECT_EQ(p.value(), c.want) << c.text;
    }
    // A "/" directly before another "/" is an empty name.
    EXPECT_EQ(all("//x"), (std::vector<Value>{nm(""), nm("x")}));
}

TEST(PdfValuesTest, DecimalsReadAsTheNearestDouble) {
    // Short decimals take a quicker road than long ones; both must give the
    // double nearest the text, as strtod does.
    std::uint64_t seed = 42;
    // A 64-bit linear congruential step whose top 31 bits are used; the fixed seed makes the 4000
    // generated texts the same on every run.
    const auto next = [&seed] { return (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 33; };
    std::vector<std::string> texts = {"-0.0",
                                      "+.5",
                                      "000.1000",
                                      "0.1",
                                      "0.3",
                                      "123456789012.345",
                                      "9007199254740.993",
                                      "999999999999999",
                                      "9999999999999999",
                                      "0.000000000000001",
                                      "-1.7976931348623157"};
    for (int k = 0; k < 4000; ++k) {
        // Gives 1 to 18 digits with the point placed before digit number point; point equal to
        // digits inserts no point and gives an integer text, e.g. digits 3 and point 1 give a text
        // shaped like 4.07.
        const int digits = 1 + int(next() % 18), point = int(next() % (digits + 1));
        std::string t = next() % 3 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point) t += '.';
            t += char('0' + next() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const Value v = Parser(t).value();
        const double want = std::strtod(t.c_str(), nullptr);
        // Texts with no point and at most 18 digits besides a leading minus are integer tokens,
        // not doubles, so strtod is no reference for them; "-123" counts 3 digits and is skipped.
        const bool whole = t.find('.') == std::string::npos && t.size() - (t[0] == '-') <= 18;
        if (whole) continue;  // an integer token
        ASSERT_TRUE(v.isNumber()) << t;
        EXPECT_EQ(v.number(), want) << t;
        // Checked separately because 0.0 and -0.0 compare equal, and "-0.0" must keep its sign.
        EXPECT_EQ(std::signbit(v.number()), std::signbit(want)) << t;
    }
}

TEST(PdfValuesTest, LiteralAndHexStrings) {
    const struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(\\101)", "A"},
        {"(\\777)", "\xFF"},
        {"(\\0053)", std::string("\x05") + "3"},
        {"(a\\\nb)", "ab"},
        {"(a\\\rb)", "ab"},
        {"(a\\\r\nb)", "ab"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\(\\)\\\\\\q)", "()\\q"},
        {"(line\r\nend)", "line\r\nend"},
        {"(abc", "abc"},
        {"(abc\\", "abc"},
        {"<48 65 6C>", "Hel"},
        {"<486>", "\x48\x60"},
        {"<4G>", std::string(1, '\0')},
        {"<", ""},
        {"<>", ""},
        {"<41\xA0"
         "42>",
         "AB"},
    };
    for (const auto& c : cases) EXPECT_EQ(one(c.text), str(c.want)) << c.text;
}

TEST(PdfValuesTest, ReferencesNeedIntegerSpaceDigitsSpaceR) {
    // Only an integer, a blank, digits, a blank and an R standing alone form a reference; a real
    // first number such as 1.5, or an R followed by a letter, leaves plain values and an operator.
    EXPECT_EQ(all("12 0 R"), (std::vector<Value>{Ref{12}}));
    EXPECT_EQ(all("12 0 RG"), (std::vector<Value>{Value(12), Value(0), op("RG")}));
    EXPECT_EQ(all("1 0 0 RG"), (std::vector<Value>{Value(1), Value(0), Value(0), op("RG")}));
    EXPECT_EQ(all("1.5 0 R"), (std::vector<Value>{Value(1.5), Value(0), op("R")}));
    EXPECT_EQ(all("7 0\xA0R"), (std::vector<Value>{Ref{7}}));
    EXPECT_EQ(all("7\n0\x0BR"), (std::vector<Value>{Ref{7}}));
    EXPECT_EQ(all("7 0 Rx"), (std::vector<Value>{Value(7), Value(0), op("Rx")}));
    // A delimiter right after the R still ends it, so the reference forms and the bracket follows
    // as its own token.
    EXPECT_EQ(all("7 0 R]"), (std::vector<Value>{Ref{7}, op("]")}));
}

TEST(PdfValuesTest, ArraysAndDictionaries) {
    EXPECT_EQ(one("[1 /A (s) [2] null]"), Value(Array{Value(1), nm("A"), str("s"), Value(Array{Value(2)}), Value()}));
    // An array cut off by the end of the text keeps the values it read.
    EXPECT_EQ(one("[1 2"), Value(Array{Value(1), Value(2)}));

    const Value d = one("<< /A 1 /B >>");
    ASSERT_TRUE(d.isDict());
    EXPECT_EQ(d.dict().size(), 2u);
    EXPECT_EQ(d.dict().get("A"), Value(1));
    EXPECT_TRUE(d.dict().contains("B"));
    EXPECT_TRUE(d.dict().get("B").isNull());

    // Entries whose key is not a name are dropped, so 1 and 2 vanish and only C remains.
    const Value skipped = one("<< 1 2 /C 3 >>");
    EXPECT_EQ(skipped.dict().size(), 1u);
    EXPECT_EQ(skipped.dict().get("C"), Value(3));

    // A repeated key replaces the value and keeps its place.
    const Value r = one("<< /A 1 /B 2 /A 3 >>");
    ASSERT_EQ(r.dict().size(), 2u);
    EXPECT_EQ(r.dict().entries()[0].first, "A");
    EXPECT_EQ(r.dict().entries()[0].second, Value(3));

    // Unterminated at the end of the text.
    EXPECT_EQ(one("<< /A [1").dict().get("A"), Value(Array{Value(1)}));
    // A trailing key with no value still counts as an entry, so A and B give size 2.
    EXPECT_EQ(one("<< /A 1 /B").dict().size(), 2u);

    // Large dictionaries switch to an index and still keep order and replacement.
    std::string big = "<<";
    // Adds keys K0 to K99 and then K5 again: the size stays 100, and K5 keeps index 5 while taking
    // the later value 500.
    for (int i = 0; i < 100; ++i) big += " /K" + std::to_string(i) + " " + std::to_string(i);
    big += " /K5 500 >>";
    const Value b = one(big);
    ASSERT_EQ(b.dict().size(), 100u);
    EXPECT_EQ(b.dict().get("K5"), Value(500));
    EXPECT_EQ(b.dict().get("K99"), Value(99));
    EXPECT_EQ(b.dict().entries()[5].first, "K5");
}

TEST(PdfValuesTest, NestingIsBoundedAndValuesAreCounted) {
    // One bracket more than kMaxNesting throws and exactly kMaxNesting does not, which pins the
    // limit as inclusive.
    const std::string deep(kMaxNesting + 1, '[');
    Parser p(deep);
    EXPECT_THROW(p.value(), PdfNestingError);
    const std::string nested(kMaxNesting, '[');
    Parser ok(nested);
    EXPECT_NO_THROW(ok.value());

    Parser counted("[1 2 3 4]");
    // A budget of 3 is smaller than the four numbers inside the array, so the read throws.
    counted.valuesLeft = 3;
    EXPECT_THROW(counted.value(), PdfFormatError);
}

TEST(PdfValuesTest, WholeNumbers) {
    EXPECT_EQ(num(Value(7)), 7);
    // num truncates toward zero, so -7.9 gives -7.
    EXPECT_EQ(num(Value(-7.9)), -7);
    // Doubles beyond the int64 range clamp to its ends.
    EXPECT_EQ(num(Value(1e300)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(num(Value(-1e300)), std::numeric_limits<std::int64_t>::min());
    // Non-numbers give nullopt, and name() likewise returns text only for names.
    EXPECT_EQ(num(nm("x")), std::nullopt);
    EXPECT_EQ(name(nm("x")), "x");
    EXPECT_EQ(name(Value(1)), std::nullopt);
}

TEST(PdfValuesTest, ContentReadersAgreeWithValue) {
    // plain() and string() read most of a content stream without building
    // values; token for token they must read what value() reads, and leave
    // what they do not read (references, keywords, names, arrays) to it.
    std::vector<std::string> texts = {
        "0",
        "-0",
        "+0",
        "-0.0",
        "5.",
        ".5",
        "-.5",
        "+.5",
        "-",
        "+",
        ".",
        "..5",
        "5..",
        "1.2.3",
        "--5",
        "+-5",
        "007",
        "000.1000",
        "123456789012345",
        "1234567890123456",
        "123456789012.3456",
        "12345678901234567890",
        "99999999999999999999999",
        "1e3",
        "1E-2",
        "1e",
        "5x",
        "5-",
        "-5+",
        "0x1F",
        "Tj",
        "T*",
        "'",
        "\"",
        "W*",
        "true",
        "false",
        "null",
        "truex",
        "nul",
        "BDC",
        "12 0 R",
        "12 0 RG",
        "1 0 0 RG",
        "7 0\xA0R",
        "1.5 0 R",
        "12 0",
        "12 ",
        "12\n0\n",
        "(a(b)c)",
        "(\\101)",
        "(abc",
        "<48 65 6C>",
        "<486>",
        "<4G>",
        "<",
        "<>",
        "<< /A 1 >>",
        "[1 (x) <41> /N]",
        "/Name",
        "{",
        "}",
        "]",
        "% comment\n5",
        "1%c\n2",
        "36 -62 Td <0009> Tj",
        "6.40625000 0 Td (A) Tj",
        "1 0 0 -1 0 595 cm",
        "[(A) -250 (B)] TJ",
    };
    std::uint64_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 33; };
    for (int k = 0; k < 2000; ++k) {
        // Unlike the earlier generator, point may be digits + 1, past the last digit, which also
        // yields texts with no point, so integer tokens are covered here.
        const int digits = 1 + int(next() % 18), point = int(next() % (digits + 2));
        std::string t = next() % 3 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            if (d == point) t += '.';
            t += char('0' + next() % 10);
        }
        texts.push_back(t);
    }
    // The two readers may give numbers of different kinds, so numbers are compared by value and
    // sign, and everything else with ==.
    const auto same = [](const Value& a, const Value& b) {
        if (a.isNumber() && b.isNumber())
            return a.number() == b.number() && std::signbit(a.number()) == std::signbit(b.number());
        return a == b;
    };
    for (const std::string& t : texts) {
        std::vector<Value> quick;
        Parser p(t);
        std::string bytes;
        for (;;) {
            p.skip();
            if (p.atEnd()) break;
            const std::size_t before = p.pos;
            // Tries the readers in order: plain() for numbers and operators, then string() for
            // literal or hex strings, and value() for whatever both decline, such as references,
            // names, arrays and keywords.
            const Parser::Plain plain = p.plain();
            if (plain.kind == Parser::Plain::isNumber) {
                quick.push_back(plain.number);
            } else if (plain.kind == Parser::Plain::isOp) {
                quick.push_back(op(std::string(plain.text)));
            } else if (p.string(bytes)) {
                quick.push_back(str(bytes));
            } else {
                quick.push_back(p.value());
            }
            // Every branch must consume input, or this loop would not end.
            ASSERT_GT(p.pos, before) << t;
        }
        // The same text read by value() alone is the reference that the quick reading must match
        // token for token.
        const std::vector<Value> want = all(t);
        ASSERT_EQ(quick.size(), want.size()) << t;
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same(quick[i], want[i])) << t << " at " << i;
    }

    // Each number, operator and string counts as one value, as value() counts it.
    for (const char* t : {"5", "Tj", "(x)", "<41>"}) {
        Parser p(t);
        // With no values left, reading one number, operator or string must throw; with one left it
        // must succeed and use it up exactly.
        p.valuesLeft = 0;
        std::string bytes;
        EXPECT_THROW(
            {
                if (p.plain().kind == Parser::Plain::none) p.string(bytes);
            },
            PdfFormatError)
            << t;
        Parser q(t);
        q.valuesLeft = 1;
        EXPECT_NO_THROW({
            if (q.plain().kind == Parser::Plain::none) q.string(bytes);
        }) << t;
        EXPECT_EQ(q.valuesLeft, 0u) << t;
    }
}
