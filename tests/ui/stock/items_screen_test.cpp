// The item list: search, filters, the low badge, permissions, quick add,
// opening an item by keys, and that the list holds no widget per item.
#include "ui/keys.h"
#include "ui/stock/items_screen.h"

#include "ui/stock/item_detail_screen.h"
#include "ui/stock/items_model.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

namespace tavo {
namespace {

using namespace testing_support;

// Adds to StockFixture the items screen it opens. The inherited constructors let a test pass a
// role, as in ItemsFixture f(Role::sales).
struct ItemsFixture : StockFixture {
    using StockFixture::StockFixture;
    // Stays null until show(), and settle, busy and names all read through it, so each test calls
    // show() before using them.
    ItemsScreen* screen = nullptr;

    // Opens the screen through the fixture's open and returns only after the screen's first load
    // has finished.
    ItemsScreen* show() {
        screen = open(new ItemsScreen(*container));
        settle();
        return screen;
    }
    // loadsStarted counts every load since the screen opened, so after the first load the wait
    // rests on the busy bar alone; qWait(1) gives queued input a turn first so a load it starts
    // can show as busy.
    void settle() {
        QTest::qWait(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->loadsStarted() > 0 && !busy(); }, 10000));
    }
    // Reads the screen's BusyBar child, whose busy state settle uses as the end of a load.
    bool busy() const { return screen->findChild<BusyBar*>()->isBusy(); }
    // Gives the names in the model's own order, and tests compare whole lists, so order counts:
    // "Golden Penny Semovita" comes before "Peak Milk" although it was added after it.
    QStringList names() const {
        QStringList out;
        for (const ItemView& v : screen->model()->items()) out << v.product.name;
        return out;
    }
    void search(const QString& text) {
        // ASSERT_TRUE returns from this void helper on failure, so settle is skipped when the text
        // could not be typed.
        ASSERT_TRUE(typeSoon(screen, QStringLiteral("search"), text));
        settle();
    }
};

TEST(ItemsScreen, SearchesByNameOrWholeBarcodeAndNeverListsInactiveOrDeleted) {
    ItemsFixture f;
    // Four items: milk gets a barcode, "Milk Powder" is set inactive and "Milo Tin" is deleted, so
    // only two are listed.
    const QString milk = f.addItem(QStringLiteral("Peak Milk"), 50000);
    f.addItem(QStringLiteral("Golden Penny Semovita"), 120000);
    const QString gone = f.addItem(QStringLiteral("Milo Tin"), 90000);
    const QString off = f.addItem(QStringLiteral("Milk Powder"), 80000);
    f.exec(QStringLiteral("UPDATE products SET barcode = '6151234' WHERE id = ?"), {milk});
    f.exec(QStringLiteral("UPDATE products SET active = 0 WHERE id = ?"), {off});
    await(f.items->deleteItem(gone));
    f.show();
    EXPECT_EQ(f.names(), (QStringList{"Golden Penny Semovita", "Peak Milk"}));
    EXPECT_TRUE(f.screen->findChild<QLineEdit*>(QStringLiteral("search"))->hasFocus());

    // Blanks list everything; "MILK" finds "Peak Milk" whatever the case; the padded barcode
    // matches whole, but its six-digit prefix matches nothing; "tin" and "powder" would match only
    // the deleted and the inactive item.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"   ", {"Golden Penny Semovita", "Peak Milk"}},
        {"MILK", {"Peak Milk"}},
        {" 6151234 ", {"Peak Milk"}},
        {"615123", {}},
        {"tin", {}},
        {"powder", {}},
    };
    for (const auto& [text, want] : cases) {
        f.search(text);
        EXPECT_EQ(f.names(), want) << text.toStdString();
        // The empty-list widget is shown exactly when the expected list is empty.
        EXPECT_EQ(visibleChild<QWidget>(f.screen, QStringLiteral("emptyItems")) != nullptr, want.isEmpty());
    }
}

TEST(ItemsScreen, AScanIntoTheSearchStandsThereWholeAndListsItsItem) {
    ItemsFixture f;
    const QString milk = f.addItem(QStringLiteral("Peak Milk"), 50000);
    const QString beans = f.addItem(QStringLiteral("Beans"), 90000);
    f.exec(QStringLiteral("UPDATE products SET barcode = '6151000000012' WHERE id = ?"), {milk});
    f.exec(QStringLiteral("UPDATE products SET barcode = '6151000000029' WHERE id = ?"), {beans});
    f.show();
    QLineEdit* search = f.screen->findChild<QLineEdit*>(QStringLiteral("search"));
    ASSERT_TRUE(search->hasFocus());
    // Each scan takes the place of the one before; its Return opens nothing.
    for (const auto& [code, name] : {std::pair{"6151000000012", "Peak Milk"}, std::pair{"6151000000029", "Beans"}}) {
        {
            // The inner block ends the 5 ms-per-key clock once the code and its Return are typed,
            // before the wait below.
            FakeKeyClock scanner(5);
            scanner.scan(QString::fromLatin1(code));
        }
        // The field must hold just this code, so the second scan replaced the first instead of
        // being appended to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return search->text() == QLatin1String(code); }, 10000)) << code;
        f.settle();
        EXPECT_EQ(f.names(), QStringList{QString::fromLatin1(name)});
        // Depth 1 means the scan's Return pushed no detail page.
        EXPECT_EQ(f.nav->depth(), 1);
    }
}

TEST(ItemsScreen, LowBadgeAndLowFilter) {
    ItemsFixture f;
    // As the names say: the first item's stock equals its level and the second is above it; "No
    // level" has zero for both.
    f.addItem(QStringLiteral("At level"), 100, 5000, 0, 5000);
    f.addItem(QStringLiteral("Above level"), 100, 6000, 0, 5000);
    f.addItem(QStringLiteral("No level"), 100, 0, 0, 0);
    const QString negative = f.addItem(QStringLiteral("Oversold"), 100, 0, 0, 1000);
    // Adjusting by -2000 leaves "Oversold" below its level of 1000, so it counts as low too.
    await(f.items->adjust(negative, -2000, QStringLiteral("sold twice")));
    f.show();
    std::map<QString, bool> low;
    for (int row = 0; row < f.screen->model()->rowCount(); ++row) {
        const QModelIndex i = f.screen->model()->index(row);
        // Row data with no role is the item's name, which keys the map.
        low[i.data().toString()] = i.data(ItemsListModel::LowRole).toBool();
    }
    EXPECT_EQ(low, (std::map<QString, bool>{
                       {"At level", true}, {"Above level", false}, {"No level", false}, {"Oversold", true}}));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("lowChip")));
    f.settle();
    EXPECT_EQ(f.names(), (QStringList{"At level", "Oversold"}));
}

TEST(ItemsScreen, TileShowsThePriceHerePerBaseUnitAndTheCategory) {
    ItemsFixture f;
    ItemInput in;
    in.name = QStringLiteral("Indomie");
    in.category = QStringLiteral("Food");
    in.sellPriceKobo = 25000;
    // A carton of 40000 milli, so the opening stock of 43000 milli (43 pieces) shows as 1 carton
    // and 3 pieces.
    in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 40000, 900000, {}});
    in.openingMilli = 43000;
    const QString id = await(f.items->addItem(in));
    // The location price of 30000 kobo (₦300) stands in the subtitle in place of the item's 25000
    // (₦250).
    await(f.items->setLocationPrice(id, 30000));
    f.show();
    const QModelIndex i = f.screen->model()->index(0);
    EXPECT_EQ(i.data(ItemsListModel::SubtitleRole).toString(), QStringLiteral("Food · ₦300 / piece"));
    EXPECT_EQ(i.data(ItemsListModel::StockRole).toString(), QStringLiteral("1 carton, 3 piece"));
}

TEST(ItemsScreen, TheCategoryChipsScrollToTheChipTheKeysReachAt800By600) {
    ItemsFixture f;
    QStringList categories;
    for (const char* name : {"Beverages and drinks", "Provisions", "Toiletries and soap", "Baby things", "Frozen food",
                             "Phones and tablets", "Stationery", "Household cleaning"}) {
        ItemInput in;
        in.name = QStringLiteral("Item of ") + QLatin1String(name);
        in.category = QLatin1String(name);
        in.sellPriceKobo = 10000;
        await(f.items->addItem(in));
        categories << QLatin1String(name);
    }
    // Eight long category names at 800 by 600 do not all fit, so reaching a chip by keys has to
    // scroll it into sight.
    f.nav->resize(800, 600);
    f.show();
    auto* all = f.screen->findChild<QPushButton*>(QStringLiteral("allChip"));
    ASSERT_NE(all, nullptr);
    const QRegularExpression categoryChip(QStringLiteral("^chip_"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->findChildren<QPushButton*>(categoryChip).size() == 8; }, 10000));
    f.settle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QPushButton*> chips = f.screen->findChildren<QPushButton*>(categoryChip);
            return chips.size() == 8 &&
                   std::all_of(chips.begin(), chips.end(), [](QPushButton* c) { return c->isVisible(); });
        },
        10000));
    // A chip is whole only when its visible region spans its full rect; a chip cut at either edge
    // fails.
    const auto fullyShown = [](QWidget* chip) { return chip->visibleRegion().boundingRect() == chip->rect(); };
    // The right arrow from "All" through the eight chips, then Shift+Tab back
    // to the first: each chip whole in sight while it has the keys.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Right ? "right" : "backtab");
        QStringList reached;
        if (key == Qt::Key_Right) {
            // Only the Right pass starts on "All". Eight presses then reach the eighth chip, and
            // the Backtab pass starts from there, needing seven presses to get back to the first.
            QApplication::setActiveWindow(f.nav.get());
            all->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return all->hasFocus(); }, 10000));
        }
        const int steps = key == Qt::Key_Right ? 8 : 7;
        for (int i = 0; i < steps; ++i) {
            tavo::keyClick(QApplication::focusWidget(), key,
                           key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            // Lets the scroll that follows the focus change happen before the chip is measured.
            QCoreApplication::processEvents();
            QWidget* focus = QApplication::focusWidget();
            auto* chip = qobject_cast<QPushButton*>(focus);
            ASSERT_NE(chip, nullptr) << "the keys went to " << (focus ? focus->metaObject()->className() : "nothing");
            ASSERT_TRUE(chip->objectName().startsWith(QStringLiteral("chip_"))) << chip->objectName().toStdString();
            EXPECT_TRUE(fullyShown(chip)) << chip->text().toStdString() << " is cut";
            reached << chip->text();
        }
        EXPECT_EQ(reached.size(), steps);
    }
}

TEST(ItemsScreen, SalesUserHasNoMenuOrAddButtonButCanSearch) {
    ItemsFixture f(Role::sales);
    f.addItem(QStringLiteral("Rice"), 100);
    f.show();
    EXPECT_EQ(visibleChild<QWidget>(f.screen, QStringLiteral("menuButton")), nullptr);
    EXPECT_EQ(visibleChild<QWidget>(f.screen, QStringLiteral("addItem")), nullptr);
    EXPECT_EQ(f.names(), QStringList{"Rice"});
    // A second fixture with the default role shows the menu and the add button that sales lacks.
    ItemsFixture owner;
    owner.show();
    EXPECT_NE(visibleChild<QWidget>(owner.screen, QStringLiteral("menuButton")), nullptr);
    EXPECT_NE(visibleChild<QWidget>(owner.screen, QStringLiteral("addItem")), nullptr);
}

TEST(ItemsScreen, KeystrokesCoalesceIntoAtMostTwoLoadsEndingWithTheWholeText) {
    ItemsFixture f;
    f.addItem(QStringLiteral("Peak Milk"), 100);
    f.addItem(QStringLiteral("Peak Yoghurt"), 100);
    f.show();
    const int before = f.screen->loadsStarted();
    QLineEdit* search = f.screen->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setFocus();
    // Five quick keystrokes may start at most two loads, counted from `before`, and the last one
    // must use the whole text "yoghu".
    tavo::keyClicks(search, QStringLiteral("yoghu"));
    f.settle();
    EXPECT_LE(f.screen->loadsStarted() - before, 2);
    EXPECT_EQ(f.names(), QStringList{"Peak Yoghurt"});
}

TEST(ItemsScreen, EnterOpensTheOneListedItemAndArrowsWorkInTheList) {
    ItemsFixture f;
    f.addItem(QStringLiteral("Peak Milk"), 100);
    f.addItem(QStringLiteral("Beans"), 100);
    f.show();
    QLineEdit* search = f.screen->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setFocus();
    tavo::keyClicks(search, QStringLiteral("peak"));
    // Return on a search that matches one item still opens that item even if the load has not
    // ended yet: depth 2 is the detail page.
    tavo::keyClick(search, Qt::Key_Return);  // may arrive before the load ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 2; }, 10000));
    EXPECT_NE(qobject_cast<ItemDetailScreen*>(f.nav->top()), nullptr);
    f.nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 1; }, 10000));
    // Clearing the search lists both items again before the arrow keys are tried.
    f.search(QString());
    QListView* list = f.screen->findChild<QListView*>(QStringLiteral("itemsList"));
    search->setFocus();
    tavo::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus());
    // Down from the search gives the list the keys, and one more Down makes row 1 current.
    tavo::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    tavo::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 2; }, 10000));
}

TEST(ItemsScreen, QuickAddWaitsForANameRefusesATypoAndSavesACountItem) {
    ItemsFixture f;
    f.show();
    f.screen->choose(QStringLiteral("quick"));
    ASSERT_TRUE(f.waitSheet());
    QWidget* sheet = f.sheet();
    QAbstractButton* save = sheet->findChild<QAbstractButton*>(QStringLiteral("quickSave"));
    EXPECT_FALSE(save->isEnabled());
    // A name of only spaces still leaves Save disabled.
    ASSERT_TRUE(typeSoon(sheet, QStringLiteral("quickName"), QStringLiteral("   ")));
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(typeSoon(sheet, QStringLiteral("quickName"), QStringLiteral("Zobo drink")));
    EXPECT_TRUE(save->isEnabled());
    // "1.234" is refused as a price: the sheet stays open with an error, and the footprint shows
    // nothing was written.
    ASSERT_TRUE(typeSoon(sheet, QStringLiteral("quickPrice"), QStringLiteral("1.234")));
    const QStringList before = f.footprint();
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_NE(f.sheet(), nullptr);  // the sheet waits with the field's error
    EXPECT_FALSE(sheet->findChild<TextField*>(QStringLiteral("quickPrice"))->error().isEmpty());
    EXPECT_EQ(f.footprint(), before);
    ASSERT_TRUE(typeSoon(sheet, QStringLiteral("quickPrice"), QString()));
    // With a blank price, Return in the price field saves. The item is stored at price 0 and, with
    // no opening stock, adds no stock movement.
    tavo::keyClick(sheet->findChild<TextField*>(QStringLiteral("quickPrice"))->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(f.waitSheet(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.names() == QStringList{"Zobo drink"}; }, 10000));
    EXPECT_EQ(f.screen->model()->items()[0].product.sellPriceKobo, 0);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM stock_movements")), 0);
    EXPECT_EQ(toastText(f.screen), QStringLiteral("Saved."));
}

TEST(ItemsScreen, TenThousandItemsHoldNoMoreWidgetsThanTen) {
    ItemsFixture few;
    for (int i = 0; i < 10; ++i) few.addItem(QStringLiteral("Item %1").arg(i), 100);
    few.show();
    const auto count = [](QWidget* w) { return w->findChildren<QWidget*>().size(); };
    // Counts every widget under the screen with ten items, as the baseline for ten thousand.
    const qsizetype widgetsForTen = count(few.screen);

    ItemsFixture many;
    // Inserts the rows straight into products in one transaction; names are padded to five digits,
    // for example "Item 00042".
    await(many.db->run([](Db& d) {
        d.transaction([](Db& d) {
            for (int i = 0; i < 10'000; ++i)
                d.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                                         "measure_type) VALUES (?, 1, 1, 'd', 'u', ?, 'count')"),
                          {newId(), QStringLiteral("Item %1").arg(i, 5, 10, QLatin1Char('0'))});
        });
    }));
    many.show();
    EXPECT_EQ(many.screen->model()->rowCount(), 10'000);
    // The same widget count for 10,000 rows as for ten shows that rows are drawn from the model
    // and no widget is made per item.
    EXPECT_EQ(count(many.screen), widgetsForTen);
}

}  // namespace
}  // namespace tavo
