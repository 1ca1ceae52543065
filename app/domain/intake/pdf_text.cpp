#include "domain/intake/pdf_text.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavo {

namespace {

constexpr int kMaxTreeDepth = 50;
// Forms drawn inside forms, at most.
constexpr std::size_t kMaxFormDepth = 12;
// How near the right edge of its clip, in ems, a string must end to count as cut off there.
constexpr double kCutOffReach = 1.0;

double finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

QString TextRun::toString() const {
    const auto whole = [](double v) { return QString::number(std::llround(std::clamp(v, -9.2e18, 9.2e18))); };
    return "TextRun(p" + QString::number(page) + " " + whole(x) + "," + whole(y) + " \"" + text + "\")";
}

double TextRun::glyphStart(qsizetype i) const {
    if (i >= text.size()) return endX;
    if (qsizetype(glyphX.size()) == text.size()) return glyphX[std::size_t(i)];
    return x + (endX - x) * double(i) / double(text.size());
}

namespace pdf {

namespace {

// A combining mark: no unit below U+0300 is one.
bool isCombiningMark(QChar c) { return c.unicode() >= 0x300 && c.category() == QChar::Mark_NonSpacing; }

[[gnu::always_inline]] inline Matrix product(const Matrix& m, const Matrix& n) {
    const auto& [a, b, c, d, e, f] = m;
    const auto& [p, q, r, s, t, u] = n;
    return {a * p + b * r, a * q + b * s, c * p + d * r, c * q + d * s, e * p + f * r + t, e * q + f * s + u};
}

// mul(translate(tx, ty), n), the same products with the ones and zeros known.
[[gnu::always_inline]] inline Matrix translated(double tx, double ty, const Matrix& n) {
    return product({1, 0, 0, 1, tx, ty}, n);
}

// Every UTF-16 unit once, in order: the text of a one-unit run points into
// this table rather than holding memory of its own.
constexpr std::array<char16_t, 0x10000> kUnits = [] {
    std::array<char16_t, 0x10000> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = char16_t(i);
    return t;
}();

// The text as a run keeps it: one unit from the table, anything longer copied.
QString runText(std::u16string_view text) {
    if (text.size() == 1) return QString::fromRawData(reinterpret_cast<const QChar*>(&kUnits[text[0]]), 1);
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace

qsizetype fixedWidthColumns(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text) n += c.unicode() < 0x300 || (!c.isLowSurrogate() && !isCombiningMark(c));
    return n;
}

Matrix mul(const Matrix& m, const Matrix& n) { return product(m, n); }

namespace {

// The operands since the last operator: the first six (all an operator reads by
// position) and the last one, so that a run of operands costs no memory.
// Numbers and strings are kept apart from the values: pushing and clearing a
// number costs nothing, and a string is read into a buffer that is kept.
// A "TJ" array of numbers and strings only, as most content shows text: read
// straight from the content into buffers kept from array to array, with no
// value built per element. An element is a number, or (string >= 0) the bytes
// of strings[string].
struct FlatArray {
    struct Element {
        double number;
        int string;
    };
    std::vector<Element> elements;
    std::vector<std::string> strings;
    std::size_t stringsUsed = 0;

    void clear() {
        // Memory taken by a large array is not kept for the arrays after it.
        if (elements.capacity() > kKept) std::vector<Element>().swap(elements);
        else elements.clear();
        for (std::size_t i = 0; i < stringsUsed; ++i)
            if (strings[i].capacity() > kKept) std::string().swap(strings[i]);
        if (strings.size() > kKept) std::vector<std::string>().swap(strings);
        stringsUsed = 0;
    }
    // The buffer the next string is read into; pushString() then makes it the next element.
    std::string& nextString() {
        if (stringsUsed == strings.size()) strings.emplace_back();
        return strings[stringsUsed];
    }
    void pushString() { elements.push_back({0, int(stringsUsed++)}); }
    void pushNumber(double v) { elements.push_back({v, -1}); }

private:
    static constexpr std::size_t kKept = 1 << 12;
};

// Reads the array that starts at p.pos ("[") into out when it holds numbers
// and strings only, counted against p.valuesLeft as Parser::value() counts it
// and failing where it would fail; anything else in it leaves p as it was and
// gives false, for value() to read.
bool readFlatArray(Parser& p, FlatArray& out) {
    const std::size_t start = p.pos, valuesLeft = p.valuesLeft;
    if (p.valuesLeft == 0) throw PdfLimitError("too many values");
    --p.valuesLeft;
    ++p.pos;
    out.clear();
    for (;;) {
        p.skip();
        if (p.atEnd()) break;
        if (p.text[p.pos] == ']') {
            ++p.pos;
            break;
        }
        if (p.string(out.nextString())) {
            out.pushString();
            continue;
        }
        if (p.valuesLeft == 0) throw PdfLimitError("too many values");
        const Parser::Plain plain = p.plain();
        if (plain.kind == Parser::Plain::isNumber) {
            out.pushNumber(plain.number);
            continue;
        }
        p.pos = start;
        p.valuesLeft = valuesLeft;
        return false;
    }
    return true;
}

class Operands {
public:
    void push(Value v) {
        if (_count < _first.size()) {
            _first[_count] = std::move(v);
            _kind[_count] = Kind::value;
            _filled = _count + 1;
        } else {
            _last = std::move(v);
            _lastKind = Kind::value;
        }
        ++_count;
    }
    void pushNumber(double v) {
        if (_count < _first.size()) {
            _numbers[_count] = v;
            _kind[_count] = Kind::number;
        } else {
            _lastKind = Kind::number;
        }
        ++_count;
    }
    // The buffer the next string is read into; pushString() then makes it the
    // next operand.
    std::string& nextString() { return _count < _first.size() ? _strings[_count] : _lastString; }
    void pushString() {
        if (_count < _first.size()) _kind[_count] = Kind::string;
        else _lastKind = Kind::string;
        ++_count;
        _strung = true;
    }
    // The buffer the next flat array is read into; pushArray() then makes it
    // the next operand. Only the last operand's array is ever read ("TJ"), so
    // one buffer serves them all.
    FlatArray& nextArray() { return _array; }
    void pushArray() {
        if (_count < _first.size()) _kind[_count] = Kind::array;
        else _lastKind = Kind::array;
        ++_count;
        _arrayed = true;
    }
    // The last operand when it is a flat array; null otherwise.
    const FlatArray* lastArray() const {
        if (_count == 0) return nullptr;
        const Kind kind = _count <= _first.size() ? _kind[_count - 1] : _lastKind;
        return kind == Kind::array ? &_array : nullptr;
    }
    void clear() {
        for (std::size_t i = 0; i < _filled; ++i)
            if (_kind[i] == Kind::value && !_first[i].isNull()) _first[i] = Value();
        if (!_last.isNull()) _last = Value();
        // A long string's memory is not kept for the strings after it.
        if (_strung) {
            const std::size_t used = std::min(_count, _first.size());
            for (std::size_t i = 0; i < used; ++i)
                if (_strings[i].capacity() > kKeptString) std::string().swap(_strings[i]);
            if (_lastString.capacity() > kKeptString) std::string().swap(_lastString);
            _strung = false;
        }
        if (_arrayed) {
            _array.clear();
            _arrayed = false;
        }
        _filled = 0;
        _count = 0;
    }
    std::size_t size() const { return _count; }
    // The value at k; null for a number or a string.
    const Value& at(std::size_t k) const {
        static const Value kNull;
        return k < std::min(_count, _first.size()) && _kind[k] == Kind::value ? _first[k] : kNull;
    }
    // The number at k; 0 for anything else.
    double number(std::size_t k) const {
        if (k >= std::min(_count, _first.size())) return 0;
        switch (_kind[k]) {
        case Kind::number: return _numbers[k];
        case Kind::value: return _first[k].number();
        case Kind::string:
        case Kind::array: return 0;
        }
        return 0;
    }
    // The last operand; null when it is a number or a string.
    const Value& last() const {
        static const Value kNull;
        if (_count == 0) return kNull;
        if (_count <= _first.size()) return _kind[_count - 1] == Kind::value ? _first[_count - 1] : kNull;
        return _lastKind == Kind::value ? _last : kNull;
    }
    // The bytes of the last operand when it is a string; null otherwise.
    const std::string* lastString() const {
        if (_count == 0) return nullptr;
        const bool inFirst = _count <= _first.size();
        const Kind kind = inFirst ? _kind[_count - 1] : _lastKind;
        if (kind == Kind::string) return inFirst ? &_strings[_count - 1] : &_lastString;
        const Value& v = last();
        return v.isStr() ? &v.strBytes() : nullptr;
    }
    Matrix matrix() const { return {number(0), number(1), number(2), number(3), number(4), number(5)}; }

private:
    enum class Kind : unsigned char { value, number, string, array };
    static constexpr std::size_t kKeptString = 1 << 16;

    std::array<Value, 6> _first;
    std::array<double, 6> _numbers{};
    std::array<std::string, 6> _strings;
    std::array<Kind, 6> _kind{};
    Value _last;
    std::string _lastString;
    FlatArray _array;
    Kind _lastKind = Kind::value;
    std::size_t _count = 0;
    std::size_t _filled = 0;  // slots below this may hold a value
    bool _strung = false;     // a string was pushed since the last clear
    bool _arrayed = false;    // an array was pushed since the last clear
};

// Ligature characters (U+FB00 to U+FB06) from position from on become their letters.
void foldLigatures(std::u16string& text, std::size_t from) {
    static const char16_t* const kLetters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
    for (std::size_t i = from; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0xFB00 || c > 0xFB06) continue;
        const std::u16string_view letters = kLetters[c - 0xFB00];
        text.replace(i, 1, letters);
        i += letters.size() - 1;
    }
}

// Appends a run, split where its glyphs stand apart: at every stretch of two
// or more spaces between its words (a text file printed to PDF, a monospaced
// report), at a space widened by a cell gap of word spacing, and between two
// glyphs that character spacing or a move sets apart by more than a thin space
// (typesetters that place words and cells by moving the pen, not by spaces).
// A space that word spacing narrows to nothing is no word gap and is left out.
// Each piece starts where its first glyph stands. A single space of ordinary
// width never splits; stretches of spaces at the ends are left out of the
// pieces. `ends` holds where each unit's glyph ends without the added spacing
// (empty when not known).
// The pieces a run is split into: the units of piece k are units[starts[k]]
// up to the start of the next piece. Kept from run to run by the caller.
struct SplitPieces {
    std::vector<qsizetype> units;
    std::vector<std::size_t> starts;

    std::size_t count() const { return starts.size(); }
    std::size_t begin(std::size_t k) const { return starts[k]; }
    std::size_t end(std::size_t k) const { return k + 1 < starts.size() ? starts[k + 1] : units.size(); }
    bool lastEmpty() const { return units.size() == starts.back(); }
};

void appendSplit(QList<TextRun>& runs, TextRun run, const std::vector<double>& ends, SplitPieces& pieces) {
    const QString& t = run.text;
    const qsizetype n = t.size();
    // One unit is never split, dropped or padded.
    if (n <= 1) {
        runs.append(std::move(run));
        return;
    }
    const bool known = qsizetype(run.glyphX.size()) == n && qsizetype(ends.size()) == n;
    const double thin = 0.15 * run.size, cellGap = 0.9 * run.size, nothing = 0.1 * run.size;
    pieces.units.clear();
    pieces.starts.assign(1, 0);
    bool dropped = false;
    for (qsizetype i = 0; i < n;) {
        if (t[i] == u' ') {
            qsizetype j = i;
            while (j < n && t[j] == u' ') ++j;
            const double advance = run.glyphStart(j) - run.glyphStart(i);
            double natural = 0;  // the spaces' own widths
            if (known)
                for (qsizetype k = i; k < j; ++k) natural += ends[std::size_t(k)] - run.glyphX[std::size_t(k)];
            if (j - i >= 2 || (known && j < n && advance - natural > cellGap)) {
                if (!pieces.lastEmpty()) pieces.starts.push_back(pieces.units.size());
                i = j;
                continue;
            }
            if (known && j == i + 1 && i > 0 && j < n && std::fabs(advance) < nothing) {
                dropped = true;
                ++i;
                continue;
            }
        } else if (known && i > 0 && t[i - 1] != u' ' && run.glyphX[std::size_t(i)] - ends[std::size_t(i - 1)] > thin &&
                   !t[i].isLowSurrogate() && !isCombiningMark(t[i])) {
            if (!pieces.lastEmpty()) pieces.starts.push_back(pieces.units.size());
        }
        pieces.units.push_back(i);
        ++i;
    }
    if (pieces.lastEmpty()) pieces.starts.pop_back();
    // Spaces that pad a run at its ends (a writer that fills the moves between
    // cells with spaces) are no part of its extent: its piece ends at its last glyph.
    const bool padded = pieces.count() == 1 && qsizetype(pieces.units.size()) < n;
    if (pieces.count() == 0 || (pieces.count() < 2 && !dropped && !padded)) {
        runs.append(std::move(run));
        return;
    }
    const bool positions = qsizetype(run.glyphX.size()) == n;
    qsizetype counted = 0, columns = run.column;  // the columns of the units before `counted`
    for (std::size_t k = 0; k < pieces.count(); ++k) {
        const std::size_t b = pieces.begin(k), e = pieces.end(k);
        const qsizetype first = pieces.units[b], last = pieces.units[e - 1];
        // The piece ends where its last glyph ends (or the next unit starts).
        const double endX = known ? ends[std::size_t(last)] : run.glyphStart(last + 1);
        TextRun piece{run.page, run.glyphStart(first), run.y, endX, run.size, {}, {}};
        piece.lineX = run.lineX;
        piece.cutOff = run.cutOff && k + 1 == pieces.count();
        columns += fixedWidthColumns(QStringView(t).mid(counted, first - counted));
        counted = first;
        piece.column = columns;
        if (last - first == qsizetype(e - b) - 1) {
            // The units of the piece stand together in the run.
            piece.text = t.mid(first, last - first + 1);
            if (positions) piece.glyphX.assign(run.glyphX.begin() + first, run.glyphX.begin() + last + 1);
        } else {
            piece.text.reserve(qsizetype(e - b));
            if (positions) piece.glyphX.reserve(e - b);
            for (std::size_t u = b; u < e; ++u) {
                piece.text += t[pieces.units[u]];
                if (positions) piece.glyphX.push_back(run.glyphX[std::size_t(pieces.units[u])]);
            }
        }
        runs.append(std::move(piece));
    }
}

// The operators the interpreter carries out; every other one only clears the operands.
enum class Operator {
    other,
    q,
    Q,
    cm,
    BT,
    Tf,
    Tc,
    Tw,
    Tz,
    TL,
    Td,
    TD,
    Tm,
    TStar,
    Tj,
    quote,
    doubleQuote,
    TJ,
    BI,
    re,
    moveTo,
    lineTo,
    closePath,
    pathPart,
    clip,
    paint,
    Do
};

Operator operatorOf(std::string_view op) {
    if (op.size() == 1) {
        switch (op[0]) {
        case 'q': return Operator::q;
        case 'Q': return Operator::Q;
        case '\'': return Operator::quote;
        case '"': return Operator::doubleQuote;
        case 'W': return Operator::clip;
        case 'm': return Operator::moveTo;
        case 'l': return Operator::lineTo;
        case 'h': return Operator::closePath;
        case 'c':
        case 'v':
        case 'y': return Operator::pathPart;
        case 'n':
        case 'f':
        case 'F':
        case 'S':
        case 's':
        case 'B':
        case 'b': return Operator::paint;
        default: return Operator::other;
        }
    }
    if (op.size() != 2) return Operator::other;
    if (op[0] == 'T') {
        switch (op[1]) {
        case 'f': return Operator::Tf;
        case 'c': return Operator::Tc;
        case 'w': return Operator::Tw;
        case 'z': return Operator::Tz;
        case 'L': return Operator::TL;
        case 'd': return Operator::Td;
        case 'D': return Operator::TD;
        case 'm': return Operator::Tm;
        case '*': return Operator::TStar;
        case 'j': return Operator::Tj;
        case 'J': return Operator::TJ;
        default: return Operator::other;
        }
    }
    if (op == "cm") return Operator::cm;
    if (op == "Do") return Operator::Do;
    if (op == "re") return Operator::re;
    if (op == "W*") return Operator::clip;
    if (op == "f*" || op == "B*" || op == "b*") return Operator::paint;
    if (op == "BT") return Operator::BT;
    if (op == "BI") return Operator::BI;
    return Operator::other;
}

}  // namespace

void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs) {
    PageBudget budget;
    runPage(content, page, fontFor, runs, budget);
}

void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs, PageBudget& budget) {
    runPage(content, page, fontFor, runs, budget, kIdentity, {});
}

void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs, PageBudget& budget,
             const Matrix& startCtm, const FormDrawer& drawForm, std::vector<PageRule>* rules) {
    Parser p(content);
    Operands ops;
    Matrix tm = kIdentity, tlm = kIdentity;
    // What q saves and Q restores: the matrix, the text state and the clip.
    struct State {
        Matrix ctm = kIdentity;
        const Font* font = nullptr;
        double size = 12, tc = 0, tw = 0, th = 1, tl = 0;
        // The right edge of the clipping rectangle in page x; none when there is
        // no clip or it is not a rectangle the reader follows.
        double clipRight = std::numeric_limits<double>::infinity();
    };
    State g;
    g.ctm = startCtm;
    Matrix& ctm = g.ctm;
    const Font*& font = g.font;
    double &size = g.size, &tc = g.tc, &tw = g.tw, &th = g.th, &tl = g.tl;
    std::vector<State> saved;
    const Font defaultFont;
    // The path being built: its one rectangle's right edge in page x, or NaN
    // when it is anything else; and whether W asked to clip to it.
    double pathRight = std::numeric_limits<double>::quiet_NaN();
    int pathParts = 0;
    bool clipNext = false;
    // The straight lines of the path being built, in page space, kept to be
    // painted as rules; a path of more lines than a grid cell has keeps none.
    constexpr std::size_t kMaxPathLines = 64;
    std::vector<std::array<double, 4>> pathLines;
    bool pathTooLong = false;
    double pathX = 0, pathY = 0, subpathX = 0, subpathY = 0;
    const auto pagePoint = [&](double x, double y) {
        return std::array<double, 2>{finite(ctm[0] * x + ctm[2] * y + ctm[4]),
                                     finite(ctm[1] * x + ctm[3] * y + ctm[5])};
    };
    const auto addLine = [&](double x0, double y0, double x1, double y1) {
        if (!rules || pathTooLong) return;
        if (pathLines.size() >= kMaxPathLines) {
            pathTooLong = true;
            pathLines.clear();
            return;
        }
        pathLines.push_back({x0, y0, x1, y1});
    };
    // The path's upright lines become rules when it is stroked or filled.
    const auto paintRules = [&](std::string_view op) {
        if (rules && op != "n") {
            for (const auto& [x0, y0, x1, y1] : pathLines) {
                const bool flat = std::fabs(y1 - y0) <= 0.5, upright = std::fabs(x1 - x0) <= 0.5;
                if (flat == upright || budget.rulesLeft == 0) continue;
                --budget.rulesLeft;
                if (flat) rules->push_back({page, true, (y0 + y1) / 2, std::min(x0, x1), std::max(x0, x1)});
                else rules->push_back({page, false, (x0 + x1) / 2, std::min(y0, y1), std::max(y0, y1)});
            }
        }
        pathLines.clear();
        pathTooLong = false;
    };
    // The string being shown: where it started, and the characters shown of it
    // so far. The strings shown between two moves of the line are one string.
    double shownX = std::numeric_limits<double>::quiet_NaN();
    qsizetype shownColumns = 0;
    // Inside a TJ array: the furthest page x a string of it reached, so that a
    // gap is measured from there (a back-step under a mark cancels out).
    double reached = std::numeric_limits<double>::quiet_NaN();

    // The text of the string being shown, in a buffer kept from string to
    // string (a run takes a copy of it).
    std::u16string text;
    // Where each unit's glyph ends, and the pieces a run splits into: kept from
    // string to string too.
    std::vector<double> ends;
    SplitPieces pieces;
    const auto show = [&](const std::string& bytes) {
        const Font& f = font ? *font : defaultFont;
        const Matrix trm = product(tm, ctm);
        if (std::isnan(shownX)) {
            shownX = finite(trm[4]);
            shownColumns = 0;
        }
        // The text with the page x of every unit, code by code.
        if (text.capacity() > (1 << 16)) std::u16string().swap(text);
        else text.clear();
        std::vector<double> xs;
        if (ends.capacity() > (1 << 16)) std::vector<double>().swap(ends);
        else ends.clear();
        // (reserve() takes new memory whenever asked for all it has.)
        if (text.capacity() <= bytes.size()) text.reserve(bytes.size() + 1);
        // A one-glyph run needs no positions: its glyph starts at the run's x.
        const bool positions = bytes.size() > std::size_t(f.bytesPerCode);
        if (positions) xs.reserve(bytes.size()), ends.reserve(bytes.size());
        double w = 0, pen = 0;
        const auto glyph = [&](std::uint32_t code, int spaces) {
            const qsizetype from = qsizetype(text.size());
            f.appendText(text, code);
            if (qsizetype(text.size()) > budget.textCharsLeft) throw PdfLimitError("too much text");
            const double width = f.codeWidth(code);
            w += width;
            const double advance = (width / 1000 * size + tc + tw * spaces) * th;
            if (qsizetype(text.size()) > from) foldLigatures(text, std::size_t(from));
            const qsizetype to = qsizetype(text.size());
            const double x0 = trm[4] + trm[0] * pen, step = trm[0] * advance / double(to - from);
            if (positions) {
                for (qsizetype i = from; i < to; ++i) xs.push_back(finite(x0 + step * double(i - from)));
                // Where the glyph ends without character and word spacing; the
                // units of one glyph end where the next one starts.
                for (qsizetype i = from; i + 1 < to; ++i) ends.push_back(finite(x0 + step * double(i - from + 1)));
                if (to > from) ends.push_back(finite(x0 + trm[0] * width / 1000 * size * th));
            }
            pen += advance;
        };
        if (f.bytesPerCode == 2) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                glyph(std::uint32_t((unsigned char)bytes[i]) * 256 + (unsigned char)bytes[i + 1],
                      (bytes[i] == ' ') + (bytes[i + 1] == ' '));
        } else {
            for (const char b : bytes) glyph((unsigned char)b, b == ' ');
        }
        const double n = double(f.codeCount(bytes));
        const double s = double(std::count(bytes.begin(), bytes.end(), ' '));
        const double tx = (w / 1000 * size + tc * n + tw * s) * th;
        const Matrix end = translated(tx, 0, trm);
        // A combining mark drawn on its own (a shaping writer places each glyph,
        // and lifts a tone mark over a capital) belongs to the letter it sits
        // on: it joins the run that ends with that letter.
        const qsizetype units = qsizetype(text.size());
        const bool marksOnly =
            units > 0 && std::all_of(text.begin(), text.end(), [](char16_t c) { return isCombiningMark(QChar(c)); });
        if (marksOnly && !runs.isEmpty()) {
            TextRun& last = runs.back();
            const double x = trm[4], y = trm[5];
            if (last.page == page && std::fabs(last.y - y) <= last.size && x >= last.x - 0.5 * last.size &&
                x <= last.endX + 0.15 * last.size && last.text.size() + units <= budget.textCharsLeft) {
                const bool known = qsizetype(last.glyphX.size()) == last.text.size();
                if (known || last.text.size() == 1) {
                    if (!known) last.glyphX.assign(1, last.x);
                    for (qsizetype i = 0; i < units; ++i) last.glyphX.push_back(finite(x));
                }
                last.text.append(reinterpret_cast<const QChar*>(text.data()), units);
                budget.textCharsLeft -= units;
                tm = translated(tx, 0, tm);
                reached = std::isnan(reached) ? end[4] : std::max(reached, end[4]);
                return;  // marks take no column
            }
        }
        if (units > 0) {
            if (budget.runsLeft == 0) throw PdfLimitError("too many text pieces");
            --budget.runsLeft;
            budget.textCharsLeft -= units;
            const qsizetype columns = fixedWidthColumns(QStringView(text.data(), units));
            TextRun run{page,
                        finite(trm[4]),
                        finite(trm[5]),
                        finite(end[4]),
                        finite(std::fabs(size * std::sqrt(trm[0] * trm[0] + trm[1] * trm[1]))),
                        runText(text),
                        std::move(xs)};
            run.lineX = shownX;
            run.column = shownColumns;
            // A string that runs up to the edge of its clip lost glyphs there:
            // a spreadsheet prints a cell's text cut at the cell's edge.
            run.cutOff = end[4] > g.clipRight - kCutOffReach * run.size;
            appendSplit(runs, std::move(run), ends, pieces);
            shownColumns += columns;
        }
        tm = translated(tx, 0, tm);
        reached = std::isnan(reached) ? end[4] : std::max(reached, end[4]);
    };
    const auto moveLine = [&](double tx, double ty) {
        tlm = translated(tx, ty, tlm);
        tm = tlm;
        shownX = std::numeric_limits<double>::quiet_NaN();
    };
    const auto showLast = [&] {
        if (const std::string* bytes = ops.lastString()) show(*bytes);
    };
    // A gap of more than 0.18 em from the furthest point the TJ array reached
    // reads as a space, added to the last run.
    const auto spaceIfGap = [&] {
        if (std::isnan(reached) || runs.isEmpty() || runs.back().page != page) return;
        const Matrix trm = product(tm, ctm);
        if (trm[4] - reached <= 0.18 * size * th * std::fabs(trm[0])) return;
        TextRun& last = runs.back();
        if (last.text.endsWith(u' ')) return;
        if (qsizetype(last.glyphX.size()) == last.text.size()) last.glyphX.push_back(last.endX);
        last.text += u' ';
        ++shownColumns;
        reached = trm[4];
    };

    for (;;) {
        p.skip();
        if (p.atEnd()) break;
        p.valuesLeft = budget.maxOperandValues;
        if (p.text[p.pos] == '[' && readFlatArray(p, ops.nextArray())) {
            ops.pushArray();
            continue;
        }
        // Numbers and operators, most of a content stream, are read without
        // building values.
        const Parser::Plain plain = p.plain();
        if (plain.kind == Parser::Plain::isNumber) {
            ops.pushNumber(plain.number);
            continue;
        }
        std::string_view opText = plain.text;
        std::optional<Value> v;
        if (plain.kind != Parser::Plain::isOp) {
            if (p.string(ops.nextString())) {
                ops.pushString();
                continue;
            }
            v.emplace(p.value());
            if (!v->isOp()) {
                ops.push(std::move(*v));
                continue;
            }
            opText = v->opText();
        }
        if (budget.operatorsLeft == 0) throw PdfLimitError("too many content operators");
        --budget.operatorsLeft;
        switch (operatorOf(opText)) {
        case Operator::q:
            if (saved.size() >= budget.maxSavedStates) throw PdfFormatError("graphics states nested too deeply");
            saved.push_back(g);
            break;
        case Operator::Q:
            if (!saved.empty()) {
                g = saved.back();
                saved.pop_back();
            }
            break;
        case Operator::re: {
            const double x = ops.number(0), y = ops.number(1), w = ops.number(2), h = ops.number(3);
            double right = -std::numeric_limits<double>::infinity();
            for (const double px : {x, x + w})
                for (const double py : {y, y + h}) right = std::max(right, ctm[0] * px + ctm[2] * py + ctm[4]);
            const bool upright = ctm[1] == 0 && ctm[2] == 0;
            pathRight = pathParts == 0 && upright ? finite(right) : std::numeric_limits<double>::quiet_NaN();
            ++pathParts;
            const auto a = pagePoint(x, y), b = pagePoint(x + w, y), c = pagePoint(x + w, y + h),
                       d = pagePoint(x, y + h);
            addLine(a[0], a[1], b[0], b[1]);
            addLine(b[0], b[1], c[0], c[1]);
            addLine(c[0], c[1], d[0], d[1]);
            addLine(d[0], d[1], a[0], a[1]);
            pathX = subpathX = a[0], pathY = subpathY = a[1];
            break;
        }
        case Operator::moveTo:
        case Operator::lineTo:
        case Operator::closePath: {
            const auto op = operatorOf(opText);
            const auto to = op == Operator::closePath ? std::array<double, 2>{subpathX, subpathY}
                                                      : pagePoint(ops.number(0), ops.number(1));
            if (op != Operator::moveTo) addLine(pathX, pathY, to[0], to[1]);
            if (op == Operator::moveTo) subpathX = to[0], subpathY = to[1];
            pathX = to[0], pathY = to[1];
            pathRight = std::numeric_limits<double>::quiet_NaN();
            ++pathParts;
            break;
        }
        case Operator::pathPart:
            pathRight = std::numeric_limits<double>::quiet_NaN();
            ++pathParts;
            break;
        case Operator::clip: clipNext = true; break;
        case Operator::paint:
            // The clip takes effect when the path ends; one that is not a single
            // upright rectangle is not followed (text stays uncut by it).
            if (clipNext && !std::isnan(pathRight)) g.clipRight = std::min(g.clipRight, pathRight);
            clipNext = false;
            pathParts = 0;
            pathRight = std::numeric_limits<double>::quiet_NaN();
            paintRules(opText);
            break;
        case Operator::cm: ctm = product(ops.matrix(), ctm); break;
        case Operator::BT:
            tm = tlm = kIdentity;
            shownX = std::numeric_limits<double>::quiet_NaN();
            break;
        case Operator::Tf:
            if (ops.size() > 0 && ops.at(0).isName()) font = &fontFor(ops.at(0).nameText());
            size = ops.number(1);
            break;
        case Operator::Tc: tc = ops.number(0); break;
        case Operator::Tw: tw = ops.number(0); break;
        case Operator::Tz: th = ops.number(0) / 100; break;
        case Operator::TL: tl = ops.number(0); break;
        case Operator::Td: moveLine(ops.number(0), ops.number(1)); break;
        case Operator::TD:
            tl = -ops.number(1);
            moveLine(ops.number(0), ops.number(1));
            break;
        case Operator::Tm:
            tlm = tm = ops.matrix();
            shownX = std::numeric_limits<double>::quiet_NaN();
            break;
        case Operator::TStar: moveLine(0, -tl); break;
        case Operator::Tj: showLast(); break;
        case Operator::quote:
        case Operator::doubleQuote:
            moveLine(0, -tl);
            showLast();
            break;
        case Operator::TJ:
            reached = std::numeric_limits<double>::quiet_NaN();
            if (const FlatArray* a = ops.lastArray()) {
                for (const FlatArray::Element& e : a->elements) {
                    if (e.string >= 0) {
                        spaceIfGap();
                        show(a->strings[std::size_t(e.string)]);
                    } else {
                        tm = translated(-e.number / 1000 * size * th, 0, tm);
                    }
                }
                spaceIfGap();
            } else if (ops.last().isArray()) {
                for (const Value& e : ops.last().array()) {
                    if (e.isStr()) {
                        spaceIfGap();
                        show(e.strBytes());
                    } else if (e.isNumber()) {
                        tm = translated(-e.number() / 1000 * size * th, 0, tm);
                    }
                }
                spaceIfGap();
            }
            break;
        case Operator::BI: {
            // Skip the inline image: past white space, "EI" and white space.
            const std::string_view t = p.text;
            std::size_t next = t.size();
            for (std::size_t at = t.find("EI", p.pos + 1); at != std::string_view::npos; at = t.find("EI", at + 1)) {
                if (isTextSpace((unsigned char)t[at - 1]) && at + 2 < t.size() &&
                    isTextSpace((unsigned char)t[at + 2])) {
                    next = at + 3;
                    break;
                }
            }
            p.pos = next;
            break;
        }
        case Operator::Do:
            if (drawForm && ops.size() > 0 && ops.at(0).isName()) drawForm(ops.at(0).nameText(), ctm);
            break;
        case Operator::other: break;
        }
        ops.clear();
    }
}

namespace {

bool showsText(const QList<TextRun>& runs) {
    for (const TextRun& r : runs)
        for (const QChar c : r.text)
            if (!isUnicodeSpace(c.unicode())) return true;
    return false;
}

// The runs of every page; with pageDone, each page's are handed to it as soon
// as the page is read and none are kept.
QList<TextRun> readPages(Doc& doc, PageBudget budget, std::vector<PageRule>* rules, const PageDone* pageDone) {
    const std::string_view text = doc.text();
    std::vector<Dict> pages;

    // The page tree: Resources are inherited; a node already on the current path
    // is not entered again, and the visits of one reading are bounded.
    std::unordered_set<std::int64_t> path;
    std::function<void(const Value&, const Value&, int)> walk = [&](const Value& node, const Value& inherited,
                                                                    int depth) {
        if (depth > kMaxTreeDepth) return;
        if (budget.treeVisitsLeft == 0) throw PdfLimitError("page tree too large");
        --budget.treeVisitsLeft;
        const Dict d = doc.dict(node);
        const Value& own = d.get("Resources");
        const Value resources = own.isNull() ? inherited : own;
        const bool hasKids = !d.get("Kids").isNull();
        if (!d.get("Type").isName("Pages") && !hasKids) {
            if (!d.get("Type").isName("Page") && d.get("Contents").isNull()) return;
            Dict page = d;
            page.set("Resources", resources);
            pages.push_back(std::move(page));
            return;
        }
        const Value kids = doc.get(d.get("Kids"));
        if (!kids.isArray()) return;
        const bool entered = node.isRef() && path.insert(node.refNum()).second;
        for (const Value& kid : kids.array()) {
            if (kid.isRef() && path.count(kid.refNum())) continue;
            walk(kid, resources, depth + 1);
        }
        if (entered) path.erase(node.refNum());
    };

    const std::vector<std::int64_t> roots = findReferencesAfter(text, "/Root");
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        const Value catalog = doc.get(Ref{*it});
        if (!catalog.isDict()) continue;
        const Value& tree = catalog.dict().get("Pages");
        if (tree.isNull()) continue;
        walk(tree, Value(), 0);
        break;
    }
    if (pages.empty()) {
        for (const std::int64_t num : doc.order()) {
            const Value& v = doc.object(num)->value;
            if (v.isDict() && v.dict().get("Type").isName("Page")) pages.push_back(v.dict());
        }
    }

    QList<TextRun> runs;
    bool shown = false;  // a run handed on shows more than white space
    // Fonts that are references are built once per reading; the same object
    // always gives the same font.
    std::unordered_map<std::int64_t, std::shared_ptr<const Font>> byObject;
    // The fonts of a resource dictionary, by name, built when first shown.
    const auto fontsOf = [&](const Dict& resources) -> FontLookup {
        auto cache = std::make_shared<std::unordered_map<std::string, std::shared_ptr<const Font>>>();
        return [&, cache, fonts = doc.dict(resources.get("Font"))](const std::string& name) -> const Font& {
            auto& slot = (*cache)[name];
            if (!slot) {
                const Value& entry = fonts.get(name);
                if (entry.isRef()) {
                    auto& shared = byObject[entry.refNum()];
                    if (!shared) shared = std::make_shared<const Font>(font(doc, entry));
                    slot = shared;
                } else {
                    slot = std::make_shared<const Font>(font(doc, entry));
                }
            }
            return *slot;
        };
    };
    // Form XObjects: their content is drawn where they are shown, under their
    // own matrix, with their own resources (else those of what shows them). A
    // form being drawn is not entered again, nesting is bounded, and each
    // form's content is decoded once per reading.
    std::unordered_map<std::int64_t, std::string> formContent;
    std::vector<std::int64_t> drawing;
    int pageIndex = 0;
    std::function<FormDrawer(const Dict&, const FontLookup&)> drawerFor = [&](const Dict& resources,
                                                                              const FontLookup& fonts) -> FormDrawer {
        return [&, resources, fonts](const std::string& name, const Matrix& ctm) {
            const Dict xobjects = doc.dict(resources.get("XObject"));
            const Value entry = xobjects.get(name);
            if (!entry.isRef() || drawing.size() >= kMaxFormDepth ||
                std::find(drawing.begin(), drawing.end(), entry.refNum()) != drawing.end())
                return;
            const Value form = doc.get(entry);
            if (!form.isDict() || !form.dict().get("Subtype").isName("Form")) return;
            Matrix m = kIdentity;
            if (const Value matrix = doc.get(form.dict().get("Matrix"));
                matrix.isArray() && matrix.array().size() == 6) {
                for (std::size_t k = 0; k < 6; ++k) {
                    const Value n = doc.get(matrix.array()[k]);
                    m[k] = n.isNumber() ? finite(n.number()) : kIdentity[k];
                }
            }
            const Value& own = form.dict().get("Resources");
            const Dict formResources = own.isNull() ? resources : doc.dict(own);
            const FontLookup formFonts = own.isNull() ? fonts : fontsOf(formResources);
            auto [at, added] = formContent.try_emplace(entry.refNum());
            if (added) at->second = doc.streamOf(entry);
            const std::string& content = at->second;
            drawing.push_back(entry.refNum());
            runPage(content, pageIndex, formFonts, runs, budget, mul(m, ctm), drawerFor(formResources, formFonts),
                    rules);
            drawing.pop_back();
        };
    };
    for (std::size_t index = 0; index < pages.size(); ++index) {
        pageIndex = int(index);
        const Dict& page = pages[index];
        const Dict resources = doc.dict(page.get("Resources"));
        const FontLookup fontFor = fontsOf(resources);

        const Value& contents = page.get("Contents");
        const Value resolved = doc.get(contents);
        std::string content;
        const auto add = [&](const Value& stream) {
            std::string decoded = doc.streamOf(stream);
            if (content.empty()) content = std::move(decoded);
            else content += decoded;
            content += '\n';
        };
        if (resolved.isArray()) {
            for (const Value& e : resolved.array()) add(e);
        } else {
            add(contents);
        }
        const std::size_t firstRule = rules ? rules->size() : 0;
        runPage(content, int(index), fontFor, runs, budget, kIdentity, drawerFor(resources, fontFor), rules);
        if (pageDone) {
            shown = shown || showsText(runs);
            (*pageDone)(runs, firstRule);
            runs.clear();
        }
    }
    // A grid only partly kept would place text in the wrong cells.
    if (rules && budget.rulesLeft == 0) rules->clear();

    if (shown || showsText(runs)) return runs;
    // A page whose content was too large to decode may have held the text.
    if (doc.streamCutShort()) throw PdfLimitError("a stream too large to decode");
    throw PdfReadError("no_text");
}

}  // namespace

QList<TextRun> textRuns(Doc& doc, PageBudget budget, std::vector<PageRule>* rules) {
    return readPages(doc, budget, rules, nullptr);
}

void textRunsByPage(Doc& doc, std::vector<PageRule>& rules, const PageDone& pageDone) {
    readPages(doc, {}, &rules, &pageDone);
}

}  // namespace pdf

QList<TextRun> pdfTextRuns(const QByteArray& bytes, std::vector<PageRule>* rules) {
    pdf::Doc doc(bytes);
    return pdf::textRuns(doc, {}, rules);
}

}  // namespace tavo
