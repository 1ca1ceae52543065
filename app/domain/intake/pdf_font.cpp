/*
 * Turns the bytes of shown strings into character codes, and codes into glyph widths and Unicode
 * text, for one PDF font. `font` reads a font dictionary from a Doc. It takes widths from the
 * descendant's W array (Type0) or from FirstChar/Widths (simple fonts), then texts from the
 * Encoding Differences, then texts from the ToUnicode stream through `cmap`. `setWidths` and
 * `addTexts` store per-code tables through `paintLastWins`, so a later segment overrides an
 * earlier one for each code it covers. Because the Differences entries are added before the
 * ToUnicode entries, the map wins over them. `width`, `decode`, `appendText` and `textOf` then
 * index those tables, falling back to defaultWidth and, for one-byte fonts, to WinAnsi.
 */
#include "domain/intake/pdf_font.h"

#include <optional>
#include <unordered_map>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tavo::pdf {

namespace {

// A bfrange whose high minus low exceeds this is dropped: <0000> <FFFF> (span 65535) is kept,
// while <0000> <10000> (span 65536) is not.
constexpr std::size_t kMaxRangeSpan = 65535;

// Walks segments from the last to the first and hands every code 0..kMaxCode that
// a segment covers to assign(code, segment) exactly once: the last segment that
// covers a code wins. A union-find over "next code not yet given" keeps the
// total work at one step per code, however many segments overlap.
template <class Seg, class Assign>
void paintLastWins(const std::vector<Seg>& segments, std::int64_t& maxCode, Assign&& assign) {
    // The highest code any usable segment covers, clipped to kMaxCode; -1 means no segment covers
    // a code from 0 to kMaxCode, and nothing is assigned.
    maxCode = -1;
    for (const Seg& s : segments)
        if (s.lo <= s.hi && s.hi >= 0 && s.lo <= kMaxCode) maxCode = std::max(maxCode, std::min(s.hi, kMaxCode));
    if (maxCode < 0) return;
    // next[c] leads to the smallest unassigned code at or above c. The extra slot keeps
    // next[maxCode] = maxCode + 1 in range as a sentinel that ends the loop below.
    std::vector<std::int32_t> next(std::size_t(maxCode) + 2);
    std::iota(next.begin(), next.end(), 0);
    // Follows the links to the root, halving the path on the way so later searches take fewer
    // steps.
    const auto find = [&](std::int32_t c) {
        while (next[std::size_t(c)] != c) {
            next[std::size_t(c)] = next[std::size_t(next[std::size_t(c)])];
            c = next[std::size_t(c)];
        }
        return c;
    };
    // Going backwards makes the last segment win. With A = [0..9] then B = [5..6], B takes 5 and 6
    // first; A then takes 0..4, find(5) jumps to 7, and A takes 7..9.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->lo > it->hi || it->hi < 0 || it->lo > kMaxCode) continue;
        // Clips the segment to 0..maxCode; the narrowing casts fit because both ends now lie in
        // that range.
        const auto lo = std::int32_t(std::max<std::int64_t>(it->lo, 0));
        const auto hi = std::int32_t(std::min(it->hi, maxCode));
        for (std::int32_t c = find(lo); c <= hi; c = find(c + 1)) {
            assign(c, *it);
            // Marks c as given by linking it to c + 1, so later finds skip it.
            next[std::size_t(c)] = c + 1;
        }
    }
}

// Hexadecimal digits as a number; PdfFormatError when it does not fit in 63 bits.
std::int64_t hexNumber(std::string_view digits) {
    std::int64_t v = 0;
    for (const char c : digits) {
        // Checked before the multiply: v at most max >> 4 keeps v * 16 + 15 within the 63-bit
        // range.
        if (v > (std::numeric_limits<std::int64_t>::max() >> 4)) throw PdfFormatError("character code out of range");
        v = v * 16 + hexValue(c);
    }
    return v;
}

// Appending to the text of a run: a QString, or the buffer a shown string is
// decoded into.
void put(QString& out, QChar c) { out.append(c); }
void put(QString& out, const QString& s) { out.append(s); }
void put(std::u16string& out, QChar c) { out.push_back(c.unicode()); }
// Copies the UTF-16 units of s as they are, so surrogate pairs stay intact.
void put(std::u16string& out, const QString& s) {
    out.append(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

template <class Out>
void appendCodePoint(Out& out, std::uint32_t cp) {
    // Values past Unicode become U+FFFD. Values above the BMP become a surrogate pair, for example
    // 0x1F600 becomes D83D DE00.
    if (cp > 0x10FFFF) {
        put(out, QChar(QChar::ReplacementCharacter));
    } else if (cp > 0xFFFF) {
        put(out, QChar(QChar::highSurrogate(cp)));
        put(out, QChar(QChar::lowSurrogate(cp)));
    } else {
        put(out, QChar(char16_t(cp)));
    }
}

// Finds "<" hex-digits ">" starting at i; on success sets the digits and moves
// i past the ">". minDigits 0 allows "<>".
bool bracketed(std::string_view t, std::size_t& i, std::string_view& digits, std::size_t minDigits) {
    // Leaves i where it was on failure, so the caller can try something else from the same place.
    if (i >= t.size() || t[i] != '<') return false;
    std::size_t k = i + 1;
    while (k < t.size() && hexValue(t[k]) >= 0) ++k;
    if (k >= t.size() || t[k] != '>' || k - (i + 1) < minDigits) return false;
    digits = t.substr(i + 1, k - (i + 1));
    i = k + 1;
    return true;
}

void skipTextSpace(std::string_view t, std::size_t& i) {
    while (i < t.size() && isTextSpace(t[i])) ++i;
}

// Calls body(section) for each stretch from begin to the next end marker.
template <class Body>
void sections(std::string_view t, std::string_view begin, std::string_view end, Body&& body) {
    // Each search restarts after the last end marker, so sections never overlap, and a begin
    // marker inside a section is skipped.
    std::size_t at = 0;
    for (;;) {
        const std::size_t b = t.find(begin, at);
        if (b == std::string_view::npos) return;
        const std::size_t from = b + begin.size();
        const std::size_t e = t.find(end, from);
        if (e == std::string_view::npos) return;  // no later begin marker has an end either
        body(t.substr(from, e - from));
        at = e + end.size();
    }
}

}  // namespace

// Codes 128, 145–148, 150 and 151 map to their WinAnsi characters, and 160 (no-break space)
// becomes a plain space; every other code is taken as its own UTF-16 unit.
QChar winAnsi(std::uint32_t code) {
    switch (code) {
    case 128: return QChar(0x20AC);
    case 145: return QChar(0x2018);
    case 146: return QChar(0x2019);
    case 147: return QChar(0x201C);
    case 148: return QChar(0x201D);
    case 150: return QChar(0x2013);
    case 151: return QChar(0x2014);
    case 160: return QChar(u' ');
    default: return QChar(char16_t(code));
    }
}

// Two digits form one code unit, as a one-byte destination does. Otherwise each group of four
// digits is one UTF-16 unit, so "00660069" gives "fi", and leftover digits fewer than four are
// dropped. "<>" gives an empty string.
QString hexText(std::string_view hex) {
    if (hex.size() == 2) return QString(QChar(char16_t(hexValue(hex[0]) * 16 + hexValue(hex[1]))));
    QString out;
    out.reserve(qsizetype(hex.size() / 4));
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        char16_t u = 0;
        for (std::size_t k = 0; k < 4; ++k) u = char16_t(u * 16 + hexValue(hex[i + k]));
        out.append(QChar(u));
    }
    return out;
}

// Two-byte codes are read big-endian, so bytes 01 41 give 0x141; an odd trailing byte is dropped.
std::vector<std::uint32_t> Font::codes(std::string_view bytes) const {
    std::vector<std::uint32_t> out;
    if (bytesPerCode == 2) {
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(std::uint32_t((unsigned char)bytes[i]) * 256 + (unsigned char)bytes[i + 1]);
    } else {
        out.reserve(bytes.size());
        for (const char b : bytes) out.push_back((unsigned char)b);
    }
    return out;
}

// NaN in _widths marks a code that no width segment covered.
std::optional<double> Font::widthOf(std::int64_t code) const {
    if (code < 0 || std::size_t(code) >= _widths.size() || std::isnan(_widths[std::size_t(code)])) return std::nullopt;
    return _widths[std::size_t(code)];
}

// Codes with no width of their own count as defaultWidth, so the sum covers every code in the
// bytes.
double Font::width(std::string_view bytes) const {
    double sum = 0;
    const auto add = [&](std::uint32_t code) {
        sum += code < _widths.size() && !std::isnan(_widths[code]) ? _widths[code] : defaultWidth;
    };
    if (bytesPerCode == 2) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            add(std::uint32_t((unsigned char)bytes[i]) * 256 + (unsigned char)bytes[i + 1]);
    } else {
        for (const char b : bytes) add((unsigned char)b);
    }
    return sum;
}

template <class Out>
void Font::appendTo(Out& out, std::uint32_t code) const {
    // A text entry gives an optional prefix and a character offset from its range start. For
    // <0041> <0043> <0061>, code 0x42 appends 0x61 + 1, that is "b". A code with no entry appends
    // WinAnsi in a one-byte font and nothing in a two-byte font.
    if (code < _textIndex.size() && _textIndex[code] >= 0) {
        const TextEntry& e = _texts[std::size_t(_textIndex[code])];
        // (A text of one unit, as most are, is appended as that unit: a
        // string costs more to append than a character.)
        if (e.prefix.size() == 1) put(out, e.prefix.front());
        else if (!e.prefix.isEmpty()) put(out, e.prefix);
        if (e.hasChar) appendCodePoint(out, e.base + std::uint32_t(std::int64_t(code) - e.lo));
    } else if (bytesPerCode == 1) {
        put(out, winAnsi(code));
    }
}

void Font::appendText(QString& out, std::uint32_t code) const { appendTo(out, code); }
void Font::appendText(std::u16string& out, std::uint32_t code) const { appendTo(out, code); }

// The bound is checked after each code, so text of one code may pass maxChars before PdfLimitError
// is thrown.
QString Font::decode(std::string_view bytes, qsizetype maxChars) const {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    const auto add = [&](std::uint32_t code) {
        appendText(out, code);
        if (out.size() > maxChars) throw PdfLimitError("too much text");
    };
    if (bytesPerCode == 2) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            add(std::uint32_t((unsigned char)bytes[i]) * 256 + (unsigned char)bytes[i + 1]);
    } else {
        for (const char b : bytes) add((unsigned char)b);
    }
    return out;
}

std::optional<QString> Font::textOf(std::int64_t code) const {
    // Only codes with a text entry give a value; the WinAnsi fallback of appendTo never applies
    // here.
    if (code < 0 || std::size_t(code) >= _textIndex.size() || _textIndex[std::size_t(code)] < 0) return std::nullopt;
    QString out;
    appendText(out, std::uint32_t(code));
    return out;
}

// The table only grows. Codes a new call does not cover keep their earlier width, or NaN if they
// never had one.
void Font::setWidths(const std::vector<WidthSegment>& segments) {
    std::int64_t maxCode = -1;
    std::vector<std::pair<std::int32_t, double>> given;
    paintLastWins(segments, maxCode, [&](std::int32_t c, const WidthSegment& s) { given.emplace_back(c, s.width); });
    if (maxCode < 0) return;
    if (_widths.size() < std::size_t(maxCode) + 1) _widths.resize(std::size_t(maxCode) + 1, std::nan(""));
    for (const auto& [c, w] : given) _widths[std::size_t(c)] = w;
}

// Indices into _texts are computed from each entry's position before the entries are moved, offset
// by the current size. Codes covered by this call point at the new entries; earlier entries stay
// stored, and codes not covered keep their old index.
void Font::addTexts(std::vector<TextEntry> entries) {
    std::int64_t maxCode = -1;
    std::vector<std::pair<std::int32_t, std::size_t>> given;
    const std::size_t base = _texts.size();
    paintLastWins(entries, maxCode, [&](std::int32_t c, const TextEntry& e) {
        given.emplace_back(c, base + std::size_t(&e - entries.data()));
    });
    if (maxCode < 0) return;
    if (_textIndex.size() < std::size_t(maxCode) + 1) _textIndex.resize(std::size_t(maxCode) + 1, -1);
    for (auto& e : entries) _texts.push_back(std::move(e));
    for (const auto& [c, idx] : given) _textIndex[std::size_t(c)] = std::int32_t(idx);
}

// Reads the bfchar and bfrange sections of a ToUnicode map. Entries are kept in file order, so a
// later mapping of the same code wins. A source code written with four or more hex digits switches
// the font to two bytes per code.
void cmap(std::string_view text, Font& font) {
    std::vector<Font::TextEntry> entries;

    sections(text, "beginbfchar", "endbfchar", [&](std::string_view s) {
        // After a complete pair the search resumes past the destination; otherwise it moves one
        // character on, so stray "<" text is skipped.
        for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i)) {
            std::size_t k = i;
            std::string_view src, dst;
            if (bracketed(s, k, src, 1)) {
                skipTextSpace(s, k);
                if (bracketed(s, k, dst, 0)) {
                    const std::int64_t code = hexNumber(src);
                    if (src.size() >= 4) font.bytesPerCode = 2;
                    entries.push_back({code, code, hexText(dst), false, 0});
                    i = k;
                    continue;
                }
            }
            ++i;
        }
    });

    sections(text, "beginbfrange", "endbfrange", [&](std::string_view s) {
        // Caches the first "]" found and searches again only when that one lies before i, or when
        // none was found from a later start. Many array ranges in one section then cost one pass,
        // not one scan each.
        std::size_t closeSearchedFrom = 0, close = std::string_view::npos;
        bool closeKnown = false;
        // Position of the first "]" at or after i, found without rescanning.
        const auto closeAfter = [&](std::size_t i) {
            if (!closeKnown || (close != std::string_view::npos && close < i) ||
                (close == std::string_view::npos && closeSearchedFrom > i)) {
                close = s.find(']', i);
                closeSearchedFrom = i;
                closeKnown = true;
            }
            return close;
        };
        for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i)) {
            std::size_t k = i;
            std::string_view lo, hi, dst;
            if (bracketed(s, k, lo, 1)) {
                skipTextSpace(s, k);
                if (bracketed(s, k, hi, 1)) {
                    skipTextSpace(s, k);
                    const bool isDst = bracketed(s, k, dst, 1);
                    std::size_t arrayEnd = std::string_view::npos;
                    // The array form counts only when a "]" follows; without one the entry is
                    // skipped like stray text.
                    if (!isDst && k < s.size() && s[k] == '[') arrayEnd = closeAfter(k + 1);
                    if (isDst || arrayEnd != std::string_view::npos) {
                        const std::int64_t low = hexNumber(lo), high = hexNumber(hi);
                        if (lo.size() >= 4) font.bytesPerCode = 2;
                        // A reversed range (high below low) passes this test, but paintLastWins
                        // ignores it.
                        if (high - low <= std::int64_t(kMaxRangeSpan)) {
                            if (isDst) {
                                Font::TextEntry e{low, high, {}, true, 0};
                                // A destination of up to four digits is the first code point. A
                                // longer one keeps its leading digits as a fixed prefix and steps
                                // only its last four. For example, <00660066> maps low to "ff" and
                                // low + 1 to "fg".
                                if (dst.size() <= 4) {
                                    e.base = std::uint32_t(hexNumber(dst));
                                } else {
                                    e.prefix = hexText(dst.substr(0, dst.size() - 4));
                                    e.base = std::uint32_t(hexNumber(dst.substr(dst.size() - 4)));
                                }
                                entries.push_back(std::move(e));
                            } else {
                                // Each bracketed string in the array is the text of the next code
                                // from low. Strings past high are ignored, and codes left without
                                // a string stay unmapped.
                                const std::string_view body = s.substr(k + 1, arrayEnd - (k + 1));
                                std::int64_t code = low;
                                for (std::size_t j = body.find('<'); j != std::string_view::npos && code <= high;
                                     j = body.find('<', j)) {
                                    std::size_t m = j;
                                    std::string_view d;
                                    if (bracketed(body, m, d, 0)) {
                                        entries.push_back({code, code, hexText(d), false, 0});
                                        ++code;
                                        j = m;
                                    } else {
                                        ++j;
                                    }
                                }
                            }
                        }
                        // Resumes after the destination, or after the "]" that closes the array.
                        i = isDst ? k : arrayEnd + 1;
                        continue;
                    }
                }
            }
            ++i;
        }
    });

    font.addTexts(std::move(entries));
}

namespace {

// The character of a glyph name that is not simply its WinAnsi letter; none for
// the names this reader leaves to WinAnsi.
std::optional<char32_t> glyphNameChar(const std::string& name) {
    static const std::unordered_map<std::string, char32_t> kNames = {
        {"ff", 0xFB00},           {"fi", 0xFB01},
        {"fl", 0xFB02},           {"ffi", 0xFB03},
        {"ffl", 0xFB04},          {"f_f", 0xFB00},
        {"f_i", 0xFB01},          {"f_l", 0xFB02},
        {"f_f_i", 0xFB03},        {"f_f_l", 0xFB04},
        {"quoteright", 0x2019},   {"quoteleft", 0x2018},
        {"quotedblleft", 0x201C}, {"quotedblright", 0x201D},
        {"endash", 0x2013},       {"emdash", 0x2014},
        {"bullet", 0x2022},       {"minus", 0x2212},
        {"hyphen", 0x2D},         {"space", 0x20},
        {"Euro", 0x20AC},         {"ellipsis", 0x2026},
        {"dotlessi", 0x131}};
    if (const auto it = kNames.find(name); it != kNames.end()) return it->second;
    // Only "uni" with exactly four hex digits counts; zero and surrogate values give no character.
    if (name.size() == 7 && name.rfind("uni", 0) == 0) {
        bool ok = false;
        const uint v = QByteArray::fromStdString(name.substr(3)).toUInt(&ok, 16);
        if (ok && v > 0 && (v < 0xD800 || v > 0xDFFF)) return char32_t(v);
    }
    return std::nullopt;
}

}  // namespace

Font font(Doc& doc, const Value& v) {
    Font f;
    const Dict d = doc.dict(v);
    std::vector<Font::WidthSegment> widths;
    // A Type0 font always reads two-byte codes. Its widths come from the first descendant font,
    // with DW defaulting to 1000.
    if (d.get("Subtype").isName("Type0")) {
        f.bytesPerCode = 2;
        const Value kids = doc.get(d.get("DescendantFonts"));
        const Dict c = kids.isArray() && !kids.array().empty() ? doc.dict(kids.array().front()) : Dict();
        f.defaultWidth = double(num(c.get("DW")).value_or(1000));
        const Value w = doc.get(c.get("W"));
        if (w.isArray()) {
            const Array& a = w.array();
            std::size_t i = 0;
            while (i < a.size()) {
                const Value first = doc.get(a[i]);
                const Value second = i + 1 < a.size() ? doc.get(a[i + 1]) : Value();
                const std::optional<std::int64_t> lo = num(first);
                const std::optional<std::int64_t> hi = num(second);
                // W groups take two forms: "c [w1 w2 ...]" gives widths to c, c+1 and so on, and
                // "c1 c2 w" gives one width to the range. Reading stops at the first group that is
                // neither.
                if (lo && second.isArray()) {
                    const std::int64_t start = *lo;
                    const Array& ws = second.array();
                    for (std::size_t k = 0; k < ws.size(); ++k) {
                        std::int64_t code = 0;
                        // Stops at a code that would overflow or pass kMaxCode, since every later
                        // code in the array would be higher still.
                        if (__builtin_add_overflow(start, std::int64_t(k), &code) || code > kMaxCode) break;
                        const Value e = doc.get(ws[k]);
                        if (e.isNumber()) widths.push_back({code, code, e.number()});
                    }
                    i += 2;
                } else if (lo && hi && i + 2 < a.size()) {
                    const Value e = doc.get(a[i + 2]);
                    if (e.isNumber()) widths.push_back({*lo, *hi, e.number()});
                    i += 3;
                } else {
                    break;
                }
            }
        }
    } else {
        // A simple font's Widths list starts at FirstChar (0 when absent). Only a font with no
        // Widths array takes 556 as its default width.
        const std::int64_t firstChar = num(doc.get(d.get("FirstChar"))).value_or(0);
        const Value ws = doc.get(d.get("Widths"));
        if (ws.isArray()) {
            const Array& a = ws.array();
            for (std::size_t k = 0; k < a.size(); ++k) {
                std::int64_t code = 0;
                if (__builtin_add_overflow(firstChar, std::int64_t(k), &code) || code > kMaxCode) break;
                const Value e = doc.get(a[k]);
                if (e.isNumber()) widths.push_back({code, code, e.number()});
            }
        } else {
            f.defaultWidth = 556;
        }
    }
    f.setWidths(widths);

    // A simple font's own encoding: the Differences of its Encoding name the
    // glyphs of some codes. Names with a known text (ligatures, quotes, dashes,
    // "uniXXXX") give that text; the ToUnicode map, read after, wins over them.
    if (f.bytesPerCode == 1) {
        const Value encoding = doc.get(d.get("Encoding"));
        const Value differences = encoding.isDict() ? doc.get(encoding.dict().get("Differences")) : Value();
        if (differences.isArray()) {
            std::vector<Font::TextEntry> entries;
            // A number sets the next code, and each name takes one code and moves on, even a name
            // with no known text. [30 /fi /x 40 /endash] maps 30 to U+FB01, leaves 31 alone and
            // maps 40 to U+2013. Names before any number, or at codes past 255, are ignored.
            std::int64_t code = -1;
            for (const Value& e : differences.array()) {
                if (e.isNumber()) {
                    code = std::int64_t(e.number());
                } else if (e.isName() && code >= 0 && code <= 255) {
                    if (const std::optional<char32_t> c = glyphNameChar(e.nameText()))
                        entries.push_back({code, code, {}, true, std::uint32_t(*c)});
                    ++code;
                }
            }
            f.addTexts(std::move(entries));
        }
    }

    // Read after the Differences so that its entries override theirs. streamOf gives bytes only
    // for a direct reference to a stream; otherwise cmap gets no text and adds nothing.
    const Value& toUnicode = d.get("ToUnicode");
    if (!toUnicode.isNull()) cmap(doc.streamOf(toUnicode), f);
    // A simple font shows one byte per code. A map that writes those codes with
    // four digits (<008B>, as groff's PDF writer does) does not make them two
    // bytes; only a map of codes beyond one byte does.
    if (f.bytesPerCode == 2 && !d.get("Subtype").isName("Type0") && f.textsOnlyForByteCodes()) f.bytesPerCode = 1;
    return f;
}

}  // namespace tavo::pdf
