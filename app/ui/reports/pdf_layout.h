// A small flowing page layout for the generated PDF documents: text blocks,
// filled banners, gaps and tables laid out top to bottom over as many pages as
// they need, with a header and footer drawn on every page once the page count
// is known. Units are points (the writer runs at 72 dpi).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPdfWriter;
class QBuffer;

namespace tavo::pdf {

/// The two faces of a document, loaded from the font assets.
struct Faces {
    QString regular;  ///< family of the regular face
    QString bold;     ///< family of the bold face
    QFont font(double points, bool bold) const;
};

enum class Align { left, centre, right };

struct TableSpec {
    QStringList header;
    QList<QStringList> rows;
    std::vector<Align> headerAlign;
    std::vector<Align> bodyAlign;
    QFont headerFont;
    QFont bodyFont;
    double padding = 5;
};

/// Lays out blocks in order; finish() paints every page and gives the bytes.
class Flow {
public:
    /// margin on every side.
    Flow(QPageLayout::Orientation orientation, double margin);
    /// Room reserved on every page for the header at the top and the footer at
    /// the bottom (inside the margins). Call before the first block.
    void setFrame(double headerHeight, double footerHeight);
    ~Flow();

    double contentWidth() const;
    double left() const { return _margin; }
    double right() const;

    void gap(double points);
    /// Wrapped text; keepWithNext points of room that must follow it on the page.
    void text(const QString& text, const QFont& font, const QColor& colour, Align align, double keepWithNext = 0);
    /// Wrapped text on a filled box with padding on every side.
    void banner(const QString& text, const QFont& font, const QColor& colour, const QColor& fill, double padding);
    void table(const TableSpec& spec);

    /// The height of a table's header row plus its first body row: what a
    /// section title keeps with it.
    double tableLead(const TableSpec& spec) const;

    using PagePainter = std::function<void(QPainter&, int page, int pageCount)>;
    /// Paints every page (header and footer through decorate) and returns the PDF.
    QByteArray finish(const PagePainter& decorate);

    /// Greedy word wrap of text into lines no wider than width.
    QStringList wrap(const QString& text, const QFont& font, double width) const;
    double textWidth(const QString& text, const QFont& font) const;
    double lineHeight(const QFont& font) const;
    double ascent(const QFont& font) const;

private:
    using Op = std::function<void(QPainter&)>;
    void newPage();
    double room() const;
    double pageRoom() const;
    void drawLines(const QStringList& lines, const QFont& font, const QColor& colour, Align align, double x,
                   double width, double top);
    std::vector<double> columnWidths(const TableSpec& spec) const;

    std::unique_ptr<QBuffer> _buffer;
    std::unique_ptr<QPdfWriter> _writer;
    double _margin;
    double _headerHeight = 0;
    double _footerHeight = 0;
    double _pageWidth;
    double _pageHeight;
    double _y = 0;
    std::vector<std::vector<Op>> _pages;
};

}  // namespace tavo::pdf
