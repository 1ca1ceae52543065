// Item lists written by real PDF producers (Qt, cairo, Ghostscript, LibreOffice,
// groff, Pango; generators in tests/data/pdf) read back as the rows they were
// made from, and as the words that poppler's pdftotext finds on each page.
#include "domain/intake/csv.h"
#include "domain/intake/csv_import.h"
#include "domain/intake/pdf_item_list_writer.h"
#include "domain/intake/pdf_table.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace tavo;

namespace {

class GuiApp : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tavo_intake_tests";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) _app = new QGuiApplication(argc, argv);
    }
    void TearDown() override { delete _app; }

private:
    QGuiApplication* _app = nullptr;
};
[[maybe_unused]] testing::Environment* const kGuiApp = testing::AddGlobalTestEnvironment(new GuiApp);

const QString kDataDir = QStringLiteral(TAVO_SOURCE_DIR "/tests/data/pdf/");

QByteArray readFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QList<QStringList> itemRows(const char* list = "items.csv") {
    return parseCsv(QString::fromUtf8(readFile(kDataDir + list)));
}

// The words of every page: runs in the order the page shows them, joined where
// one starts where the last ended on the same line, split at white space.
QList<QStringList> ourWords(const QByteArray& pdf) {
    QList<QString> pages;
    const TextRun* last = nullptr;
    for (const TextRun& r : pdfTextRuns(pdf)) {
        while (pages.size() <= r.page) pages.append(QString());
        QString& text = pages[r.page];
        const bool joins = last && last->page == r.page && std::fabs(last->y - r.y) < 0.5 * r.size &&
                           r.x - last->endX < 0.15 * r.size && r.x - last->endX > -r.size;
        if (!joins) text += u' ';
        text += r.text;
        last = &r;
    }
    QList<QStringList> out;
    for (const QString& p : pages) out.append(p.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
    return out;
}

// The words of every page as pdftotext -raw reads them; none when it is missing.
std::optional<QList<QStringList>> popplerWords(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(tool, {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
    QList<QStringList> out;
    for (QString page : pages) {
        // Ligature characters count as their letters (this reader folds them; some
        // poppler versions keep them in -raw output).
        static const QStringList kLetters = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        for (char16_t c = 0xFB00; c <= 0xFB06; ++c) page.replace(QChar(c), kLetters[c - 0xFB00]);
        out.append(page.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts));
    }
    return out;
}

void expectRows(const QList<QStringList>& got, const QList<QStringList>& want) {
    EXPECT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i) EXPECT_EQ(got[i], want[i]) << "row " << i;
}

// A PDF file and the item list it was made from.
struct Producer {
    const char* file;
    const char* list = "items.csv";
};

class PdfProducerTest : public testing::TestWithParam<Producer> {};

}  // namespace

TEST_P(PdfProducerTest, ItemListReadsBackAsItsRows) {
    const QByteArray pdf = readFile(kDataDir + GetParam().file);
    const QList<QStringList> got = pdfTable(pdf), want = itemRows(GetParam().list);
    expectRows(got, want);
    // And the import reads the same items from both (numbers as it parses them).
    ASSERT_FALSE(got.isEmpty());
    const ImportCheck fromPdf = checkImport(got, guessMapping(got.front()));
    const ImportCheck fromCsv = checkImport(want, guessMapping(want.front()));
    EXPECT_EQ(fromPdf.good, fromCsv.good);
    EXPECT_EQ(fromPdf.failures, fromCsv.failures);
    EXPECT_EQ(fromPdf.good.size(), want.size() - 1);
}

TEST_P(PdfProducerTest, WordsMatchPdftotext) {
    const QString path = kDataDir + GetParam().file;
    const auto poppler = popplerWords(path);
    if (!poppler) GTEST_SKIP() << "pdftotext is not installed";
    const auto ours = ourWords(readFile(path));
    ASSERT_EQ(ours.size(), poppler->size());
    for (qsizetype page = 0; page < ours.size(); ++page) EXPECT_EQ(ours[page], (*poppler)[page]) << "page " << page;
}

// Besides the standard layout: a spreadsheet export whose titles and longest name
// stand closer than a cell gap (tight), a monospaced report with one space between
// two titles (mono), a text file printed one string per line (text), ligature
// glyphs mapped to U+FB01 and U+FB02 (ligature), and left-aligned titles over
// right-aligned numbers (left_titles). From other producers: an office suite's
// spreadsheet (lo_calc: its titles one run with single spaces, fewer runs than
// columns) and text document (lo_writer), Ghostscript from one xshow per line
// (gs_xshow: cells apart by glyph advances, no spaces), groff (words and cells
// placed by moves, character and word spacing, ligature glyphs named in the
// font's encoding) and Pango with tab stops (pango). From shop-items.csv:
// groff's own PDF writer with a ruled tbl table, its cells padded with spaces
// to their rules, Times-Roman embedded without a ToUnicode map (gropdf) or not
// embedded, with a map that writes one-byte codes with four digits
// (gropdf_plain), and
// a text file whose columns are made of spaces, one space between titles and
// between a right-aligned and a left-aligned column, printed a line at a time
// in a proportional font, so that its columns are ragged on the page
// (cairo_text); the same from yoruba-items.csv, names with dotted letters and
// tone marks that cairo shows from a second font in the middle of a line
// (cairo_yoruba); and the ruled tbl table through PostScript and Ghostscript,
// word spacing set inside each saved graphics state (groff_tbl).
INSTANTIATE_TEST_SUITE_P(PdfFiles, PdfProducerTest,
                         testing::Values(Producer{"qt-items.pdf"}, Producer{"cairo-items.pdf"},
                                         Producer{"gs-items.pdf"}, Producer{"qt-tight-items.pdf"},
                                         Producer{"cairo-mono-items.pdf"}, Producer{"gs-text-items.pdf"},
                                         Producer{"qt-ligature-items.pdf"}, Producer{"qt-left-titles-items.pdf"},
                                         Producer{"lo-calc-items.pdf"}, Producer{"lo-writer-items.pdf"},
                                         Producer{"gs-xshow-items.pdf"}, Producer{"groff-items.pdf"},
                                         Producer{"pango-items.pdf"}, Producer{"gropdf-items.pdf", "shop-items.csv"},
                                         Producer{"gropdf-plain-items.pdf", "shop-items.csv"},
                                         Producer{"cairo-text-items.pdf", "shop-items.csv"},
                                         Producer{"cairo-yoruba-items.pdf", "yoruba-items.csv"},
                                         Producer{"groff-tbl-items.pdf", "shop-items.csv"}),
                         [](const auto& info) {
                             std::string name(info.param.file);
                             name = name.substr(0, name.find("-items.pdf"));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

namespace {

// A spreadsheet of yoruba-items.csv printed by an office suite
// (make_calc_print_pdf.py), and whether every row of it can be read.
struct SpreadsheetPrint {
    const char* file;
    bool allRead;
};

class SpreadsheetPrintTest : public testing::TestWithParam<SpreadsheetPrint> {};

}  // namespace

// Never a silent wrong price: every row the import takes from the print holds
// the values of its row in the list. With columns wide enough every row is
// read; with the default widths, names and barcodes are cut at their cells'
// edges and those rows are flagged for the shopkeeper, not guessed.
TEST_P(SpreadsheetPrintTest, EveryRowTakenIsTheListsRow) {
    const ImportFile read = readImportBytes(readFile(kDataDir + GetParam().file), true);
    ASSERT_TRUE(read.errorKey.isEmpty()) << read.errorKey.toStdString();
    const QList<QStringList> list = itemRows("yoruba-items.csv");
    EXPECT_EQ(read.table.row(0), list.front());
    const ImportCheck want = checkImport(list, guessMapping(list.front()));
    ASSERT_EQ(want.good.size(), list.size() - 1);
    for (qsizetype i = 0; i < read.check.good.size(); ++i) {
        const int row = read.check.goodRowNumbers[i];
        EXPECT_EQ(read.check.good[i], want.good[row - 2]) << "row " << row;
    }
    if (GetParam().allRead) {
        EXPECT_EQ(read.check.good.size(), want.good.size());
        EXPECT_TRUE(read.check.failures.isEmpty());
    } else {
        EXPECT_FALSE(read.check.failures.isEmpty());
        for (const ImportFailure& f : read.check.failures)
            EXPECT_TRUE(f.key == "import_err_cut_off" || f.key == "import_err_columns")
                << f.rowNumber << " " << f.key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(PdfFiles, SpreadsheetPrintTest,
                         testing::Values(SpreadsheetPrint{"calc-wide-en-items.pdf", true},
                                         SpreadsheetPrint{"calc-wide-de-items.pdf", true},
                                         SpreadsheetPrint{"calc-default-en-items.pdf", false},
                                         SpreadsheetPrint{"calc-default-de-items.pdf", false}),
                         [](const auto& info) {
                             std::string name(info.param.file);
                             name = name.substr(0, name.find("-items.pdf"));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

namespace {

// A print of wrapped-items.csv whose cells are too narrow for their text
// (make_wrapped_pdf.py): how many of its rows must be read, and the keys its
// flagged rows may give.
struct NarrowPrint {
    const char* file;
    int atLeastExact;
    QStringList reasons;
    // Whether the titles are read whole (a print without its grid may not tell them).
    bool titlesRead = true;
};

class NarrowPrintTest : public testing::TestWithParam<NarrowPrint> {};

}  // namespace

// Every row taken is exactly its row of the list; the others are flagged with
// a reason, never taken from a part of their cells.
TEST_P(NarrowPrintTest, EveryRowExactOrFlagged) {
    const ImportFile read = readImportBytes(readFile(kDataDir + GetParam().file), true);
    ASSERT_TRUE(read.errorKey.isEmpty()) << read.errorKey.toStdString();
    const QList<QStringList> list = itemRows("wrapped-items.csv");
    const ImportCheck want = checkImport(list, guessMapping(list.front()));
    ASSERT_EQ(want.good.size(), 30);
    if (GetParam().titlesRead) {
        EXPECT_EQ(read.mapping, guessMapping(list.front()));
        // Titles wrapped onto two lines, or broken inside a word, read whole ("Quanti" / "ty").
        EXPECT_EQ(read.table.row(0), list.front());
    }
    int exact = 0;
    for (const ImportRow& row : read.check.good) {
        const auto same =
            std::find_if(want.good.begin(), want.good.end(), [&](const ImportRow& w) { return w.name == row.name; });
        ASSERT_NE(same, want.good.end()) << "a row not in the list: " << row.name.toStdString();
        EXPECT_EQ(row, *same) << row.name.toStdString();
        exact += row == *same;
    }
    for (const ImportFailure& f : read.check.failures)
        EXPECT_TRUE(GetParam().reasons.contains(f.key)) << "row " << f.rowNumber << ": " << f.key.toStdString();
    EXPECT_GE(exact, GetParam().atLeastExact);
    std::printf("%s: %d exact, %d flagged\n", GetParam().file, exact, int(read.check.failures.size()));
}

INSTANTIATE_TEST_SUITE_P(
    PdfFiles, NarrowPrintTest,
    testing::Values(
        NarrowPrint{"writer-wrapped-items.pdf", 30, {}}, NarrowPrint{"sheet-wrapped-items.pdf", 30, {}},
        NarrowPrint{"sheet-codes-items.pdf",
                    0,
                    {"import_err_cut_off", "import_err_columns", "import_err_code_shortened", "import_err_too_narrow"}},
        NarrowPrint{"de-currency-items.pdf", 30, {}}, NarrowPrint{"writer-centred-items.pdf", 30, {}},
        NarrowPrint{"writer-lines-items.pdf", 30, {}},
        // Every cell bordered, text at the bottom, names wrapped above their rows' numbers.
        NarrowPrint{"sheet-grid-items.pdf", 30, {}},
        NarrowPrint{"plain-centred-items.pdf", 0, {"import_err_wrapped", "import_err_columns"}, false},
        // Names ending closer to their barcodes than two cells stand apart, titles too.
        NarrowPrint{
            "plain-narrow-items.pdf", 0, {"import_err_wrapped", "import_err_columns", "import_err_page_break"}, false},
        // A barcode's wrapped end on the line of a wrapped name, run into it.
        NarrowPrint{"plain-code-wrap-items.pdf", 29, {"import_err_columns"}}),
    [](const auto& info) {
        std::string name(info.param.file);
        name = name.substr(0, name.find("-items.pdf"));
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A word-processor table whose rows break across pages (make_wrapped_pdf.py):
// after a name's first line, inside two prices, inside a barcode, and one page
// ending with a whole row. Judged row by row against its list: each row is
// read whole, its parts on two pages joined.
TEST(PdfPageBreakTest, ARowCutByAPageBreakIsReadWhole) {
    const ImportFile read = readImportBytes(readFile(kDataDir + "writer-split-items.pdf"), true);
    ASSERT_TRUE(read.errorKey.isEmpty()) << read.errorKey.toStdString();
    const QList<QStringList> list = itemRows("split-items.csv");
    const ImportCheck want = checkImport(list, guessMapping(list.front()));
    ASSERT_EQ(want.good.size(), 30);
    EXPECT_EQ(read.mapping, guessMapping(list.front()));
    EXPECT_TRUE(read.check.failures.isEmpty());
    ASSERT_EQ(read.check.good.size(), want.good.size());
    for (qsizetype i = 0; i < want.good.size(); ++i) EXPECT_EQ(read.check.good[i], want.good[i]) << "row " << i + 2;
}

// The benchmark's 50-page office prints (make_wrapped_pdf.py): a
// word-processor table whose rows break wherever a page ends, and a
// spreadsheet print with its grid. Every row is read, exactly.
TEST(PdfPageBreakTest, FiftyPagePrintsReadEveryRowExactly) {
    const QList<QStringList> list = itemRows("bench-items.csv");
    const ImportCheck want = checkImport(list, guessMapping(list.front()));
    ASSERT_EQ(want.good.size(), list.size() - 1);
    for (const auto& [file, rows] :
         {std::pair{"bench-writer-50.pdf", 1100}, std::pair{"bench-sheet-grid-50.pdf", 1038}}) {
        SCOPED_TRACE(file);
        const ImportFile read = readImportBytes(readFile(kDataDir + file), true);
        ASSERT_TRUE(read.errorKey.isEmpty()) << read.errorKey.toStdString();
        int exact = 0, wrong = 0;
        for (qsizetype i = 0; i < read.check.good.size(); ++i) {
            const int row = read.check.goodRowNumbers[i];
            const bool same = row - 2 < rows && read.check.good[i] == want.good[row - 2];
            EXPECT_TRUE(same) << "row " << row << ": " << read.check.good[i].name.toStdString();
            exact += same;
            wrong += !same;
        }
        std::printf("%s: %d exact, %d flagged, %d wrong\n", file, exact, int(read.check.failures.size()), wrong);
        EXPECT_EQ(exact, rows);
        EXPECT_TRUE(read.check.failures.isEmpty());
    }
}

TEST(PdfExportTest, ItemListWrittenByQtReadsBack) {
    // Written by this build's Qt, with text beyond Latin-1 and a third page.
    QList<QStringList> rows = itemRows();
    rows[1][0] = QString::fromUtf8("Café crème ₦ special");
    rows[2][1] = QString::fromUtf8("Ẹ̀wà & “beans”");
    const QByteArray pdf = pdftest::writeItemListPdf(rows, 25);
    expectRows(pdfTable(pdf), rows);

    QFile tmp(QDir::temp().filePath("tavo-intake-export-test.pdf"));
    ASSERT_TRUE(tmp.open(QIODevice::WriteOnly));
    tmp.write(pdf);
    tmp.close();
    if (const auto poppler = popplerWords(tmp.fileName())) {
        EXPECT_EQ(ourWords(pdf), *poppler);
    }
    tmp.remove();
}

// A spreadsheet printed at its default column widths without its grid
// (make_wrapped_pdf.py): names clipped at their cells' edges, "Selling price"
// ending a hair before "Quantity", each quantity right-aligned beside its
// left-aligned unit. Judged row by row against its list: a row is taken only
// exactly as the list holds it, or flagged; no row is taken wrong or lost
// without a flag.
TEST(PdfNoGridTest, DefaultWidthsWithUnitsReadExactOrFlagged) {
    const ImportFile read = readImportBytes(readFile(kDataDir + "sheet-units-items.pdf"), true);
    ASSERT_TRUE(read.errorKey.isEmpty()) << read.errorKey.toStdString();
    const QList<QStringList> list = itemRows("units-items.csv");
    const ImportCheck want = checkImport(list, guessMapping(list.front()));
    ASSERT_EQ(want.good.size(), 27);
    // "Selling price" ends a hair before "Quantity" starts: two titles.
    EXPECT_EQ(read.table.row(0), list.front());
    int exact = 0, wrong = 0;
    for (const ImportRow& row : read.check.good) {
        const bool same = std::find(want.good.begin(), want.good.end(), row) != want.good.end();
        EXPECT_TRUE(same) << "taken wrong: " << row.name.toStdString();
        exact += same;
        wrong += !same;
    }
    const int flagged = int(read.check.failures.size());
    std::printf("sheet-units-items.pdf: %d exact, %d flagged, %d wrong\n", exact, flagged, wrong);
    EXPECT_EQ(wrong, 0);
    // Every row of the list is taken or stands among the flagged rows.
    EXPECT_GE(exact + flagged, int(want.good.size()));
}
