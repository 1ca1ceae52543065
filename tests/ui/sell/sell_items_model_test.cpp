/*
 * Tests how SellItemsModel filters its loaded items, matches names across Unicode forms, and
 * reports updates. The item helper builds rows and the shown helper reads back the names of the
 * visible rows, in order. Each test loads items with setItems or updateItems, sets a filter, and
 * checks the visible rows and the signals sent.
 */
#include "ui/sell/sell_items_model.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// The id and name are both set to the given name, and the base unit is always "piece". A barcode
// is set only when one is given, so otherwise the product keeps its default barcode.
ItemView item(const QString& name, const QString& barcode = {}) {
    ItemView v;
    v.product.id = name;
    v.product.name = name;
    v.product.baseUnit = QStringLiteral("piece");
    if (!barcode.isEmpty()) v.product.barcode = barcode;
    return v;
}

// Reads the names through rowCount and shownItem, so it sees only the rows the filter lets
// through.
QStringList shown(const SellItemsModel& model) {
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i) names << model.shownItem(i).product.name;
    return names;
}

TEST(SellItemsModel, FiltersByNameInAnyCaseOrExactBarcode) {
    SellItemsModel model;
    model.setItems({item("Peak Milk", "AB12"), item("Rice 50kg"), item("Milo tin", "ab12")});
    struct Case {
        QString text;
        QStringList expect;
    };
    // Blank or spaces-only text shows everything. Names match in any case once the text is
    // trimmed. Barcodes must match exactly, case included, so "AB12" finds only Peak Milk and "
    // ab12 " finds only Milo tin.
    const Case cases[] = {
        {"", {"Peak Milk", "Rice 50kg", "Milo tin"}},
        {"   ", {"Peak Milk", "Rice 50kg", "Milo tin"}},
        {"MILK", {"Peak Milk"}},
        {" mi ", {"Peak Milk", "Milo tin"}},
        {"AB12", {"Peak Milk"}},
        {" ab12 ", {"Milo tin"}},
        {"x", {}},
    };
    for (const Case& c : cases) {
        model.setFilter(c.text);
        EXPECT_EQ(shown(model), c.expect) << c.text.toStdString();
    }
    model.setFilter(QStringLiteral("rice"));
    model.setItems({item("Brown rice"), item("Beans")});  // a reload keeps the query
    EXPECT_EQ(shown(model), QStringList{"Brown rice"});
    // itemById searches every loaded item, whatever the filter: Beans is hidden by "rice" yet
    // still found. The earlier load's Peak Milk is gone.
    EXPECT_NE(model.itemById(QStringLiteral("Beans")), nullptr);
    EXPECT_EQ(model.itemById(QStringLiteral("Peak Milk")), nullptr);
}

// A name typed with decomposed letters (as some keyboards and pasted texts
// give them) finds one stored composed, and the other way round, in any case.
TEST(SellItemsModel, NamesAreFoundWhetherTypedComposedOrDecomposed) {
    const QString soap = QStringView(u"\u1E62\u1ECD\u0300b\u1ECD\u0300 d\u00FAd\u00FA soap").toString();
    const auto nfd = [](const QString& s) { return s.normalized(QString::NormalizationForm_D); };
    SellItemsModel model;
    // The soap is stored as written and the oil stored decomposed, so the cases test both
    // directions.
    model.setItems({item(soap), item(nfd(QStringLiteral("\u00C9kp\u00E9 oil"))), item(QStringLiteral("Dettol Soap"))});
    const QString ekpe = nfd(QStringLiteral("\u00C9kp\u00E9 oil"));
    struct Case {
        QString text;
        QStringList expect;
    };
    // The last case, "du" typed without accents, finds nothing, so accents are never ignored in a
    // match.
    const Case cases[] = {
        {QStringLiteral("d\u00FAd\u00FA"), {soap}},
        {nfd(QStringLiteral("d\u00FAd\u00FA")), {soap}},
        {nfd(QStringLiteral("\u1E62\u1ECD\u0300B\u1ECC\u0300")), {soap}},
        {QStringLiteral("\u00E9kp\u00E9"), {ekpe}},
        {nfd(QStringLiteral("\u00C9KP\u00C9")), {ekpe}},
        {QStringLiteral("du"), {}},
    };
    for (const Case& c : cases) {
        model.setFilter(c.text);
        EXPECT_EQ(shown(model), c.expect) << c.text.toStdString();
    }
}

TEST(SellItemsModel, UpdatedItemsChangeInPlaceUnlessTheShownRowsMove) {
    const auto stocked = [](ItemView v, std::int64_t milli) {
        v.stockMilli = milli;
        return v;
    };
    // reset expects exactly one modelReset when the shown rows change, and otherwise exactly one
    // dataChanged.
    struct Case {
        const char* what;
        std::vector<ItemView> fresh;
        QStringList shownAfter;
        bool reset;
    };
    // Rows read again for Beans, Rice and an id not loaded, under the filter "b".
    const Case cases[] = {
        {"stock only", {stocked(item("Beans"), 4000), stocked(item("Rice"), 9000)}, {"Beans", "Bread"}, false},
        {"Beans gone", {stocked(item("Rice"), 9000)}, {"Bread"}, true},
        {"Rice renamed",
         {item("Beans"),
          [&] {
              ItemView v = item("Rice");
              v.product.name = "Brown rice";
              return v;
          }()},
         {"Beans", "Brown rice", "Bread"},
         true},
    };
    for (const Case& c : cases) {
        SellItemsModel model;
        // Under filter "b", Beans and Bread show and Rice does not. Renaming Rice to "Brown rice"
        // adds a shown row, which forces the reset.
        model.setItems({item("Beans"), item("Rice"), item("Bread")});
        model.setFilter(QStringLiteral("b"));
        int resets = 0, changed = 0;
        // The counters are connected only after setup, so they count nothing but updateItems's
        // signals.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
        // A listed id missing from fresh counts as removed, as Beans does. "Unknown" was never
        // loaded, so it adds nothing.
        model.updateItems({"Beans", "Rice", "Unknown"}, c.fresh);
        EXPECT_EQ(shown(model), c.shownAfter) << c.what;
        EXPECT_EQ(resets, c.reset ? 1 : 0) << c.what;
        if (!c.reset) {
            EXPECT_EQ(changed, 1) << c.what;  // Rice is not shown
            EXPECT_EQ(model.itemById(QStringLiteral("Rice"))->stockMilli, 9000);
            // Row 0 is Beans: 4000 milli in its base unit reads "4 piece".
            EXPECT_EQ(model.data(model.index(0), SellItemsModel::stockTextRole).toString(), QStringLiteral("4 piece"));
        }
        EXPECT_EQ(model.itemById(QStringLiteral("Unknown")), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace tavo
