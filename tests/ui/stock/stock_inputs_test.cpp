// What the receive, send, count and arrival actions make of the typed texts.
#include "ui/stock/stock_inputs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace tavo {
namespace {

// A reading's number is reached through number() or checked(): no raw member
// to take as 0, and no reading built by hand.
template <class T>
concept RawNumberReachable = requires(const T& t) {
    // The concept is true when either a `value` or a `_value` member can be read from a const
    // Reading; the two requires-expressions are joined with `||`, so a member under either name
    // would make it true.
    t.value;
}
|| requires(const T& t) { t._value; };
// Compilation stops here if Reading ever gains a readable `value` or `_value` member, so a test
// cannot read a blank or invalid reading's number as 0.
static_assert(!RawNumberReachable<Reading>);
// A Reading cannot be built from a Kind and a number, so every reading in these tests comes from
// readQuantity or readAmount.
static_assert(!std::is_constructible_v<Reading, Reading::Kind, std::int64_t>);

// Quantities are read in thousandths and amounts in hundredths. The fallback given to checked()
// covers a blank reading only: an invalid one throws even with a fallback, and its number() is
// empty.
TEST(Readings, TheNumberIsTakenOnlyAfterTheReadingWasAsked) {
    // "2.5" at a scale of 1000 gives 2500.
    EXPECT_EQ(readQuantity(QStringLiteral("2.5")).checked(), 2500);
    // "3" at a scale of 100 gives 300 kobo. The fallback 0 is not used because the text holds a
    // number.
    EXPECT_EQ(readAmount(QStringLiteral("3")).checked(0), 300);
    // A text of spaces is blank, so checked(7) returns its fallback of 7.
    EXPECT_EQ(readAmount(QStringLiteral(" ")).checked(7), 7);
    // Without a fallback, a blank reading throws std::logic_error instead of giving any number.
    EXPECT_THROW(readAmount(QStringLiteral(" ")).checked(), std::logic_error);
    // An exponent, a minus sign and a 20-digit overflow each make the text invalid rather than
    // blank.
    for (const char* text : {"1e9", "-5", "99999999999999999999"}) {
        EXPECT_EQ(readAmount(QString::fromUtf8(text)).number(), std::nullopt) << text;
        // Passing the fallback 0 does not rescue an invalid reading: it still throws.
        EXPECT_THROW(readAmount(QString::fromUtf8(text)).checked(0), std::logic_error) << text;
    }
}

// Builds an item counted in pieces of measure type "count", with its cost in kobo per piece (0
// unless given).
ItemView item(const QString& id, const QString& name, std::int64_t cost = 0) {
    ItemView v;
    v.product.id = id;
    v.product.name = name;
    v.product.baseUnit = QStringLiteral("piece");
    v.product.measureType = QStringLiteral("count");
    v.product.costPriceKobo = cost;
    return v;
}

// Builds a "carton" unit whose factor is in thousandths of the base unit, so 12000 is 12 pieces.
// An empty cost leaves the carton without a price of its own.
UnitConversion carton(const QString& productId, std::int64_t factor, std::optional<std::int64_t> cost = {}) {
    UnitConversion u;
    u.productId = productId;
    u.unitName = QStringLiteral("carton");
    u.factorMilli = factor;
    u.costPriceKobo = cost;
    return u;
}

// Unwraps a builder's result. On an InputProblem it fails the test and prints the problem's key,
// then returns one static default-constructed T. The caller can keep indexing without reading an
// inactive alternative, although its later checks will then fail.
template <class T>
const T& ok(const std::variant<T, InputProblem>& v) {
    EXPECT_TRUE(std::holds_alternative<T>(v))
        << (std::holds_alternative<InputProblem>(v) ? std::get<InputProblem>(v).key.toStdString() : std::string());
    static const T empty{};
    return std::holds_alternative<T>(v) ? std::get<T>(v) : empty;
}

TEST(StockInputs, Readings) {
    // Whitespace alone reads as blank, not as invalid.
    EXPECT_TRUE(readAmount(QStringLiteral("   ")).isBlank());
    // An amount takes at most two decimals, so "1.234" is invalid.
    EXPECT_TRUE(readAmount(QStringLiteral("1.234")).isInvalid());
    // Comma grouping is accepted: "1,234.5" gives 123450 kobo.
    EXPECT_EQ(readAmount(QStringLiteral("1,234.5")).number(), 123450);
    // A minus sign with no digits is invalid, not blank.
    EXPECT_TRUE(readQuantity(QStringLiteral("-")).isInvalid());
    // Twenty digits exceed what the reading can hold, and the reading is invalid rather than
    // wrapped.
    EXPECT_TRUE(readQuantity(QStringLiteral("99999999999999999999")).isInvalid());
    // Spaces around the number are trimmed before it is read.
    EXPECT_EQ(readQuantity(QStringLiteral(" 2.5 ")).number(), 2500);
}

// receiveUnit takes the product's buyUnit only when the item has a unit of that name; otherwise it
// takes the base unit.
TEST(StockInputs, ReceiveUnitAndPrefilledCost) {
    ItemView v = item("p1", "Milk", 25000);
    v.units.push_back(carton("p1", 12000));
    // No buyUnit is set yet, so receiving is in pieces.
    EXPECT_EQ(receiveUnit(v).unit, "piece");
    v.product.buyUnit = QStringLiteral("carton");
    EXPECT_EQ(receiveUnit(v).unit, "carton");
    // The carton has no cost of its own, so its cost is derived from the piece cost: 25000 kobo ×
    // 12000/1000 = 300000 kobo, shown as "3,000" with no decimals because the amount is whole.
    EXPECT_EQ(prefilledCost(v, receiveUnit(v)), "3,000");
    // 25000 kobo per piece is shown as "250".
    EXPECT_EQ(prefilledCost(v, v.baseUnit()), "250");
    // A carton cost of its own overrides the derived one, and 125050 kobo is shown with its kobo
    // as "1,250.50".
    v.units[0].costPriceKobo = 125050;
    EXPECT_EQ(prefilledCost(v, receiveUnit(v)), "1,250.50");
    // "bale" names no unit of the item, so the base unit is used.
    v.product.buyUnit = QStringLiteral("bale");
    EXPECT_EQ(receiveUnit(v).unit, "piece");
}

TEST(StockInputs, ReceiveLines) {
    ItemView milk = item("p1", "Milk", 25000);
    ItemView phone = item("p2", "Phone");
    phone.product.measureType = QStringLiteral("serial");
    ItemView shirt = item("p3", "Shirt");
    shirt.variants.push_back(ProductVariant{});
    shirt.variants.back().id = QStringLiteral("v1");

    // Each draft holds the item, its unit, the quantity text, the cost text, the serials and a
    // variant id. The phone line types 9 but lists three serials.
    std::vector<ReceiveDraft> lines{{milk, milk.baseUnit(), "4", "", {}, {}},
                                    {phone, phone.baseUnit(), "9", "1,000", {"A", "B", "C"}, {}},
                                    {shirt, shirt.baseUnit(), "2", "  ", {}, QStringLiteral("v1")}};
    const auto built = ok(buildReceiveLines(lines));
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0].qtyMilli, 4000);
    // An empty cost text leaves the line's cost unset rather than 0.
    EXPECT_FALSE(built[0].unitCostKobo);
    EXPECT_EQ(built[1].qtyMilli, 3000);  // serial items: one per serial, whatever the field holds
    // "1,000" gives 100000 kobo.
    EXPECT_EQ(built[1].unitCostKobo, 100000);
    EXPECT_EQ(built[1].serials, (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(built[0].serials.isEmpty());
    EXPECT_EQ(built[2].variantId, "v1");
    // The shirt's cost of spaces is blank, like the milk's empty one, and its quantity of 2 gives
    // 2000.
    EXPECT_EQ(built[2].qtyMilli, 2000);

    struct Case {
        QString qty, cost, key;
    };
    // Every case is a single milk line with one bad field, and the problem always names "Milk".
    // Zero counts as a missing quantity, not an invalid one, and an amount with three decimals is
    // invalid.
    for (const Case& c : {Case{"1..", "", "invalid_quantity"}, Case{"2", "12.345", "invalid_amount"},
                          Case{"-1", "5", "invalid_quantity"}, Case{"", "5", "need_quantity"},
                          Case{" ", "", "need_quantity"}, Case{"0", "5", "need_quantity"}}) {
        std::vector<ReceiveDraft> bad{{milk, milk.baseUnit(), c.qty, c.cost, {}, {}}};
        const auto result = buildReceiveLines(bad);
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result));
        EXPECT_EQ(std::get<InputProblem>(result).key, c.key);
        EXPECT_EQ(std::get<InputProblem>(result).what, "Milk");
    }
    // A phone line without serials receives nothing, and one holding an entry
    // not yet kept or mended stores nothing: each is named.
    for (const auto& [serials, unsure, key, what] : std::vector<std::tuple<QStringList, QStringList, QString, QString>>{
             {{}, {}, "need_serials", "Phone"},
             {{"A", "35 209900 1761 2"}, {"35 209900 1761 2"}, "serial_unsure", "35 209900 1761 2"}}) {
        // The milk line is valid, so the problem comes from the phone line. For an unsure serial
        // the problem names the serial text itself, not the item.
        std::vector<ReceiveDraft> bad{{milk, milk.baseUnit(), "4", "", {}, {}},
                                      {phone, phone.baseUnit(), "1", "", serials, {}, unsure}};
        const auto result = buildReceiveLines(bad);
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result)) << key.toStdString();
        EXPECT_EQ(std::get<InputProblem>(result).key, key);
        EXPECT_EQ(std::get<InputProblem>(result).what, what);
    }
    lines[2].variantId.reset();
    lines[0].qtyText = QStringLiteral("x");  // the size check comes first
    const auto noSize = buildReceiveLines(lines);
    ASSERT_TRUE(std::holds_alternative<InputProblem>(noSize));
    EXPECT_EQ(std::get<InputProblem>(noSize).key, "pick_size_colour");
}

TEST(StockInputs, SendSumsLinesOfOneProduct) {
    ItemView milk = item("p1", "Milk");
    milk.units.push_back(carton("p1", 12000));
    ItemView rice = item("p2", "Rice");
    // The factor 333 makes one "odd" unit 0.333 of a piece. "1.3" is 1300 × 333 / 1000 = 432.9,
    // which comes out as 433.
    const UnitDef odd{QStringLiteral("odd"), 333, {}, {}};
    // allUnits() lists the base unit first, so index 1 is the carton appended above.
    const UnitDef box = milk.allUnits()[1];

    // 2 cartons × 12000 = 24000 thousandths of a piece.
    EXPECT_EQ(ok(buildSendQuantities({{milk, box, "2"}})), (ProductQuantities{{"p1", 24000}}));
    EXPECT_EQ(ok(buildSendQuantities({{rice, odd, "1.3"}})), (ProductQuantities{{"p2", 433}}));
    // Lines of one product are summed in base units: 1 carton (12000) plus 5 pieces (5000) gives
    // 17000. The results keep each product in its first-seen order, p1 before p2.
    EXPECT_EQ(ok(buildSendQuantities({{milk, box, "1"}, {rice, rice.baseUnit(), "3"}, {milk, milk.baseUnit(), "5"}})),
              (ProductQuantities{{"p1", 17000}, {"p2", 3000}}));

    // In each case the milk line is at fault, whether it comes before or after a valid rice line.
    // A zero quantity asks for a quantity, just as a blank one does.
    for (const auto& [lines, key] : std::vector<std::pair<std::vector<SendDraft>, QString>>{
             {{{milk, box, ""}}, "need_quantity"},
             {{{milk, box, "0"}, {rice, rice.baseUnit(), "1"}}, "need_quantity"},
             {{{rice, rice.baseUnit(), "1"}, {milk, box, "1.2.3"}}, "invalid_quantity"}}) {
        const auto result = buildSendQuantities(lines);
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result));
        EXPECT_EQ(std::get<InputProblem>(result).key, key);
        EXPECT_EQ(std::get<InputProblem>(result).what, "Milk");
    }
}

// A serial item's quantity is the number of distinct units picked, and its quantity text is
// ignored, even "x". u1,u2 and u2,u3 together give three units, so 3000.
TEST(StockInputs, APhoneSendsTheUnitsPickedWhateverItsQuantityText) {
    ItemView phone = item("p3", "Tecno");
    phone.product.measureType = QStringLiteral("serial");
    const ItemView rice = item("p2", "Rice");
    const SendDraft picked{phone, phone.baseUnit(), "x", {}, {"u1", "u2"}};
    const SendDraft again{phone, phone.baseUnit(), "", {}, {"u2", "u3"}};
    EXPECT_EQ(ok(buildSendQuantities({picked, {rice, rice.baseUnit(), "2"}, again})),
              (ProductQuantities{{"p3", 3000}, {"p2", 2000}}));
    // sendPicks merges the phone's two picks lists, keeps u2 once, and keeps the first-seen order.
    EXPECT_EQ(sendPicks({picked, {rice, rice.baseUnit(), "2"}, again}),
              (SerialPicks{{"p3", QStringList{"u1", "u2", "u3"}}}));
    // A serial line with no units picked is refused by name, even though its text "1" is a number.
    const auto none = buildSendQuantities({{rice, rice.baseUnit(), "1"}, {phone, phone.baseUnit(), "1", {}, {}}});
    ASSERT_TRUE(std::holds_alternative<InputProblem>(none));
    EXPECT_EQ(std::get<InputProblem>(none).key, "pick_units_to_send");
    EXPECT_EQ(std::get<InputProblem>(none).what, "Tecno");
}

TEST(StockInputs, NumbersPastTheirBoundsAreRefusedNamingTheItem) {
    ItemView milk = item("p1", "Milk", 25000);
    milk.units.push_back(carton("p1", 12000));
    const UnitDef crate = milk.allUnits()[1];
    const UnitDef tiny{QStringLiteral("tiny"), 1, {}, {}};
    // 861234567890123 cartons times 12 is past any quantity the bound allows.
    const QString huge = QStringLiteral("861234567890123");
    // The largest 64-bit integer, typed in pieces, overflows once it is scaled by 1000.
    const QString max = QStringLiteral("9223372036854775807");
    const QString most = QStringLiteral("1000000000");              // a quantity's bound: one billion units
    const QString sixHundredMillion = QStringLiteral("600000000");  // within; twice is not

    for (const std::vector<SendDraft>& lines : std::vector<std::vector<SendDraft>>{
             {{milk, crate, huge}},
             {{milk, milk.baseUnit(), max}},
             {{milk, crate, most}},  // within in cartons typed, past it in pieces
             {{milk, milk.baseUnit(), sixHundredMillion}, {milk, milk.baseUnit(), sixHundredMillion}}}) {
        const auto result = buildSendQuantities(lines);
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result)) << lines.size();
        EXPECT_EQ(std::get<InputProblem>(result).key, "number_too_large");
        EXPECT_EQ(std::get<InputProblem>(result).what, "Milk");
    }
    // Exactly one billion pieces is accepted and equals bounds::kQuantityMilli, so the bound
    // itself is allowed.
    EXPECT_EQ(ok(buildSendQuantities({{milk, milk.baseUnit(), most}})).front().second, bounds::kQuantityMilli);

    ItemView stocked = milk;
    // 900'000'000'000 thousandths is 900 million pieces in stock. Receiving 200 million more would
    // bring the stock to 1.1 billion, past the quantity bound.
    stocked.stockMilli = 900'000'000'000;
    // The receive cases cover a quantity too large in cartons, a single line's value, two lines
    // whose total value is too large, the stock after the delivery, and a piece cost derived from
    // a unit of a thousandth of a piece (100,000,000 × 1000 per piece). Each one names Milk.
    for (const std::vector<ReceiveDraft>& lines : std::vector<std::vector<ReceiveDraft>>{
             {{milk, crate, huge, "", {}, {}}},
             {{milk, milk.baseUnit(), "1000", "20,000,000", {}, {}}},  // its value: N20bn
             {{milk, milk.baseUnit(), "1000", "6,000,000", {}, {}},
              {milk, milk.baseUnit(), "1000", "6,000,000", {}, {}}},  // the delivery's value
             {{stocked, milk.baseUnit(), "200000000", "0", {}, {}}},  // the stock after it
             {{milk, tiny, "1", "100,000,000", {}, {}}}}) {           // the cost of one piece
        const auto result = buildReceiveLines(lines);
        ASSERT_TRUE(std::holds_alternative<InputProblem>(result)) << lines.size();
        EXPECT_EQ(std::get<InputProblem>(result).key, "number_too_large");
        EXPECT_EQ(std::get<InputProblem>(result).what, "Milk");
    }
    // A received line's qtyMilli counts the line's own unit: 1000 cartons gives 1,000,000, not
    // 12,000,000 pieces.
    EXPECT_EQ(ok(buildReceiveLines({{milk, crate, "1000", "", {}, {}}})).front().qtyMilli, 1'000'000);
    // Unreadable stays unreadable: "1e9" is no number, never 19.
    EXPECT_EQ(std::get<InputProblem>(buildReceiveLines({{milk, crate, "1e9", "", {}, {}}})).key, "invalid_quantity");
}

TEST(StockInputs, CountAndArrival) {
    const QHash<QString, QString> names{{"p1", "Milk"}, {"p2", "Rice"}, {"p3", "Salt"}};
    // Unlike a send, a count keeps "0" as a real quantity of zero.
    const auto count = ok(buildCount({{"p2", "0"}, {"p3", "4.5"}}, names));
    EXPECT_EQ(count, (QMap<QString, std::int64_t>{{"p2", 0}, {"p3", 4500}}));
    // A row typed in and emptied is named, never dropped; so is a blank arrival.
    const auto blankCount = buildCount({{"p2", "0"}, {"p1", " "}}, names);
    // An arrival row of "" is refused just as a count row of spaces is.
    const auto blankArrival = buildArrival({{"p2", "1"}, {"p1", ""}}, names);
    for (const InputProblem* problem :
         {std::get_if<InputProblem>(&blankCount), std::get_if<InputProblem>(&blankArrival)}) {
        ASSERT_NE(problem, nullptr);
        EXPECT_EQ(problem->key, "need_quantity_or_zero");
        EXPECT_EQ(problem->what, "Milk");
    }
    // The Milk row is valid, so the four-decimal Rice row is the one named.
    const auto badCount = buildCount({{"p1", "1"}, {"p2", "1.2345"}}, names);
    ASSERT_TRUE(std::holds_alternative<InputProblem>(badCount));
    EXPECT_EQ(std::get<InputProblem>(badCount).what, "Rice");

    const auto arrival = ok(buildArrival({{"p1", "2"}, {"p2", "0"}, {"p3", "10"}}, names));
    EXPECT_EQ(arrival, (QHash<QString, std::int64_t>{{"p1", 2000}, {"p2", 0}, {"p3", 10000}}));
    // The letter O in "1O" makes the row invalid rather than reading it as 10.
    const auto badArrival = buildArrival({{"p3", "1O"}}, names);
    ASSERT_TRUE(std::holds_alternative<InputProblem>(badArrival));
    EXPECT_EQ(std::get<InputProblem>(badArrival).key, "invalid_quantity");
    EXPECT_EQ(std::get<InputProblem>(badArrival).what, "Salt");
}

}  // namespace
}  // namespace tavo
