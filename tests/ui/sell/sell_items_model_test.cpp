#include "ui/sell/sell_items_model.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

ItemView item(const QString& name, const QString& barcode = {}) {
    ItemView v;
    v.product.id = name;
    v.product.name = name;
    v.product.baseUnit = QStringLiteral("piece");
    if (!barcode.isEmpty()) v.product.barcode = barcode;
    return v;
}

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
    EXPECT_NE(model.itemById(QStringLiteral("Beans")), nullptr);
    EXPECT_EQ(model.itemById(QStringLiteral("Peak Milk")), nullptr);
}

}  // namespace
}  // namespace tavo
