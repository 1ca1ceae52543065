// Writes the Qt item-list PDFs from items.csv with QPdfWriter:
//   qt-items.pdf              the standard layout (Roboto 9, titles aligned like their cells)
//   qt-tight-items.pdf        Roboto 10, all left-aligned, columns as narrow as a spreadsheet
//                             export makes them: the longest name and the titles wider
//                             than their numbers end 8 before the next column
//   qt-ligature-items.pdf     shaped text, so "fl" and "fi" are written as ligature glyphs
//                             that the font's character map gives as U+FB02 and U+FB01
//   qt-left-titles-items.pdf  titles left-aligned over right-aligned numbers
// Build and run: cmake --build <dir> --target intake_make_qt_pdf && <dir>/intake_make_qt_pdf tests/data/pdf [file...]
#include "domain/intake/csv.h"
#include "domain/intake/pdf_item_list_writer.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdio>

using tavo::pdftest::ItemListLayout;

namespace {

ItemListLayout tightLayout(const QList<QStringList>& rows) {
    ItemListLayout layout;
    layout.size = 10;
    const int id = QFontDatabase::addApplicationFont(layout.fontFile);
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPointSizeF(layout.size);
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Measured on a PDF device, as the writer draws (72 dots per inch).
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter device(&sink);
    device.setResolution(72);
    const QFontMetricsF m(font, &device);
    double x = 36;
    for (qsizetype c = 0; c < rows.front().size(); ++c) {
        double widest = 0;
        for (qsizetype r = 1; r < rows.size(); ++r) widest = std::max(widest, m.horizontalAdvance(rows[r].value(c)));
        const double title = m.horizontalAdvance(rows.front()[c]);
        double width = widest + 20;
        if (c == 0) width = widest + 8;                  // the longest name runs up to the category
        else if (title > widest + 3) width = title + 8;  // a title wider than its cells runs up to the next
        std::printf("column %lld at %.2f: title %.2f, widest cell %.2f, next at %.2f\n", (long long)c, x, title, widest,
                    x + width);
        layout.columns.push_back({x, width, false, false});
        x += width;
    }
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QStringList files;
    for (int i = 2; i < argc; ++i) files.append(QString::fromLocal8Bit(argv[i]));
    if (files.isEmpty())
        files = {"qt-items.pdf", "qt-tight-items.pdf", "qt-ligature-items.pdf", "qt-left-titles-items.pdf"};
    QFile in(dir + "/items.csv");
    if (!in.open(QIODevice::ReadOnly)) return 1;
    const auto rows = tavo::parseCsv(QString::fromUtf8(in.readAll()));
    for (const QString& name : files) {
        ItemListLayout layout;
        if (name == "qt-tight-items.pdf") {
            layout = tightLayout(rows);
        } else if (name == "qt-ligature-items.pdf") {
            layout.fontFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            layout.shaping = true;
            layout.title = QStringLiteral("Item list, fixed prices");
        } else if (name == "qt-left-titles-items.pdf") {
            layout.columns = {{36, 170, false, false}, {206, 80, false, false}, {286, 95, false, false},
                              {381, 81, true, false},  {466, 85, true, false},  {555, 47, true, false},
                              {614, 60, false, false}, {680, 80, true, false}};
        } else if (name != "qt-items.pdf") {
            return 2;
        }
        QFile out(dir + "/" + name);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(tavo::pdftest::writeItemListPdf(rows, layout));
    }
    return 0;
}
