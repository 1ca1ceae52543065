// Writes qt-items.pdf from items.csv with QPdfWriter.
// Build and run: cmake --build <dir> --target intake_make_qt_pdf && <dir>/intake_make_qt_pdf tests/data/pdf
#include "domain/intake/csv.h"
#include "domain/intake/pdf_item_list_writer.h"

#include <QFile>
#include <QGuiApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QFile in(dir + "/items.csv");
    if (!in.open(QIODevice::ReadOnly)) return 1;
    const auto rows = tavo::parseCsv(QString::fromUtf8(in.readAll()));
    QFile out(dir + "/qt-items.pdf");
    if (!out.open(QIODevice::WriteOnly)) return 1;
    out.write(tavo::pdftest::writeItemListPdf(rows));
    return 0;
}
