#include "domain/intake/csv_import.h"

#include "domain/intake/pdf_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

using F = ImportField;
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
