// Writes an item list as a table PDF with QPdfWriter, in the layout of the
// generators under tests/data/pdf (A4 landscape, header repeated on every page).
// Needs a QGuiApplication.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

namespace tavo::pdftest {

QByteArray writeItemListPdf(const QList<QStringList>& rows, int rowsPerPage = 34);

/// How a list is laid out; the default is the layout above.
struct ItemListLayout {
    struct Column {
        double x, width;
        bool right;        // cells end at x + width
        bool headerRight;  // the title too
    };
    std::vector<Column> columns;  // empty: the standard columns, titles aligned like their cells
    QString fontFile = QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");
    double size = 9;
    bool shaping = false;  // with shaping, fonts may write ligature glyphs ("fl" as one)
    QString title = QStringLiteral("Item list");
    int rowsPerPage = 34;
};

QByteArray writeItemListPdf(const QList<QStringList>& rows, const ItemListLayout& layout);

}  // namespace tavo::pdftest
