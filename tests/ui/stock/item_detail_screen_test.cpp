// Item detail: stock in units, restock advice, the price warnings, and the
// actions (adjust, change prices, price here, delete) by clicks and keys.
#include "ui/keys.h"
#include "ui/stock/item_detail_screen.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"

#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QLabel>

namespace tavo {
namespace {

using namespace testing_support;

// Test fixture built on StockFixture: `show` opens one ItemDetailScreen, and the helpers below
// read the labels of that screen, so call `show` before any of them.
struct DetailFixture : StockFixture {
    using StockFixture::StockFixture;
    // Null until `show` runs. `label`, `texts` and `shows` dereference it without checking.
    ItemDetailScreen* screen = nullptr;

    // Opens the page, then waits up to 10 s for the asynchronous load to show either the stock
    // label or the not-found widget. It uses EXPECT, not ASSERT, so the caller still gets the
    // screen after a timeout, and its own checks then fail.
    ItemDetailScreen* show(const QString& id) {
        screen = open(new ItemDetailScreen(*container, id));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return label("stockText") || visibleChild<QWidget>(screen, "notFound"); }, 10000));
        return screen;
    }
    // Only a visible child counts, so a label the page has hidden reads the same as one it never
    // built.
    QLabel* label(const char* name) const { return visibleChild<QLabel>(screen, QString::fromLatin1(name)); }
    QString text(const char* name) const {
        QLabel* l = label(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    // Collects the text of every visible label with this object name, in findChildren order. Tests
    // that compare whole lists therefore depend on the order in which the page builds its rows.
    QStringList texts(const char* name) const {
        QStringList out;
        for (QLabel* l : screen->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (l->isVisible()) out << l->text();
        return out;
    }
    /// Waits until the page shows `want` under `name` (the page reloads after Tick).
    bool shows(const char* name, const QString& want) {
        // Polls the label's text, because the page rebuilds its labels on reload. It returns false
        // if `want` has not appeared within 10 s.
        return QTest::qWaitFor([&] { return text(name) == want; }, 10000);
    }
    // Writes one "sold" movement on the fixture's database and blocks until the write finishes.
    // `milli` is a positive amount in thousandths of a unit, so 56000 is 56 pieces.
    void sold(const QString& id, std::int64_t milli) {
        await(db->run([this, id, milli](Db& d) {
            ItemsRepo::Movement m;
            m.productId = id;
            // Negated here so that callers pass the amount sold, not the stock change.
            m.qtyMilli = -milli;
            m.type = MovementType::sold;
            ItemsRepo::addMovement(d, ctx->snapshot(), m);
        }));
    }
};

// Opening stock is 66000 milli (66 pieces); selling 56 leaves 10. The carton factor is 12000, so
// 10 pieces is 10/12 = 0.833 carton, and a carton costs 12 × ₦500 = ₦6,000. At the 2 a day the
// page shows, 10 pieces last 5 days.
TEST(ItemDetail, CartonAdviceAndUnitLines) {
    DetailFixture f;
    ItemInput in;
    in.name = QStringLiteral("Peak Milk");
    in.sellPriceKobo = 50000;
    in.buyUnit = QStringLiteral("carton");
    in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 12000, {}, {}});
    in.openingMilli = 66000;
    const QString id = await(f.items->addItem(in));
    f.sold(id, 56000);  // 10 left
    f.show(id);
    EXPECT_EQ(f.text("stockText"), "10 piece");
    EXPECT_EQ(f.texts("unitStock"), (QStringList{"= 10 piece", "= 0.833 carton"}));
    EXPECT_EQ(f.text("avgDaily"), "2 piece");
    EXPECT_EQ(f.text("daysLeft"), "5");
    EXPECT_EQ(f.text("suggestedOrder"), "2 carton");
    EXPECT_EQ(f.texts("unitPrice"), QStringList{"₦6,000"});

    // An item with no sales and no extra units: with no daily rate there are no days left to show
    // and no order to suggest, and it has no per-unit stock lines.
    const QString quiet = f.addItem(QStringLiteral("Quiet"), 100, 3000);
    // Pops the first page before opening the second, so only one detail screen is on the stack.
    f.nav->pop();
    f.show(quiet);
    EXPECT_EQ(f.text("daysLeft"), "—");
    EXPECT_EQ(f.text("suggestedOrder"), "Nothing needed");
    EXPECT_TRUE(f.texts("unitStock").isEmpty());
}

TEST(ItemDetail, AUnitsSellingPriceIsWhatTheTillChargesHere) {
    // A larger unit without its own price sells at the price here times its
    // size, as the sell page charges it; a held price or size reads as one
    // "Needs a fix", never a figure or a unit glued to it.
    struct Case {
        // Shown by SCOPED_TRACE, so a failure names its case.
        const char* name;
        std::optional<std::int64_t> here;  // the price at this shop, set as the page sets it
        QString raw;                       // rows written as the store would refuse them today
        // Expected unitPrice lines, carton first and then pack. The pack has its own price of
        // 280000 kobo (₦2,800), so it never changes between cases.
        QStringList prices;
        // Expected unitStock lines, one per unit.
        QStringList stockLines;
    };
    // 24000 milli opening: 24 pieces, 24/12 = 2 cartons, 24/6 = 4 packs.
    const QStringList plain{"= 24 piece", "= 2 carton", "= 4 pack"};
    const std::vector<Case> cases{
        {"the normal price", {}, {}, {"₦6,000", "₦2,800"}, plain},
        {"a price here", 61050, {}, {"₦7,326", "₦2,800"}, plain},
        {"a price here held",
         61050,
         "UPDATE location_prices SET sell_price_kobo = 9223372036854775807",
         {"Needs a fix", "₦2,800"},
         plain},
        {"a carton's size held",
         61050,
         "UPDATE unit_conversions SET factor_milli = 9223372036854775807 "
         "WHERE unit_name = 'carton'",
         {"Needs a fix", "₦2,800"},
         {"= 24 piece", "carton: Needs a fix", "= 4 pack"}},
    };
    // A fresh fixture per case, so one case's raw UPDATE cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetailFixture f;
        ItemInput in;
        in.name = QStringLiteral("Peak Milk");
        in.sellPriceKobo = 50000;
        in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 12000, {}, {}});
        in.extraUnits.push_back(UnitDef{QStringLiteral("pack"), 6000, 280000, {}});
        in.openingMilli = 24000;
        const QString id = await(f.items->addItem(in));
        // With a price here of 61050 kobo, a carton costs 12 × 61050 = 732600 kobo, shown as
        // ₦7,326.
        if (c.here) await(f.items->setLocationPrice(id, *c.here));
        // Runs after the item and its price here exist, so the UPDATE rewrites the rows those
        // calls created.
        if (!c.raw.isEmpty()) f.exec(c.raw);
        f.show(id);
        EXPECT_EQ(f.texts("unitPrice"), c.prices);
        EXPECT_EQ(f.texts("unitStock"), c.stockLines);
    }
}

TEST(ItemDetail, PriceWarnings) {
    struct Case {
        std::int64_t cost, sell;
        // Empty when the page should show no warning.
        QString en;  // the warning shown; empty for none
        // The same warning expected when the language is "yo".
        QString yo;
    };
    const QString below = QStringLiteral("The selling price is below the cost price: every sale loses money.");
    const QString close = QStringLiteral("The selling price is less than 5% above the cost price.");
    for (const Case& c :
         {Case{0, 100, {}, {}},
          Case{200, 100, below, QStringLiteral("Iye títà kéré sí iye owó tí a rà á: gbogbo títà ló ń mú àdánù wá.")},
          Case{9600, 10000, close, QStringLiteral("Iye títà kò tó 5% ju iye owó tí a rà á lọ.")},
          Case{9500, 10000, {}, {}}}) {
        for (const char* language : {"en", "yo"}) {
            // Each language gets its own fixture, built with that role and language.
            DetailFixture f{Role::owner, QString::fromLatin1(language)};
            // Sell and cost are in kobo. 9600 × 1.05 = 10080 is above 10000, so that pair warns.
            // 9500 × 1.05 = 9975 is not above 10000, so that pair does not. A cost of 0 gives no
            // warning.
            f.show(f.addItem(QStringLiteral("Soap"), c.sell, 0, c.cost));
            InfoBanner* warning = visibleChild<InfoBanner>(f.screen, QStringLiteral("priceWarning"));
            const QString want = QLatin1String(language) == QLatin1String("en") ? c.en : c.yo;
            // A missing banner reads as an empty string, so the no-warning cases pass only when no
            // banner is visible.
            EXPECT_EQ(warning ? warning->text() : QString(), want) << c.cost << language;
        }
    }
}

TEST(ItemDetail, TheHistoryNamesATradeInInTheUsersLanguageAndShowsATypedReasonAsTyped) {
    // Each language code is paired with the text the history should show for the exact reason
    // "trade-in".
    const std::pair<const char*, QString> languages[] = {{"en", QStringLiteral("Taken in trade")},
                                                         {"yo", QStringLiteral("A gbà á ní pàṣípààrọ̀")},
                                                         {"ha", QStringLiteral("An karɓa a musaya")},
                                                         {"ig", QStringLiteral("Anabatara ya na mgbanwe")},
                                                         {"pcm", QStringLiteral("Dem trade am in")}};
    for (const auto& [language, tradeIn] : languages) {
        DetailFixture f{Role::owner, QString::fromLatin1(language)};
        const QString id = f.addItem(QStringLiteral("Tecno"), 8500000, 0);
        // Two received movements: one whose reason is exactly "trade-in", which should be
        // translated, and one free-typed reason containing it, which should be shown as typed.
        for (const char* reason : {"trade-in", "trade-in by Musa"}) {
            await(f.db->run([&](Db& d) {
                ItemsRepo::Movement m;
                m.productId = id;
                m.qtyMilli = 1000;
                m.type = MovementType::received;
                m.reason = QString::fromUtf8(reason);
                ItemsRepo::addMovement(d, f.ctx->snapshot(), m);
            }));
        }
        f.show(id);
        QStringList reasons;
        // A movement line's reason is taken as the text after the last " · " in any of its labels.
        for (QWidget* line : f.screen->findChildren<QWidget*>(QStringLiteral("movement")))
            for (QLabel* l : line->findChildren<QLabel*>())
                if (l->text().contains(QStringLiteral(" · "))) reasons << l->text().section(QStringLiteral(" · "), -1);
        // Both lists are sorted, so the test does not depend on the order in which movements are
        // listed.
        reasons.sort();
        QStringList want{tradeIn, QStringLiteral("trade-in by Musa")};
        want.sort();
        EXPECT_EQ(reasons, want) << language;
    }
}

TEST(ItemDetail, AdjustByKeysAndTypoWritesNothing) {
    DetailFixture f;
    const QString id = f.addItem(QStringLiteral("Rice"), 100, 5000);
    f.show(id);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("adjustStock")));
    ASSERT_TRUE(f.waitSheet());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("adjAdd")));
    // "1.2.3" does not parse as a quantity.
    ASSERT_TRUE(typeSoon(f.sheet(), QStringLiteral("adjQty"), QStringLiteral("1.2.3")));
    // Fixture footprint taken before Return, so any write the typo caused would show as a
    // difference.
    const QStringList before = f.footprint();
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Gives an asynchronous write a moment to land before the footprint is compared.
    QTest::qWait(50);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_EQ(f.footprint(), before);
    ASSERT_TRUE(typeSoon(f.sheet(), QStringLiteral("adjQty"), QStringLiteral("2.5")));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(f.waitSheet(false));
    // 5 pieces plus the 2.5 added.
    EXPECT_TRUE(f.shows("stockText", "7.5 piece"));
    // Exactly one movement: the typo wrote none, and the valid entry wrote one.
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE reason = 'Adjusted'")), 1);
}

TEST(ItemDetail, TypedValuesSurviveEscapeAndAClickBesideTheSheetAndABlankIsRefused) {
    struct Case {
        const char* button;
        const char* field;
        const char* typed;
    };
    // For each sheet, the button that opens it and the field the test types into before trying to
    // leave.
    const Case cases[] = {{"adjustStock", "adjQty", "3"},
                          {"adjustStock", "adjReason", "Rats"},
                          {"changePrices", "sellField", "1,250"},
                          {"setPriceHere", "hereField", "990"}};
    for (const Case& c : cases) {
        // Each case is run twice: once leaving by Escape, once by a click beside the sheet.
        for (const bool byClick : {false, true}) {
            SCOPED_TRACE(std::string(c.field) + (byClick ? " click" : " Escape"));
            DetailFixture f;
            // Adding a location gives the page a "price here" to set, so the setPriceHere case has
            // a sheet to open.
            await(SetupRepo(*f.ctx).addLocation(QStringLiteral("Store"), QStringLiteral("store")));  // a price here
            const QString id = f.addItem(QStringLiteral("Rice"), 100, 5000);
            f.show(id);
            ASSERT_TRUE(clickSoon(f.screen, QString::fromLatin1(c.button)));
            ASSERT_TRUE(f.waitSheet());
            ASSERT_TRUE(typeSoon(f.sheet(), QString::fromLatin1(c.field), QString::fromLatin1(c.typed)));
            const QStringList before = f.footprint();
            if (byClick) {
                // Clicks at (4,4) on the widget that BottomSheet::of returns for the sheet, a
                // point beside the sheet's content.
                QTest::mouseClick(BottomSheet::of(f.sheet()), Qt::LeftButton, {}, QPoint(4, 4));
            } else {
                tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
            QDialog* asked = nullptr;
            // Leaving with typed text must first raise a question dialog rather than close the
            // sheet.
            ASSERT_TRUE(QTest::qWaitFor([&] { return (asked = frontDialog()) != nullptr; }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked->focusWidget() != nullptr; }, 10000));
            EXPECT_EQ(asked->focusWidget()->objectName(), QStringLiteral("confirmCancel"));
            // Return on the focused confirmCancel keeps the sheet. The checks below prove that the
            // typed text is still there and that nothing was written.
            tavo::keyClick(asked->focusWidget(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frontDialog() == nullptr; }, 10000));
            ASSERT_NE(f.sheet(), nullptr);
            EXPECT_EQ(visibleChild<TextField>(f.sheet(), QString::fromLatin1(c.field))->lineEdit()->text(),
                      QString::fromLatin1(c.typed));
            EXPECT_EQ(f.footprint(), before);
        }
    }
    // A blank quantity adjusts nothing and says so.
    DetailFixture f;
    const QString id = f.addItem(QStringLiteral("Rice"), 100, 5000);
    f.show(id);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("adjustStock")));
    ASSERT_TRUE(f.waitSheet());
    const QStringList before = f.footprint();
    // Saves with the quantity left blank.
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("adjSave")));
    QTest::qWait(50);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_EQ(visibleChild<TextField>(f.sheet(), QStringLiteral("adjQty"))->error(),
              QStringLiteral("Quantity: type a quantity above 0."));
    EXPECT_EQ(f.footprint(), before);
}

TEST(ItemDetail, ChangePricesAndPriceHere) {
    DetailFixture f;
    await(SetupRepo(*f.ctx).addLocation(QStringLiteral("Store"), QStringLiteral("store")));
    // Sell price 100000 kobo (₦1,000) and cost 80000 kobo, so the sell field opens as "1,000".
    const QString id = f.addItem(QStringLiteral("Rice"), 100000, 0, 80000);
    f.show(id);
    // A stray Return on either sheet as it opens changes nothing, so writes nothing.
    const QStringList opened = f.footprint();
    // Return on a sheet that has just opened closes it (waitSheet(false)) without writing, because
    // nothing was changed.
    for (const char* sheet : {"changePrices", "setPriceHere"}) {
        SCOPED_TRACE(sheet);
        ASSERT_TRUE(clickSoon(f.screen, QString::fromLatin1(sheet)));
        ASSERT_TRUE(f.waitSheet());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(f.waitSheet(false));
        QTest::qWait(50);
        EXPECT_EQ(f.footprint(), opened);
    }
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("changePrices")));
    ASSERT_TRUE(f.waitSheet());
    EXPECT_EQ(f.sheet()->findChild<TextField*>(QStringLiteral("sellField"))->text(), "1,000");
    // A malformed price: saving must keep the old one rather than store 0.
    ASSERT_TRUE(typeSoon(f.sheet(), QStringLiteral("sellField"), QStringLiteral("1.2.3")));
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("pricesSave")));
    QTest::qWait(50);
    EXPECT_EQ(f.footprint(), before);  // a typo is never a price of 0
    ASSERT_TRUE(typeSoon(f.sheet(), QStringLiteral("sellField"), QStringLiteral("1,200")));
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("pricesSave")));
    // Waits for the page to reload with the new price.
    EXPECT_TRUE(f.shows("sellPrice", "₦1,200 / piece"));

    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("setPriceHere")));
    ASSERT_TRUE(f.waitSheet());
    ASSERT_TRUE(typeSoon(f.sheet(), QStringLiteral("hereField"), QStringLiteral("1,250")));
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("hereSave")));
    EXPECT_TRUE(f.shows("priceHere", "₦1,250 / piece"));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("setPriceHere")));
    ASSERT_TRUE(f.waitSheet());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("useNormal")));
    EXPECT_TRUE(f.shows("priceHere", "<none>"));
}

TEST(ItemDetail, DeleteStartsOnCancelThenClosesThePageAndSerialItemsHaveNoAdjust) {
    DetailFixture f;
    // Opens the page to check deleting: Return on the first question must not delete, and
    // accepting it must.
    const QString id = f.addItem(QStringLiteral("Rice"), 100);
    f.show(id);
    // The question starts on Cancel: Return alone deletes nothing.
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("deleteItem")));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->focusWidget() != nullptr; }, 10000));
    EXPECT_EQ(dialog->focusWidget()->objectName(), QStringLiteral("confirmCancel"));
    // Return goes to the focused Cancel button, so the page must stay open.
    tavo::keyClick(dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tavo::frontDialog() == nullptr; }, 10000));
    // A short pause, so a late close or delete would show before the checks below.
    QTest::qWait(20);
    ASSERT_EQ(f.nav->top(), f.screen);
    EXPECT_EQ(f.number(QStringLiteral("SELECT deleted FROM products")), 0);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("deleteItem")));
    // The second time, the dialog is accepted directly rather than through its buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = qobject_cast<QDialog*>(tavo::frontDialog())); }, 10000));
    dialog->accept();
    // Accepting deletes the item and closes the page, leaving the stack empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    // The product row remains, with deleted set to 1.
    EXPECT_EQ(f.number(QStringLiteral("SELECT deleted FROM products")), 1);

    ItemInput phone;
    phone.name = QStringLiteral("Phone");
    // A serial item gets no adjust button; its stock is shown per serial instead.
    phone.measureType = MeasureType::serial;
    phone.serials = QStringList{QStringLiteral("SN1")};
    f.show(await(f.items->addItem(phone)));
    EXPECT_EQ(visibleChild<QWidget>(f.screen, QStringLiteral("adjustStock")), nullptr);
    EXPECT_EQ(f.texts("serialRow"), QStringList{"In stock"});
    // Its movements and its unit agree: nothing to match.
    EXPECT_EQ(visibleChild<QWidget>(f.screen, QStringLiteral("serialsApartBanner")), nullptr);
}

TEST(ItemDetail, ASerialItemHasItsUnitsForSaleAsStockWhateverItsMovementsAddUpTo) {
    // Two devices sold one phone offline: five units came in, four are sold,
    // and the movements add up to none left though one is on the shelf.
    DetailFixture f;
    ItemInput phone;
    phone.name = QStringLiteral("Tecno Spark 20");
    phone.measureType = MeasureType::serial;
    phone.serials = QStringList{"SN1", "SN2", "SN3", "SN4", "SN5"};
    const QString id = await(f.items->addItem(phone));
    // Five pieces sold, so the movements total 0.
    f.sold(id, 5000);
    // Marks every serial except SN5 as sold directly in the table, leaving one phone in stock by
    // serial.
    await(f.db->run(
        [](Db& d) { d.execute(QStringLiteral("UPDATE serial_items SET status = 'sold' WHERE serial <> 'SN5'")); }));
    f.show(id);
    // Stock is taken from the serial rows (1 piece), not from the movements (0).
    EXPECT_EQ(f.text("stockText"), "1 piece");
    EXPECT_EQ(f.texts("serialRow"), QStringList{"In stock"});
    // Fourteen days of five sold in 28 is 2.5: two more than the one on the shelf.
    EXPECT_EQ(f.text("suggestedOrder"), "2 piece");
    // The lists read it the same way: the sell page does not mark it sold out.
    const std::vector<ItemView> listed = await(f.items->items());
    ASSERT_EQ(listed.size(), 1u);
    // The item list and a search both report 1000 milli, the same count as the page.
    EXPECT_EQ(listed[0].stockMilli, 1000);
    EXPECT_EQ(await(f.items->items({.search = QStringLiteral("Tecno")})).at(0).stockMilli, 1000);

    // The page says the movements and the phones are apart and sets the
    // movements to the phone on the shelf: one adjusting movement of +1.
    QWidget* apart = visibleChild<QWidget>(f.screen, QStringLiteral("serialsApartBanner"));
    ASSERT_NE(apart, nullptr);
    QStringList said;
    for (QLabel* l : apart->findChildren<QLabel*>()) said << l->text();
    EXPECT_TRUE(said.join(u' ').contains(QStringLiteral("add up to 0 piece; units in stock by serial: 1 piece")))
        << said.join(u'|').toStdString();
    // Asks the page to match the movements to the serial count.
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("matchStockToSerials")));
    // The write lands, then the page reloads (its labels are rebuilt meanwhile).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.number(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE type = 'adjusted'")) == 1; },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return visibleChild<QWidget>(f.screen, QStringLiteral("serialsApartBanner")) == nullptr &&
                   f.text("stockText") == QStringLiteral("1 piece");
        },
        10000))
        << f.text("stockText").toStdString();
    // The movements (5 in, 5 sold, and the adjusting 1) now total 1000 milli, matching the one
    // phone in stock.
    EXPECT_EQ(f.number(QStringLiteral("SELECT SUM(qty_milli) FROM stock_movements")), 1000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT qty_milli FROM stock_movements WHERE type = 'adjusted'")), 1000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'in_stock'")), 1);
}

TEST(ItemDetail, UnknownIdSaysNotFoundWithABackButton) {
    DetailFixture f;
    // An id with no item: `show` returns once the not-found widget appears.
    f.show(QStringLiteral("nope"));
    EXPECT_NE(visibleChild<QWidget>(f.screen, QStringLiteral("notFound")), nullptr);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("back")));
    // Back pops the page, leaving the stack empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
}

}  // namespace
}  // namespace tavo
