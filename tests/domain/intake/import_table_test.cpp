#include "domain/intake/import_table.h"

#include "domain/intake/csv.h"
#include "domain/intake/csv_import.h"
#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using Rows = QList<QStringList>;

QByteArray lines(const QByteArray& line, int count) {
    QByteArray out;
    out.reserve(line.size() * count);
    for (int i = 0; i < count; ++i) out += line;
    return out;
}

}  // namespace

// The table holds what parseCsv reads, cleaned as cleanCell cleans it and with
// every cell cut after kMaxImportCellChars + 1 characters.
TEST(ImportTableTest, HoldsTheCleanedCellsOfTheFile) {
    const QByteArray texts[] = {
        "Name,Price\r\nRice,100\r\n\r\n   \r\n\"Beans, brown\",\"1,200\"\r\n\"\"\r\nlast,\n",
        "a;b;c,d\n\"x\ny\";\"q\"\"\";\x7F\x81z\n",
        "\xEF\xBB\xBFName\tPrice\nR\xC3\xA9sum\xE9\t5\n" + QByteArray(3, '\0') + "\n",
        QByteArrayLiteral("\xFF\xFEN\0a\0m\0e\0,\0X\0\n\0"),
        "",
        "\n\r\n",
        "only one cell",
    };
    for (const QByteArray& bytes : texts) {
        Rows want = parseCsv(decodeTextFile(bytes));
        removeControls(want);
        const TextTable got = readTextTable(bytes);
        EXPECT_EQ(got.refusal, TableRefusal::none);
        EXPECT_EQ(got.table.rows(), want) << bytes.toStdString();
        EXPECT_EQ(got.separator, csvSeparator(decodeTextFile(bytes)));
    }

    // A huge cell keeps one character more than a cell may have, so its row
    // still fails as too long; a line of NULs is kept as one empty cell.
    const QByteArray big = "Name,Price\nRice," + QByteArray(10 << 20, '7') + "\n" + QByteArray(12, '\0') + "\n";
    const TextTable got = readTextTable(big);
    ASSERT_EQ(got.table.rowCount(), 3);
    EXPECT_EQ(got.table.cell(1, 1).size(), kMaxImportCellChars + 1);
    EXPECT_EQ(got.table.row(2), QStringList{QString()});
    EXPECT_EQ(got.table.cell(1, 5), QStringView());  // beyond the row
    EXPECT_EQ(checkImport(got.table, {ImportField::name, ImportField::sellPrice}).failures,
              (QList<ImportFailure>{{2, "import_err_too_long", 1}, {3, "import_err_no_name", 0}}));
}

// Rows and columns are counted while the file is read, and the reading stops at
// the first bound passed: what comes first in the file decides.
TEST(ImportTableTest, TheFirstBoundPassedRefusesTheFile) {
    const QByteArray wideLine = "Name" + lines(",x", int(kMaxImportColumns)) + "\n";  // one column too many
    const QByteArray manyRows = "Name\n" + lines("x\n", int(kMaxImportRows) + 1);     // one row too many
    const struct {
        const char* what;
        QByteArray bytes;
        TableRefusal refusal;
    } cases[] = {
        {"a wide line before too many rows", "Name\n" + wideLine + manyRows, TableRefusal::tooManyColumns},
        {"too many rows before a wide line", manyRows + wideLine, TableRefusal::tooManyRows},
        {"one line of commas", QByteArray(1 << 20, ','), TableRefusal::tooManyColumns},
        {"short lines", lines("a\n", 1 << 20), TableRefusal::tooManyRows},
        {"one unclosed quote takes the rest", "Name,\"" + manyRows, TableRefusal::none},
        {"blank lines are no rows", "Name\n" + lines(" \r\n", 1 << 20) + lines("x\n", 10), TableRefusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextTable got = readTextTable(c.bytes);
        EXPECT_EQ(got.refusal, c.refusal);
        if (c.refusal != TableRefusal::none) {
            EXPECT_TRUE(got.table.isEmpty());
        }
    }
    const QByteArray fits = "Name" + lines(",x", int(kMaxImportColumns) - 1) + "\n" + lines("x\n", int(kMaxImportRows));
    const TextTable got = readTextTable(fits);
    EXPECT_EQ(got.refusal, TableRefusal::none);
    EXPECT_EQ(got.table.rowCount(), kMaxImportRows + 1);
    EXPECT_EQ(got.table.cellCount(0), kMaxImportColumns);

    // The page's reading says which bound, for PDF tables too.
    EXPECT_EQ(readImportBytes("Name\n" + wideLine + manyRows, false).errorKey, "import_file_too_many_columns");
    EXPECT_EQ(readImportBytes(manyRows + wideLine, false).errorKey, "import_file_too_many_rows");
}
