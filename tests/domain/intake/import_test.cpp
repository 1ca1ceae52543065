#include "domain/intake/csv_import.h"

#include "domain/fold.h"

#include "domain/intake/pdf_test_util.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using F = ImportField;

QString fromUtf16(const char16_t* s) { return QStringView(s).toString(); }
using Rows = QList<QStringList>;

const QStringList kTemplateHeader = {"Name",          "Category", "Barcode", "Cost price",
                                     "Selling price", "Quantity", "Unit",    "Low stock level"};

}  // namespace

TEST(ImportTest, GuessMappingFromHeaderWords) {
    const struct {
        const char* header;
        F want;
    } cases[] = {
        {"Cost price", F::costPrice},
        {"Unit price", F::sellPrice},
        {"Category name", F::name},
        {"Unit name", F::name},
        {"Product code", F::barcode},
        {"Opening stock", F::quantity},
        {"Low stock level", F::lowStock},
        {"Reorder level", F::lowStock},
        {" ITEM ", F::name},
        {"Product", F::name},
        {"Items", F::ignore},
        {"Category", F::category},
        {"Barcode", F::barcode},
        {"Buying", F::costPrice},
        {"Price", F::sellPrice},
        {"Qty", F::quantity},
        {"Quantity", F::quantity},
        {"Unit", F::unit},
        {"Remarks", F::ignore},
        {"", F::ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(guessMapping({c.header}), QList<F>{c.want}) << c.header;

    EXPECT_EQ(guessMapping(kTemplateHeader), (QList<F>{F::name, F::category, F::barcode, F::costPrice, F::sellPrice,
                                                       F::quantity, F::unit, F::lowStock}));
    EXPECT_EQ(importFieldName(F::lowStock), "lowStock");
    EXPECT_EQ(allImportFields().size(), 9);
    EXPECT_EQ(allImportFields().back(), F::ignore);
}

TEST(ImportTest, CheckImportReadsGoodRows) {
    const Rows rows = {
        kTemplateHeader,
        {"  Peak Milk ", " Provisions ", " 0123 ", "₦1,200.50", "1,500", "2.5", " TIN ", "3"},
        {"Sugar", "   ", "  ", "", "", "", "", "0"},
        {"Salt", "Grocery"},  // shorter than the header
    };
    const ImportCheck got = checkImport(rows, guessMapping(kTemplateHeader));
    EXPECT_TRUE(got.failures.isEmpty());
    ASSERT_EQ(got.good.size(), 3);
    EXPECT_EQ(got.good[0],
              (ImportRow{"Peak Milk", QString("Provisions"), QString("0123"), 120050, 150000, 2500, "tin", 3000}));
    EXPECT_EQ(got.good[1], (ImportRow{"Sugar", std::nullopt, std::nullopt, 0, 0, 0, "piece", 0}));
    EXPECT_EQ(got.good[2], (ImportRow{"Salt", QString("Grocery"), std::nullopt, 0, 0, 0, "piece", 0}));
    EXPECT_EQ(got.goodRowNumbers, (QList<int>{2, 3, 4}));
}

TEST(ImportTest, CheckImportFailsEachBadRowOnce) {
    const QStringList header = {"Name", "Cost", "Price", "Qty", "Low stock"};
    const Rows rows = {
        header,
        {"Rice", "abc", "5", "1", ""},                // 2: price, the name is still taken
        {"RICE", "1", "2", "1", ""},                  // 3: duplicate of a row that failed
        {"", "1", "2", "3", ""},                      // 4: no name
        {"Beans", "1.234", "", "", ""},               // 5: three decimals in a price
        {"Yam", "", "-5", "", ""},                    // 6: negative price
        {"Garri", "", "", "-1", ""},                  // 7: negative quantity
        {"Oil", "", "", "1.2345", ""},                // 8: four decimals in a quantity
        {"Soap", "", "", "", "x"},                    // 9: low-stock level unreadable
        {"Big", "99999999999999999999", "", "", ""},  // 10: too large, past 64 bits
        {"Bigger", "", "", "99999999999999999", ""},  // 11: quantity too large
        {"Cup", "1", "abc", "x", ""},                 // 12: price comes before quantity
        {"cup", "", "", "", ""},                      // 13: duplicate
        {"Plate", "₦ 2 000", "", "", ""},             // 14: good
        {"Milo", "", "", "1000000000.001", ""},       // 15: a thousandth past the bound: too large
        {"Zero", "", "-0", "-0", ""},                 // 16: good, -0 is 0 in every cell
    };
    const ImportCheck got = checkImport(rows, guessMapping(header));
    const QList<ImportFailure> want = {
        {2, "import_err_price", 1},      {3, "import_err_duplicate", 0}, {4, "import_err_no_name", 0},
        {5, "import_err_price", 1},      {6, "import_err_price", 2},     {7, "import_err_qty", 3},
        {8, "import_err_qty", 3},        {9, "import_err_qty", 4},       {10, "import_err_too_large", 1},
        {11, "import_err_too_large", 3}, {12, "import_err_price", 2},    {13, "import_err_duplicate", 0},
        {15, "import_err_too_large", 3},
    };
    EXPECT_EQ(got.failures, want);
    ASSERT_EQ(got.good.size(), 2);
    EXPECT_EQ(got.good[0].name, "Plate");
    EXPECT_EQ(got.good[0].costKobo, 200000);
    EXPECT_EQ(got.good[1].sellKobo, 0);
    EXPECT_EQ(got.good[1].qtyMilli, 0);
    EXPECT_EQ(got.goodRowNumbers, (QList<int>{14, 16}));
}

TEST(ImportTest, NamesEqualInUnicodeAndRepeatedBarcodesAreFlagged) {
    const QStringList header = {"Name", "Barcode", "Price"};
    const Rows rows = {
        header,
        {QString::fromUtf8("\u1EB8\u0300w\u00E0"), "6150001", "5"},  // 2: composed
        {QString::fromUtf8("e\u0323\u0300wa\u0300"), "", "5"},       // 3: decomposed, lower case
        {"Omo 1kg", "6150002", "600"},                               // 4
        {"Omo 500g", "6150002", "300"},                              // 5: the code of row 4
        {"Omo 2kg", "", "900"},                                      // 6: no code is no duplicate
        {"Soap", "", "100"},                                         // 7
    };
    const ImportCheck got = checkImport(rows, guessMapping(header));
    EXPECT_EQ(got.failures,
              (QList<ImportFailure>{{3, "import_err_duplicate", 0}, {5, "import_err_duplicate_barcode", 1}}));
    EXPECT_EQ(got.goodRowNumbers, (QList<int>{2, 4, 6, 7}));

    // A code another item in the shop holds fails its row too.
    const ImportCheck held =
        checkImport(ImportTable::fromRows(rows), guessMapping(header), DecimalMark::point, {"6150001"});
    EXPECT_EQ(held.failures, (QList<ImportFailure>{{2, "barcode_held_by_other", 1},
                                                   {3, "import_err_duplicate", 0},
                                                   {5, "import_err_duplicate_barcode", 1}}));
    EXPECT_EQ(held.goodRowNumbers, (QList<int>{4, 6, 7}));
}

TEST(ImportTest, MappingDecidesWhichColumnsAreRead) {
    // No name column: every row fails for its name.
    const Rows noName = {{"Price", "Qty"}, {"5", "1"}, {"6", "2"}};
    const ImportCheck a = checkImport(noName, guessMapping(noName[0]));
    EXPECT_EQ(a.failures, (QList<ImportFailure>{{2, "import_err_no_name"}, {3, "import_err_no_name"}}));

    // Two price columns: only the leftmost is read.
    const Rows twoPrices = {{"Name", "Price", "Selling price"}, {"Rice", "100", "abc"}};
    const ImportCheck b = checkImport(twoPrices, guessMapping(twoPrices[0]));
    ASSERT_EQ(b.good.size(), 1);
    EXPECT_EQ(b.good[0].sellKobo, 10000);

    // A header alone gives nothing.
    const ImportCheck c = checkImport({{"Name"}}, {F::name});
    EXPECT_TRUE(c.good.isEmpty() && c.failures.isEmpty());

    // A mapping shorter than the rows leaves the extra columns unread.
    const ImportCheck d = checkImport({{"Name", "Price"}, {"Rice", "abc"}}, {F::name});
    EXPECT_EQ(d.good.size(), 1);
}

TEST(ImportTest, TheDecimalMarkComesFromTheNumbersNotTheSeparator) {
    // Each file: header, then one row of Name, Cost, Price, Qty; the mark the
    // numbers show, and what is stored (-1: the row fails).
    const struct {
        const char* what;
        QByteArray file;
        DecimalMarkGuess guess;
        std::int64_t cost, sell, qty;
    } cases[] = {
        {"a \",\" file from a decimal-comma locale, cells quoted",
         "Name,Cost,Price,Qty\nRice,\"800,50\",\"960,5\",2\n",
         {DecimalMark::comma, true},
         80050,
         96050,
         2000},
        {"a tab file (Unicode text) with a decimal comma",
         "Name\tCost\tPrice\tQty\nRice\t150\t200,5\t1,5\n",
         {DecimalMark::comma, true},
         15000,
         20050,
         1500},
        {"a \";\" file in English: a price cannot have three decimals",
         "Name;Cost;Price;Qty\nRice;900;1,200;1,000\n",
         {DecimalMark::point, true},
         90000,
         120000,
         1000000},
        {"a \";\" file with decimal commas and thousands points",
         "Name;Cost;Price;Qty\nRice;1.200,50;1.500;0,250\n",
         {DecimalMark::comma, true},
         120050,
         150000,
         250},
        {"thousands marks that come twice",
         "Name,Cost,Price,Qty\nRice,\"1,234,567\",5,1\n",
         {DecimalMark::point, true},
         123456700,
         500,
         1000},
        {"spaces part thousands, so the one mark is decimal",
         "Name;Cost;Price;Qty\nRice;1 234,5;₦ 2 000;1\n",
         {DecimalMark::comma, true},
         123450,
         200000,
         1000},
        // Only numbers like "1,000" in a quantity: the separator's locale is the
        // likelier reading, and the shopkeeper is shown it.
        {"only a quantity of 1,000 in a \";\" file",
         "Name;Cost;Price;Qty\nRice;900;1000;1,000\n",
         {DecimalMark::comma, false},
         90000,
         100000,
         1000},
        {"only a quantity of 1,000 in a \",\" file",
         "Name,Cost,Price,Qty\nRice,900,1000,\"1,000\"\n",
         {DecimalMark::point, false},
         90000,
         100000,
         1000000},
        {"no marks at all: nothing to decide",
         "Name;Cost;Price;Qty\nRice;900;1000;3\n",
         {DecimalMark::comma, true},
         90000,
         100000,
         3000},
        // Some numbers of each kind: the more common reading, shown; a number
        // that does not fit it fails its row, its mark never dropped.
        {"both marks in one row",
         "Name,Cost,Price,Qty\nRice,\"1,200.50\",\"1,5\",1\n",
         {DecimalMark::point, false},
         -1,
         -1,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportFile file = readImportBytes(c.file, false);
        ASSERT_TRUE(file.errorKey.isEmpty());
        EXPECT_EQ(file.marks, c.guess);
        if (c.cost < 0) {
            EXPECT_EQ(file.check.failures.size(), 1);
            continue;
        }
        ASSERT_EQ(file.check.good.size(), 1);
        EXPECT_EQ(file.check.good[0].costKobo, c.cost);
        EXPECT_EQ(file.check.good[0].sellKobo, c.sell);
        EXPECT_EQ(file.check.good[0].qtyMilli, c.qty);
    }
}

TEST(ImportTest, NumberCellsReadWithTheFilesMarkWithinTheirBounds) {
    const auto v = [](std::int64_t n) { return TypedNumber::of(n); };
    const TypedNumber bad = TypedNumber::notANumber(), large = TypedNumber::tooLarge(), blank;
    const struct {
        const char* cell;
        DecimalMark mark;
        TypedNumber price;
        TypedNumber qty;
    } cases[] = {
        {"1,200.50", DecimalMark::point, v(120050), v(1200500)},
        {"1.200,50", DecimalMark::comma, v(120050), v(1200500)},
        {"-₦ 0", DecimalMark::point, v(0), bad},
        {"-0", DecimalMark::point, v(0), v(0)},
        {"800,50", DecimalMark::comma, v(80050), v(800500)},
        {".5", DecimalMark::point, v(50), v(500)},
        {"  ", DecimalMark::point, blank, blank},
        {"12.", DecimalMark::point, v(1200), v(12000)},
        {"1,5", DecimalMark::point, bad, bad},
        {"1.5", DecimalMark::comma, bad, bad},
        {"1,2,3", DecimalMark::comma, bad, bad},
        {"1234,567", DecimalMark::point, bad, bad},
        {"12 5", DecimalMark::point, bad, bad},
        {"1,200.50", DecimalMark::comma, bad, bad},
        {"-5", DecimalMark::point, bad, bad},
        {"1e9", DecimalMark::point, bad, bad},
        {"5 kg", DecimalMark::point, bad, bad},
        {"1.2.3", DecimalMark::point, bad, bad},
        {"1000000000.001", DecimalMark::point, bad, large},
        {"10000000000.01", DecimalMark::point, large, large},
    };
    for (const auto& c : cases) {
        const QString cell = QString::fromUtf8(c.cell);
        EXPECT_EQ(readImportNumber(cell, ImportField::sellPrice, c.mark), c.price) << c.cell;
        EXPECT_EQ(readImportNumber(cell, ImportField::quantity, c.mark), c.qty) << c.cell;
    }
}

TEST(ImportTest, ControlCharactersAreRemovedFromEveryCell) {
    Rows rows = {
        {"Name", "Price"},
        {QString(8, QChar(0)), "5"},
        {QString("Ri") + QChar(0) + "ce" + QChar(0x1B) + QChar(0x7), QString("1") + QChar(0) + "00"},
        {"Two\nlines\tand\rtab", "7"},
        {QString(QChar(0x1F)) + " " + QChar(0x0B), "1"},
        {fromUtf16(u"Ẹ̀w\u0085à"), "2"},
    };
    rows.append({fromUtf16(u"Soap\u007F\u0081\u009D\u00A0bar"), "3"});
    removeControls(rows);
    EXPECT_EQ(rows[1][0], "");
    EXPECT_EQ(rows[2], (QStringList{"Rice", "100"}));
    EXPECT_EQ(rows[3][0], "Two lines and tab");
    const ImportCheck got = checkImport(rows, guessMapping(rows[0]));
    EXPECT_EQ(got.failures, (QList<ImportFailure>{{2, "import_err_no_name", 0}, {5, "import_err_no_name", 0}}));
    ASSERT_EQ(got.good.size(), 4);
    EXPECT_EQ(got.good[0].name, "Rice");
    EXPECT_EQ(got.good[2].name, fromUtf16(u"Ẹ̀wà"));            // C1 controls go too
    EXPECT_EQ(got.good[3].name, fromUtf16(u"Soap\u00A0bar"));  // and DEL; a no-break space stays

    // From a file: Windows-1252 bytes with no letter of their own and DEL never reach a name.
    const ImportFile file = readImportBytes(
        "Name,Price\nSo\x81\x8D\x8F\x90\x9D\x7F"
        "ap,5\n\xC2\x85"
        "Yam\xC2\x9F,6\n",
        false);
    ASSERT_EQ(file.check.good.size(), 2);
    EXPECT_EQ(file.check.good[0].name, "Soap");
    EXPECT_EQ(file.check.good[1].name, "Yam");
}

TEST(ImportTest, ACellOverAThousandCharactersFailsItsRow) {
    const Rows rows = {
        {"Name", "Price", "Notes"},
        {QString(1000, u'a'), "5", ""},
        {"Rice", "5", QString(1001, u'x')},
        {QString(10'000'000, u'b'), "5", ""},
    };
    const ImportCheck got = checkImport(rows, guessMapping(rows[0]));
    EXPECT_EQ(got.failures, (QList<ImportFailure>{{3, "import_err_too_long", 2}, {4, "import_err_too_long", 0}}));
    EXPECT_EQ(got.good.size(), 1);
}

// A code is taken only as a scanner would type it; a number cell a spreadsheet
// showed as "###" says its column was too narrow.
TEST(ImportTest, CodesAndNumbersASpreadsheetShortenedFailTheirRows) {
    const struct {
        QString code, cost, qty;
        QString want;  // the failure's key, or empty for a good row
    } cases[] = {
        {"6151234500024", "800", "3", ""},
        {"ABC-123", "800", "3", ""},
        {"6.15123E+12", "800", "3", "import_err_code_shortened"},
        {"6,15123E+12", "800", "3", "import_err_code_shortened"},
        {"6.2e-05", "800", "3", "import_err_code_shortened"},
        {"###", "800", "3", "import_err_code_shortened"},
        {fromUtf16(u"\uFF16\uFF11\uFF15"), "800", "3", "import_err_code_shape"},
        {fromUtf16(u"615\u00A0123"), "800", "3", "import_err_code_shape"},
        {"12E45", "800", "3", ""},  // letters a code may hold
        {"615", "#####", "3", "import_err_too_narrow"},
        {"616", "800", "###", "import_err_too_narrow"},
        {"617", "8#0", "3", "import_err_price"},
    };
    Rows rows{{"Name", "Barcode", "Cost price", "Quantity"}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.append({QStringLiteral("Item %1").arg(i), cases[i].code, cases[i].cost, cases[i].qty});
    const ImportCheck check = checkImport(rows, guessMapping(rows.front()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int rowNumber = int(i) + 2;
        const auto failure = std::find_if(check.failures.begin(), check.failures.end(),
                                          [&](const ImportFailure& f) { return f.rowNumber == rowNumber; });
        EXPECT_EQ(failure == check.failures.end() ? QString() : failure->key, cases[i].want)
            << cases[i].code.toStdString();
    }
}

// A code cell in every shape a spreadsheet or a hand may save it, read from a
// CSV file (the PDF reader's tables go through the same check): stored with
// exactly the digits where the text holds them all, else the row fails with
// the barcode's reason. Two codes in one cell are never stored as one.
TEST(ImportTest, ACodeIsStoredOnlyAsAScannerTypesIt) {
    const struct {
        const char* field;    // as the CSV file holds it
        const char* stored;   // the code stored, or null
        const char* failure;  // or the row's failure
    } cases[] = {
        {"6151234600017", "6151234600017", nullptr},
        {"=\"6151234600154\"", "6151234600154", nullptr},
        {"\"=\"\"6151234600024\"\"\"", "6151234600024", nullptr},  // the same, quoted
        {"'6151234600161", "6151234600161", nullptr},
        {"6151234600130.0", "6151234600130", nullptr},
        {"\"6151234600031,00\"", "6151234600031", nullptr},
        {"6.151234600147e12", "6151234600147", nullptr},
        {"6.151234600048E+12", "6151234600048", nullptr},
        {"\"6,151234600055E12\"", "6151234600055", nullptr},
        {"12E45", "12E45", nullptr},  // letters and digits, no spreadsheet's number
        {"6.15123E12", nullptr, "import_err_code_shortened"},
        {"6.15123E+12", nullptr, "import_err_code_shortened"},
        {"6.15123e+012", nullptr, "import_err_code_shortened"},
        {"6.1512346000620e12", nullptr, "import_err_code_shortened"},  // a digit too many
        {"6E12", nullptr, "import_err_code_shortened"},
        {"6.151234600147e-12", nullptr, "import_err_code_shortened"},
        {"0.6151234600147e13", nullptr, "import_err_code_shortened"},
        {"=\"6.15123E+12\"", nullptr, "import_err_code_shortened"},
        {"615123460 0093", nullptr, "import_err_code_shape"},
        {"\"6151234600\n093\"", nullptr, "import_err_code_shape"},
        {"\"6151234600017\r\n6151234600024\"", nullptr, "import_err_code_shape"},
        {"6151234600017 6151234600024", nullptr, "import_err_code_shape"},
        {"'", nullptr, "import_err_code_shape"},
        {"=\"\"", nullptr, "import_err_code_shape"},
        // A number cell shown with its thousands grouped, or signed: never a scan.
        {"\"6,151,234,600,479\"", nullptr, "import_err_code_shape"},
        {"6.151.234.600.486", nullptr, "import_err_code_shape"},
        {"6'151'234'600'493", nullptr, "import_err_code_shape"},
        {"-6.151234600318E+12", nullptr, "import_err_code_shape"},
        {"+6.151234600325e12", nullptr, "import_err_code_shape"},
        {"A-12.345", "A-12.345", nullptr},  // a code of letters, digits and marks stays
        // Two codes in one cell, parted by a mark: scanning either finds neither.
        {"6151234600017/6151234600024", nullptr, "import_err_two_codes"},
        {"\"6151234600017, 6151234600024\"", nullptr, "import_err_two_codes"},
        {"6151234600017;6151234600024", nullptr, "import_err_two_codes"},
        {"6151234600680/6151234600697/6151234600703", nullptr, "import_err_two_codes"},  // three
        {"\"6151234600680,6151234600697,6151234600703\"", nullptr, "import_err_two_codes"},
        // GS1 codes run together by a mark a code may hold itself; such a code
        // whose parts are no two GS1 codes stays.
        {"6151234600680-6151234600697", nullptr, "import_err_two_codes"},
        {"6151234600680&6151234600697", nullptr, "import_err_two_codes"},
        {"036000291452+96385074", nullptr, "import_err_two_codes"},
        {"6151234600680_6151234600697", nullptr, "import_err_two_codes"},
        {"61512346-00680", "61512346-00680", nullptr},
        // A number's dress, or a formula: never what a scanner types.
        {"-6151234600383", nullptr, "import_err_code_dressed"},
        {"+6151234600390", nullptr, "import_err_code_dressed"},
        {"(6151234600406)", nullptr, "import_err_code_dressed"},
        {"6151234600413-", nullptr, "import_err_code_dressed"},
        {"6151234600420.", nullptr, "import_err_code_dressed"},
        {"6151234600727.5", nullptr, "import_err_code_dressed"},
        {"=6151234600680", nullptr, "import_err_code_dressed"},
        {"''6151234600673", nullptr, "import_err_code_dressed"},
        {"\"=TEXT(6151234600765;\"\"0\"\")\"", nullptr, "import_err_code_dressed"},
        {"6.151234600741x10^12", nullptr, "import_err_code_dressed"},
        {"\"61,51,23,46,00,352\"", nullptr, "import_err_code_dressed"},
        // To the power nought every digit is there.
        {"6151234600291E0", "6151234600291", nullptr},
        // One leading zero short of a valid EAN-8 or UPC-A; a valid UPC-A and a
        // short code whose check digit fails stand as they are.
        {"1234565", nullptr, "import_err_code_zero"},
        {"36000291452", nullptr, "import_err_code_zero"},
        {"036000291452", "036000291452", nullptr},
        {"1234567", "1234567", nullptr},
    };
    QByteArray csv = "Name,Barcode,Quantity\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        csv += "Item " + QByteArray::number(i) + "," + cases[i].field + ",3\n";
    const ImportFile file = readImportBytes(csv, false);
    ASSERT_TRUE(file.errorKey.isEmpty());
    ASSERT_EQ(file.table.rowCount(), qsizetype(std::size(cases)) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int rowNumber = int(i) + 2;
        const auto failure = std::find_if(file.check.failures.begin(), file.check.failures.end(),
                                          [&](const ImportFailure& f) { return f.rowNumber == rowNumber; });
        const qsizetype good = file.check.goodRowNumbers.indexOf(rowNumber);
        if (cases[i].stored) {
            ASSERT_GE(good, 0) << cases[i].field;
            EXPECT_EQ(file.check.good[good].barcode, QString::fromLatin1(cases[i].stored)) << cases[i].field;
        } else {
            EXPECT_LT(good, 0) << cases[i].field;
            ASSERT_NE(failure, file.check.failures.end()) << cases[i].field;
            EXPECT_EQ(failure->key, QString::fromLatin1(cases[i].failure)) << cases[i].field;
            EXPECT_EQ(failure->column, 1) << cases[i].field;
        }
    }
    // A code read from its spreadsheet shape is the code a scan finds: the
    // same code again, typed plainly, is a duplicate.
    const ImportFile twice = readImportBytes("Name,Barcode\nRice,=\"6151234600154\"\nBeans,6151234600154\n", false);
    EXPECT_EQ(twice.check.failures, (QList<ImportFailure>{{3, "import_err_duplicate_barcode", 1}}));
}

// A German spreadsheet's save of a list it showed too narrow: a "sep=;" line,
// "1.500,00 ₦" prices, shortened codes and "###" numbers. Every row is read
// exactly or fails with its own reason.
TEST(ImportTest, AMangledSpreadsheetSaveReadsExactOrFlagged) {
    QFile f(QStringLiteral(TAVO_SOURCE_DIR "/tests/data/pdf/mangled-items.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const ImportFile file = readImportBytes(f.readAll(), false);
    EXPECT_EQ(file.separator, u';');
    EXPECT_EQ(file.table.row(0), (QStringList{"Name", "Barcode", "Cost price", "Selling price", "Quantity"}));
    EXPECT_EQ(file.marks.mark, DecimalMark::comma);
    EXPECT_EQ(file.check.failures, (QList<ImportFailure>{{3, "import_err_code_shortened", 1},
                                                         {4, "import_err_code_shortened", 1},
                                                         {5, "import_err_code_shortened", 1},
                                                         {6, "import_err_code_shape", 1},
                                                         {7, "import_err_too_narrow", 2},
                                                         {8, "import_err_too_narrow", 4}}));
    ASSERT_EQ(file.check.good.size(), 3);
    EXPECT_EQ(file.check.good[0], (ImportRow{"Rice 50kg", {}, "6151234500024", 4500000, 4850000, 3000}));
    EXPECT_EQ(file.check.good[1], (ImportRow{fromUtf16(u"\u00CCy\u00E1 \u00C0l\u00E0k\u00E9 tomato paste 70g"),
                                             {},
                                             "6151234500017",
                                             123516750,
                                             154395938,
                                             12000}));
    EXPECT_EQ(file.check.good[2], (ImportRow{"Soap", {}, "ABC-123", 20000, 25000, 80000}));
}

// A list written in decomposed form against a shop whose names are composed:
// a name the shop already has is flagged, and left out unless added anyway;
// the rows taken hold their names composed.
TEST(ImportTest, NamesTheShopHasAreFlaggedWhateverTheirForm) {
    const QString soap = fromUtf16(u"\u1E62\u1ECD\u0300b\u1ECD\u0300 d\u00FAd\u00FA soap");
    const QString beans = fromUtf16(u"\u1EB8\u0300w\u00E0 Ol\u00F3yin");
    const auto nfd = [](const QString& s) { return s.normalized(QString::NormalizationForm_D); };
    const Rows rows{{"Name", "Selling price"}, {nfd(soap), "450"}, {nfd(beans), "900"}, {nfd(soap.toUpper()), "500"}};
    const QSet<QString> held{foldCase(soap)};
    const ImportCheck check =
        checkImport(ImportTable::fromRows(rows), guessMapping(rows.front()), DecimalMark::point, {}, held);
    EXPECT_EQ(check.failures, (QList<ImportFailure>{{2, "import_err_name_held", 0}, {4, "import_err_duplicate", 0}}));
    ASSERT_EQ(check.good.size(), 1);
    EXPECT_EQ(check.good[0].name, beans);

    const ImportCheck anyway = checkImport(ImportTable::fromRows(rows), guessMapping(rows.front()));
    EXPECT_EQ(anyway.failures, (QList<ImportFailure>{{4, "import_err_duplicate", 0}}));
    ASSERT_EQ(anyway.good.size(), 2);
    EXPECT_EQ(anyway.good[0].name, soap);

    // A held name does not hide the row's other problems: adding it anyway
    // never imports a row with another fault.
    const Rows faulty{{"Name", "Barcode", "Selling price"},
                      {nfd(soap), "6.15123E+12", "450"},
                      {"RICE", "615", "4,50,0"},
                      {"Yam", "617", "###"},
                      {beans, "616", "900"}};
    const QSet<QString> shop{foldCase(soap), foldCase(beans), foldCase("Rice")};
    const QList<ImportFailure> faults{
        {2, "import_err_code_shortened", 1}, {3, "import_err_price", 2}, {4, "import_err_too_narrow", 2}};
    const ImportCheck left =
        checkImport(ImportTable::fromRows(faulty), guessMapping(faulty.front()), DecimalMark::point, {}, shop);
    EXPECT_EQ(left.failures, faults + QList<ImportFailure>({{5, "import_err_name_held", 0}}));
    const ImportCheck added = checkImport(ImportTable::fromRows(faulty), guessMapping(faulty.front()));
    EXPECT_EQ(added.failures, faults);
    ASSERT_EQ(added.good.size(), 1);
    EXPECT_EQ(added.good[0].name, beans);
}

// A comma inside an amount or a name that the file did not quote moves the
// cells after it: the row holds text past its last title, and is flagged
// rather than read from the moved cells. Empty cells past the titles (a
// spreadsheet's trailing separators) are nothing.
TEST(ImportTest, TextPastTheLastTitleFailsItsRow) {
    const ImportFile read = readImportBytes(QByteArray("Name,Cost price,Selling price,Quantity\n"
                                                       "Omi 75cl,300,400,1,5\n"    // 2: quantity 1,5 unquoted
                                                       "Rice,300,50,400,2\n"       // 3: cost 300,50 unquoted
                                                       "Garri,300,400,2,,\n"       // 4: good
                                                       "Ewa, white,300,400,2\n"),  // 5: a comma in the name
                                            false);
    ASSERT_TRUE(read.errorKey.isEmpty());
    const QList<ImportFailure> want = {
        {2, "import_err_columns", -1}, {3, "import_err_columns", -1}, {5, "import_err_columns", -1}};
    EXPECT_EQ(read.check.failures, want);
    ASSERT_EQ(read.check.good.size(), 1);
    EXPECT_EQ(read.check.good[0].name, "Garri");
    EXPECT_EQ(read.check.good[0].qtyMilli, 2000);
}

// A list's total row (its name a total word, or its figures the sums of the
// rows above, since the last total or over the whole list) and a section title
// (a name and nothing else, where other rows fill their cells) are no items:
// each is flagged, never stored with its figures or with ₦0. A code proves an
// item; a blank price keeps its meaning.
TEST(ImportTest, TotalRowsAndSectionTitlesAreFlagged) {
    const QByteArray header = "Name,Barcode,Cost price,Selling price,Quantity,Unit\n";
    const QByteArray items =
        "Rice 50kg,6151234600017,1000,1200,5,bag\n"
        "Beans,,500,650,3,bag\n"
        "Garri,,250.50,300,2,bag\n";
    const QStringList kItems = {"Rice 50kg", "Beans", "Garri"};
    constexpr auto kTotal = "import_err_total_row", kTitle = "import_err_name_only";
    const struct {
        const char* rows;     // after the header and the three items (rows 2-4)
        const char* flagged;  // the key of row 5, or null: stored
        const char* shows;
    } cases[] = {
        {"Total,,1750.50,2150,10,", kTotal, "the word and the sums"},
        {"\"Grand total:\",,,,10,", kTotal, "the word, the quantity only"},
        {"SUB-TOTAL,,,,,", kTotal, "the word, no figures"},
        {"Àpapọ̀,,,,,", kTotal, "Yoruba"},
        {"Jimilla,,1750.50,,,", kTotal, "Hausa, one sum"},
        {"Ngụkọta,,,,,", kTotal, "Igbo"},
        {",,\"₦1,750.50\",,10,", kTotal, "no name, the sums as printed"},
        {"All goods,,1750.50,2150,10,", kTotal, "any name, every figure a sum"},
        {"Yam,,1750.50,999,10,", nullptr, "one figure is no sum"},
        {"Palm oil 25l,6151234600024,1750.50,2150,10,keg", nullptr, "a code proves an item"},
        {"Total Soap 1kg,,100,120,1,", nullptr, "the word inside a name"},
        {"Epo àti ẹja,,,,,", kTitle, "a section title"},
        {"Epo àti ẹja", kTitle, "a section title, a short row"},
        {"Salt,,,,,bag", nullptr, "blank prices with a unit: ₦0"},
        {"Salt,,,0,,", nullptr, "a price typed as 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const ImportFile read = readImportBytes(header + items + c.rows + "\n", false);
        ASSERT_TRUE(read.errorKey.isEmpty());
        QStringList good;
        for (const ImportRow& r : read.check.good) good.append(r.name);
        if (c.flagged) {
            EXPECT_EQ(read.check.failures, (QList<ImportFailure>{{5, c.flagged, 0}}));
            EXPECT_EQ(good, kItems);
        } else {
            EXPECT_TRUE(read.check.failures.isEmpty()) << read.check.failures.front().key.toStdString();
            EXPECT_EQ(good.size(), 4);
        }
    }

    // Sections: each sub-total is the sum since the last one, the grand total
    // the sum of every item, whatever their rows are named.
    const ImportFile sections = readImportBytes(
        "Name,Cost price,Quantity\n"
        "Drinks,,\n"  // 2: title
        "Coke 50cl,100,2\n"
        "Fanta 50cl,100,3\n"
        "Drinks,200,5\n"  // 5: its total
        "Food,,\n"        // 6: title
        "Rice 1kg,1000,1\n"
        "Beans 1kg,500,2\n"
        "Food total,1500,3\n"  // 9
        "Shop,1700,8\n",       // 10: every item
        false);
    const QList<ImportFailure> want = {{2, kTitle, 0}, {5, kTotal, 0}, {6, kTitle, 0}, {9, kTotal, 0}, {10, kTotal, 0}};
    EXPECT_EQ(sections.check.failures, want);
    EXPECT_EQ(sections.check.good.size(), 4);

    // A list of names alone, or with every price blank, is a list of items.
    for (const char* list : {"Name\nRice\nBeans\n", "Name,Selling price\nRice,\nBeans,\n"}) {
        const ImportFile read = readImportBytes(list, false);
        EXPECT_TRUE(read.check.failures.isEmpty()) << list;
        EXPECT_EQ(read.check.good.size(), 2) << list;
    }
}
