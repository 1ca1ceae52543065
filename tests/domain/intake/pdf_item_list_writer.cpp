/*
 * Renders a list of string rows into an in-memory PDF with QPdfWriter. The first row is a header,
 * drawn on every page; the other rows fill the pages rowsPerPage at a time, with the title on the
 * first page and a "Page n of m" footer on each page. The short overload changes only the row
 * count of the default layout.
 */
#include "domain/intake/pdf_item_list_writer.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <array>

namespace tavo::pdftest {

namespace {

struct Column {
    double x, width;
    bool right;
};
// Default columns in points (resolution 72); a right-aligned column ends at x + width, e.g. 381 +
// 81 = 462.
constexpr std::array<Column, 8> kColumns{{{36, 170, false},
                                          {206, 80, false},
                                          {286, 95, false},
                                          {381, 81, true},
                                          {466, 85, true},
                                          {555, 47, true},
                                          {614, 60, false},
                                          {680, 80, true}}};
// Header baseline is kTop + kRowHeight = 62; data row k sits at 48 + 14 * (k + 2), so the first
// data row is at 76.
constexpr double kRowHeight = 14;
constexpr double kTop = 48;
constexpr double kPageHeight = 595;

QFont itemFont(const ItemListLayout& layout) {
    // If the font file cannot be loaded, the family list is empty and a default-family font is
    // used.
    const int id = QFontDatabase::addApplicationFont(layout.fontFile);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QFont f(families.isEmpty() ? QString() : families.front());
    f.setPointSizeF(layout.size);
    // Without shaping no ligature glyphs are written, so "fl" stays two letters.
    if (!layout.shaping) f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

}  // namespace

QByteArray writeItemListPdf(const QList<QStringList>& rows, int rowsPerPage) {
    ItemListLayout layout;
    layout.rowsPerPage = rowsPerPage;
    return writeItemListPdf(rows, layout);
}

QByteArray writeItemListPdf(const QList<QStringList>& rows, const ItemListLayout& layout) {
    std::vector<ItemListLayout::Column> columns = layout.columns;
    if (columns.empty())
        for (const Column& c : kColumns) columns.push_back({c.x, c.width, c.right, c.right});
    const int rowsPerPage = layout.rowsPerPage;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        writer.setCreator(QStringLiteral("Tavo tests"));
        QPainter painter(&writer);
        painter.setFont(itemFont(layout));
        const QFontMetricsF metrics(painter.font());
        // rows must hold at least the header row.
        const QStringList& header = rows.front();
        const qsizetype items = rows.size() - 1;
        // Ceiling division: 35 items at 34 per page give 2 pages.
        const qsizetype pageCount = (items + rowsPerPage - 1) / rowsPerPage;
        const auto drawRow = [&](const QStringList& row, double y, bool isHeader) {
            // Cells beyond the column count are not drawn.
            for (qsizetype c = 0; c < row.size() && c < qsizetype(columns.size()); ++c) {
                if (row[c].isEmpty()) continue;
                const auto& col = columns[std::size_t(c)];
                const bool right = isHeader ? col.headerRight : col.right;
                const double x = right ? col.x + col.width - metrics.horizontalAdvance(row[c]) : col.x;
                painter.drawText(QPointF(x, y), row[c]);
            }
        };
        for (qsizetype page = 0; page < pageCount; ++page) {
            if (page > 0) writer.newPage();
            if (page == 0) painter.drawText(QPointF(36, 30), layout.title);
            drawRow(header, kTop + kRowHeight, true);
            for (qsizetype k = 0; k < rowsPerPage && page * rowsPerPage + k < items; ++k)
                drawRow(rows[1 + page * rowsPerPage + k], kTop + kRowHeight * double(k + 2), false);
            painter.drawText(QPointF(36, kPageHeight - 24),
                             QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount));
        }
    }
    return out;
}

}  // namespace tavo::pdftest
