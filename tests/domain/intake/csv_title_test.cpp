// Item lists saved as CSV by a spreadsheet with a title above the column names
// (tests/data/csv/office, made by LibreOffice Calc with make_office_csv.py), and
// the rules that find the column names under such lines.
#include "domain/intake/csv_import.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using Rows = QList<QStringList>;

QByteArray officeFile(const char* name) {
    QFile f(QStringLiteral(TAVO_SOURCE_DIR "/tests/data/csv/office/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

ImportRow item(const char16_t* name, const char* code, std::int64_t cost, std::int64_t sell, std::int64_t qty,
               const char* unit) {
    ImportRow r;
    r.name = QString::fromUtf16(name).normalized(QString::NormalizationForm_C);
    if (*code) r.barcode = QString::fromLatin1(code);
    r.costKobo = cost;
    r.sellKobo = sell;
    r.qtyMilli = qty * 1000;
    r.unit = QString::fromLatin1(unit);
    return r;
}

// The items every file of the folder lists, as the shop would get them.
const QList<ImportRow> kItems = {
    item(u"Golden Penny spaghetti 500g", "6151234600154", 65000, 80000, 40, "piece"),
    item(u"Ẹ̀wà oloyin honey beans, 5kg bag", "6151234600161", 725050, 890000, 12, "bag"),
    item(u"Peak milk tin 400g", "6151234600178", 210000, 250000, 24, "tin"),
    item(u"Tomatoes big basket", "", 1850000, 2405000, 3, "basket"),
    item(u"Indomie noodles carton of 40", "6151234600185", 780000, 960000, 15, "carton"),
    item(u"Gàrí Ìjẹ̀bú white 2kg", "6151234600192", 150000, 195000, 30, "bag"),
};

QList<int> rowsFrom(int first, int count) {
    QList<int> out;
    for (int i = 0; i < count; ++i) out.append(first + i);
    return out;
}

}  // namespace

// Each file is judged by what an import would store and what it would list as
// left out, with the file's own row numbers.
TEST(CsvTitleLine, OfficeSavesWithATitleAboveTheColumnNamesStoreEveryItemExactly) {
    const struct {
        const char* file;
        qsizetype linesAbove;
        QChar separator;
        DecimalMark mark;
        QList<ImportFailure> failures;
        int firstItemRow;
    } cases[] = {
        {"calc-title.csv", 1, u',', DecimalMark::point, {}, 3},
        // The title merged across the sheet, an empty line, a total row under the table.
        {"calc-title-blank.csv", 2, u',', DecimalMark::point, {{10, "import_err_total_row", 0}}, 4},
        {"calc-title-crlf.csv", 2, u',', DecimalMark::point, {{10, "import_err_total_row", 0}}, 4},
        // A byte-order mark, ";" and German numbers ("7.250,50").
        {"calc-title-semicolon.csv", 2, u';', DecimalMark::comma, {}, 4},
        // An item typed above the column names is listed, never dropped with the title.
        {"calc-item-above.csv", 2, u',', DecimalMark::point, {{2, "import_err_above_header", -1}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ImportFile file = readImportBytes(officeFile(c.file), false);
        ASSERT_TRUE(file.errorKey.isEmpty());
        EXPECT_EQ(file.separator, c.separator);
        EXPECT_EQ(file.marks.mark, c.mark);
        EXPECT_EQ(file.table.linesAbove(), c.linesAbove);
        EXPECT_EQ(file.table.cell(0, 0), u"Item name");
        EXPECT_EQ(file.table.lineAbove(0).value(0), "Mama Nkechi Stores price list, December");
        EXPECT_EQ(file.check.good, kItems);
        EXPECT_EQ(file.check.goodRowNumbers, rowsFrom(c.firstItemRow, int(kItems.size())));
        EXPECT_EQ(file.check.failures, c.failures);
    }
}

// A legend of column words above the real column names: two rows name the
// columns differently, and no row is read by either.
TEST(CsvTitleLine, TwoRowsOfColumnNamesStoreNothing) {
    const ImportFile file = readImportBytes(officeFile("calc-two-headers.csv"), false);
    EXPECT_TRUE(file.check.good.isEmpty());
    QList<ImportFailure> want;
    for (int row = 3; row <= 9; ++row) want.append({row, "import_err_two_headers", -1});
    EXPECT_EQ(file.check.failures, want);
}

TEST(CsvTitleLine, TheColumnNamesAreFoundOnlyWhereARowReadsAsThem) {
    const struct {
        const char* what;
        Rows rows;
        qsizetype linesAbove;
        QStringList problems;  // by row of the whole file, lines above included
    } cases[] = {
        {"the first row names the columns", {{"Name", "Price"}, {"Rice", "500"}}, 0, {}},
        {"no row names the columns", {{"Rice", "500"}, {"Beans", "600"}}, 0, {}},
        // A one-cell title holding a column word ("price") is still a title.
        {"a title with a column word", {{"Price list", "", ""}, {"Name", "Price", "Qty"}, {"Rice", "500", "2"}}, 1, {}},
        {"a title in two cells with a date",
         {{"Price list", "", "Date: 18/12/2026"}, {"Name", "Price", "Qty"}, {"Rice", "500", "2"}},
         1,
         {}},
        {"a title, an address and an empty line",
         {{"Mama Nkechi Stores"}, {"12 Market Road, Onitsha"}, {"", ""}, {"Item", "Cost"}, {"Rice", "500"}},
         3,
         {}},
        // A number above the column names is not a title's: it is listed.
        {"a phone number above",
         {{"Call", "08031234567"}, {"Name", "Price"}, {"Rice", "500"}},
         1,
         {"import_err_above_header"}},
        {"a code-less item above",
         {{"Sugar", "", "bag"}, {"Name", "Category", "Unit"}, {"Rice", "Grains", "bag"}},
         1,
         {"import_err_above_header"}},
        // Names, categories and units only: the column names again would be an item "Name".
        {"the column names twice",
         {{"Name", "Category"}, {"Name", "Category"}, {"Rice", "Grains"}},
         0,
         {"", "import_err_header_again"}},
        {"two rows of other column names",
         {{"Name", "Price"}, {"Item", "Cost"}, {"Rice", "500"}},
         0,
         {"", "import_err_two_headers", "import_err_two_headers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportTable found = findHeader(ImportTable::fromRows(c.rows));
        EXPECT_EQ(found.linesAbove(), c.linesAbove);
        EXPECT_EQ(found.row(0), c.rows[c.linesAbove]);
        QStringList problems;
        for (qsizetype r = 0; r < c.rows.size(); ++r)
            problems.append(r < c.linesAbove ? found.lineAboveProblem(r) : found.rowProblem(r - c.linesAbove));
        while (!problems.isEmpty() && problems.back().isEmpty()) problems.removeLast();
        EXPECT_EQ(problems, c.problems);
    }
    // Column names further down than a title runs are not looked for: the
    // first row stays the header, as for a list without column names.
    Rows deep(kMostLinesAboveHeader + 1, QStringList{"Note"});
    deep += Rows{{"Name", "Price"}, {"Rice", "500"}};
    EXPECT_EQ(findHeader(ImportTable::fromRows(deep)).linesAbove(), 0);
    deep.removeFirst();
    EXPECT_EQ(findHeader(ImportTable::fromRows(deep)).linesAbove(), kMostLinesAboveHeader);
}
