// Page text of the PDF reader: the positioned strings that each page shows.
#pragma once

#include "domain/intake/pdf_font.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace tavo {

/// One shown string: page index from 0, start point and pen position after it in
/// page space (y grows upward), letter height, and the decoded text (never empty).
struct TextRun {
    int page = 0;
    double x = 0;
    double y = 0;
    double endX = 0;
    double size = 0;
    QString text;
    /// Where each UTF-16 unit of text starts in page x (the pen position before its
    /// glyph); empty when not known, in which case the units count as equally wide.
    std::vector<double> glyphX;
    /// Where the string this run was cut from starts in page x, and how many
    /// characters of that string stand before the run's first one, counted as a
    /// fixed-width font lays them out (a combining mark takes no place). A text
    /// file printed a line at a time in a proportional font keeps its columns in
    /// these counts, not in x. NaN and 0 when not known.
    double lineX = std::numeric_limits<double>::quiet_NaN();
    qsizetype column = 0;
    /// The string ran up to the right edge of its clipping rectangle: glyphs
    /// past this run's end may be hidden there (a spreadsheet cell's text cut
    /// at the cell's edge).
    bool cutOff = false;

    /// Runs are equal when they show the same text at the same place; the glyph
    /// positions follow from those and are not compared.
    bool operator==(const TextRun& o) const {
        return page == o.page && x == o.x && y == o.y && endX == o.endX && size == o.size && text == o.text;
    }
    /// Where unit i of text starts (i may be text.size(): the end of the run).
    double glyphStart(qsizetype i) const;
    /// "TextRun(p0 72,700 \"Qty\")", with x and y rounded to whole numbers.
    QString toString() const;
};

}  // namespace tavo

// A run holds numbers, a QString and a std::vector, none of which points into
// itself: a list of runs grows by moving its memory, not each run in turn.
Q_DECLARE_TYPEINFO(tavo::TextRun, Q_RELOCATABLE_TYPE);

namespace tavo {

/// A straight line the page paints, upright: a stroke, or an edge of a
/// stroked or filled rectangle (the rules of a table's grid). When horizontal,
/// `at` is its page y and it runs from x `from` to `to`; else `at` is its x
/// and it runs from y `from` to `to` (from <= to).
struct PageRule {
    int page = 0;
    bool horizontal = true;
    double at = 0, from = 0, to = 0;
};

/// The strings shown on every page, pages in order and each page's strings in the
/// order its content shows them. rules, when given, gets the upright lines the
/// pages paint (none when there are more than the reading keeps). Throws
/// PdfReadError "not_pdf", "encrypted" or "no_text", or PdfFormatError (any
/// other failure of the reading).
QList<TextRun> pdfTextRuns(const QByteArray& bytes, std::vector<PageRule>* rules = nullptr);

namespace pdf {

/// [a b c d e f]: (x, y) -> (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

/// The product that applies m first and then n.
Matrix mul(const Matrix& m, const Matrix& n);

/// Bounds of the content interpreter, shared by the pages of one reading and
/// counted as the content is read: like the cap on a text file's size, they keep
/// what one file can make the reader hold to a small multiple of a large list.
struct PageBudget {
    /// Depth of the stack of saved graphics states ("q").
    std::size_t maxSavedStates = 100000;
    /// Values in one operand (a "TJ" array and what it holds).
    std::size_t maxOperandValues = 1u << 20;
    /// Characters of run text still allowed in this reading (each holds its
    /// glyph's place too): some 40 MB.
    qsizetype textCharsLeft = 4 << 20;
    /// Runs still allowed in this reading: each costs far more than its
    /// characters, so a stream of one-letter strings is bounded here.
    std::size_t runsLeft = 1u << 19;
    /// Content-stream operators still allowed in this reading.
    std::size_t operatorsLeft = 16u << 20;
    /// Page-tree nodes the walk may still visit.
    std::size_t treeVisitsLeft = 200000;
    /// Painted lines still kept in this reading; past them, none are kept.
    std::size_t rulesLeft = 1u << 18;
};

using FontLookup = std::function<const Font&(const std::string&)>;

/// Draws the form XObject of a resource name ("Do") under the matrix in force.
using FormDrawer = std::function<void(const std::string& name, const Matrix& ctm)>;

/// Interprets one page's content and appends its runs to runs. fontFor gives the
/// font of a resource name. PdfFormatError when a bound is passed.
void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs, PageBudget& budget);
/// The same for content drawn under the matrix ctm (a form's), with drawForm
/// (when given) drawing the forms it shows, and the upright lines it paints
/// appended to rules (when given) while budget.rulesLeft lasts.
void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs, PageBudget& budget,
             const Matrix& ctm, const FormDrawer& drawForm, std::vector<PageRule>* rules = nullptr);
void runPage(std::string_view content, int page, const FontLookup& fontFor, QList<TextRun>& runs);

/// The runs of an opened document, and (when given) the upright lines its pages
/// paint; PdfReadError "no_text" when no run shows anything but white space.
QList<TextRun> textRuns(Doc& doc, PageBudget budget = {}, std::vector<PageRule>* rules = nullptr);

/// Gets a page's runs (which it may take or change) and the index in the
/// rules of the first line the page paints.
using PageDone = std::function<void(QList<TextRun>& runs, std::size_t firstRule)>;
/// The same reading with the default bounds, each page's runs handed to
/// pageDone as soon as the page is read rather than all kept to the end, so
/// that a caller that reduces them holds one page's at a time. rules gets the
/// lines of every page, emptied at the end when they were more than are kept.
/// The same errors, thrown after the pages are handed on.
void textRunsByPage(Doc& doc, std::vector<PageRule>& rules, const PageDone& pageDone);

/// The places a text takes in a fixed-width font: one per character; combining
/// marks and the second half of a surrogate pair take none.
qsizetype fixedWidthColumns(QStringView text);

/// The white space of page text: TAB, LF, VT, FF, CR, space, U+00A0, U+1680,
/// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
constexpr bool isUnicodeSpace(char16_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace pdf
}  // namespace tavo
