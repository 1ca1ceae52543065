// The PDF reader's last step: the table that a file's pages show, rebuilt from
// where their text stands. The entry points are the first functions below:
// pdfTable reads the file's text runs and painted lines (pdf_text.cpp);
// rowsToTable, where the lines draw a grid, first joins the text of each box
// into one run (boxedCells, pdf_grid.cpp), then reads rows. The steps of a
// reading follow in this file in their order:
//   1. Lines and cells: runs in reading order become lines, a line's runs
//      cells at wide gaps, at the left edges of columns of strings
//      (stringEdges) and at the blank places of a text file (splitAtGutters).
//   2. Columns: where the lines of the table's width agree on their columns
//      (agreeingColumns), a cell that runs into the next column is cut there.
//   3. Header: the first table-width line, or the line above data whose
//      titles must be cut between the columns (cutHeaderAbove, headerAtEdges).
//   4. Rows: buildTable places every line into the columns; joinWrappedLines
//      joins the lines one printed row wraps over, joinAcrossPages a grid row
//      a page break cuts, and every row that cannot be told is flagged.
// Text helpers (white space, number pieces, how wrapped lines join) are in
// pdf_table_text.cpp.
#include "domain/intake/pdf_table.h"

#include "domain/intake/pdf_doc.h"
#include "domain/intake/pdf_grid.h"
#include "domain/intake/pdf_table_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace tavo {

namespace {

using namespace pdftable;
using pdf::fixedWidthColumns;
using pdf::isUnicodeSpace;

// A table rebuilt from runs, and whether the lines of its width agreed on
// their columns.
struct Built {
    QList<QStringList> rows;
    /// In step with rows: why a row cannot be trusted as read, or empty.
    QStringList problems;
    bool columnsAgree = false;
    /// How many lines of text stand above the line taken for the header, and
    /// how many cells each line of text has (those of the table's width, when
    /// there is a table, are rows).
    std::size_t linesAbove = 0;
    std::vector<std::size_t> cellCounts;
    std::size_t width = 0;
};

// Steps 1 to 4 (below): runs from firstSpilled fall across boxes of a grid,
// and from firstBoxed each hold the text of one box of it.
Built buildTable(const QList<TextRun>& runs, bool fixedWidth, qsizetype firstSpilled, qsizetype firstBoxed);
QList<TextRun> fixedWidthRuns(const QList<TextRun>& runs);

QList<QStringList> readRows(const QList<TextRun>& runs, qsizetype firstSpilled, qsizetype firstBoxed,
                            QStringList* rowProblems) {
    Built built = buildTable(runs, false, firstSpilled, firstBoxed);
    if (!built.columnsAgree && std::any_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.column > 0; })) {
        // The columns do not line up on the page; as characters of the shown
        // strings they may (a text file printed in a proportional font).
        // Not when it would leave out, above the line it takes for the header,
        // a line that reads as a row of the table on the page.
        Built fixed = buildTable(fixedWidthRuns(runs), true, runs.size(), runs.size());
        bool leavesOutRows = false;
        for (std::size_t k = built.linesAbove; k < fixed.linesAbove && k < built.cellCounts.size(); ++k)
            leavesOutRows = leavesOutRows || (built.width >= 2 && built.cellCounts[k] >= built.width);
        if (fixed.columnsAgree && !leavesOutRows) built = std::move(fixed);
    }
    if (rowProblems) *rowProblems = std::move(built.problems);
    return std::move(built.rows);
}

}  // namespace

QList<QStringList> pdfTable(const QByteArray& bytes, QStringList* rowProblems) {
    // Each page's runs are joined into the boxes of its grid as soon as the
    // page is read, as rowsToTable would join them all at the end: a
    // spreadsheet shows its cells a glyph at a time, and the runs of one page
    // take far less memory than those of all. Boxes stand on one page, so the
    // pages' runs kept as they are, those falling across boxes and the joined
    // ones, each put together in page order, are what boxedCells makes of the
    // whole. Each page's are kept in a list of their own and moved once into
    // the whole at the end, into room taken once: a list grown run by run
    // across the pages would copy them again and again.
    std::vector<PageRule> rules;
    std::vector<BoxedRuns> pages;
    std::vector<PageRule> pageRules;
    std::size_t looksLeft = kGridLooks;
    bool gridSpent = false, anyRule = false;
    const auto moveInto = [](QList<TextRun>& to, QList<TextRun>& from, qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) to.append(std::move(from[i]));
    };
    {
        pdf::Doc doc(bytes);
        pdf::textRunsByPage(doc, rules, [&](QList<TextRun>& runs, std::size_t firstRule) {
            if (gridSpent) return;
            if (firstRule == rules.size()) {
                // The reader keeps its list from page to page: these are moved out.
                QList<TextRun> own;
                own.reserve(runs.size());
                moveInto(own, runs, 0, runs.size());
                pages.push_back({std::move(own), runs.size(), runs.size()});
                return;
            }
            anyRule = true;
            pageRules.assign(rules.begin() + std::ptrdiff_t(firstRule), rules.end());
            BoxedRuns boxed = boxedCells(runs, pageRules, looksLeft);
            if (looksLeft == 0) {
                gridSpent = true;
                return;
            }
            pages.push_back(std::move(boxed));
        });
    }
    if (gridSpent || (anyRule && rules.empty())) {
        // The grid is given up (too many lines looked at, or more painted than
        // are kept): the runs of every page as they stand, read again.
        pages = {};
        std::vector<PageRule> all;
        const QList<TextRun> runs = pdfTextRuns(bytes, &all);
        return rowsToTable(runs, all, rowProblems);
    }
    qsizetype total = 0;
    for (const BoxedRuns& page : pages) total += page.runs.size();
    QList<TextRun> all;
    all.reserve(total);
    for (BoxedRuns& page : pages) moveInto(all, page.runs, 0, page.firstSpilled);
    const qsizetype firstSpilled = all.size();
    for (BoxedRuns& page : pages) moveInto(all, page.runs, page.firstSpilled, page.firstBoxed);
    const qsizetype firstBoxed = all.size();
    for (BoxedRuns& page : pages) {
        moveInto(all, page.runs, page.firstBoxed, page.runs.size());
        page.runs = {};
    }
    pages = {};
    return readRows(all, firstSpilled, firstBoxed, rowProblems);
}

QList<QStringList> rowsToTable(const QList<TextRun>& runs, const std::vector<PageRule>& rules,
                               QStringList* rowProblems) {
    if (rules.empty()) return rowsToTable(runs, rowProblems);
    const BoxedRuns boxed = boxedCells(runs, rules);
    return readRows(boxed.runs, boxed.firstSpilled, boxed.firstBoxed, rowProblems);
}

QList<QStringList> rowsToTable(const QList<TextRun>& runs, QStringList* rowProblems) {
    return readRows(runs, runs.size(), runs.size(), rowProblems);
}

namespace {

// A run, or the part of it from unit from to unit to, with where that part starts and ends.
struct Piece {
    const TextRun* run;
    qsizetype from, to;
    double x, endX;

    QStringView text() const { return QStringView(run->text).mid(from, to - from); }
    double size() const { return run->size; }
};

Piece whole(const TextRun* r) { return {r, 0, r->text.size(), r->x, r->endX}; }

Piece part(const Piece& p, qsizetype from, qsizetype to) {
    const TextRun* r = p.run;
    return {r, from, to, from == 0 ? r->x : r->glyphStart(from), to == r->text.size() ? r->endX : r->glyphStart(to)};
}

struct Cell {
    double x;
    double endX;
    QString text;
    std::vector<Piece> pieces;
    // The cell's text is cut off at a clip (its glyphs past the edge are not in the file).
    bool cutOff = false;
    // The cell reaches into the next column and has no word gap to be cut at there.
    bool straddles = false;
};

// Whether a cell holds the end of a string that ran up to its clip's edge.
bool endsCutOff(const std::vector<Piece>& pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const Piece& p) { return p.run->cutOff && p.to == p.run->text.size(); });
}

// Where the cells of one column of the table lie on the lines that agree.
struct Column {
    double lo, hi;
    bool leftAligned;  // more of its cells start at lo than end at hi
};

// How far apart, in points, string starts may stand and still share an edge.
constexpr double kEdgeTolerance = 0.2;

int columnAt(const std::vector<Column>& cols, double x) {
    for (std::size_t j = 0; j < cols.size(); ++j)
        if (x >= cols[j].lo - kEps && x <= cols[j].hi + kEps) return int(j);
    return -1;
}

// Stretches of x that no cell crosses: the blank character places between the
// columns of a text file, in fixed-width placement.
using Gutters = std::vector<std::pair<double, double>>;

bool acrossGutter(const Gutters& gutters, double from, double to) {
    return std::any_of(gutters.begin(), gutters.end(),
                       [&](const auto& g) { return g.first >= from - kEps && g.second <= to + kEps; });
}

// Where shown strings start on half or more of the lines of two or more
// pieces (and on three or more), and end at different places: the left edges
// of columns whose cells are strings of their own, as a spreadsheet prints
// them. Sorted. A string there starts a cell when the text before it is cut
// off at its clip, or stands apart from it and did not itself start at such an
// edge (a right-aligned number right against left-aligned text).
using Edges = std::vector<double>;

bool startsString(const Piece& p) { return p.from == 0 && p.run->column == 0; }

Edges stringEdges(const std::vector<std::vector<Piece>>& lines) {
    struct Start {
        double x, endX;
        std::size_t line;
        bool operator<(const Start& o) const { return x < o.x; }
    };
    std::vector<Start> starts;
    std::size_t counted = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].size() < 2) continue;
        ++counted;
        for (const Piece& p : lines[k])
            if (startsString(p)) starts.push_back({p.x, p.endX, k});
    }
    std::sort(starts.begin(), starts.end());
    Edges edges;
    const std::size_t needed = std::max<std::size_t>(3, (counted + 1) / 2);
    for (std::size_t i = 0; i < starts.size();) {
        std::size_t j = i;
        std::vector<std::size_t> onLines;
        double minEnd = starts[i].endX, maxEnd = starts[i].endX;
        for (; j < starts.size() && starts[j].x - starts[i].x <= kEdgeTolerance; ++j) {
            onLines.push_back(starts[j].line);
            minEnd = std::min(minEnd, starts[j].endX), maxEnd = std::max(maxEnd, starts[j].endX);
        }
        std::sort(onLines.begin(), onLines.end());
        const auto distinct = std::size_t(std::unique(onLines.begin(), onLines.end()) - onLines.begin());
        // A column of left-aligned text: its strings end at different places (a
        // word that every line repeats at one place is no column).
        if (distinct >= needed && maxEnd - minEnd > kEdgeTolerance) edges.push_back(starts[i].x);
        i = j;
    }
    return edges;
}

bool atEdge(const Edges& edges, double x) {
    const auto it = std::lower_bound(edges.begin(), edges.end(), x - kEdgeTolerance - kEps);
    return it != edges.end() && *it <= x + kEdgeTolerance + kEps;
}

// Groups a line's pieces (sorted by x) into cells at wide gaps, at gutters and
// at the left edges of columns (stringEdges). With columns, a
// piece that starts inside another column than the cell's own starts a new cell.
// The runs that each hold the text of one box of a grid: two of them are never one cell.
struct Boxes {
    const TextRun* from = nullptr;
    const TextRun* to = nullptr;
    bool holds(const TextRun* r) const { return r >= from && r < to; }
};

std::vector<Cell> group(const std::vector<Piece>& pieces, const std::vector<Column>* cols, const Gutters& gutters,
                        const Edges& edges = {}, const Boxes& boxes = {}) {
    std::vector<Cell> cells;
    cells.reserve(pieces.size());
    int own = -1;
    for (const Piece& p : pieces) {
        if (!cells.empty()) {
            Cell& cell = cells.back();
            // Two numbers side by side farther apart than a word space are two
            // cells (a table's narrow number columns, padded apart).
            const bool twoNumbers = p.x - cell.endX > 0.4 * p.size() && isNumberPiece(p.text(), false) &&
                                    isNumberPiece(cell.pieces.back().text());
            // A string set apart after its space (a spreadsheet's next cell,
            // placed where its column starts, a hair past the text before it).
            const Piece& before = cell.pieces.back();
            const bool setApart = before.run != p.run && before.to > before.from &&
                                  isUnicodeSpace(before.run->text[before.to - 1].unicode()) &&
                                  p.x - cell.endX > 0.2 * p.size();
            const bool twoBoxes = boxes.holds(p.run) && boxes.holds(before.run) && p.run != before.run;
            bool joins =
                p.x - cell.endX < 0.9 * p.size() && !twoNumbers && !setApart && !twoBoxes &&
                !acrossGutter(gutters, cell.endX, p.x) &&
                !(startsString(p) && atEdge(edges, p.x) &&
                  (endsCutOff({cell.pieces.back()}) || (p.x - cell.endX > 0.05 * p.size() && !atEdge(edges, cell.x))));
            if (joins && cols && own >= 0) {
                const int k = columnAt(*cols, p.x);
                joins = k < 0 || k == own;
            }
            if (joins) {
                cell.pieces.push_back(p);
                cell.endX = std::max(cell.endX, p.endX);
                continue;
            }
        }
        cells.push_back({p.x, p.endX, {}, {p}});
        own = cols ? columnAt(*cols, p.x) : -1;
    }
    return cells;
}

// The cell's text: pieces joined (a space where the gap is wider than 0.15 x
// size and neither side has one), white space folded, ends trimmed.
QString cellText(const Cell& cell) {
    QString text;
    double endX = cell.pieces.front().endX;
    for (const Piece& p : cell.pieces) {
        const QStringView t = p.text();
        if (!text.isEmpty() && p.x - endX > 0.15 * p.size() && !text.endsWith(u' ') && !t.startsWith(u' '))
            text += u' ';
        // A whole run's text is shared, not copied.
        if (text.isEmpty() && p.from == 0 && p.to == p.run->text.size()) text = p.run->text;
        else text += t;
        endX = std::max(endX, p.endX);
    }
    return simplified(text);
}

// Where a cell may be cut: before unit `at` of piece `piece`; left is where the
// text before the cut ends, right where the text after it starts.
struct Cut {
    std::size_t piece;
    qsizetype at;
    double left, right;
};

// The places between the words of a cell: between two of its pieces (only
// where they stand apart by more than a thin space, when `wordsOnly`) and after
// the spaces inside a piece.
std::vector<Cut> gapsOf(const Cell& cell, bool wordsOnly) {
    std::vector<Cut> gaps;
    for (std::size_t pi = 0; pi < cell.pieces.size(); ++pi) {
        const Piece& p = cell.pieces[pi];
        const QString& t = p.run->text;
        // Where a string of its own starts, right after another one (a
        // spreadsheet's title right against the one before it), is a gap too.
        const bool ownString = pi > 0 && p.run != cell.pieces[pi - 1].run && startsString(p);
        if (pi > 0 && (!wordsOnly || ownString || p.x - cell.pieces[pi - 1].endX > 0.15 * p.size()))
            gaps.push_back({pi, p.from, cell.pieces[pi - 1].endX, p.x});
        for (qsizetype i = p.from + 1; i < p.to; ++i) {
            if (isUnicodeSpace(t[i].unicode()) || !isUnicodeSpace(t[i - 1].unicode())) continue;
            qsizetype s = i - 1;
            while (s > p.from && isUnicodeSpace(t[s - 1].unicode())) --s;
            if (s > p.from) gaps.push_back({pi, i, p.run->glyphStart(s), p.run->glyphStart(i)});
        }
    }
    return gaps;
}

// Where to cut a cell of column own that reaches into column next: at a word gap
// where next starts (a left-aligned column) or the first one past the end of own
// (a right-aligned column under a wider title). Never inside a word: a cell
// without such a gap is not cut, and its row is flagged.
std::optional<Cut> cutFor(const Cell& cell, const Column& own, const Column& next) {
    const double tol = 0.1 * cell.pieces.front().size();
    const std::vector<Cut> gaps = gapsOf(cell, false);
    if (next.leftAligned) {
        for (const Cut& g : gaps)
            if (std::fabs(g.right - next.lo) <= tol) return g;
    } else {
        for (const Cut& g : gaps)
            if (g.left >= own.hi - tol && g.right <= next.lo + tol) return g;
        for (auto it = gaps.rbegin(); it != gaps.rend(); ++it)
            if (it->right <= next.lo + tol) return *it;
    }
    return std::nullopt;
}

Cell cellOf(std::vector<Piece> pieces) {
    Cell c{pieces.front().x, pieces.front().endX, {}, {}};
    for (const Piece& p : pieces) c.endX = std::max(c.endX, p.endX);
    c.pieces = std::move(pieces);
    return c;
}

// The two cells a cell becomes when cut at `cut`; the first is empty when the
// cut is before its first glyph.
std::pair<std::vector<Piece>, std::vector<Piece>> cutAt(const Cell& c, const Cut& cut) {
    std::vector<Piece> left(c.pieces.begin(), c.pieces.begin() + std::ptrdiff_t(cut.piece));
    std::vector<Piece> right;
    const Piece& p = c.pieces[cut.piece];
    if (cut.at > p.from) left.push_back(part(p, p.from, cut.at));
    right.push_back(part(p, cut.at, p.to));
    right.insert(right.end(), c.pieces.begin() + std::ptrdiff_t(cut.piece) + 1, c.pieces.end());
    return {std::move(left), std::move(right)};
}

// Cuts every cell that starts in one column and reaches into the next one.
std::vector<Cell> cutStraddling(std::vector<Cell> cells, const std::vector<Column>& cols) {
    std::vector<Cell> out;
    for (Cell& c : cells) {
        for (;;) {
            const int own = columnAt(cols, c.x);
            if (own < 0 || std::size_t(own) + 1 >= cols.size() || c.endX <= cols[std::size_t(own) + 1].lo + kEps) break;
            const auto cut = cutFor(c, cols[std::size_t(own)], cols[std::size_t(own) + 1]);
            if (!cut) {
                c.straddles = true;
                break;
            }
            auto [left, right] = cutAt(c, *cut);
            if (!left.empty()) out.push_back(cellOf(std::move(left)));
            c = cellOf(std::move(right));
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Cell> finished(std::vector<Cell> cells) {
    std::vector<Cell> kept;
    for (Cell& c : cells) {
        c.text = cellText(c);
        c.cutOff = endsCutOff(c.pieces);
        c.pieces.clear();
        if (!c.text.isEmpty()) kept.push_back(std::move(c));
    }
    return kept;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The columns of the lines that have the table's width, when most of them agree:
// each of their cells overlaps the middle stretch of its own column (medians of
// the starts and ends) and none of its neighbours'. None when they do not agree.
std::optional<std::vector<Column>> agreeingColumns(const std::vector<std::vector<Cell>>& cellLines, std::size_t width) {
    std::vector<const std::vector<Cell>*> lines;
    for (const auto& cells : cellLines)
        if (cells.size() == width) lines.push_back(&cells);
    if (lines.size() < 2) return std::nullopt;
    std::vector<double> from(width), to(width);
    for (std::size_t j = 0; j < width; ++j) {
        std::vector<double> xs, ends;
        for (const auto* l : lines) xs.push_back((*l)[j].x), ends.push_back((*l)[j].endX);
        from[j] = median(std::move(xs));
        to[j] = median(std::move(ends));
        if (to[j] < from[j] || (j > 0 && to[j - 1] >= from[j])) return std::nullopt;
    }
    std::vector<const std::vector<Cell>*> agree;
    for (const auto* l : lines) {
        bool ok = true;
        for (std::size_t j = 0; j < width && ok; ++j) {
            const Cell& c = (*l)[j];
            ok = c.x <= to[j] && c.endX >= from[j] && (j + 1 == width || c.endX < from[j + 1]) &&
                 (j == 0 || c.x > to[j - 1]);
        }
        if (ok) agree.push_back(l);
    }
    if (agree.size() * 2 <= lines.size()) return std::nullopt;
    std::vector<Column> cols(width);
    for (std::size_t j = 0; j < width; ++j) {
        Column& col = cols[j];
        col.lo = (*agree.front())[j].x;
        col.hi = (*agree.front())[j].endX;
        for (const auto* l : agree) col.lo = std::min(col.lo, (*l)[j].x), col.hi = std::max(col.hi, (*l)[j].endX);
        if (j > 0 && cols[j - 1].hi >= col.lo) return std::nullopt;
        std::size_t atStart = 0, atEnd = 0;
        for (const auto* l : agree) {
            const Cell& c = (*l)[j];
            const double tol = 0.05 * c.pieces.front().size();
            atStart += c.x - col.lo <= tol;
            atEnd += col.hi - c.endX <= tol;
        }
        col.leftAligned = atStart > atEnd;
    }
    return cols;
}

bool isNumberText(const QString& text);

// The line right above the table-width line at `first` (no further than two
// and a half rows of the table, on the same page), or none.
std::optional<std::size_t> lineRightAbove(const std::vector<std::vector<Piece>>& lines,
                                          const std::vector<std::vector<Cell>>& cellLines, std::size_t first,
                                          std::size_t width) {
    if (first == 0 || first >= cellLines.size() || cellLines[first].size() != width) return std::nullopt;
    std::size_t h = first - 1;
    while (h > 0 && cellLines[h].empty()) --h;
    if (cellLines[h].empty() || lines[h].empty() || lines[first].empty()) return std::nullopt;
    // The first line of a name wrapped above the rest of its row (a cell
    // aligned to the bottom) stands between the titles and the first row: the
    // titles are the line of two or more cells, none a number, above it.
    if (cellLines[h].size() == 1 && h > 0) {
        std::size_t t = h - 1;
        while (t > 0 && cellLines[t].empty()) --t;
        const auto& titles = cellLines[t];
        if (titles.size() >= 2 && !lines[t].empty() &&
            std::none_of(titles.begin(), titles.end(), [](const Cell& c) { return isNumberText(c.text); }))
            h = t;
    }
    const TextRun* a = lines[h].front().run;
    const TextRun* d = lines[first].front().run;
    if (a->page != d->page) return std::nullopt;
    double pitch = 0;
    for (std::size_t k = first + 1; k < cellLines.size() && pitch == 0; ++k) {
        if (cellLines[k].size() != width || lines[k].empty()) continue;
        const TextRun* n = lines[k].front().run;
        if (n->page == d->page) pitch = std::fabs(d->y - n->y);
    }
    if (pitch <= 0 || std::fabs(a->y - d->y) > 2.5 * pitch) return std::nullopt;
    return h;
}

// A cell's text reads as a number: digits with thousands and decimal marks or
// spaces, after an optional minus and naira sign ("1,200.50", "-₦ 5", "3.5").
bool isNumberText(const QString& text) {
    const QString t = trimmed(text);
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == QChar(0x2212))) ++i;
    if (i < t.size() && t[i] == QChar(0x20A6)) ++i;
    while (i < t.size() && isUnicodeSpace(t[i].unicode())) ++i;
    if (i >= t.size() || !t[i].isDigit()) return false;
    for (; i < t.size(); ++i)
        if (!t[i].isDigit() && t[i] != u',' && t[i] != u'.' && !isUnicodeSpace(t[i].unicode())) return false;
    return true;
}

// Whether the table-width line at `at` is a row of data rather than a header:
// it holds a number in a column whose cells, on the table-width lines below
// it, are mostly numbers.
bool looksLikeData(const std::vector<std::vector<Cell>>& cellLines, std::size_t at, std::size_t width) {
    if (cellLines[at].size() != width) return false;
    for (std::size_t j = 0; j < width; ++j) {
        if (!isNumberText(cellLines[at][j].text)) continue;
        std::size_t filled = 0, numbers = 0;
        for (std::size_t k = at + 1; k < cellLines.size(); ++k) {
            if (cellLines[k].size() != width) continue;
            ++filled;
            numbers += isNumberText(cellLines[k][j].text);
        }
        if (filled >= 2 && numbers * 4 >= filled * 3) return true;
    }
    return false;
}

// The header above a first line of data at `first`, when its words cannot all
// be parted at gaps between the columns: each word goes to the column it
// overlaps most (else the nearest one). Gives the header's line and one title
// per column (empty where no word falls), or none when there is no line right
// above or its words fall into fewer than two columns.
using TitledLine = std::pair<std::size_t, std::vector<Cell>>;

std::optional<TitledLine> headerAtEdges(const std::vector<std::vector<Piece>>& lines,
                                        const std::vector<std::vector<Cell>>& cellLines, std::size_t first,
                                        const std::vector<Column>& cols) {
    const std::optional<std::size_t> h = lineRightAbove(lines, cellLines, first, cols.size());
    if (!h) return std::nullopt;
    std::vector<Piece> pieces = lines[*h];
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.x < y.x; });
    // The words of the line, cut at every gap, last first.
    Cell rest = cellOf(std::move(pieces));
    std::vector<Cell> words;
    const std::vector<Cut> gaps = gapsOf(rest, false);
    for (auto it = gaps.rbegin(); it != gaps.rend(); ++it) {
        auto [left, right] = cutAt(rest, *it);
        words.push_back(cellOf(std::move(right)));
        if (left.empty()) break;
        rest = cellOf(std::move(left));
    }
    if (!rest.pieces.empty()) words.push_back(std::move(rest));
    std::reverse(words.begin(), words.end());

    std::vector<Cell> titles;
    for (const Column& c : cols) titles.push_back({c.lo, c.hi, {}, {}});
    std::vector<bool> used(cols.size(), false);
    for (Cell& w : words) {
        w.text = cellText(w);
        if (w.text.isEmpty()) continue;
        std::size_t best = 0;
        double most = -std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < cols.size(); ++j) {
            // The overlap, or (negative) how far the word stands from the column.
            const double overlap = std::min(w.endX, cols[j].hi) - std::max(w.x, cols[j].lo);
            if (overlap > most) best = j, most = overlap;
        }
        Cell& t = titles[best];
        t.text = t.text.isEmpty() ? w.text : t.text + u' ' + w.text;
        if (!used[best]) t.x = w.x;
        t.endX = std::max(t.endX, w.endX);
        used[best] = true;
    }
    if (std::count(used.begin(), used.end(), true) < 2) return std::nullopt;
    return std::make_pair(*h, std::move(titles));
}

// The header above the first table-width line at `first`, when that line is
// data and the line right above it has fewer cells than the table has columns:
// its words are cut between the columns, at the widest word gap that lies
// between the data of two neighbouring columns (the one nearest the boundary of
// the two where gaps are about as wide). Gives the header's line and its cells,
// one per column (an empty title where no words fall), or none.
std::optional<std::pair<std::size_t, std::vector<Cell>>> cutHeaderAbove(const std::vector<std::vector<Piece>>& lines,
                                                                        const std::vector<std::vector<Cell>>& cellLines,
                                                                        std::size_t first,
                                                                        const std::vector<Column>& cols) {
    const std::size_t width = cols.size();
    const std::optional<std::size_t> lineAbove = lineRightAbove(lines, cellLines, first, width);
    if (!lineAbove) return std::nullopt;
    const std::size_t h = *lineAbove;
    const std::vector<Cell>& above = cellLines[h];
    if (above.size() < 2 || above.size() >= width) return std::nullopt;
    const TextRun* a = lines[h].front().run;

    // The line as one cell of all its pieces, and its word gaps.
    std::vector<Piece> pieces = lines[h];
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.x < y.x; });
    Cell whole = cellOf(pieces);
    std::vector<Cut> gaps = gapsOf(whole, true);
    std::vector<std::size_t> chosen;  // index into gaps, per boundary
    for (std::size_t j = 1; j < width; ++j) {
        const double lo = cols[j - 1].hi, hi = cols[j].lo;
        const double target = cols[j].leftAligned ? cols[j].lo : (cols[j - 1].leftAligned ? (lo + hi) / 2 : lo);
        const double tol = 0.1 * a->size;
        // Gaps that overlap the stretch between the two columns come before
        // those that only touch it (within the tolerance): a narrow column of
        // right-aligned numbers leaves the gap before the next title touching.
        const auto overlaps = [&](const Cut& c) { return std::min(c.right, hi) - std::max(c.left, lo) > 0; };
        const bool anyOverlaps = std::any_of(gaps.begin(), gaps.end(), [&](const Cut& c) {
            return (chosen.empty() || &c > &gaps[chosen.back()]) && overlaps(c);
        });
        std::optional<std::size_t> best;
        for (std::size_t g = 0; g < gaps.size(); ++g) {
            if (!chosen.empty() && g <= chosen.back()) continue;
            const Cut& c = gaps[g];
            if (c.right < lo - tol || c.left > hi + tol || (anyOverlaps && !overlaps(c))) continue;
            if (!best) {
                best = g;
                continue;
            }
            const Cut& b = gaps[*best];
            const double wc = c.right - c.left, wb = b.right - b.left;
            if (wc > wb + tol) {
                best = g;
            } else if (wc >= wb - tol && std::fabs(c.right - target) < std::fabs(b.right - target)) {
                best = g;
            }
        }
        if (best) chosen.push_back(*best);
        else return std::nullopt;
    }
    // Cut the line at the chosen gaps, last first.
    std::vector<Cell> titles;
    Cell rest = whole;
    std::vector<Cell> reversed;
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const std::vector<Cut> now = gapsOf(rest, true);
        // The same gap in the shrinking rest: found by its place.
        const Cut& want = gaps[*it];
        const auto hit = std::find_if(now.begin(), now.end(), [&](const Cut& c) {
            return std::fabs(c.left - want.left) < kEps && std::fabs(c.right - want.right) < kEps;
        });
        if (hit == now.end()) return std::nullopt;
        auto [left, right] = cutAt(rest, *hit);
        reversed.push_back(cellOf(std::move(right)));
        if (left.empty()) return std::nullopt;
        rest = cellOf(std::move(left));
    }
    reversed.push_back(std::move(rest));
    titles.assign(std::make_move_iterator(reversed.rbegin()), std::make_move_iterator(reversed.rend()));
    for (Cell& c : titles) c.text = cellText(c);
    return std::make_pair(h, std::move(titles));
}

// In fixed-width placement (fixedWidthRuns), the character places that are
// blank on every line of two or more cells and that stand between two glyphs
// on at least two of those lines (where the lines share one left edge and
// there are three or more of them): a text file's columns stand apart there
// even by a single space. Pieces are cut at the single spaces that stand in
// such a place; gives the places as stretches of x.
Gutters splitAtGutters(std::vector<std::vector<Piece>>& lines) {
    // The place of each unit of a piece, counted from where its line starts.
    const auto placesOf = [](const Piece& p) {
        std::vector<qsizetype> places;
        places.reserve(std::size_t(p.to - p.from));
        qsizetype place = p.run->column + fixedWidthColumns(QStringView(p.run->text).left(p.from));
        for (qsizetype i = p.from; i < p.to; ++i) {
            places.push_back(place);
            place += fixedWidthColumns(QStringView(p.run->text).mid(i, 1));
        }
        return places;
    };
    std::vector<std::size_t> table;
    double lineX = std::numeric_limits<double>::quiet_NaN(), advance = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto& line = lines[k];
        if (group(line, nullptr, {}).size() < 2) continue;
        for (const Piece& p : line) {
            if (std::isnan(p.run->lineX)) return {};
            if (std::isnan(lineX)) lineX = p.run->lineX, advance = 0.6 * p.size();
            const bool sameEdge = std::fabs(p.run->lineX - lineX) <= 0.25 * advance;
            if (!sameEdge || std::fabs(0.6 * p.size() - advance) > kEps) return {};
        }
        table.push_back(k);
    }
    if (table.size() < 3) return {};
    // Per place: how many table lines show a glyph there, and how many have a
    // single space there between two glyphs.
    std::vector<int> used, joins;
    const auto count = [](std::vector<int>& v, qsizetype place) {
        if (place < 0 || place > (1 << 20)) return;
        if (std::size_t(place) >= v.size()) v.resize(std::size_t(place) + 1, 0);
        ++v[std::size_t(place)];
    };
    const auto singleSpace = [](const QString& t, qsizetype i, qsizetype from, qsizetype to) {
        return i > from && i + 1 < to && t[i] == u' ' && !isUnicodeSpace(t[i - 1].unicode()) &&
               !isUnicodeSpace(t[i + 1].unicode());
    };
    for (const std::size_t k : table) {
        for (const Piece& p : lines[k]) {
            const std::vector<qsizetype> places = placesOf(p);
            for (qsizetype i = p.from; i < p.to; ++i) {
                const qsizetype place = places[std::size_t(i - p.from)];
                if (!isUnicodeSpace(p.run->text[i].unicode())) count(used, place);
                else if (singleSpace(p.run->text, i, p.from, p.to)) count(joins, place);
            }
        }
    }
    const auto gutter = [&](qsizetype place) {
        const auto at = std::size_t(place);
        return place >= 0 && at < joins.size() && joins[at] >= 2 && (at >= used.size() || used[at] == 0);
    };

    Gutters gutters;
    for (const std::size_t k : table) {
        std::vector<Piece> cut;
        for (const Piece& p : lines[k]) {
            const QString& t = p.run->text;
            const std::vector<qsizetype> places = placesOf(p);
            qsizetype from = p.from;
            for (qsizetype i = p.from + 1; i + 1 < p.to; ++i) {
                if (!singleSpace(t, i, p.from, p.to)) continue;
                const qsizetype place = places[std::size_t(i - p.from)];
                if (!gutter(place)) continue;
                cut.push_back(part(p, from, i));
                from = i + 1;
                const double x = lineX + double(place) * advance;
                const auto same = [&](const auto& g) { return std::fabs(g.first - x) < kEps; };
                if (std::none_of(gutters.begin(), gutters.end(), same)) gutters.emplace_back(x, x + advance);
            }
            cut.push_back(from == p.from ? p : part(p, from, p.to));
        }
        lines[k] = std::move(cut);
    }
    return gutters;
}

// The runs as a fixed-width font would place them: every character of a shown
// string takes the same room from where that string starts. A text file whose
// columns are made of spaces, printed in a proportional font, lines up again.
QList<TextRun> fixedWidthRuns(const QList<TextRun>& runs) {
    QList<TextRun> out;
    out.reserve(runs.size());
    for (const TextRun& r : runs) {
        TextRun m = r;
        const double advance = 0.6 * r.size;
        const double start = std::isnan(r.lineX) ? r.x : r.lineX + double(r.column) * advance;
        m.x = start;
        m.glyphX.clear();
        qsizetype at = 0;
        for (const QChar c : r.text) {
            m.glyphX.push_back(start + double(at) * advance);
            at += fixedWidthColumns(QStringView(&c, 1));
        }
        m.endX = start + double(at) * advance;
        out.append(std::move(m));
    }
    return out;
}

// One line of the table placed into the columns, before the lines that one
// printed row wraps over are joined.
struct PlacedLine {
    QStringList row;
    QString problem;
    int page = 0;
    double y = 0, size = 0;
    std::size_t cells = 0;
    bool header = false;   // the header line, or the header repeated on a later page
    bool boxed = false;    // the boxes of one band of a grid
    bool spilled = false;  // text falling across the boxes of a grid

    int filled() const {
        return int(std::count_if(row.begin(), row.end(), [](const QString& t) { return !t.isEmpty(); }));
    }
    // Every column this line fills, `other` fills too.
    bool within(const PlacedLine& other) const {
        for (qsizetype j = 0; j < row.size(); ++j)
            if (!row[j].isEmpty() && other.row[j].isEmpty()) return false;
        return true;
    }
};

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A row of the table as read, before it is handed out.
struct TableRow {
    QStringList row;
    QString problem;
    std::size_t line;                 // the index of its first line, or npos for the header
    std::vector<std::size_t> joined;  // the lines it is made of, when more than one
};

// A row of a grid that a page break cuts: a word processor shows its first
// lines in boxes that end at the foot of the page and the rest in boxes under
// the header repeated on the next page. The last row of a page and the first
// of the next are one row when the second is a part of a row (it lacks a
// column nearly every row fills, as a row without a name of its own does) or
// a cell of it starts with a decimal or thousands mark (the rest of a number),
// and the first is whole: their cells join as a wrapped cell's lines do.
// Where the first is a part too, which parts make a row cannot be told, and
// both are flagged. A page that ends with a whole row and starts the next with
// one is left as it is.
// Whether row b, first on its page, is the rest of row a, last on the page
// before: b leaves out a column a fills, fills no column a left empty, and
// holds no whole number beside a whole number of a (a number of a that ends
// with a mark was cut). A row of its own at a page's top (a loose-goods row
// without a code under another) is never the rest of the row before it.
bool continues(const QStringList& a, const QStringList& b) {
    bool leavesOut = false;
    for (qsizetype j = 0; j < a.size() && j < b.size(); ++j) {
        if (b[j].isEmpty()) {
            leavesOut = leavesOut || !a[j].isEmpty();
            continue;
        }
        if (a[j].isEmpty()) return false;
        const bool numbers = isNumberPiece(a[j]) && isNumberPiece(b[j]);
        if (numbers && !isMark(a[j].back()) && !isMark(b[j].front())) return false;
    }
    return leavesOut;
}

template <class Partial>
void joinAcrossPages(const std::vector<PlacedLine>& lines, std::vector<TableRow>& out, const Partial& partial) {
    constexpr auto kPageBreak = "import_err_page_break";
    constexpr auto none = std::string::npos;
    const auto lastLine = [](const TableRow& o) { return o.joined.empty() ? o.line : o.joined.back(); };
    const auto restOfNumber = [](const QStringList& row) {
        return std::any_of(row.begin(), row.end(), [](const QString& t) { return !t.isEmpty() && isMark(t.front()); });
    };
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
        TableRow &a = out[k], &b = out[k + 1];
        if (a.line == none || b.line == none) continue;
        const PlacedLine &above = lines[lastLine(a)], &below = lines[b.line];
        if (!above.boxed || !below.boxed || below.page != above.page + 1) continue;
        const bool rest = (partial(b) && continues(a.row, b.row)) || restOfNumber(b.row);
        if (!rest && !partial(a)) continue;
        if (!rest || partial(a)) {
            a.problem = b.problem = QString::fromLatin1(kPageBreak);
            continue;
        }
        for (qsizetype j = 0; j < a.row.size() && j < b.row.size(); ++j) a.row[j] = joinWrapped(a.row[j], b.row[j]);
        // The part on the next page keeps its own cells' problem, not that of a lone line.
        if (a.problem.isEmpty()) a.problem = b.joined.empty() ? below.problem : b.problem;
        if (a.joined.empty()) a.joined.push_back(a.line);
        if (b.joined.empty()) b.joined.push_back(b.line);
        a.joined.insert(a.joined.end(), b.joined.begin(), b.joined.end());
        out.erase(out.begin() + std::ptrdiff_t(k) + 1);
    }
}

// Joins the lines that one printed row wraps over and hands out the rows.
// A cell too narrow for its text wraps it onto further lines (a name's words,
// a price's last digits); the lines of one row stand closer together than the
// rows do. Where the spacing shows rows of several lines, the lines that stand
// close make one row when exactly one of them fills the most columns and the
// others fill only columns it fills too. A line that cannot be told to belong
// to one row, and the rows beside it, are flagged: no line of the table is
// left out without a word, and no cell is read from a part of its text.
void joinWrappedLines(std::vector<PlacedLine> lines, std::size_t width, Built& built) {
    constexpr auto kWrapped = "import_err_wrapped";
    const auto gap = [&](std::size_t a, std::size_t b) {
        return lines[a].page == lines[b].page ? lines[a].y - lines[b].y : std::numeric_limits<double>::infinity();
    };
    // How far apart lines of two or more cells stand: single lines further
    // than half as much again from the table are no part of it (a page footer,
    // a note under the table).
    std::vector<double> pitches;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].cells >= 2 && lines[i - 1].cells >= 2 && std::isfinite(gap(i - 1, i)))
            pitches.push_back(gap(i - 1, i));
    const double pitch = medianOf(pitches);
    std::vector<bool> inTable(lines.size());
    // Text inside a box of a grid is the table's, however far from the next row.
    for (std::size_t i = 0; i < lines.size(); ++i) inTable[i] = lines[i].cells >= 2 || lines[i].boxed;
    // Where the table is drawn as a grid, its frame bounds it: a line with no
    // text inside a box (a note under the table, a page's footer) never joins
    // a row, however near it stands.
    const bool framed = std::any_of(lines.begin(), lines.end(), [](const PlacedLine& l) { return l.boxed; });
    const auto outside = [&](std::size_t i) {
        return framed && !lines[i].boxed && !lines[i].spilled && !lines[i].header;
    };
    const auto near = [&](std::size_t a, std::size_t b) {
        const double g = gap(a, b);
        return std::isfinite(g) && g <= 1.5 * (pitch > 0 ? pitch : 1.6 * lines[a].size);
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (inTable[i] || outside(i)) continue;
            if ((i > 0 && inTable[i - 1] && near(i - 1, i)) ||
                (i + 1 < lines.size() && inTable[i + 1] && near(i, i + 1)))
                inTable[i] = changed = true;
        }
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (inTable[i]) kept.push_back(i);

    // The spacing inside rows: below the widest step between the gaps of
    // neighbouring lines, when the gaps fall into two sizes.
    std::vector<double> gaps;
    for (std::size_t k = 1; k < kept.size(); ++k)
        if (const double g = gap(kept[k - 1], kept[k]); std::isfinite(g) && g > 0) gaps.push_back(g);
    std::sort(gaps.begin(), gaps.end());
    double within = 0, widest = 1.06;
    for (std::size_t k = 1; k < gaps.size(); ++k)
        if (gaps[k] / gaps[k - 1] > widest) widest = gaps[k] / gaps[k - 1], within = std::sqrt(gaps[k] * gaps[k - 1]);
    const auto close = [&](std::size_t a, std::size_t b) { return within > 0 && gap(a, b) < within; };

    // Groups of lines standing close; a header takes the title words wrapped
    // under it (no numbers, fewer columns than it). The bands of a grid are
    // rows of their own, however close they stand: their boxes hold the
    // wrapped lines already.
    std::vector<std::vector<std::size_t>> groups;
    // The header repeated on a later page takes no more lines than the first
    // one took: the rest of a row cut by the page break stands right under it.
    std::size_t firstHeaderGroup = std::string::npos;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        if (!groups.empty() && close(groups.back().back(), i) &&
            !(lines[i].boxed && lines[groups.back().back()].boxed)) {
            const PlacedLine& first = lines[groups.back().front()];
            const bool title = std::none_of(lines[i].row.begin(), lines[i].row.end(),
                                            [](const QString& t) { return isNumberPiece(t); }) &&
                               lines[i].filled() < first.filled() && lines[i].within(first);
            const bool repeated = first.header && groups.size() - 1 != firstHeaderGroup;
            const bool room = !repeated || (firstHeaderGroup != std::string::npos &&
                                            groups.back().size() < groups[firstHeaderGroup].size());
            if (!first.header || (title && !lines[i].header && room)) {
                groups.back().push_back(i);
                continue;
            }
        }
        groups.push_back({i});
        if (lines[i].header && firstHeaderGroup == std::string::npos) firstHeaderGroup = groups.size() - 1;
    }

    using Out = TableRow;
    std::vector<Out> out;
    const auto give = [&](const PlacedLine& l, const QString& problem, std::size_t line) {
        out.push_back({l.row, problem, line});
    };
    bool firstHeader = true;
    for (const auto& group : groups) {
        const PlacedLine& first = lines[group.front()];
        if (first.header) {
            if (!firstHeader) continue;  // the header again, with any title words under it
            firstHeader = false;
            PlacedLine h = first;
            for (std::size_t g = 1; g < group.size(); ++g)
                for (qsizetype j = 0; j < h.row.size(); ++j) h.row[j] = joinWrapped(h.row[j], lines[group[g]].row[j]);
            // Titles that are cut off or do not line up with the columns do
            // not prove which column holds what: the header keeps its problem.
            give(h, first.problem, std::string::npos);
            continue;
        }
        if (group.size() == 1) {
            // A lone line of one cell is not a row of the table's columns.
            give(first, first.cells < 2 ? QString::fromLatin1(kWrapped) : first.problem, group.front());
            continue;
        }
        int most = 0;
        for (const std::size_t i : group) most = std::max(most, lines[i].filled());
        std::vector<std::size_t> full;
        for (const std::size_t i : group)
            if (lines[i].filled() == most) full.push_back(i);
        const PlacedLine& main = lines[full.front()];
        const bool oneRow = full.size() == 1 && std::all_of(group.begin(), group.end(),
                                                            [&](std::size_t i) { return lines[i].within(main); });
        if (oneRow) {
            PlacedLine joined = first;
            QString problem = first.problem;
            for (std::size_t g = 1; g < group.size(); ++g) {
                const PlacedLine& l = lines[group[g]];
                for (qsizetype j = 0; j < joined.row.size(); ++j) joined.row[j] = joinWrapped(joined.row[j], l.row[j]);
                if (problem.isEmpty()) problem = l.problem;
            }
            give(joined, problem, group.front());
            if (group.size() > 1) out.back().joined = group;
            continue;
        }
        // Lines that stand as close as a row's own but each read as a row:
        // rows of their own, but a line that fills fewer columns may belong to
        // the row above or below it, and those are flagged with it.
        std::vector<bool> flagged(group.size(), false);
        for (std::size_t g = 0; g < group.size(); ++g) {
            // A lone cell on its line is no row of the table's columns.
            if (lines[group[g]].cells < 2) flagged[g] = true;
            if (lines[group[g]].filled() == most) continue;
            flagged[g] = true;
            if (g > 0) flagged[g - 1] = true;
            if (g + 1 < group.size()) flagged[g + 1] = true;
        }
        for (std::size_t g = 0; g < group.size(); ++g) {
            const PlacedLine& l = lines[group[g]];
            give(l, flagged[g] ? QString::fromLatin1(kWrapped) : l.problem, group[g]);
        }
    }

    // The columns nearly every row fills: a row that lacks one of them (or
    // has one cell only) may be a part of a row.
    std::vector<int> filledIn(width, 0);
    int counted = 0;
    for (const Out& o : out) {
        if (o.line == std::string::npos || lines[o.line].cells < 2) continue;
        ++counted;
        for (std::size_t j = 0; j < width && j < std::size_t(o.row.size()); ++j)
            filledIn[j] += !o.row[qsizetype(j)].isEmpty();
    }
    const auto lacksColumn = [&](const QStringList& row) {
        for (std::size_t j = 0; j < width && j < std::size_t(row.size()); ++j)
            if (row[qsizetype(j)].isEmpty() && filledIn[j] * 10 >= counted * 9) return true;
        return false;
    };
    const auto partial = [&](const Out& o) { return lines[o.line].cells < 2 || lacksColumn(o.row); };

    joinAcrossPages(lines, out, partial);

    // The rest of a row at the top of a page that was not joined to it (no
    // grid shows where the row was cut): the row and its rest are flagged,
    // never stored as two rows or one row short of its text. A number cut
    // after its mark ("1,850.") is a part of a number wherever it stands.
    {
        const auto firstPage = [&](const Out& o) { return lines[o.line].page; };
        const auto lastPage = [&](const Out& o) { return lines[o.joined.empty() ? o.line : o.joined.back()].page; };
        for (std::size_t k = 1; k < out.size(); ++k) {
            Out &a = out[k - 1], &b = out[k];
            if (a.line == std::string::npos || b.line == std::string::npos || firstPage(b) <= lastPage(a)) continue;
            const bool rest = continues(a.row, b.row) || std::any_of(b.row.begin(), b.row.end(), [](const QString& t) {
                                  return !t.isEmpty() && isMark(t.front());
                              });
            if (rest) a.problem = b.problem = QString::fromLatin1("import_err_page_break");
        }
        for (Out& o : out) {
            if (o.line == std::string::npos || !o.problem.isEmpty()) continue;
            if (std::any_of(o.row.begin(), o.row.end(),
                            [](const QString& t) { return !t.isEmpty() && isNumberPiece(t) && isMark(t.back()); }))
                o.problem = QString::fromLatin1(kWrapped);
        }
    }

    // Evenly spaced lines do not show which lines make one row: a line that
    // lacks a column nearly every line fills (or has one cell only) may be a
    // wrapped part of the row above or below, and is flagged with both. The
    // boxes of a grid show it: their rows are left as they are.
    if (within == 0) {
        std::vector<bool> flag(out.size(), false);
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (out[k].line == std::string::npos || lines[out[k].line].boxed || !partial(out[k])) continue;
            flag[k] = true;
            const auto loose = [&](std::size_t n) {
                return out[n].line != std::string::npos && !lines[out[n].line].boxed;
            };
            if (k > 0 && loose(k - 1) && near(out[k - 1].line, out[k].line)) flag[k - 1] = true;
            if (k + 1 < out.size() && loose(k + 1) && near(out[k].line, out[k + 1].line)) flag[k + 1] = true;
        }
        for (std::size_t k = 0; k < out.size(); ++k)
            if (flag[k]) out[k].problem = QString::fromLatin1(kWrapped);
    }
    // Lines closer than a line of text is high stand between each other's
    // lines: the cells of one printed row on different lines (text centred in
    // cells of different heights), whose columns the lines do not show. A row
    // with such a line is flagged.
    const auto interleaved = [&](std::size_t i) {
        const auto tight = [&](std::size_t a, std::size_t b) {
            return gap(a, b) < 0.8 * std::max(lines[a].size, lines[b].size);
        };
        return (i > 0 && tight(i - 1, i)) || (i + 1 < lines.size() && tight(i, i + 1));
    };
    for (Out& o : out) {
        if (o.line == std::string::npos) continue;
        if (o.joined.empty() ? interleaved(o.line) : std::any_of(o.joined.begin(), o.joined.end(), interleaved))
            o.problem = QString::fromLatin1(kWrapped);
    }
    for (Out& o : out) {
        built.rows.append(std::move(o.row));
        built.problems.append(std::move(o.problem));
    }
}

// Whether the texts joined with '|' read key; a length that differs tells without joining them.
bool joinedIs(const QStringList& texts, const QString& key) {
    qsizetype length = texts.isEmpty() ? 0 : texts.size() - 1;
    for (const QString& t : texts) length += t.size();
    return length == key.size() && texts.join(u'|') == key;
}

Built buildTable(const QList<TextRun>& runs, bool fixedWidth, qsizetype firstSpilled, qsizetype firstBoxed) {
    std::vector<const TextRun*> order;
    order.reserve(std::size_t(runs.size()));
    for (const TextRun& r : runs)
        if (std::any_of(r.text.begin(), r.text.end(), [](QChar c) { return !isTrimmed(c.unicode()); }))
            order.push_back(&r);
    mergeSort(order, [](const TextRun* a, const TextRun* b) { return readsBefore(*a, *b); });

    std::vector<std::vector<Piece>> lines;
    for (const TextRun* r : order) {
        if (!lines.empty()) {
            const TextRun* first = lines.back().front().run;
            if (first->page == r->page && std::fabs(first->y - r->y) <= std::max(2.0, 0.45 * r->size)) {
                lines.back().push_back(whole(r));
                continue;
            }
        }
        lines.push_back({whole(r)});
    }

    // By x along each line; most lines already are, and are left as they are.
    const auto byX = [](std::vector<Piece>& line) {
        const auto less = [](const Piece& a, const Piece& b) { return a.x < b.x; };
        if (!std::is_sorted(line.begin(), line.end(), less)) std::stable_sort(line.begin(), line.end(), less);
    };
    for (auto& line : lines) byX(line);
    const Gutters gutters = fixedWidth ? splitAtGutters(lines) : Gutters();
    const Edges edges = fixedWidth ? Edges() : stringEdges(lines);
    const Boxes boxes{runs.constData() + firstBoxed, runs.constData() + runs.size()};

    // Cells of every line; they keep their pieces until the columns are known.
    std::vector<std::vector<Cell>> cellLines;
    cellLines.reserve(lines.size());
    for (auto& line : lines) {
        // Cutting at the gutters may leave a line out of order again.
        if (fixedWidth) byX(line);
        std::vector<Cell> cells = group(line, nullptr, gutters, edges, boxes);
        for (Cell& c : cells) c.text = cellText(c), c.cutOff = endsCutOff(c.pieces);
        std::erase_if(cells, [](const Cell& c) { return c.text.isEmpty(); });
        cellLines.push_back(std::move(cells));
    }

    const auto texts = [](const std::vector<Cell>& cells) {
        QStringList out;
        for (const Cell& c : cells) out.append(c.text);
        return out;
    };

    const auto tableWidth = [&] {
        std::map<std::size_t, std::size_t> linesWithCount;
        for (const auto& cells : cellLines)
            if (cells.size() >= 2) ++linesWithCount[cells.size()];
        std::size_t width = 0, most = 0;
        for (const auto& [count, howMany] : linesWithCount)
            if (howMany >= most) width = count, most = howMany;  // ties go to the larger count
        return width;
    };
    Built built;
    QList<QStringList>& result = built.rows;
    const std::size_t width = tableWidth();
    built.width = width;
    for (const auto& cells : cellLines) built.cellCounts.push_back(cells.size());
    if (width == 0) {
        for (const auto& cells : cellLines) result.append(texts(cells));
        built.problems.resize(result.size());
        return built;
    }

    // Where the table-width lines agree on their columns, a cell that runs on
    // into another column (a header whose titles stand closer than a cell gap, a
    // long name next to a short unit, one string with single spaces) is cut there.
    const auto cols = agreeingColumns(cellLines, width);
    built.columnsAgree = cols.has_value();
    if (cols) {
        // A line whose cells each lie in their own column has nothing to cut.
        const auto fits = [&](const std::vector<Cell>& cells) {
            if (cells.size() != width) return false;
            for (std::size_t j = 0; j < width; ++j)
                if (cells[j].x < (*cols)[j].lo - kEps || cells[j].endX > (*cols)[j].hi + kEps) return false;
            return true;
        };
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (cellLines[i].size() >= 2 && !fits(cellLines[i]))
                cellLines[i] = finished(cutStraddling(group(lines[i], &*cols, gutters, edges, boxes), *cols));
        // A line of one cell is not cut (a note under the table would become a
        // row), but one that reaches from a column into the next holds the text
        // of two cells run together (a wrapped name beside the wrapped end of a
        // barcode): whatever row it joins is not read from it.
        for (auto& cells : cellLines) {
            if (cells.size() != 1) continue;
            Cell& c = cells.front();
            for (std::size_t j = 1; j < width; ++j)
                if (c.x < (*cols)[j].lo - kEps && c.endX > (*cols)[j].lo + kEps) c.straddles = true;
        }
    }

    std::size_t headerAt = 0;
    while (cellLines[headerAt].size() < width) ++headerAt;
    // A header with fewer cells than the table has columns (titles in one run
    // with single spaces, or standing closer than a cell gap) leaves the first
    // data line as the widest line: the header is then the line right above it,
    // cut at the word gaps that fall between the columns.
    // A first table-width line that reads as data is never spent on the
    // header: the line right above it is cut at the columns' edges, and
    // without one the table gets a header of empty titles.
    std::optional<QString> headerLineKey;
    std::vector<Cell> untitled;
    if (cols) {
        auto cut = cutHeaderAbove(lines, cellLines, headerAt, *cols);
        if (!cut && looksLikeData(cellLines, headerAt, width)) {
            cut = headerAtEdges(lines, cellLines, headerAt, *cols);
            if (!cut)
                for (const Column& c : *cols) untitled.push_back({c.lo, c.hi, {}, {}});
        }
        if (cut) {
            headerAt = cut->first;
            headerLineKey = texts(cellLines[headerAt]).join(u'|');
            cellLines[headerAt] = std::move(cut->second);
        }
    }
    built.linesAbove = untitled.empty() ? headerAt : 0;
    const std::vector<Cell>& header = untitled.empty() ? cellLines[headerAt] : untitled;
    std::vector<double> bounds;
    for (std::size_t j = 0; j + 1 < header.size(); ++j) bounds.push_back((header[j].endX + header[j + 1].x) / 2);
    // Each cell goes to the column it overlaps most (its agreeing cells and its
    // title together), so right-aligned numbers under left-aligned titles stay
    // in their column; the midpoints between titles decide the rest.
    std::vector<std::pair<double, double>> spans;
    if (cols && header.size() == width) {
        for (std::size_t j = 0; j < width; ++j)
            spans.emplace_back(std::min((*cols)[j].lo, header[j].x), std::max((*cols)[j].hi, header[j].endX));
    }
    const auto columnOf = [&](const Cell& c) {
        std::size_t best = 0;
        double most = -1;
        for (std::size_t j = 0; j < spans.size(); ++j) {
            const double overlap = std::min(c.endX, spans[j].second) - std::max(c.x, spans[j].first);
            if (overlap > most) best = j, most = overlap;
        }
        if (most > 0 || (most == 0 && c.endX <= c.x)) return best;
        const double centre = (c.x + c.endX) / 2;
        std::size_t col = 0;
        while (col < bounds.size() && centre > bounds[col]) ++col;
        return col;
    };

    QString headerKey;
    if (!untitled.empty()) {
        result.append(QStringList(qsizetype(width), QString()));
        built.problems.append(QString());
        headerKey = result.front().join(u'|');
    }
    // Every line from the header on, placed into the columns; the lines of one
    // printed row are joined below.
    std::vector<PlacedLine> placed;
    // Without a header line the table may start above its first line that
    // reads as a row (a row wrapped over lines with the header's titles over
    // it): the lines above are placed too, where they stand near the table,
    // and flagged, so that none of them is left out without a word.
    for (std::size_t i = untitled.empty() ? headerAt : 0; i < cellLines.size(); ++i) {
        const auto& cells = cellLines[i];
        if (cells.empty()) continue;
        PlacedLine line;
        line.page = lines[i].front().run->page;
        line.y = lines[i].front().run->y;
        line.size = lines[i].front().run->size;
        line.cells = cells.size();
        line.boxed = std::any_of(lines[i].begin(), lines[i].end(),
                                 [&](const Piece& p) { return p.run - runs.constData() >= firstBoxed; });
        const bool spilled = std::any_of(lines[i].begin(), lines[i].end(), [&](const Piece& p) {
            const auto at = p.run - runs.constData();
            return at >= firstSpilled && at < firstBoxed;
        });
        line.spilled = spilled;
        line.row = QStringList(qsizetype(header.size()), QString());
        // A row is not trusted as read when a cell's text may be cut off at a
        // clip, or when its cells and the titles disagree: a cell that spans
        // two columns, or two cells under one title.
        const char* problem = nullptr;
        for (const Cell& c : cells) {
            QString& slot = line.row[qsizetype(columnOf(c))];
            if (!slot.isEmpty() || c.straddles) problem = "import_err_columns";
            // Without columns the lines agree on, a cell that reaches across
            // the middle between two titles is not under one of them.
            if (spans.empty() && std::any_of(bounds.begin(), bounds.end(), [&](double b) {
                    return c.x < b - kEdgeTolerance && c.endX > b + kEdgeTolerance;
                }))
                problem = "import_err_columns";
            slot = slot.isEmpty() ? c.text : slot + u' ' + c.text;
        }
        // Text that falls across the boxes of a grid is no one cell's.
        if (spilled) problem = "import_err_columns";
        if (std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.cutOff; }))
            problem = "import_err_cut_off";
        if (problem) line.problem = QString::fromLatin1(problem);
        if (i < headerAt) line.problem = QStringLiteral("import_err_wrapped");
        if (i == headerAt && untitled.empty()) {
            headerKey = line.row.join(u'|');
            line.header = true;
        } else if (joinedIs(line.row, headerKey) || (headerLineKey && joinedIs(texts(cells), *headerLineKey))) {
            line.header = true;  // the header again, on a later page
        }
        placed.push_back(std::move(line));
    }
    joinWrappedLines(std::move(placed), header.size(), built);
    return built;
}

}  // namespace

}  // namespace tavo
