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
        {"1.5 rice", {item(1, std::nullopt, "rice")}},
        {"rice with beans", {item(1, std::nullopt, "rice")}},
        {"RICE", {item(1, std::nullopt, "rice")}},
        {"", {}},
        {" , and ,", {}},
        {"3 cartons for sugar plus twenty milk", {item(3, "carton", "sugar"), item(20, std::nullopt, "milk")}},
        {"0 rice", {item(1, std::nullopt, "rice")}},
        {"mewa sugars", {item(10, std::nullopt, "sugar")}},
        {"sugar-rice milk", {item(1, std::nullopt, "rice")}},  // one word each for all three: the first wins
        {"tin milk's", {item(1, std::nullopt, "milk")}},
        // A quantity that cannot be counted in thousandths is not read as one.
        {"99999999999999999 rice", {item(1, std::nullopt, "rice")}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseSpokenSale(QString::fromUtf8(c.text), kItems, kUnits), c.want) << c.text;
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
