/*
 * Lays out PDF pages in two passes. Flow measures text against an A4 QPdfWriter that writes into
 * an in-memory buffer, places paragraphs, banners and tables from the top of the page down, and
 * records each drawing step as an op in the list of the current page. Nothing is painted until
 * finish, which replays every page's ops through one QPainter, lets a decorate callback paint each
 * page knowing its number and the page count, and returns the PDF bytes. setFrame moves the cursor
 * back to the top of the current page, so it belongs before any content.
 */
#include "ui/reports/pdf_layout.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace tavo::pdf {

namespace {

// The fill behind table header cells, whose text is drawn white on it.
const QColor kHeaderFill(0x3D, 0x3B, 0xF3);

}  // namespace

QFont Faces::font(double points, bool isBold) const {
    QFont f(isBold ? bold : regular);
    f.setPointSizeF(points);
    f.setWeight(isBold ? QFont::Bold : QFont::Normal);
    f.setKerning(false);
    // Shaping stays on: it places combining marks over their letters, and the
    // tone marks of Yoruba (ẹ̀, ọ́) have no precomposed letters to fall back on.
    // Ligatures must stay out ("profit" has to read back as "profit", not with
    // an "fi" glyph): Qt leaves the liga, clig, dlig and hlig features off
    // whenever letter spacing is set, and a spacing this close to 100% moves
    // no glyph by a measurable amount.
    f.setLetterSpacing(QFont::PercentageSpacing, 100.01);
    // Glyphs missing from the face are not taken from other fonts, so the output does not depend
    // on the fonts installed on the machine.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

Flow::Flow(QPageLayout::Orientation orientation, double margin)
    : _buffer(std::make_unique<QBuffer>()), _margin(margin) {
    _buffer->open(QIODevice::WriteOnly);
    _writer = std::make_unique<QPdfWriter>(_buffer.get());
    // At 72 dots per inch one device unit is one point, so every width, margin and height in Flow
    // is in points.
    _writer->setResolution(72);
    _writer->setCreator(QString());
    // The page itself has no margins; _margin is kept by the layout, so decorate can still paint
    // into the edge bands.
    _writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0)));
    _pageWidth = _writer->width();
    _pageHeight = _writer->height();
    newPage();
}

Flow::~Flow() = default;

// Reserves bands at the top and bottom of each page for what decorate paints, and moves the cursor
// to the top of the content area.
void Flow::setFrame(double headerHeight, double footerHeight) {
    _headerHeight = headerHeight;
    _footerHeight = footerHeight;
    _y = _margin + _headerHeight;
}

double Flow::contentWidth() const { return _pageWidth - 2 * _margin; }
double Flow::right() const { return _pageWidth - _margin; }

void Flow::newPage() {
    _pages.emplace_back();
    _y = _margin + _headerHeight;
}

// Space left above the footer band on the current page; it goes negative once _y has passed it.
// pageRoom is the same space on an empty page.
double Flow::room() const { return _pageHeight - _margin - _footerHeight - _y; }
double Flow::pageRoom() const { return _pageHeight - 2 * _margin - _headerHeight - _footerHeight; }

// Metrics are taken on the writer device, so they match what the PDF will show.
double Flow::textWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, _writer.get()).horizontalAdvance(text);
}
double Flow::lineHeight(const QFont& font) const { return QFontMetricsF(font, _writer.get()).height(); }
double Flow::ascent(const QFont& font) const { return QFontMetricsF(font, _writer.get()).ascent(); }

// Greedy wrap: paragraphs split at '\n', words at spaces (runs of spaces act as one), and each
// word joins the line while it still fits. An empty paragraph gives one empty line, which keeps
// its height.
QStringList Flow::wrap(const QString& text, const QFont& font, double width) const {
    const QFontMetricsF fm(font, _writer.get());
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        // Leading spaces indent the first line (the method rows of a report).
        qsizetype indent = 0;
        while (indent < paragraph.size() && paragraph[indent] == u' ') ++indent;
        QString line;
        bool first = true;
        for (QString word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            if (first && indent > 0) word = QString(indent, u' ') + word;
            first = false;
            const QString candidate = line.isEmpty() ? word : line + u' ' + word;
            if (fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) lines << line;
            // A word wider than the column is broken between letters.
            QString rest = word;
            // Cuts off the longest prefix that fits, at least one character. With room for only
            // "abc", the word "abcdefg" gives "abc", "def", and "g" goes on to start the next
            // line.
            while (fm.horizontalAdvance(rest) > width && rest.size() > 1) {
                qsizetype n = 1;
                while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width) ++n;
                lines << rest.left(n);
                rest = rest.mid(n);
            }
            line = rest;
        }
        lines << line;
    }
    return lines;
}

// Line i has its baseline at top + i * lineHeight + ascent. Empty lines get no op but still take
// their place. Ops capture by value, so they stay valid until finish.
void Flow::drawLines(const QStringList& lines, const QFont& font, const QColor& colour, Align align, double x,
                     double width, double top) {
    const double lh = lineHeight(font);
    const double asc = ascent(font);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i];
        if (line.isEmpty()) continue;
        double lx = x;
        if (align != Align::left) {
            const double w = textWidth(line, font);
            lx = align == Align::right ? x + width - w : x + (width - w) / 2;
        }
        const QPointF at(lx, top + i * lh + asc);
        _pages.back().push_back([=](QPainter& p) {
            p.setFont(font);
            p.setPen(colour);
            p.drawText(at, line);
        });
    }
}

// Moving past the footer starts a new page rather than leaving the cursor below the content area.
void Flow::gap(double points) {
    _y += points;
    if (room() < 0) newPage();
}

// keepWithNext is extra height that must fit along with the text, so a heading is not left alone
// at the bottom of a page. At the top of a page no break is taken, so text taller than a page runs
// past the footer instead of breaking pages without end.
void Flow::text(const QString& text, const QFont& font, const QColor& colour, Align align, double keepWithNext) {
    const QStringList lines = wrap(text, font, contentWidth());
    const double h = lines.size() * lineHeight(font);
    if (h + keepWithNext > room() && _y > _margin + _headerHeight) newPage();
    drawLines(lines, font, colour, align, _margin, contentWidth(), _y);
    _y += h;
}

void Flow::banner(const QString& text, const QFont& font, const QColor& colour, const QColor& fill, double padding) {
    const QStringList lines = wrap(text, font, contentWidth() - 2 * padding);
    const double h = lines.size() * lineHeight(font) + 2 * padding;
    if (h > room() && _y > _margin + _headerHeight) newPage();
    const QRectF box(_margin, _y, contentWidth(), h);
    // The fill is queued before the text ops, so the text is painted over it.
    _pages.back().push_back([=](QPainter& p) { p.fillRect(box, fill); });
    drawLines(lines, font, colour, Align::left, _margin + padding, contentWidth() - 2 * padding, _y + padding);
    _y += h;
}

// natural is a column's widest line and least its widest word, each plus both paddings and 1
// point. Cell text is later wrapped to the width minus that same amount.
std::vector<double> Flow::columnWidths(const TableSpec& spec) const {
    const auto n = static_cast<std::size_t>(spec.header.size());
    std::vector<double> natural(n, 0), least(n, 0);
    auto measure = [&](const QStringList& row, const QFont& font) {
        const QFontMetricsF fm(font, _writer.get());
        for (std::size_t c = 0; c < n && c < static_cast<std::size_t>(row.size()); ++c) {
            const QString& cell = row[static_cast<qsizetype>(c)];
            for (const QString& line : cell.split(u'\n')) natural[c] = std::max(natural[c], fm.horizontalAdvance(line));
            for (const QString& word : cell.split(QRegularExpression(QStringLiteral("[ \\n]")), Qt::SkipEmptyParts))
                least[c] = std::max(least[c], fm.horizontalAdvance(word));
        }
    };
    measure(spec.header, spec.headerFont);
    for (const QStringList& row : spec.rows) measure(row, spec.bodyFont);
    for (std::size_t c = 0; c < n; ++c) {
        natural[c] += 2 * spec.padding + 1;
        least[c] += 2 * spec.padding + 1;
    }
    const double width = contentWidth();
    const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
    std::vector<double> widths(n);
    if (total <= width) {
        // Stretched to the full width, each column in proportion to its need.
        for (std::size_t c = 0; c < n; ++c) widths[c] = natural[c] + (width - total) * natural[c] / total;
        return widths;
    }
    const double leastTotal = std::accumulate(least.begin(), least.end(), 0.0);
    // Even the longest words do not fit, so the widths are scaled down in proportion to them and
    // wrap cuts those words between letters.
    if (leastTotal >= width) {
        for (std::size_t c = 0; c < n; ++c) widths[c] = width * least[c] / leastTotal;
        return widths;
    }
    // Every column keeps its longest word; the rest of the width goes to the
    // columns that wrap, in proportion to what they give up.
    const double spare = width - leastTotal;
    const double want = total - leastTotal;
    // For example, width 500, natural 400 and 300, least 100 and 50: spare 350, want 550, giving
    // widths of about 290.9 and 209.1.
    for (std::size_t c = 0; c < n; ++c) widths[c] = least[c] + spare * (natural[c] - least[c]) / want;
    return widths;
}

// Height of the header band plus the first body row: what this table needs to begin on a page.
double Flow::tableLead(const TableSpec& spec) const {
    const std::vector<double> widths = columnWidths(spec);
    auto rowHeight = [&](const QStringList& row, const QFont& font) {
        qsizetype lines = 1;
        for (std::size_t c = 0; c < widths.size() && c < static_cast<std::size_t>(row.size()); ++c)
            lines =
                std::max(lines, wrap(row[static_cast<qsizetype>(c)], font, widths[c] - 2 * spec.padding - 1).size());
        return lines * lineHeight(font) + 2 * spec.padding;
    };
    double h = rowHeight(spec.header, spec.headerFont);
    if (!spec.rows.isEmpty()) h += rowHeight(spec.rows.front(), spec.bodyFont);
    return h;
}

void Flow::table(const TableSpec& spec) {
    const std::vector<double> widths = columnWidths(spec);
    const std::size_t n = widths.size();
    struct Row {
        std::vector<QStringList> cells;
        qsizetype lines = 1;
    };
    auto layoutRow = [&](const QStringList& row, const QFont& font) {
        Row r;
        for (std::size_t c = 0; c < n; ++c) {
            const QString cell = c < static_cast<std::size_t>(row.size()) ? row[static_cast<qsizetype>(c)] : QString();
            r.cells.push_back(wrap(cell, font, widths[c] - 2 * spec.padding - 1));
            r.lines = std::max(r.lines, r.cells.back().size());
        }
        return r;
    };
    const Row header = layoutRow(spec.header, spec.headerFont);
    const double headerLine = lineHeight(spec.headerFont);
    const double bodyLine = lineHeight(spec.bodyFont);
    const double headerHeight = header.lines * headerLine + 2 * spec.padding;

    // Draws lines [from, from + count) of every cell of a row as one band.
    auto drawBand = [&](const Row& row, qsizetype from, qsizetype count, const QFont& font, double line,
                        const std::vector<Align>& aligns, bool isHeader) {
        const double h = count * line + 2 * spec.padding;
        double x = _margin;
        for (std::size_t c = 0; c < n; ++c) {
            const QRectF cell(x, _y, widths[c], h);
            // Header cells are filled first, then each cell gets a 1-point black border on top.
            _pages.back().push_back([cell, isHeader](QPainter& p) {
                if (isHeader) p.fillRect(cell, kHeaderFill);
                p.setPen(QPen(Qt::black, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(cell);
            });
            const QStringList lines = row.cells[c].mid(from, count);
            const Align align = c < aligns.size() ? aligns[c] : Align::left;
            drawLines(lines, font, isHeader ? QColor(Qt::white) : QColor(Qt::black), align, x + spec.padding,
                      widths[c] - 2 * spec.padding, _y + spec.padding);
            x += widths[c];
        }
        _y += h;
    };
    auto drawHeader = [&] { drawBand(header, 0, header.lines, spec.headerFont, headerLine, spec.headerAlign, true); };

    // Cells missing from a row are laid out as empty text, so every row has one cell per header
    // column.
    const Row first = spec.rows.isEmpty() ? Row{} : layoutRow(spec.rows.front(), spec.bodyFont);
    const double firstHeight = spec.rows.isEmpty() ? 0 : first.lines * bodyLine + 2 * spec.padding;
    // The header and the first row, capped at what a page can hold below the header, start
    // together on a new page if they do not fit here. A table already at the top of a page stays
    // where it is.
    if (headerHeight + std::min(firstHeight, pageRoom() - headerHeight) > room() && _y > _margin + _headerHeight)
        newPage();
    drawHeader();

    for (const QStringList& cells : spec.rows) {
        const Row row = layoutRow(cells, spec.bodyFont);
        qsizetype done = 0;
        while (done < row.lines) {
            const qsizetype left = row.lines - done;
            const double need = left * bodyLine + 2 * spec.padding;
            const double fullPage = pageRoom() - headerHeight;
            // A row that fits on a fresh page moves whole. One taller than that is split here,
            // unless not even one line fits, and then it starts on a new page. The header is
            // repeated on each new page.
            if (need > room() && (need <= fullPage || room() < bodyLine + 2 * spec.padding)) {
                // The row moves whole to the next page, unless it is taller than
                // a page: then it is split between lines.
                newPage();
                drawHeader();
                continue;
            }
            const auto fit = std::min<qsizetype>(
                left, std::max<qsizetype>(1, static_cast<qsizetype>((room() - 2 * spec.padding) / bodyLine)));
            drawBand(row, done, fit, spec.bodyFont, bodyLine, spec.bodyAlign, false);
            done += fit;
        }
    }
}

// finish is the last call on a Flow: afterwards the writer is gone and measuring would use it.
QByteArray Flow::finish(const PagePainter& decorate) {
    {
        QPainter painter(_writer.get());
        const int count = static_cast<int>(_pages.size());
        for (int i = 0; i < count; ++i) {
            // The writer already holds a first page, so a new page is opened only between pages.
            if (i > 0) _writer->newPage();
            for (const Op& op : _pages[static_cast<std::size_t>(i)]) op(painter);
            // decorate runs after the page's ops, so whatever it paints lands on top of the
            // content.
            if (decorate) decorate(painter, i + 1, count);
        }
        // Ending the painter completes the PDF in the buffer before its bytes are read.
        painter.end();
    }
    _writer.reset();
    return _buffer->data();
}

}  // namespace tavo::pdf
