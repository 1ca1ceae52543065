// The item list with stock at the current location, one item, categories,
// the code lookup and the stock sums.
#include "items_test_util.h"

#include "domain/fold.h"
#include "domain/serials.h"

namespace tavo {
namespace {

using test::wait;
using namespace Qt::StringLiterals;

// Fixture on ItemsTest's repo, db and ctx; its two helpers let each test read the list as plain
// names and write movements as if from another location.
class ItemsCatalogue : public test::ItemsTest {
protected:
    // Runs repo.items with the filter, blocks until it completes, and keeps only the product names
    // in the list's order. The expectations below put "Peak Milk" before "golden penny semovita",
    // so that order is case-sensitive, with capitals first.
    QStringList names(const ItemsFilter& f = {}) {
        QStringList out;
        for (const ItemView& v : wait(repo.items(f))) out << v.product.name;
        return out;
    }
    /// Adds a movement at a location, written as another location's device would.
    void move(const QString& productId, std::int64_t qty, const QString& location,
              std::optional<QString> variant = std::nullopt) {
        // Copies db, device, user and clock from the test's ctx and changes only the location, so
        // the movement is stamped with that location id and not the current one.
        Ctx there{db, ctx.deviceId, ctx.userId, location, ctx.clock};
        // The snapshot is taken once and captured by value, because the transaction body runs
        // later against its own Db. Quantities are in thousandths, so 1000 is one piece.
        wait(db->transaction([c = there.snapshot(), productId, qty, variant](Db& d) {
            ItemsRepo::addMovement(
                d, c, {.productId = productId, .qtyMilli = qty, .type = MovementType::adjusted, .variantId = variant});
        }));
    }
};

// Search trims outer spaces, matches any part of a name in any case, matches a barcode only when
// the whole barcode is typed, and treats % and _ as plain characters.
TEST_F(ItemsCatalogue, SearchMatchesNameInAnyCaseAndWholeBarcode) {
    // The fifth argument is the barcode. Only this item has one, so a barcode hit can only name
    // Peak Milk.
    addCount("Peak Milk", 0, 0, 0, QString("5012345"));
    addCount("golden penny semovita");
    addCount("Indomie 100% Chicken");
    addCount("Indomie Onion");
    addCount("Milo_Tin");
    addCount("Milo Tin");

    struct Case {
        const char* search;
        QStringList want;
    };
    // An empty or blank search returns all six. "501234" is a prefix of the barcode and finds
    // nothing. "o_t" finds Milo_Tin but not "Milo Tin", so _ never stands for one character. "0%
    // c" matches across the space inside the name.
    const std::vector<Case> cases = {
        {"", {"Indomie 100% Chicken", "Indomie Onion", "Milo Tin", "Milo_Tin", "Peak Milk", "golden penny semovita"}},
        {"   ",
         {"Indomie 100% Chicken", "Indomie Onion", "Milo Tin", "Milo_Tin", "Peak Milk", "golden penny semovita"}},
        {"SEMO", {"golden penny semovita"}},
        {"  milk ", {"Peak Milk"}},
        {"5012345", {"Peak Milk"}},
        {" 5012345 ", {"Peak Milk"}},
        {"501234", {}},                   // a barcode only as a whole
        {"%", {"Indomie 100% Chicken"}},  // typed wildcards are plain characters
        {"o_t", {"Milo_Tin"}},
        {"0% c", {"Indomie 100% Chicken"}},
    };
    // Streaming the search text names the failing case in the output.
    for (const Case& c : cases) EXPECT_EQ(names({.search = c.search}), c.want) << c.search;
}

// Each case pairs a search with the only name it should find, typed in lower, upper or mixed case
// in non-Latin scripts.
TEST_F(ItemsCatalogue, SearchFoldsTheCaseOfEveryScript) {
    // Names in Yoruba, Igbo, Hausa and French, found whichever case is typed.
    addCount(u"Ẹja Tútù"_s);
    addCount(u"ỌỌNI Salt"_s);
    addCount(u"Ṣọ̀ọ̀ṣì Wrapper"_s);
    addCount(u"ÉPICERIE Mix"_s);
    addCount(u"Ɓaƙi Soap"_s);
    addCount(u"100% Ẹ̀fọ́"_s);
    struct Case {
        QString search;
        QStringList want;
    };
    // Case folding has to cover dotted-under vowels, tone marks and hooked letters such as ɓ and
    // ƙ. The last case shows that "eja" does not match "Ẹja", so a mark is part of its letter and
    // is never stripped.
    const std::vector<Case> cases = {
        {u"Ẹja"_s, {u"Ẹja Tútù"_s}},
        {u"ẹja"_s, {u"Ẹja Tútù"_s}},
        {u"ẸJA TÚTÙ"_s, {u"Ẹja Tútù"_s}},
        {u"ọọni"_s, {u"ỌỌNI Salt"_s}},
        {u"ỌỌNI"_s, {u"ỌỌNI Salt"_s}},
        {u"Ṣọ̀ọ̀ṣì"_s, {u"Ṣọ̀ọ̀ṣì Wrapper"_s}},
        {u"ṣọ̀ọ̀ṣì"_s, {u"Ṣọ̀ọ̀ṣì Wrapper"_s}},
        {u"épicerie"_s, {u"ÉPICERIE Mix"_s}},
        {u"ɓaƙi"_s, {u"Ɓaƙi Soap"_s}},
        {u"ƁAƘI"_s, {u"Ɓaƙi Soap"_s}},
        {u"% ẹ̀"_s, {u"100% Ẹ̀fọ́"_s}},
        {u"%"_s, {u"100% Ẹ̀fọ́"_s}},
        {u"eja"_s, {}},  // a mark under a letter is part of it
    };
    // Converting to std::string lets the search text be printed in the failure message.
    for (const Case& c : cases) EXPECT_EQ(names({.search = c.search}), c.want) << c.search.toStdString();
}

// Whatever form a name is typed in, it is stored in composed form, and search matches either form.
// Rows already held in decomposed form are found too, and namesHeld gives folded names in one
// form.
TEST_F(ItemsCatalogue, NamesAreStoredComposedAndFoundInEitherForm) {
    const QString composed = u"\u1E62\u1ECD\u0300b\u1ECD\u0300 d\u00FAd\u00FA soap"_s;
    // Decomposing splits each dotted or accented letter into a base letter and combining marks.
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // If both strings were equal, the checks below could not tell the two forms apart.
    ASSERT_NE(composed, decomposed);
    // Typed or read in decomposed form, stored composed.
    const QString typed = addCount(decomposed);
    EXPECT_EQ(wait(repo.item(typed))->product.name, composed);
    // A name an older version stored decomposed is found too.
    const QString old = addCount(u"Ẹ̀wà Olóyin"_s);
    // Raw SQL bypasses the repository, which would compose the name, so the row is left decomposed
    // on purpose.
    exec("UPDATE products SET name = ? WHERE id = ?", {u"Ẹ̀wà Olóyin"_s.normalized(QString::NormalizationForm_D), old});
    // The composed search, the decomposed search and an upper-case search all return the one item.
    for (const QString& search : {u"dúdú"_s, u"dúdú"_s.normalized(QString::NormalizationForm_D), u"ṢỌ̀BỌ̀"_s})
        EXPECT_EQ(names({.search = search}), QStringList{composed}) << search.toStdString();
    // The decomposed row is found by a composed search on the next line and by a decomposed search
    // after that.
    EXPECT_EQ(names({.search = u"olóyin"_s}).size(), 1);
    EXPECT_EQ(names({.search = u"olóyin"_s.normalized(QString::NormalizationForm_D)}).size(), 1);
    // The names the import compares with: folded, in one form.
    const QSet<QString> held = wait(repo.namesHeld());
    EXPECT_TRUE(held.contains(foldCase(decomposed)));
    EXPECT_TRUE(held.contains(foldCase(u"Ẹ̀WÀ OLÓYIN"_s)));
}

// Inactive and deleted items leave the list and search, but item() still returns both. findByCode
// still finds an inactive item but not a deleted one.
TEST_F(ItemsCatalogue, InactiveAndDeletedItemsLeaveListsButNotItem) {
    const QString shown = addCount("Shown");
    const QString inactive = addCount("Inactive", 0, 0, 0, QString("111"));
    const QString gone = addCount("Gone", 0, 0, 0, QString("222"));
    // No repository call sets an item inactive here, so raw SQL writes the flag.
    exec("UPDATE products SET active = 0 WHERE id = ?", {inactive});
    wait(repo.deleteItem(gone));

    EXPECT_EQ(names(), QStringList{"Shown"});
    // Even a whole barcode does not bring an inactive item back into the list.
    EXPECT_EQ(names({.search = "111"}), QStringList{});
    ASSERT_TRUE(wait(repo.item(inactive)).has_value());
    ASSERT_TRUE(wait(repo.item(gone)).has_value());
    EXPECT_TRUE(wait(repo.item(gone))->product.deleted);
    // An unknown id yields an empty optional and does not throw.
    EXPECT_EQ(wait(repo.item("no-such-id")), std::nullopt);

    // The CodeMatch fields are product id, serial unit id and variant id. Here only the product is
    // set.
    EXPECT_EQ(wait(repo.findByCode("111")), (CodeMatch{inactive, std::nullopt, std::nullopt}));
    EXPECT_EQ(wait(repo.findByCode("222")), std::nullopt);
    (void)shown;
}

// itemsByIds skips inactive, deleted and unknown ids without error. It returns rows equal to the
// whole list's rows, in name order, with stock at the current location.
TEST_F(ItemsCatalogue, ItemsByIdsReadsOnlyTheLiveItemsAsked) {
    const QString milk = addCount("Milk", 100, 150, 5000);
    const QString bread = addCount("Bread", 100, 150, 2000);
    addCount("Sugar", 100, 150, 1000);
    const QString inactive = addCount("Inactive");
    const QString gone = addCount("Gone");
    exec("UPDATE products SET active = 0 WHERE id = ?", {inactive});
    wait(repo.deleteItem(gone));
    // Worked example: Bread's opening 2000 at the current shop-A minus 500 gives 1500. The 9000
    // written at shop-B is never added in.
    move(bread, -500, "shop-A");
    move(bread, 9000, "shop-B");

    // Five ids are asked for, and only Milk and Bread are live.
    const std::vector<ItemView> read = wait(repo.itemsByIds({milk, bread, inactive, gone, "no-such-id"}));
    ASSERT_EQ(read.size(), 2u);
    // The same rows the whole list gives: by name, stock at the current location.
    std::vector<ItemView> all = wait(repo.items());
    // Trimming the whole list to the same two ids gives an expected value that has the same order
    // and stock rules.
    std::erase_if(all, [&](const ItemView& v) { return v.product.id != milk && v.product.id != bread; });
    EXPECT_EQ(read, all);
    EXPECT_EQ(read[0].product.name, "Bread");
    EXPECT_EQ(read[0].stockMilli, 1500);
    // An empty id list returns an empty vector.
    EXPECT_TRUE(wait(repo.itemsByIds({})).empty());
}

// Low-stock filtering keeps items whose stock is at or under a level above zero. A level of 0
// means no level, even when stock is negative.
TEST_F(ItemsCatalogue, OnlyLowKeepsItemsAtOrUnderTheirLevel) {
    struct Case {
        const char* name;
        std::int64_t level, stock;
        bool low;
    };
    // Names start a to f so that name order is the order the cases are written. That lets want be
    // built in the loop order.
    const std::vector<Case> cases = {
        {"a no level, none in stock", 0, 0, false}, {"b no level, negative", 0, -1000, false},
        {"c at level", 5000, 5000, true},           {"d under level", 5000, 4999, true},
        {"e over level", 5000, 5001, false},        {"f negative with level", 1, -2000, true},
    };
    QStringList want;
    for (const Case& c : cases) {
        ItemInput in;
        in.name = c.name;
        in.lowStockLevel = c.level;
        in.openingMilli = c.stock;
        wait(repo.addItem(in));
        if (c.low) want << c.name;
    }
    EXPECT_EQ(names({.onlyLow = true}), want);
    // "a" and "b" also contain "level" but are not low, which shows that both filters apply
    // together.
    EXPECT_EQ(names({.onlyLow = true, .search = "level"}),
              (QStringList{"c at level", "d under level", "f negative with level"}));
}

// Category names are matched after trimming and ignoring case, so "Grains" and "  grains " make
// one category, named "Grains". Categories are listed by name.
TEST_F(ItemsCatalogue, CategoriesAndTheirNames) {
    ItemInput in;
    in.name = "Rice";
    in.category = "Grains";
    const QString rice = wait(repo.addItem(in));
    in.name = "Beans";
    in.category = "  grains ";
    const QString beans = wait(repo.addItem(in));
    in.name = "Soap";
    in.category = "Cleaning";
    const QString soap = wait(repo.addItem(in));

    // Three items give only two categories. Index 1 is Grains because the list is sorted by name.
    const auto cats = wait(repo.categories());
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0].name, "Cleaning");
    EXPECT_EQ(cats[1].name, "Grains");
    const QString grains = cats[1].id;

    // Filtering by category id alone, and then with a search, both keep name order.
    EXPECT_EQ(names({.categoryId = grains}), (QStringList{"Beans", "Rice"}));
    EXPECT_EQ(names({.categoryId = grains, .search = "ric"}), QStringList{"Rice"});

    // A category that was deleted (another device) disappears from lists but
    // the item's own page still names it.
    exec("UPDATE categories SET deleted = 1 WHERE id = ?", {grains});
    EXPECT_EQ(wait(repo.categories()).size(), 1u);
    // The list gives no name for a deleted category, while Soap keeps "Cleaning".
    for (const ItemView& v : wait(repo.items())) {
        if (v.product.id == soap) EXPECT_EQ(v.categoryName, QString("Cleaning"));
        else EXPECT_EQ(v.categoryName, std::nullopt) << v.product.name.toStdString();
    }
    // item() still names the deleted category.
    EXPECT_EQ(wait(repo.item(rice))->categoryName, QString("Grains"));
    (void)beans;
}

// Stock is the sum of movements that are not deleted and belong to the location asked for. The
// items list and item() use the ctx location.
TEST_F(ItemsCatalogue, StockIsTheSumOfLiveMovementsAtTheCurrentLocation) {
    // Worked example: the opening 10000 minus 1000 gives 9000 at shop-A. The -2500 is deleted
    // below and does not count.
    const QString rice = addCount("Rice", 0, 0, 10000);  // at shop-A
    const QString beans = addCount("Beans");
    move(rice, -2500, "shop-A");
    move(rice, 7000, "shop-B");
    move(beans, 3000, "shop-B");
    // Only the movement written with -2500 matches this update.
    exec("UPDATE stock_movements SET deleted = 1 WHERE qty_milli = -2500");
    // A movement written after the deletion counts as normal.
    move(rice, -1000, "shop-A");

    EXPECT_EQ(wait(repo.stockOf(rice, "shop-A")), 9000);
    EXPECT_EQ(wait(repo.stockOf(rice, "shop-B")), 7000);
    // An item with no movements at a location reads 0 and not an empty value.
    EXPECT_EQ(wait(repo.stockOf(beans, "shop-A")), 0);
    // stockByProduct leaves out an item with no movement at the location, so Beans is missing from
    // shop-A.
    EXPECT_EQ(wait(repo.stockByProduct("shop-A")), (QHash<QString, std::int64_t>{{rice, 9000}}));
    EXPECT_EQ(wait(repo.stockByProduct("shop-B")), (QHash<QString, std::int64_t>{{rice, 7000}, {beans, 3000}}));

    // Both "Beans" and "Rice" contain "e", so the filtered and unfiltered lists must match. Beans
    // comes first by name, with 0 at shop-A.
    for (const ItemsFilter& f : {ItemsFilter{}, ItemsFilter{.search = "e"}}) {
        const auto list = wait(repo.items(f));
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].product.id, beans);
        EXPECT_EQ(list[0].stockMilli, 0);
        EXPECT_EQ(list[1].stockMilli, 9000);
    }
    EXPECT_EQ(wait(repo.item(rice))->stockMilli, 9000);

    // Changing only ctx.locationId switches which location's sums item() and items() report.
    ctx.locationId = "shop-B";
    EXPECT_EQ(wait(repo.item(rice))->stockMilli, 7000);
    EXPECT_EQ(wait(repo.items())[0].stockMilli, 3000);
}

// A movement with a variant counts for that variant and for the product. A movement without one
// counts only for the product.
TEST_F(ItemsCatalogue, VariantMovementsCountForTheVariantAndTheProduct) {
    ItemInput in;
    in.name = "Ankara Shirt";
    in.measureType = MeasureType::variant;
    // The third field of each variant is its opening stock. Worked example: M is 2000 - 1000 =
    // 1000, and L is 0 + 3000 = 3000. The product is 1000 + 3000 + 500 = 4500.
    in.variants = {{"M", "Red", 2000}, {"L", "Red", 0}};
    const QString shirt = wait(repo.addItem(in));
    const auto view = *wait(repo.item(shirt));
    ASSERT_EQ(view.variants.size(), 2u);
    const QString m = view.variants[0].id, l = view.variants[1].id;
    move(shirt, 3000, "shop-A", l);
    move(shirt, -1000, "shop-A", m);
    // No variant id is passed, so this 500 is in the product total but in neither variant.
    move(shirt, 500, "shop-A");  // the item as a whole

    EXPECT_EQ(wait(repo.stockByVariant(shirt, "shop-A")), (QHash<QString, std::int64_t>{{m, 1000}, {l, 3000}}));
    EXPECT_EQ(wait(repo.stockOf(shirt, "shop-A")), 4500);
    EXPECT_EQ(wait(repo.items())[0].stockMilli, 4500);
    // With no movements at shop-B, the result is an empty hash.
    EXPECT_EQ(wait(repo.stockByVariant(shirt, "shop-B")), (QHash<QString, std::int64_t>{}));
    // The static stockOf, given a variant id and run inside a db call, sums only L's movements.
    EXPECT_EQ(test::onDb(*db, [&](Db& d) { return ItemsRepo::stockOf(d, shirt, "shop-A", l); }), 3000);
}

// UnitDef fields read as name, factor in thousandths, sell price and cost price. The base unit is
// a "piece" of 1000 that carries the product's prices.
TEST_F(ItemsCatalogue, UnitsPricesAndStockTextOfAnItem) {
    ItemInput in;
    in.name = "Indomie";
    in.measureType = MeasureType::pack;
    in.costPriceKobo = 15000;
    in.sellPriceKobo = 20000;
    // A carton is 40 pieces and a pack is 5. The pack has no prices of its own.
    in.extraUnits = {UnitDef{"carton", 40000, 750000, 580000}, UnitDef{"pack", 5000, std::nullopt, std::nullopt}};
    in.openingMilli = 87000;
    const QString id = wait(repo.addItem(in));
    addCount("Other");

    for (const ItemsFilter& f : {ItemsFilter{}, ItemsFilter{.search = "indo"}}) {
        const ItemView v = wait(repo.items(f))[0];
        EXPECT_EQ(v.product.id, id);
        EXPECT_EQ(v.type(), MeasureType::pack);
        EXPECT_EQ(v.baseUnit(), (UnitDef{"piece", 1000, 20000, 15000}));
        EXPECT_EQ(v.allUnits(),
                  (std::vector<UnitDef>{UnitDef{"piece", 1000, 20000, 15000}, UnitDef{"carton", 40000, 750000, 580000},
                                        UnitDef{"pack", 5000, std::nullopt, std::nullopt}}));
        // Worked example: 87000 is 87 pieces. Two cartons of 40 take 80, one pack of 5 takes 5,
        // and 2 pieces remain.
        EXPECT_EQ(v.stockText(), "2 carton, 1 pack, 2 piece");
    }
    // units holds only extra units, so "Other" has none.
    EXPECT_EQ(wait(repo.items())[1].units.size(), 0u);

    // A location price replaces the base unit's price only, and only there.
    wait(repo.setLocationPrice(id, 22000));
    EXPECT_EQ(wait(repo.locationPrices()), (QHash<QString, std::int64_t>{{id, 22000}}));
    const ItemView here = *wait(repo.item(id));
    EXPECT_EQ(here.locationPriceKobo, 22000);
    EXPECT_EQ(here.baseUnit().sellPriceKobo, 22000);
    EXPECT_EQ(here.allUnits()[1].sellPriceKobo, 750000);
    EXPECT_EQ(here.allUnits()[2].sellPriceKobo, std::nullopt);
    EXPECT_EQ(wait(repo.items())[0].baseUnit().sellPriceKobo, 22000);

    // At shop-B no location price exists, so the product's 20000 shows and locationPrices is
    // empty.
    ctx.locationId = "shop-B";
    EXPECT_EQ(wait(repo.item(id))->baseUnit().sellPriceKobo, 20000);
    EXPECT_EQ(wait(repo.items())[0].locationPriceKobo, std::nullopt);
    EXPECT_EQ(wait(repo.locationPrices()).size(), 0);
}

// When sync brings several live location prices for one item and location, the newest wins. Ties
// on time go to the greater id.
TEST_F(ItemsCatalogue, TwoLiveLocationPricesFromSyncReadTheNewest) {
    const QString id = addCount("Rice", 0, 1000);
    // Writes a row directly as if it came from another device, with both timestamps set to the
    // given time.
    const auto price = [&](const QString& rowId, std::int64_t at, std::int64_t kobo) {
        exec(
            "INSERT INTO location_prices (id, created_at, updated_at, device_id, user_id, product_id, location_id, "
            "sell_price_kobo) VALUES (?, ?, ?, 'other', 'u', ?, 'shop-A', ?)",
            {rowId, at, at, id, kobo});
    };
    price("z-old", kStart + 10, 1100);
    price("a-new", kStart + 20, 1200);
    // "b-same-time" has the same time as "a-new" and sorts after it, so 1300 is read. All three
    // reads agree.
    price("b-same-time", kStart + 20, 1300);  // ties go by id, descending
    EXPECT_EQ(wait(repo.locationPrices()).value(id), 1300);
    EXPECT_EQ(wait(repo.items())[0].locationPriceKobo, 1300);
    EXPECT_EQ(wait(repo.item(id))->locationPriceKobo, 1300);
}

// findByCode checks a product barcode first, then a variant barcode, then a serial. The code is
// trimmed, and a serial match also carries the unit id.
TEST_F(ItemsCatalogue, FindByCodeTriesProductVariantThenSerial) {
    const QString imei = "356938035643809";
    const QString phone = addSerialItem("Phone", {"356938 035643 809", "SN-1"});
    // Milk's barcode equals the phone's serial SN-1. The product barcode wins.
    const QString milk = addCount("Milk", 0, 0, 0, QString("SN-1"));  // also a serial above
    ItemInput in;
    in.name = "Shirt";
    in.measureType = MeasureType::variant;
    in.variants = {{"M", "", 0}};
    const QString shirt = wait(repo.addItem(in));
    const QString variant = wait(repo.item(shirt))->variants[0].id;
    // Raw SQL gives the variant a barcode.
    exec("UPDATE product_variants SET barcode = 'V-9' WHERE id = ?", {variant});
    // The test takes the first unit for sale to be the one the IMEI cases below find.
    const QString unitId = wait(repo.serialsInStock(phone))[0].id;

    EXPECT_EQ(wait(repo.findByCode(" SN-1 ")), (CodeMatch{milk, std::nullopt, std::nullopt}));
    EXPECT_EQ(wait(repo.findByCode("V-9")), (CodeMatch{shirt, std::nullopt, variant}));
    // The stored serial had spaces and the typed code has dashes, yet both forms of the number
    // find the unit.
    EXPECT_EQ(wait(repo.findByCode("356-938-035-643-809")), (CodeMatch{phone, unitId, std::nullopt}));
    EXPECT_EQ(wait(repo.findByCode(" 356938035643809")), (CodeMatch{phone, unitId, std::nullopt}));
    EXPECT_EQ(wait(repo.findByCode("nothing")), std::nullopt);
    // A blank code matches nothing.
    EXPECT_EQ(wait(repo.findByCode("   ")), std::nullopt);
    // The code reads as every serial field reads a line: a serial the shop
    // keeps with a space inside is found whole; a line of two serials is none.
    exec("UPDATE serial_items SET serial = 'AB 12' WHERE serial = 'SN-1'");
    // After trimming, a serial containing an inner space is matched whole and in any case. A line
    // holding two serials matches nothing.
    const std::optional<CodeMatch> spaced = wait(repo.findByCode("ab 12"));
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced->productId, phone);
    EXPECT_EQ(wait(repo.findByCode("AB 12 356938035643809")), std::nullopt);

    // A sold unit is still found; callers look at its status.
    exec("UPDATE serial_items SET status = 'sold' WHERE serial = ?", {imei});
    EXPECT_EQ(wait(repo.findByCode(imei)), (CodeMatch{phone, unitId, std::nullopt}));
}

// findByCode picks one row among duplicates instead of failing. For serials, a unit for sale beats
// others and then the newest wins. For barcodes, an active product wins and then the newest.
TEST_F(ItemsCatalogue, FindByCodeNeverFailsOnDuplicates) {
    // One IMEI sold, then traded back in: the unit for sale wins, whatever its age.
    const QString imei = "356938035643809";
    const QString phone = addSerialItem("Phone", {imei});
    const QString first = wait(repo.serialsInStock(phone))[0].id;
    exec("UPDATE serial_items SET status = 'sold' WHERE id = ?", {first});
    // Advancing the clock gives the second row a later time, so "newest" has a clear answer.
    advance(1000);
    // Runs at once and returns the id of the only serial row besides the first.
    const QString back = [&] {
        addSerialItem("Phone again", {imei});
        return rows("SELECT id FROM serial_items WHERE id <> ?", {first})[0].text("id");
    }();
    // The traded-back unit is for sale and wins over the sold one.
    EXPECT_EQ(wait(repo.findByCode(imei))->serialId, back);
    exec("UPDATE serial_items SET status = 'sold' WHERE id = ?", {back});
    // A returned unit counts as for sale and wins even though it is the older row.
    exec("UPDATE serial_items SET status = 'returned' WHERE id = ?", {first});
    EXPECT_EQ(wait(repo.findByCode(imei))->serialId, first);
    // Both sold: the newest.
    exec("UPDATE serial_items SET status = 'sold'");
    EXPECT_EQ(wait(repo.findByCode(imei))->serialId, back);

    // Two items with one barcode (two devices): an active one, then the newest.
    const QString older = addCount("Sugar 1", 0, 0, 0, QString("777"));
    advance(1000);
    const QString newer = addCount("Sugar 2", 0, 0, 0, QString("777"));
    EXPECT_EQ(wait(repo.findByCode("777"))->productId, newer);
    exec("UPDATE products SET active = 0 WHERE id = ?", {newer});
    EXPECT_EQ(wait(repo.findByCode("777"))->productId, older);
}

}  // namespace
}  // namespace tavo
