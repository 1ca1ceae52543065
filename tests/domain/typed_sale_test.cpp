#include "domain/typed_sale.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace tavo {
void PrintTo(const ParsedItem& p, std::ostream* os) {
    *os << p.qty << " x " << p.name.toStdString() << " [" << p.productId.toStdString() << "] unit "
        << (p.unit ? p.unit->toStdString() : "none");
}
}  // namespace tavo

namespace {

const TypedSaleItems kItems = {{"rice", "Rice 50kg"}, {"sugar", "Sugar 1kg"}, {"milk", "Tin Milk 400g"}};
const QStringList kUnits = {"Bag", "Half Bag", "Carton"};

ParsedItem item(std::int64_t qty, std::optional<QString> unit, const char* id) {
    for (const auto& [itemId, name] : kItems)
        if (itemId == id) return {qty, std::move(unit), itemId, name};
    return {};
}

TEST(TypedSaleTest, ReadsTheWorkedSentences) {
    struct Case {
        const char* text;
        std::vector<ParsedItem> want;
    };
    const Case cases[] = {
        {"2 bags of rice, 3 sugar and one tin milk",
         {item(2, "bag", "rice"), item(3, std::nullopt, "sugar"), item(1, std::nullopt, "milk")}},
        {"two half bags of rice", {item(2, "half bag", "rice")}},
        {"meji carton sugar", {item(2, "carton", "sugar")}},
        {"rice", {item(1, std::nullopt, "rice")}},
        {"half bag rice", {item(1, "half bag", "rice")}},
        {"2 bags", {}},
        {"5 yams", {}},
        {"2kg rice", {item(1, std::nullopt, "rice")}},
        {"rice with beans", {item(1, std::nullopt, "rice")}},
        {"RICE", {item(1, std::nullopt, "rice")}},
        {"", {}},
        {" , and ,", {}},
        {"3 cartons for sugar plus twenty milk", {item(3, "carton", "sugar"), item(20, std::nullopt, "milk")}},
        {"mewa sugars", {item(10, std::nullopt, "sugar")}},
        {"sugar-rice milk", {item(1, std::nullopt, "rice")}},  // one word each for all three: the first wins
        {"tin milk's", {item(1, std::nullopt, "milk")}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSpokenSale(QString::fromUtf8(c.text), kItems, kUnits), c.want) << c.text;
}

// Quantities are whole units read by the one reader: a piece whose number
// does not read as one is named back and adds nothing, never a quantity read
// from part of its number; the pieces around it are read as before.
TEST(TypedSaleTest, APieceWhoseQuantityIsNoWholeNumberIsNamedAndAddsNothing) {
    const TypedSaleItems items = {{"rice", "Rice"}, {"titus", "Titus Sardine"}, {"eva", "Eva Water 75cl"}};
    const auto one = [&](std::int64_t qty, const char* id) {
        for (const auto& [itemId, name] : items)
            if (itemId == id) return ParsedItem{qty, std::nullopt, itemId, name};
        return ParsedItem{};
    };
    struct Case {
        const char* text;
        std::vector<ParsedItem> items;
        QStringList unread;
    };
    const Case cases[] = {
        {"1.5 rice", {}, {"1.5 rice"}},
        {"1,5 titus", {}, {"1,5 titus"}},
        {"2,50 titus, 2 rice", {one(2, "rice")}, {"2,50 titus"}},
        {"1e9 titus", {}, {"1e9 titus"}},
        {"1E9 titus", {}, {"1E9 titus"}},
        {"\u0663 titus and 2 rice", {one(2, "rice")}, {"\u0663 titus"}},  // an Arabic-Indic three
        {"\uFF11\uFF12 titus", {}, {"\uFF11\uFF12 titus"}},               // a full-width twelve
        {"12345678901234567890 titus", {}, {"12345678901234567890 titus"}},
        {"1000000001 titus", {}, {"1000000001 titus"}},  // past the quantity's bound
        {"-2 titus", {}, {"-2 titus"}},
        {"1000000000 titus", {one(1000000000, "titus")}, {}},  // at the bound
        {"1,000 titus", {one(1000, "titus")}, {}},             // a thousands comma, not a split
        {"2.000 titus", {one(2, "titus")}, {}},                // a whole number with decimals
        {"rice,2 titus", {one(1, "rice"), one(2, "titus")}, {}},
        {"2kg rice", {one(1, "rice")}, {}},  // a word of a name, not a number
        {"75cl eva", {one(1, "eva")}, {}},
        {"0 rice", {}, {"0 rice"}},  // no quantity, and no word of the name
        {"3/4 rice", {}, {"3/4 rice"}},
        {"2-rice", {}, {"2-rice"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const TypedSale got = readTypedSale(text, items, {});
        EXPECT_EQ(got.items, c.items);
        EXPECT_EQ(got.unread, c.unread);
    }
    // With a comma as the decimal mark, "1,5" is one and a half: still no whole number.
    EXPECT_EQ(readTypedSale(QStringLiteral("1,5 titus"), items, {}, DecimalMark::comma).unread,
              QStringList{QStringLiteral("1,5 titus")});
    EXPECT_EQ(readTypedSale(QStringLiteral("1.000 titus"), items, {}, DecimalMark::comma).items,
              (std::vector{one(1000, "titus")}));
}

// A number before or after the item is its quantity, read by the one reader
// as whole units; a number the quantity did not take must be a word of the
// item's name, or the piece is named and adds nothing: never 1 while a number
// stands unread beside the item.
TEST(TypedSaleTest, NumbersBeforeAndAfterTheItemAreReadOrNamed) {
    const TypedSaleItems items = {{"milo", "Milo 400g"}, {"rice", "Rice 50kg"}, {"peak", "Peak Milk"},
                                  {"t1", "Titus 1"},     {"t2", "Titus 2"},     {"eva", "Eva Water 75cl"}};
    const auto one = [&](std::int64_t qty, const char* id) {
        for (const auto& [itemId, name] : items)
            if (itemId == id) return ParsedItem{qty, std::nullopt, itemId, name};
        return ParsedItem{};
    };
    struct Case {
        const char* text;
        std::vector<ParsedItem> items;
        QStringList unread;
    };
    const Case cases[] = {
        {"milo 2", {one(2, "milo")}, {}},
        {"rice 2", {one(2, "rice")}, {}},
        {"peak x3", {one(3, "peak")}, {}},
        {"peak milk X3", {one(3, "peak")}, {}},
        {"2x milo", {one(2, "milo")}, {}},
        {"2 x milo", {one(2, "milo")}, {}},
        {"milo x 4", {one(4, "milo")}, {}},
        {"milo ×5", {one(5, "milo")}, {}},
        {"1 000 milo", {one(1000, "milo")}, {}},
        {"milo 1 000", {one(1000, "milo")}, {}},
        {"milo 1,000 and rice 3", {one(1000, "milo"), one(3, "rice")}, {}},
        {"titus 2", {one(1, "t2")}, {}},  // a word of the name, not a quantity
        {"3 titus 2", {one(3, "t2")}, {}},
        {"titus 1 2", {}, {"titus 1 2"}},  // "1 2" is no number and no name
        {"milo 400g 2", {one(2, "milo")}, {}},
        {"eva 75cl", {one(1, "eva")}, {}},
        {"milo 1.5", {}, {"milo 1.5"}},
        {"rice 1,5", {}, {"rice 1,5"}},
        {"milo 0", {}, {"milo 0"}},
        {"milo -2", {}, {"milo -2"}},
        {"milo 1e9", {}, {"milo 1e9"}},
        {"milo ٣", {}, {"milo ٣"}},
        {"milo 12345678901234567890", {}, {"milo 12345678901234567890"}},
        {"2 milo 3", {}, {"2 milo 3"}},  // two quantities
        {"two milo 3", {}, {"two milo 3"}},
        {"rice 2 bags", {}, {"rice 2 bags"}},  // a number in the middle
        {"milo 3/4", {}, {"milo 3/4"}},
        {"yam 2", {}, {}},  // no item: nothing understood
        {"yam", {}, {}},
        {"2", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TypedSale got = readTypedSale(QString::fromUtf8(c.text), items, {});
        EXPECT_EQ(got.items, c.items);
        EXPECT_EQ(got.unread, c.unread);
    }
    EXPECT_EQ(readTypedSale(QStringLiteral("milo 1.000"), items, {}, DecimalMark::comma).items,
              (std::vector{one(1000, "milo")}));
}

TEST(TypedSaleTest, TiesGoToTheFirstItem) {
    const TypedSaleItems items = {{"r50", "Rice 50kg"}, {"r25", "Rice 25kg"}};
    const auto got = parseSpokenSale("rice", items, {});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].productId, "r50");
    EXPECT_EQ(parseSpokenSale("rice 25kg", items, {})[0].productId, "r25");
}

TEST(TypedSaleTest, UnitsComeBackLowerCased) {
    EXPECT_EQ(parseSpokenSale("2 s rice", kItems, {"", " "}), (std::vector{item(2, std::nullopt, "rice")}));
    const auto got = parseSpokenSale("2 HALF BAG RICE", kItems, kUnits);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].unit, "half bag");
    EXPECT_EQ(got[0].name, "Rice 50kg");
}

}  // namespace
