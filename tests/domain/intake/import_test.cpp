#include "domain/intake/csv_import.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using F = ImportField;

QString fromUtf16(const char16_t* s) { return QStringView(s).toString(); }
using Rows = QList<QStringList>;

const QStringList kTemplateHeader = {"Name", "Category", "Barcode", "Cost price", "Selling price",
                                     "Quantity", "Unit", "Low stock level"};

}  // namespace

TEST(ImportTest, GuessMappingFromHeaderWords) {
    const struct {
        const char* header;
        F want;
    } cases[] = {
        {"Cost price", F::costPrice},    {"Unit price", F::sellPrice},   {"Category name", F::name},
        {"Unit name", F::name},          {"Product code", F::barcode},    {"Opening stock", F::quantity},
        {"Low stock level", F::lowStock}, {"Reorder level", F::lowStock}, {" ITEM ", F::name},
        {"Product", F::name},            {"Items", F::ignore},            {"Category", F::category},
        {"Barcode", F::barcode},         {"Buying", F::costPrice},        {"Price", F::sellPrice},
        {"Qty", F::quantity},            {"Quantity", F::quantity},       {"Unit", F::unit},
        {"Remarks", F::ignore},          {"", F::ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(guessMapping({c.header}), QList<F>{c.want}) << c.header;

    EXPECT_EQ(guessMapping(kTemplateHeader),
              (QList<F>{F::name, F::category, F::barcode, F::costPrice, F::sellPrice, F::quantity, F::unit, F::lowStock}));
    EXPECT_EQ(importFieldName(F::lowStock), "lowStock");
    EXPECT_EQ(allImportFields().size(), 9);
    EXPECT_EQ(allImportFields().back(), F::ignore);
}

TEST(ImportTest, CheckImportReadsGoodRows) {
    const Rows rows = {
        kTemplateHeader,
        {"  Peak Milk ", " Provisions ", " 0123 ", "₦1,200.50", "1,500", "2.5", " TIN ", "3"},
        {"Sugar", "   ", "  ", "", "", "", "", ""},
        {"Salt"},  // shorter than the header
    };
    const ImportCheck got = checkImport(rows, guessMapping(kTemplateHeader));
    EXPECT_TRUE(got.failures.isEmpty());
    ASSERT_EQ(got.good.size(), 3);
    EXPECT_EQ(got.good[0], (ImportRow{"Peak Milk", QString("Provisions"), QString("0123"), 120050, 150000, 2500, "tin", 3000}));
    EXPECT_EQ(got.good[1], (ImportRow{"Sugar", std::nullopt, std::nullopt, 0, 0, 0, "piece", 0}));
    EXPECT_EQ(got.good[2], (ImportRow{"Salt", std::nullopt, std::nullopt, 0, 0, 0, "piece", 0}));
    EXPECT_EQ(got.goodRowNumbers, (QList<int>{2, 3, 4}));
}

TEST(ImportTest, CheckImportFailsEachBadRowOnce) {
    const QStringList header = {"Name", "Cost", "Price", "Qty", "Low stock"};
    const Rows rows = {
        header,
        {"Rice", "abc", "5", "1", ""},               // 2: price, the name is still taken
        {"RICE", "1", "2", "1", ""},                 // 3: duplicate of a row that failed
        {"", "1", "2", "3", ""},                     // 4: no name
        {"Beans", "1.234", "", "", ""},              // 5: three decimals in a price
        {"Yam", "", "-5", "", ""},                   // 6: negative price
        {"Garri", "", "", "-1", ""},                 // 7: negative quantity
        {"Oil", "", "", "1.2345", ""},               // 8: four decimals in a quantity
        {"Soap", "", "", "", "x"},                   // 9: low-stock level unreadable
        {"Big", "99999999999999999999", "", "", ""},  // 10: does not fit 64 bits
        {"Bigger", "", "", "99999999999999999", ""},  // 11: quantity does not fit
        {"Cup", "1", "abc", "x", ""},                // 12: price comes before quantity
        {"cup", "", "", "", ""},                     // 13: duplicate
        {"Plate", "₦ 2 000", "", "", ""},            // 14: good
    };
    const ImportCheck got = checkImport(rows, guessMapping(header));
    const QList<ImportFailure> want = {
        {2, "import_err_price"},  {3, "import_err_duplicate"}, {4, "import_err_no_name"}, {5, "import_err_price"},
        {6, "import_err_price"},  {7, "import_err_qty"},       {8, "import_err_qty"},     {9, "import_err_qty"},
        {10, "import_err_price"}, {11, "import_err_qty"},      {12, "import_err_price"},  {13, "import_err_duplicate"},
    };
    EXPECT_EQ(got.failures, want);
    ASSERT_EQ(got.good.size(), 1);
    EXPECT_EQ(got.good[0].name, "Plate");
    EXPECT_EQ(got.good[0].costKobo, 200000);
    EXPECT_EQ(got.goodRowNumbers, QList<int>{14});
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

TEST(ImportTest, NumbersOfSemicolonFilesUseTheDecimalComma) {
    EXPECT_EQ(decimalMarkFor(u';'), DecimalMark::comma);
    EXPECT_EQ(decimalMarkFor(u','), DecimalMark::point);
    EXPECT_EQ(decimalMarkFor(u'\t'), DecimalMark::point);

    const QStringList header = {"Name", "Unit", "Cost", "Price", "Qty"};
    const auto one = [&](const QString& line, QChar sep) {
        const Rows rows = parseCsv(header.join(sep) + "\n" + line);
        return checkImport(rows, guessMapping(rows[0]), decimalMarkFor(csvSeparator(header.join(sep))));
    };
    const struct {
        const char* line;
        QChar sep;
        std::int64_t cost, sell, qty;  // -1: the row fails
    } cases[] = {
        {"Rice;carton;800,50;960,00;1", u';', 80050, 96000, 1000},
        {"Rice;carton;1.200,50;₦ 1 500;1,5", u';', 120050, 150000, 1500},
        {"Rice;carton;1\u00A0234\u00A0567,5;2\u202F000;12.000", u';', 123456750, 200000, 12000000},
        {"Rice;carton;-5,25;0;0", u';', -1, -1, -1},
        {"Rice;carton;800.50;0;0", u';', -1, -1, -1},     // a point before two digits is no thousands mark
        {"Rice;carton;1234.567;0;0", u';', -1, -1, -1},   // four digits before a thousands mark
        {"Rice;carton;1.23.456;0;0", u';', -1, -1, -1},
        {"Rice;carton;1,2,3;0;0", u';', -1, -1, -1},
        {"Rice;carton;0;0;1.5", u';', -1, -1, -1},
        {"Rice,carton,\"1,200.50\",960,\"1,5\"", u',', 120050, 96000, 15000},
        {"Rice,carton,800.50,960.00,1.5", u',', 80050, 96000, 1500},
    };
    for (const auto& c : cases) {
        const ImportCheck got = one(QString::fromUtf8(c.line), c.sep);
        if (c.cost < 0) {
            ASSERT_EQ(got.failures.size(), 1) << c.line;
            continue;
        }
        ASSERT_EQ(got.good.size(), 1) << c.line;
        EXPECT_EQ(got.good[0].costKobo, c.cost) << c.line;
        EXPECT_EQ(got.good[0].sellKobo, c.sell) << c.line;
        EXPECT_EQ(got.good[0].qtyMilli, c.qty) << c.line;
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
    removeControls(rows);
    EXPECT_EQ(rows[1][0], "");
    EXPECT_EQ(rows[2], (QStringList{"Rice", "100"}));
    EXPECT_EQ(rows[3][0], "Two lines and tab");
    const ImportCheck got = checkImport(rows, guessMapping(rows[0]));
    EXPECT_EQ(got.failures, (QList<ImportFailure>{{2, "import_err_no_name"}, {5, "import_err_no_name"}}));
    ASSERT_EQ(got.good.size(), 3);
    EXPECT_EQ(got.good[0].name, "Rice");
    EXPECT_EQ(got.good[2].name, fromUtf16(u"Ẹ̀w\u0085à"));  // only C0 controls go
}

TEST(ImportTest, ACellOverAThousandCharactersFailsItsRow) {
    const Rows rows = {
        {"Name", "Price", "Notes"},
        {QString(1000, u'a'), "5", ""},
        {"Rice", "5", QString(1001, u'x')},
        {QString(10'000'000, u'b'), "5", ""},
    };
    const ImportCheck got = checkImport(rows, guessMapping(rows[0]));
    EXPECT_EQ(got.failures, (QList<ImportFailure>{{3, "import_err_too_long"}, {4, "import_err_too_long"}}));
    EXPECT_EQ(got.good.size(), 1);
}
