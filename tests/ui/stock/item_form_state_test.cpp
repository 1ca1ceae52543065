// The item form's pure rules: the grid, serial entry, measure types and the
// ItemInput a save builds for every measure type.
#include "ui/stock/item_form_state.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// Runs buildItemInput and expects an ItemInput. On failure it prints the problem's key and what;
// gtest evaluates that message only when the check fails, so the std::get is reached only when the
// result holds a problem. A default ItemInput lets the test carry on.
ItemInput built(const ItemFormState& s) {
    auto result = buildItemInput(s);
    EXPECT_TRUE(std::holds_alternative<ItemInput>(result))
        << std::get<InputProblem>(result).key.toStdString() << " " << std::get<InputProblem>(result).what.toStdString();
    return std::holds_alternative<ItemInput>(result) ? std::get<ItemInput>(result) : ItemInput{};
}

// The mirror of built: it expects a problem and returns an empty one when the build succeeded.
InputProblem problem(const ItemFormState& s) {
    auto result = buildItemInput(s);
    EXPECT_TRUE(std::holds_alternative<InputProblem>(result));
    return std::holds_alternative<InputProblem>(result) ? std::get<InputProblem>(result) : InputProblem{};
}

// Gives the state a non-blank name, so the name check passes and each test reaches the rule it is
// about.
ItemFormState named(MeasureType type) {
    ItemFormState s;
    s.type = type;
    s.name = QStringLiteral("Peak Milk");
    return s;
}

TEST(ItemForm, BlankNameStops) {
    ItemFormState s = named(MeasureType::count);
    // A name made only of spaces counts as blank.
    s.name = QStringLiteral("   ");
    EXPECT_EQ(problem(s).key, "need_item_name");
}

TEST(ItemForm, CountItem) {
    ItemFormState s = named(MeasureType::count);
    s.category = QStringLiteral("Drinks");
    s.barcode = QStringLiteral("123");
    s.cost = QStringLiteral("1,200");
    s.sell = QStringLiteral("1,500.50");
    s.qty = QStringLiteral("12");
    s.low = QStringLiteral("2");
    // Amounts are read in kobo: "1,200" becomes 120000 and "1,500.50" becomes 150050. Quantities
    // are read in milli: "12" becomes 12000 and "2" becomes 2000.
    const ItemInput in = built(s);
    EXPECT_EQ(in.measureType, MeasureType::count);
    EXPECT_EQ(in.baseUnit, "piece");
    EXPECT_EQ(in.category, "Drinks");
    EXPECT_EQ(in.barcode, "123");
    EXPECT_EQ(in.costPriceKobo, 120000);
    EXPECT_EQ(in.sellPriceKobo, 150050);
    EXPECT_EQ(in.openingMilli, 12000);
    EXPECT_EQ(in.lowStockLevel, 2000);
    // Count items have no buy unit and no extra units.
    EXPECT_FALSE(in.buyUnit);
    EXPECT_TRUE(in.extraUnits.empty());
}

TEST(ItemForm, BlankFieldsAreZeroButTyposStop) {
    ItemFormState s = named(MeasureType::count);
    const ItemInput in = built(s);
    EXPECT_EQ(in.costPriceKobo, 0);
    EXPECT_EQ(in.sellPriceKobo, 0);
    EXPECT_EQ(in.openingMilli, 0);

    struct Case {
        MeasureType type;
        // A pointer-to-member, so one loop can put the typo into whichever field a case names.
        QString ItemFormState::*field;
        QString text;
        QString key;
        QString what;
    };
    const std::vector<Case> cases{
        {MeasureType::count, &ItemFormState::sell, "1.234", "invalid_amount", "selling_price"},
        {MeasureType::count, &ItemFormState::cost, "1..2", "invalid_amount", "cost_price"},
        {MeasureType::count, &ItemFormState::qty, "-3", "invalid_quantity", "quantity_in_stock"},
        {MeasureType::measure, &ItemFormState::low, "1.2345", "invalid_quantity", "low_stock_level"},
        {MeasureType::pack, &ItemFormState::sell, ".", "invalid_amount", "piece_price"},
        {MeasureType::pack, &ItemFormState::packCost, "1.2.3", "invalid_amount", "pack_cost"},
        {MeasureType::pack, &ItemFormState::packPrice, "x", "invalid_amount", "pack_price"},
        {MeasureType::pack, &ItemFormState::packs, "1.0001", "invalid_quantity", "packs_in_stock"},
        {MeasureType::pack, &ItemFormState::qty, "..", "invalid_quantity", "loose_pieces"},
        {MeasureType::pack, &ItemFormState::packSize, "1.2.", "invalid_quantity", "pieces_in_pack"},
    };
    for (const Case& c : cases) {
        ItemFormState t = named(c.type);
        // Every case has a valid pack size, so pack cases reach their own field instead of
        // stopping at need_pack_size.
        t.packSize = QStringLiteral("12");
        t.*(c.field) = c.text;
        const InputProblem p = problem(t);
        EXPECT_EQ(p.key, c.key) << c.text.toStdString();
        EXPECT_EQ(p.what, c.what) << c.text.toStdString();
        // For these problems, what holds a field key and not the user's own text.
        EXPECT_TRUE(p.whatIsKey);
    }
}

TEST(ItemForm, PackNumbersTheStoreCannotHoldStopTheSave) {
    struct Case {
        QString size, cost, packs, loose, what;
    };
    const std::vector<Case> cases{
        {"12", "", "861234567890123", "", "packs_in_stock"},
        {"12", "", "9223372036854775807", "", "packs_in_stock"},
        {"12", "", "100000000", "", "packs_in_stock"},          // 1.2bn pieces
        {"1", "", "600000000", "600000000", "packs_in_stock"},  // packs plus loose pieces
        {"0.001", "100,000,000", "1", "", "pack_cost"},         // the cost of one piece: N100bn
        {"2000000", "", "1", "", "pieces_in_pack"},             // a unit's size: at most a million
    };
    for (const Case& c : cases) {
        ItemFormState s = named(MeasureType::pack);
        s.packSize = c.size;
        s.packCost = c.cost;
        s.packs = c.packs;
        s.qty = c.loose;
        const InputProblem p = problem(s);
        EXPECT_EQ(p.key, "number_too_large") << c.packs.toStdString();
        EXPECT_EQ(p.what, c.what) << c.packs.toStdString();
    }
}

TEST(ItemForm, AFieldTheTypeHidesIsNotRead) {
    // Typed under another type and left behind: the low-stock level and the
    // quantities show for count, measure and pack only.
    for (MeasureType type : {MeasureType::variant, MeasureType::serial}) {
        ItemFormState s = named(type);
        s.low = QStringLiteral("5..");
        s.qty = QStringLiteral("x");
        s.packs = QStringLiteral("y");
        const ItemInput in = built(s);
        EXPECT_EQ(in.lowStockLevel, 0) << nameOf(type).toStdString();
        EXPECT_EQ(in.openingMilli, 0) << nameOf(type).toStdString();
    }
}

TEST(ItemForm, PackItems) {
    struct Case {
        QString size, cost, packs, loose, price;
        std::int64_t pieceCost, opening;
        std::optional<std::int64_t> packPrice;
    };
    // The cost of one piece is the pack cost divided by the pack size and rounded to the nearest
    // kobo: 100000/3 = 33333 and 100000/6 = 16667. The opening stock is packs × size: 1.5 × 6 = 9
    // pieces, which is 9000 milli. A size of 0.5 with a cost of 10 gives 2000 kobo per piece.
    const std::vector<Case> cases{
        {"12", "1,200", "2", "5", "", 10000, 29000, std::nullopt}, {"3", "1000", "", "", "0", 33333, 0, 0},
        {"6", "1000", "1.5", "", "7,000", 16667, 9000, 700000},    {"12", "", "1.5", "", "", 0, 18000, std::nullopt},
        {"0.5", "10", "2", "", "", 2000, 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        ItemFormState s = named(MeasureType::pack);
        s.packType = QStringLiteral("crate");
        s.packSize = c.size;
        s.packCost = c.cost;
        s.packs = c.packs;
        s.qty = c.loose;
        s.packPrice = c.price;
        s.cost = QStringLiteral("99");  // typed under another type: not read for packs
        const ItemInput in = built(s);
        EXPECT_EQ(in.costPriceKobo, c.pieceCost) << c.size.toStdString();
        EXPECT_EQ(in.openingMilli, c.opening) << c.size.toStdString();
        EXPECT_EQ(in.buyUnit, "crate");
        ASSERT_EQ(in.extraUnits.size(), 1u);
        EXPECT_EQ(in.extraUnits[0].unit, "crate");
        // The pack unit's factor is the pack size read as milli.
        EXPECT_EQ(in.extraUnits[0].factorMilli, readTypedMilli(c.size).number().value());
        EXPECT_EQ(in.extraUnits[0].sellPriceKobo, c.packPrice);
        // The pack cost is kept per pack on the extra unit, and is 0 when blank.
        EXPECT_EQ(in.extraUnits[0].costPriceKobo, readTypedKobo(c.cost, bounds::kPriceKobo).number().value_or(0));
    }
    // A pack size that is blank, zero or only spaces counts as missing.
    for (const char* size : {"", "0", "  "}) {
        ItemFormState s = named(MeasureType::pack);
        s.packSize = QString::fromLatin1(size);
        EXPECT_EQ(problem(s).key, "need_pack_size") << size;
    }
}

TEST(ItemForm, MeasureUnits) {
    ItemFormState s = named(MeasureType::measure);
    // The unit name is trimmed and lowercased, so "Bag  " becomes "bag". Rows with no name, or
    // with no size like "Tin", are dropped.
    s.extraUnits = {{"Bag  ", "50", ""}, {"", "10", ""}, {"Tin", "", "5"}};
    ItemInput in = built(s);
    ASSERT_EQ(in.extraUnits.size(), 1u);
    EXPECT_EQ(in.extraUnits[0], (UnitDef{"bag", 50000, std::nullopt, std::nullopt}));
    EXPECT_EQ(in.buyUnit, "bag");
    EXPECT_EQ(in.baseUnit, "kg");

    s.extraUnits = {{"Half", "25", "1,000"}, {"Bag", "50", ""}, {"Sack", "50", ""}};
    in = built(s);
    // Bag becomes the buy unit over the earlier, smaller Half and over Sack, which has the same
    // size but comes later.
    EXPECT_EQ(in.buyUnit, "bag");
    EXPECT_EQ(in.extraUnits[0].sellPriceKobo, 100000);

    s.extraUnits = {{"Bag", "5O", ""}};
    // A letter O in the size is a typo. The problem names the unit as the user typed it.
    EXPECT_EQ(problem(s).key, "invalid_quantity");
    EXPECT_EQ(problem(s).what, "Bag");
    s.extraUnits = {{"Bag", "50", "1,2,3.456"}};
    EXPECT_EQ(problem(s).key, "invalid_amount");

    s.extraUnits = {};
    s.baseUnit = QStringLiteral("custom");
    s.customUnit = QStringLiteral("  ");
    // A custom base unit left blank falls back to "unit". A typed one is trimmed, so " yard "
    // becomes "yard".
    EXPECT_EQ(baseOf(s), "unit");
    EXPECT_EQ(built(s).baseUnit, "unit");
    s.customUnit = QStringLiteral(" yard ");
    EXPECT_EQ(built(s).baseUnit, "yard");
    EXPECT_FALSE(built(s).buyUnit);
}

TEST(ItemForm, VariantGrid) {
    ItemFormState s = named(MeasureType::variant);
    // The first ensureCells runs with no sizes or colours typed.
    ensureCells(s);  // S, M, L without colours
    s.colours = QStringLiteral("Red");
    ensureCells(s);
    s.colours = QStringLiteral("Red, Blue");
    ensureCells(s);
    cellOf(s, "M", "Red")->qty = QStringLiteral("4");
    cellOf(s, "L", "Blue")->qty = QStringLiteral("2.5");
    s.low = QStringLiteral("1");
    const ItemInput in = built(s);
    ASSERT_EQ(in.variants.size(), 6u);
    // The variants go colour by colour and, within each colour, size by size. "2.5" is stored as
    // 2500 milli.
    const std::vector<VariantInput> want{{"S", "Red", 0},  {"M", "Red", 4000}, {"L", "Red", 0},
                                         {"S", "Blue", 0}, {"M", "Blue", 0},   {"L", "Blue", 2500}};
    EXPECT_EQ(in.variants, want);
    EXPECT_EQ(in.lowStockLevel, 0);  // variant items have no low-stock field
    EXPECT_EQ(in.openingMilli, 0);

    // Sizes without colours: one variant per size, empty colour.
    ItemFormState t = named(MeasureType::variant);
    // Blank entries between commas are dropped.
    t.sizes = QStringLiteral("S, , M,");
    EXPECT_EQ(gridSizes(t), (QStringList{"S", "M"}));
    ensureCells(t);
    const ItemInput plain = built(t);
    EXPECT_EQ(plain.variants, (std::vector<VariantInput>{{"S", "", 0}, {"M", "", 0}}));
    t.sizes.clear();
    // With no sizes at all, the grid still has one row with an empty size.
    EXPECT_EQ(gridSizes(t), QStringList{QString()});

    // A size removed and typed again keeps its cell; letters typed one by one leave hidden cells.
    ItemFormState u = named(MeasureType::variant);
    u.sizes = QStringLiteral("S, M");
    for (const char* c : {"R", "Re", "Red"}) {
        u.colours = QString::fromLatin1(c);
        // Each partial colour, R and Re, leaves a cell behind. The build below shows only the
        // cells for sizes and colours that are currently typed.
        ensureCells(u);
    }
    cellOf(u, "M", "Red")->qty = QStringLiteral("7");
    // The M/Red cell survives while M is out of the sizes, so typing M again brings back its
    // quantity of 7.
    u.sizes = QStringLiteral("S");
    ensureCells(u);
    u.sizes = QStringLiteral("S, M");
    ensureCells(u);
    EXPECT_EQ(cellOf(u, "M", "Red")->qty, "7");
    EXPECT_EQ(built(u).variants, (std::vector<VariantInput>{{"S", "Red", 0}, {"M", "Red", 7000}}));
    cellOf(u, "S", "Red")->qty = QStringLiteral("two");
    EXPECT_EQ(problem(u).key, "invalid_quantity");
    // The problem names the cell by its size and colour.
    EXPECT_EQ(problem(u).what, "S · Red");
}

TEST(ItemForm, SerialsAndBarcode) {
    ItemFormState s = named(MeasureType::serial);
    // Single spaces between letters and digits write one serial; commas and
    // wide gaps part them; a serial listed already is skipped.
    EXPECT_EQ(addSerials(s, QStringLiteral("A1 A2,A3  A1")), 3);
    EXPECT_EQ(s.serials, (QStringList{"A1 A2", "A3", "A1"}));
    EXPECT_EQ(addSerials(s, QStringLiteral(" , ,  ")), 0);
    // A3 is already listed and is skipped. a1 is added, because this state-level check is
    // case-sensitive.
    EXPECT_EQ(addSerials(s, QStringLiteral("a1, A3")), 1);
    const QStringList serials = s.serials;
    s.barcode = QStringLiteral("999");
    s.low = QStringLiteral("5");
    s.cost = QStringLiteral("100,000");
    const ItemInput in = built(s);
    EXPECT_EQ(in.serials, serials);
    // Serial items drop the barcode and the low-stock level but still read the cost: "100,000"
    // becomes 10000000 kobo.
    EXPECT_FALSE(in.barcode);
    EXPECT_EQ(in.lowStockLevel, 0);
    EXPECT_EQ(in.costPriceKobo, 10000000);
    EXPECT_EQ(in.openingMilli, 0);

    // A line that is not whole serials is one entry, and nothing is saved
    // until it is kept (or mended away).
    EXPECT_EQ(addSerials(s, QStringLiteral("35 209900 17615 2 86 730504 123456 3")), 1);
    EXPECT_EQ(s.serials.last(), "35 209900 17615 2 86 730504 123456 3");
    EXPECT_EQ(problem(s).key, "serial_unsure");
    EXPECT_EQ(problem(s).what, "35 209900 17615 2 86 730504 123456 3");
    // Clearing unsureSerials counts as keeping the line, so the build then goes through with it as
    // one more serial.
    s.unsureSerials.clear();  // kept as one serial
    EXPECT_EQ(built(s).serials.size(), serials.size() + 1);
}

TEST(ItemForm, MeasureTypesOfTheBusiness) {
    using enum MeasureType;
    EXPECT_EQ(allowedTypes(QStringLiteral("count,pack")), (std::vector{count, pack}));
    EXPECT_EQ(startType(allowedTypes(QStringLiteral("count,pack"))), pack);
    EXPECT_EQ(startType(allowedTypes(QStringLiteral("pack,serial"))), pack);
    // A value that is empty, missing or holds only unknown names falls back to count alone.
    EXPECT_EQ(allowedTypes(QStringLiteral("")), std::vector{count});
    EXPECT_EQ(allowedTypes(std::nullopt), std::vector{count});
    EXPECT_EQ(allowedTypes(QStringLiteral("boxes,tins")), std::vector{count});
    EXPECT_EQ(startType(allowedTypes(QStringLiteral("count"))), count);
    // With all three types allowed, the start type is count, even though two types alone can start
    // on pack.
    EXPECT_EQ(startType(allowedTypes(QStringLiteral("count,pack,serial"))), count);
    EXPECT_EQ(measureTypesAfter({count}, pack), "count,pack");
    // When the type is already among the business's types there is nothing to write, and the
    // result is nullopt.
    EXPECT_EQ(measureTypesAfter({count, pack}, count), std::nullopt);
}

TEST(ItemForm, UnitChoices) {
    // Empty entries between commas are dropped.
    const QStringList suggested = suggestedUnits(QStringLiteral("piece,kg,,bag"));
    EXPECT_EQ(suggested, (QStringList{"piece", "kg", "bag"}));
    // The base choices leave out "piece" and add "litre" and "custom".
    EXPECT_EQ(baseUnitChoices(suggested), (QStringList{"kg", "litre", "bag", "custom"}));
    // Matching is a case-insensitive prefix match, and an empty prefix offers every suggested
    // unit.
    EXPECT_EQ(unitSuggestions(suggested, QStringLiteral("P")), QStringList{"piece"});
    EXPECT_EQ(unitSuggestions(suggested, QString()), suggested);
}

}  // namespace
}  // namespace tavo
