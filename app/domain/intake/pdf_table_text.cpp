#include "domain/intake/pdf_table_text.h"

#include <cmath>

namespace tavo::pdftable {

using pdf::isUnicodeSpace;

bool isTrimmed(char16_t c) { return isUnicodeSpace(c) || c == 0x85; }

QString trimmed(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmed(s[b].unicode())) ++b;
    while (e > b && isTrimmed(s[e - 1].unicode())) --e;
    return s.mid(b, e - b);
}

// Every stretch of white space becomes one space; the ends are trimmed.
QString simplified(const QString& s) {
    // Most texts have nothing to fold: single spaces between words, no other
    // white space, nothing to trim. They are given back as they are.
    if (!s.isEmpty() && !isTrimmed(s.front().unicode()) && !isTrimmed(s.back().unicode())) {
        bool fold = false, afterSpace = false;
        for (const QChar c : s) {
            const bool space = isUnicodeSpace(c.unicode());
            if (space && (afterSpace || c != u' ')) {
                fold = true;
                break;
            }
            afterSpace = space;
        }
        if (!fold) return s;
    }
    QString out;
    out.reserve(s.size());
    bool inSpace = false;
    for (const QChar c : s) {
        if (isUnicodeSpace(c.unicode())) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty()) out += u' ';
        inSpace = false;
        out += c;
    }
    return trimmed(out);
}

bool isMark(QChar c) { return c == u',' || c == u'.'; }

// A number, or a piece of one as a narrow cell wraps it: digits and marks,
// with a sign and naira sign before them or the naira sign after them
// ("₦1,235,167", ".50", "1.500,00 ₦").
bool isNumberPiece(QStringView text, bool needsDigit) {
    bool digit = !needsDigit;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) digit = true;
        else if (!isMark(c) && !isUnicodeSpace(c.unicode()) && c != QChar(0x20A6) &&
                 !(i == 0 && (c == u'-' || c == QChar(0x2212))))
            return false;
    }
    return digit;
}

// Reading order: page, then top of the page first, runs at about one height by x.
// This comparison is not a strict weak order, so it is only ever given to a
// merge sort, which stays within bounds and ends whatever the answers.
bool readsBefore(const TextRun& a, const TextRun& b) {
    if (a.page != b.page) return a.page < b.page;
    const double tolerance = std::max(2.0, 0.45 * std::min(a.size, b.size));
    if (std::fabs(b.y - a.y) > tolerance) return a.y > b.y;
    return a.x < b.x;
}

namespace {

// Whether text has the length and digits of a whole product code (EAN-8,
// UPC-A, EAN-13, GTIN-14). Check digits are not asked for: shops print codes
// of their own making.
bool isWholeCode(QStringView text) {
    const qsizetype n = text.size();
    return (n == 8 || n == 12 || n == 13 || n == 14) &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// The text of a cell that wraps onto a further line: a number's pieces join
// as they were printed ("₦1,235,167" and ".50"), a word broken at its hyphen
// without a space ("dín-" and "dín"), words with a space. Two whole product
// codes stay two words, so that they are never read as one code.
QString joinWrapped(const QString& above, const QString& below) {
    if (above.isEmpty()) return below;
    if (below.isEmpty()) return above;
    const QChar last = above.back(), first = below.front();
    if (isNumberPiece(above) && isNumberPiece(below) && (last.isDigit() || isMark(last)) &&
        (first.isDigit() || isMark(first)) && !(isWholeCode(above) && isWholeCode(below)))
        return above + below;
    if ((last == u'-' || last == QChar(0x2010)) && above.size() >= 2 &&
        (above[above.size() - 2].isLetterOrNumber() || above[above.size() - 2].isMark()) && first.isLetter())
        return above + below;
    return above + u' ' + below;
}

}  // namespace tavo::pdftable
