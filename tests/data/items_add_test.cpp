// Adding items of every measure type, quick add and the item import.
#include "items_test_util.h"

#include "domain/serials.h"

namespace tavo {
namespace {

using test::wait;

class ItemsAdd : public test::ItemsTest {
protected:
    // item returns an optional, and dereferencing it assumes the id exists.
    Product product(const QString& id) { return wait(repo.item(id))->product; }
    /// The product's movements as "type:qty:cost:variant?:ref?", in the order written.
    QStringList moves(const QString& id) {
        QStringList out;
        // Ordering by rowid gives the movements in the order they were written. For example, an
        // opening of 24 pieces at cost 120050 with neither a variant nor a reference reads
        // "opening:24000:120050::".
        for (const ResultRow& r : rows("SELECT * FROM stock_movements WHERE product_id = ? ORDER BY rowid", {id}))
            out << r.text("type") + ':' + QString::number(r.integer("qty_milli")) + ':' +
                       QString::number(r.integer("cost_kobo")) + ':' + (r.optText("variant_id") ? "v" : "") + ':' +
                       (r.optText("reference_id") ? "r" : "");
        return out;
    }
};

// Quantities are in thousandths, so openingMilli 24000 is 24 pieces and a low-stock level of 3000
// is 3.
TEST_F(ItemsAdd, ACountItemWithItsRows) {
    ItemInput in;
    in.name = "  Peak Milk 400g ";
    in.category = " Provisions ";
    in.barcode = " 5012 ";
    in.costPriceKobo = 120050;
    in.sellPriceKobo = 150000;
    in.lowStockLevel = 3000;
    in.openingMilli = 24000;
    const QString id = wait(repo.addItem(in));

    const Product p = product(id);
    // Name, category and barcode are trimmed before they are stored.
    EXPECT_EQ(p.name, "Peak Milk 400g");
    EXPECT_EQ(p.measureType, "count");
    EXPECT_EQ(p.baseUnit, "piece");
    EXPECT_EQ(p.buyUnit, std::nullopt);
    EXPECT_EQ(p.barcode, QString("5012"));
    EXPECT_EQ(p.costPriceKobo, 120050);
    EXPECT_EQ(p.sellPriceKobo, 150000);
    EXPECT_EQ(p.lowStockLevel, 3000);
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.createdAt, kStart);
    EXPECT_EQ(p.userId, "user-1");
    EXPECT_EQ(wait(repo.item(id))->categoryName, QString("Provisions"));
    EXPECT_EQ(moves(id), QStringList{"opening:24000:120050::"});

    // Adding an item also writes one price-history row for the product itself, with no variant.
    const auto history = wait(repo.priceHistory(id));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].costPriceKobo, 120050);
    EXPECT_EQ(history[0].sellPriceKobo, 150000);
    EXPECT_EQ(history[0].variantId, std::nullopt);
    // The activity log keeps the name as typed, spaces included, although the product row holds
    // the trimmed name.
    EXPECT_EQ(logLines(), QStringList{"add_item|product|  Peak Milk 400g "});

    // A name of another letter case reuses the category as first typed; blank
    // barcodes and categories store nothing.
    in.name = "Sugar";
    // "PROVISIONS" matches the stored "Provisions" whatever the case, so no second category is
    // made.
    in.category = "PROVISIONS";
    in.barcode = "   ";
    // An opening of zero writes no movement at all.
    in.openingMilli = 0;
    const QString sugar = wait(repo.addItem(in));
    EXPECT_EQ(product(sugar).categoryId, p.categoryId);
    EXPECT_EQ(product(sugar).barcode, std::nullopt);
    EXPECT_EQ(moves(sugar), QStringList{});
    in.category = "  ";
    // A negative opening is not refused; it is written as a movement of its own.
    in.openingMilli = -2000;
    const QString salt = wait(repo.addItem(in));
    EXPECT_EQ(product(salt).categoryId, std::nullopt);
    EXPECT_EQ(moves(salt), QStringList{"opening:-2000:120050::"});
    // Only one category exists: Sugar reused it and Salt, with a blank category, made none.
    EXPECT_EQ(countOf("categories"), 1);
}

// Case matching must handle dotted and accented Latin letters, hooked letters and combining tone
// marks; the "100%" pair has no case to fold and still must match itself.
TEST_F(ItemsAdd, CategoryNamesOfAnyScriptAreReusedWhateverTheCase) {
    // Each pair names one category: the second finds the first.
    const std::vector<std::pair<QString, QString>> pairs = {
        {QStringLiteral("Ẹja"), QStringLiteral("ẹja")},   {QStringLiteral("ÉPICERIE"), QStringLiteral("épicerie")},
        {QStringLiteral("ỌỌNI"), QStringLiteral("ọọni")}, {QStringLiteral("Ṣọ̀ọ̀ṣì"), QStringLiteral("ṢỌ̀Ọ̀ṢÌ")},
        {QStringLiteral("Ɓaƙi"), QStringLiteral("ɓAƘI")}, {QStringLiteral("100%"), QStringLiteral("100%")},
    };
    int n = 0;
    for (const auto& [first, again] : pairs) {
        ItemInput in;
        in.name = QStringLiteral("Item %1").arg(++n);
        in.category = first;
        const QString a = wait(repo.addItem(in));
        in.name = QStringLiteral("Item %1").arg(++n);
        in.category = again;
        const QString b = wait(repo.addItem(in));
        EXPECT_EQ(product(a).categoryId, product(b).categoryId) << first.toStdString();
    }
    EXPECT_EQ(countOf("categories"), static_cast<std::int64_t>(pairs.size()));
}

// Each case adds one item at cost 100 and checks its type, its units, its variants, its movements
// and its stock.
TEST_F(ItemsAdd, EveryMeasureTypeWithOpeningStock) {
    struct Case {
        const char* name;
        MeasureType type;
        QString baseUnit;
        std::vector<UnitDef> extraUnits;
        std::int64_t openingMilli;
        std::vector<VariantInput> variants;
        QStringList serials;
        QStringList wantMoves;
        std::int64_t wantStock;
    };
    const std::vector<Case> cases = {
        {"count", MeasureType::count, "piece", {}, 5000, {}, {}, {"opening:5000:100::"}, 5000},
        {"measure",
         MeasureType::measure,
         "kg",
         {{"bag", 50000, 4000000, std::nullopt}, {"mudu", 1500, 12000, std::nullopt}},
         2250,
         {},
         {},
         {"opening:2250:100::"},
         2250},
        {"pack",
         MeasureType::pack,
         "piece",
         {{"carton", 24000, 260000, 200000}},
         48000,
         {},
         {},
         {"opening:48000:100::"},
         48000},
        {"variant",
         MeasureType::variant,
         "piece",
         {},
         9000,
         {{"M", "Red", 0}, {"L", "Red", 2000}, {"", "Blue", 0}},
         {},
         {"opening:2000:100:v:"},
         2000},
        {"serial",
         MeasureType::serial,
         "piece",
         {},
         9000,
         {},
         {"356938 035643 809", "", "sn-77", "490154 203237 518"},
         {"opening:1000:100::r", "opening:1000:100::r", "opening:1000:100::r"},
         3000},
    };
    for (const Case& c : cases) {
        ItemInput in;
        in.name = c.name;
        in.measureType = c.type;
        in.baseUnit = c.baseUnit;
        in.costPriceKobo = 100;
        in.extraUnits = c.extraUnits;
        in.openingMilli = c.openingMilli;
        in.variants = c.variants;
        in.serials = c.serials;
        const QString id = wait(repo.addItem(in));
        const ItemView v = *wait(repo.item(id));
        EXPECT_EQ(v.type(), c.type) << c.name;
        EXPECT_EQ(v.product.baseUnit, c.baseUnit) << c.name;
        EXPECT_EQ(moves(id), c.wantMoves) << c.name;
        EXPECT_EQ(v.stockMilli, c.wantStock) << c.name;
        ASSERT_EQ(v.units.size(), c.extraUnits.size()) << c.name;
        for (size_t i = 0; i < v.units.size(); ++i) {
            // allUnits puts the base unit at index 0, so the extra units start at index 1.
            EXPECT_EQ(v.allUnits()[i + 1], c.extraUnits[i]) << c.name;
            EXPECT_EQ(v.units[i].createdAt, kStart);
        }
        ASSERT_EQ(v.variants.size(), c.variants.size()) << c.name;
        for (size_t i = 0; i < v.variants.size(); ++i) {
            EXPECT_EQ(v.variants[i].size, c.variants[i].size);
            EXPECT_EQ(v.variants[i].colour, c.variants[i].colour);
            EXPECT_EQ(v.variants[i].barcode, std::nullopt);
            EXPECT_EQ(v.variants[i].sellPriceKobo, std::nullopt);
        }
        if (c.type == MeasureType::variant) {
            // Variant stock is read at location "shop-A", the fixture's location, and only
            // variants with stock appear.
            EXPECT_EQ(wait(repo.stockByVariant(id, "shop-A")),
                      (QHash<QString, std::int64_t>{{v.variants[1].id, 2000}}));
        }
    }

    // Serial units: normalised, in stock here, at the item's cost, each
    // movement referring to its own unit.
    const auto units = rows(
        "SELECT s.id, s.serial, s.status, s.cost_kobo, s.location_id, s.supplier_id, m.reference_id "
        "FROM serial_items s JOIN stock_movements m ON m.reference_id = s.id ORDER BY s.rowid");
    // Joining on reference_id proves that each of the three movements points at its own serial
    // unit.
    ASSERT_EQ(units.size(), 3u);
    QStringList serials;
    for (const ResultRow& r : units) {
        serials << r.text("serial");
        EXPECT_EQ(r.text("status"), "in_stock");
        EXPECT_EQ(r.integer("cost_kobo"), 100);
        EXPECT_EQ(r.text("location_id"), "shop-A");
        EXPECT_EQ(r.optText("supplier_id"), std::nullopt);
    }
    // Serials are stored with their spaces removed and their letters upper-cased, so "sn-77"
    // becomes "SN-77"; the hyphen stays.
    EXPECT_EQ(serials, (QStringList{"356938035643809", "SN-77", "490154203237518"}));
}

TEST_F(ItemsAdd, RefusedItemsWriteNothing) {
    // The serial added here makes the first serial of the later input already in stock.
    addSerialItem("Phone", {"356938035643809"});
    // Each refusal below is checked against this snapshot, so a refused add must not leave behind
    // a category, a movement or a log row.
    const auto before = footprint();

    // A name of spaces only counts as blank; the exception message names the field.
    for (const char* blank : {"", "   "}) {
        ItemInput in;
        in.name = blank;
        in.category = "New category";
        in.openingMilli = 1000;
        try {
            wait(repo.addItem(in));
            ADD_FAILURE() << "blank name taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "name");
        }
    }
    EXPECT_EQ(footprint(), before);

    ItemInput in;
    in.name = "Phone 2";
    in.measureType = MeasureType::serial;
    in.category = "Phones";
    // All problems come back in one throw, in input order and under their normalised forms.
    // "356938-035643-809" normalises to the unit already in stock, "x1" repeats "X1" once
    // upper-cased, and "356938035643808" differs from the accepted IMEI only in its last digit.
    in.serials = {"356938-035643-809", "X1", "x1", "356938035643808"};
    try {
        wait(repo.addItem(in));
        ADD_FAILURE() << "bad serials taken";
    } catch (const SerialProblem& e) {
        EXPECT_EQ(e.problems(), (SerialProblems{{"356938035643809", serialProblem::alreadyInStock},
                                                {"X1", serialProblem::duplicate},
                                                {"356938035643808", serialProblem::badImei}}));
    }
    EXPECT_EQ(footprint(), before);

    in.measureType = MeasureType::pack;
    in.serials = {};
    // A unit factor of zero is refused before anything is written.
    in.extraUnits = {{"carton", 0, 100, 100}};
    try {
        wait(repo.addItem(in));
        ADD_FAILURE() << "zero factor taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unit factor must be above zero");
    }
    EXPECT_EQ(footprint(), before);
}

TEST_F(ItemsAdd, QuickAddMakesACountItem) {
    // Quick add trims the name, stores the sell price with a cost of 0, leaves the category empty
    // and writes the opening of 12 pieces at that zero cost.
    const QString id = wait(repo.quickAdd(" Bread ", 80000, 12000));
    const ItemView v = *wait(repo.item(id));
    EXPECT_EQ(v.product.name, "Bread");
    EXPECT_EQ(v.type(), MeasureType::count);
    EXPECT_EQ(v.product.baseUnit, "piece");
    EXPECT_EQ(v.product.costPriceKobo, 0);
    EXPECT_EQ(v.product.sellPriceKobo, 80000);
    EXPECT_EQ(v.product.categoryId, std::nullopt);
    EXPECT_EQ(v.stockMilli, 12000);
    EXPECT_EQ(moves(id), QStringList{"opening:12000:0::"});

    // An opening of zero gives an item with no movement.
    const QString none = wait(repo.quickAdd("Water", 0, 0));
    EXPECT_EQ(moves(none), QStringList{});
}

TEST_F(ItemsAdd, ImportStoresEveryRowOrNone) {
    QList<ImportRow> good = {
        {"Rice", QString("Grains"), QString("111"), 50000, 65000, 25000, "kg", 5000},
        {"Milk", std::nullopt, std::nullopt, 30000, 40000, 12000, "piece", 0},
        {"beans", QString("grains"), std::nullopt, 1000, 1500, 0, "piece", 0},
    };
    // The count returned is the number of rows stored.
    EXPECT_EQ(wait(repo.importRows(good)), 3);
    const auto list = wait(repo.items());
    ASSERT_EQ(list.size(), 3u);
    // Milk comes first and Rice second, so items() does not list in import order.
    const ItemView& milk = list[0];
    const ItemView& rice = list[1];
    // A row with unit "kg" becomes a measure item, while one with "piece" becomes a count item.
    EXPECT_EQ(rice.type(), MeasureType::measure);
    EXPECT_EQ(rice.product.baseUnit, "kg");
    EXPECT_EQ(rice.product.barcode, QString("111"));
    EXPECT_EQ(rice.product.lowStockLevel, 5000);
    EXPECT_EQ(rice.product.buyUnit, std::nullopt);
    EXPECT_EQ(rice.stockMilli, 25000);
    EXPECT_EQ(rice.categoryName, QString("Grains"));
    EXPECT_EQ(milk.type(), MeasureType::count);
    EXPECT_EQ(milk.stockMilli, 12000);
    // "grains" reuses the "Grains" category made by the earlier row of this same import.
    EXPECT_EQ(list[2].categoryName, QString("Grains"));
    EXPECT_EQ(countOf("categories"), 1);
    // Each imported row writes one log row.
    EXPECT_EQ(countOf("activity_log"), 3);

    const auto before = footprint();
    QList<ImportRow> bad;
    for (int i = 1; i <= 10; ++i)
        bad.append({i == 7 ? QString() : "Item " + QString::number(i), QString("New"), std::nullopt, 100, 200, 1000,
                    "piece", 0});
    auto progress = std::make_shared<std::atomic<int>>(0);
    try {
        wait(repo.importRows(bad, progress));
        ADD_FAILURE() << "the import passed";
    } catch (const ImportRowError& e) {
        EXPECT_STREQ(e.what(), "name");
        EXPECT_EQ(e.index, 6);
        // A name failure is reported as the generic store cause, not as a disk or read-only cause.
        EXPECT_EQ(e.cause, StoreFailCause::store);
    }
    // Progress stops at 6, the rows done before the failure, yet the snapshot is unchanged, so
    // those six rows are rolled back with the rest.
    EXPECT_EQ(progress->load(), 6);
    EXPECT_EQ(footprint(), before);
}

TEST_F(ItemsAdd, ImportCountsItsProgressAndNamesTheRowAndCauseOfAFailure) {
    QList<ImportRow> rows;
    for (int i = 0; i < 50; ++i)
        rows.append({"Item " + QString::number(i), std::nullopt, std::nullopt, 0, 100, 0, "piece", 0});
    auto progress = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(wait(repo.importRows(rows, progress)), 50);
    EXPECT_EQ(progress->load(), 50);

    // A store that cannot grow: the row that needs the new page fails as "disk full".
    const auto before = footprint();
    const std::int64_t pages = number("PRAGMA page_count");
    // Capping the page count two pages above its current size leaves room for only a few of these
    // rows with names over 200 characters, so a row past the first one fails.
    exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
    QList<ImportRow> more;
    for (int i = 0; i < 2000; ++i)
        more.append({"Long name " + QString(200, QChar(u'x')) + QString::number(i), QString("Cat"), std::nullopt, 0,
                     100, 1000, "piece", 0});
    try {
        wait(repo.importRows(more));
        ADD_FAILURE() << "the import passed";
    } catch (const ImportRowError& e) {
        EXPECT_GT(e.index, 0);
        EXPECT_LT(e.index, 2000);
        EXPECT_EQ(e.cause, StoreFailCause::diskFull);
    }
    // Lifts the cap again so the store can grow for the steps that follow.
    exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_EQ(footprint(), before);

    const struct {
        int code;
        StoreFailCause cause;
    } codes[] = {{13, StoreFailCause::diskFull},
                 {8, StoreFailCause::readOnly},
                 {8 | (1 << 8), StoreFailCause::readOnly},
                 {5, StoreFailCause::store},
                 {19, StoreFailCause::store}};
    for (const auto& c : codes)
        EXPECT_EQ(storeFailCause(std::make_exception_ptr(DbError(c.code, "x"))), c.cause) << c.code;
    // An exception that is not a DbError also maps to the generic store cause.
    EXPECT_EQ(storeFailCause(std::make_exception_ptr(std::runtime_error("x"))), StoreFailCause::store);
}

TEST_F(ItemsAdd, TwoCategoriesOfOneNameFromSyncTakeTheOldest) {
    // Two rows of one name in different case, as sync can bring them; 'cat-old' has the earlier
    // created_at although it is inserted second.
    exec(
        "INSERT INTO categories (id, created_at, updated_at, device_id, user_id, name) VALUES "
        "('cat-new', ?, ?, 'd2', 'u', 'drinks'), ('cat-old', ?, ?, 'd3', 'u', 'Drinks')",
        {kStart - 10, kStart - 10, kStart - 20, kStart - 20});
    ItemInput in;
    in.name = "Coke";
    in.category = "DRINKS";
    const QString id = wait(repo.addItem(in));
    // The category with the earliest created_at wins, whatever the order of the rows or the case
    // of their names.
    EXPECT_EQ(product(id).categoryId, QString("cat-old"));
}

}  // namespace
}  // namespace tavo
