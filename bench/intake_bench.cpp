// Stock intake hot paths: reading 50-page item-list PDFs next to poppler's
// pdftotext on the same files (one written by the app's own PDF writer, and
// two office prints made by tests/data/pdf/make_wrapped_pdf.py: a
// word-processor table whose rows break across pages, and a spreadsheet print
// with its grid; and a Writer and a Calc print of 50+ pages made by
// LibreOffice), and CSV reading and row checks of a large list.
#include "domain/intake/csv_import.h"
#include "domain/money.h"
#include "domain/intake/pdf_table.h"
#include "domain/intake/pdf_item_list_writer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

using namespace tavo;

namespace {

QList<QStringList> itemList(int items) {
    static const char* const kinds[] = {"Rice", "Beans", "Sugar", "Milk", "Soap", "Oil", "Flour", "Noodles"};
    static const char* const units[] = {"piece", "bag", "pack", "tin", "bottle", "carton"};
    QList<QStringList> rows{
        {"Name", "Category", "Barcode", "Cost price", "Selling price", "Quantity", "Unit", "Low stock level"}};
    for (int i = 0; i < items; ++i) {
        const qint64 cost = 5000 + (i * 7919) % 5000000;
        rows.append({QStringLiteral("%1 grade %2 %3g").arg(kinds[i % 8]).arg(i).arg(50 + i % 950),
                     i % 3 ? QStringLiteral("Provisions") : QStringLiteral("Foodstuff"),
                     i % 9 == 4 ? QString() : QString::number(6150000000000LL + i * 37),
                     figureText(cost, {}, Bound::none, false), figureText(cost + 1250, {}, Bound::none, false),
                     QString::number(1 + i % 48), units[i % 6], i % 4 ? QString::number(i % 10) : QString()});
    }
    return rows;
}

// 50 pages of 34 items.
const QByteArray& fiftyPages() {
    static const QByteArray pdf = pdftest::writeItemListPdf(itemList(50 * 34), 34);
    return pdf;
}

QString fiftyPagesFile() {
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("tavo-intake-bench-50.pdf"));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(fiftyPages());
        return p;
    }();
    return path;
}

void BM_PdfTable50Pages(benchmark::State& state) {
    const QByteArray& pdf = fiftyPages();
    for (auto _ : state) {
        const auto rows = pdfTable(pdf);
        if (rows.size() != 50 * 34 + 1) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * pdf.size());
    state.counters["pages"] = 50;
}
BENCHMARK(BM_PdfTable50Pages)->Unit(benchmark::kMillisecond);

void BM_PdfTextRuns50Pages(benchmark::State& state) {
    const QByteArray& pdf = fiftyPages();
    for (auto _ : state) benchmark::DoNotOptimize(pdfTextRuns(pdf));
    state.SetBytesProcessed(state.iterations() * pdf.size());
}
BENCHMARK(BM_PdfTextRuns50Pages)->Unit(benchmark::kMillisecond);

// An office print of 50 pages from tests/data/pdf, and the rows its table has
// (the header and the items the generator drew).
struct OfficePrint {
    const char* file;
    qsizetype rows;  // the rows of the table, or 0 where rows may be flagged and their count varies
    int pages = 50;
};
constexpr OfficePrint kWriter{"bench-writer-50.pdf", 1101}, kSheetGrid{"bench-sheet-grid-50.pdf", 1039};
// Printed by LibreOffice itself (tests/data/pdf/office/make_office_corpus.py):
// a Writer table with every cell bordered (53 pages) and a Calc print with its
// grid and set column widths (54 pages), some of whose long names run under
// the next cell and are flagged.
constexpr OfficePrint kLoWriter{"office/bench-writer-long.pdf", 2001, 53}, kLoCalc{"office/bench-calc-long.pdf", 0, 54};

QString officePath(const OfficePrint& print) { return QStringLiteral(TAVO_SOURCE_DIR "/tests/data/pdf/") + print.file; }

void readOfficePrint(benchmark::State& state, const OfficePrint& print) {
    QFile f(officePath(print));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the print is missing");
        return;
    }
    const QByteArray pdf = f.readAll();
    for (auto _ : state) {
        QStringList problems;
        const auto rows = pdfTable(pdf, &problems);
        if (print.rows > 0) {
            if (rows.size() != print.rows) state.SkipWithError("wrong row count");
            if (problems.size() != rows.size() || problems.count(QString()) != problems.size())
                state.SkipWithError("rows flagged");
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * pdf.size());
    state.counters["pages"] = print.pages;
}

void BM_PdfTableWriter50Pages(benchmark::State& state) { readOfficePrint(state, kWriter); }
BENCHMARK(BM_PdfTableWriter50Pages)->Unit(benchmark::kMillisecond);

void BM_PdfTableSheetGrid50Pages(benchmark::State& state) { readOfficePrint(state, kSheetGrid); }
BENCHMARK(BM_PdfTableSheetGrid50Pages)->Unit(benchmark::kMillisecond);

void BM_PdfTableLoWriter53Pages(benchmark::State& state) { readOfficePrint(state, kLoWriter); }
BENCHMARK(BM_PdfTableLoWriter53Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfTableLoCalc54Pages(benchmark::State& state) { readOfficePrint(state, kLoCalc); }
BENCHMARK(BM_PdfTableLoCalc54Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read from disk by pdftotext -raw (process start included; see
// BM_PdftotextStartOnly, which reads only the first page, for that part).
void runPdftotext(benchmark::State& state, const QStringList& args) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        state.SkipWithError("pdftotext is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("pdftotext failed");
    }
}

void BM_Pdftotext50Pages(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), fiftyPagesFile(), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_Pdftotext50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextWriter50Pages(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), officePath(kWriter), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_PdftotextWriter50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextSheetGrid50Pages(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), officePath(kSheetGrid), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_PdftotextSheetGrid50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextLoWriter53Pages(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), officePath(kLoWriter), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_PdftotextLoWriter53Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextLoCalc54Pages(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), officePath(kLoCalc), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_PdftotextLoCalc54Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftotextStartOnly(benchmark::State& state) {
    runPdftotext(state, {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                         QStringLiteral("1"), fiftyPagesFile(), QStringLiteral("/dev/null")});
}
BENCHMARK(BM_PdftotextStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the file from disk and building the table, as the import screen does.
void BM_PdfTableFromFile50Pages(benchmark::State& state) {
    const QString path = fiftyPagesFile();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(pdfTable(f.readAll()));
    }
}
BENCHMARK(BM_PdfTableFromFile50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

const QString& bigCsv() {
    static const QString text = toCsv(itemList(100000));
    return text;
}

void BM_ParseCsv100kItems(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseCsv(bigCsv()));
    state.SetBytesProcessed(state.iterations() * bigCsv().size() * 2);
}
BENCHMARK(BM_ParseCsv100kItems)->Unit(benchmark::kMillisecond);

void BM_CheckImport100kItems(benchmark::State& state) {
    const auto rows = parseCsv(bigCsv());
    const auto mapping = guessMapping(rows.front());
    for (auto _ : state) {
        const auto check = checkImport(rows, mapping);
        if (check.good.size() != 100000) state.SkipWithError("rows failed");
        benchmark::DoNotOptimize(check);
    }
}
BENCHMARK(BM_CheckImport100kItems)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(QDir::temp().filePath(QStringLiteral("tavo-intake-bench-50.pdf")));
    return 0;
}
