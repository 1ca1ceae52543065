// The stock count: a count hidden by the search still counts, a counted 0
// zeroes the stock, Enter moves down the rows, a typo writes nothing, Tab
// leaves the table after its last row, serial and variant items are left out,
// and 10,000 items cost no more widgets.
#include "ui/keys.h"
#include "ui/stock/count_screen.h"

#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace tavo {
namespace {

using namespace testing_support;

struct CountFixture : StockFixture {
    using StockFixture::StockFixture;
    CountScreen* screen = nullptr;
    CountScreen* show() {
        screen = open(new CountScreen(*container));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->loaded(); }, 10000));
        return screen;
    }
    QPushButton* finish() const { return screen->findChild<QPushButton*>(QStringLiteral("finishCount")); }
    QTableView* table() const { return screen->findChild<QTableView*>(QStringLiteral("countList")); }
    /// From the search, Return opens the first row's field and Tab the second's.
    void tabToSecondRow() {
        auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
        search->setFocus();
        tavo::keyClick(search, Qt::Key_Return);
        ASSERT_TRUE(editing(0));
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(editing(1));
    }
    /// Whether the keyboard is (soon) in the counted field of `row`.
    bool editing(int row) const {
        return QTest::qWaitFor(
            [&] {
                const QWidget* at = QApplication::focusWidget();
                return at && at->objectName() == QStringLiteral("countedEdit") && table()->currentIndex().row() == row;
            },
            10000);
    }
    /// Types into the counted field of the row showing `name`, as a cashier would.
    void count(const QString& name, const QString& text) {
        for (int row = 0; row < screen->model()->rowCount(); ++row)
            if (screen->model()->index(row, 0).data().toString() == name) {
                const QModelIndex index = screen->model()->index(row, 1);
                table()->setFocus();
                table()->setCurrentIndex(index);
                table()->edit(index);
                QLineEdit* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                ASSERT_NE(edit, nullptr);
                ASSERT_EQ(edit->objectName(), QStringLiteral("countedEdit"));
                edit->selectAll();
                if (text.isEmpty()) tavo::keyClick(edit, Qt::Key_Delete);
                else tavo::keyClicks(edit, text);
                return;
            }
        FAIL() << name.toStdString();
    }
};

TEST(CountScreen, HiddenCountsStillCountAndZeroZeroesStock) {
    CountFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    const QString beans = f.addItem(QStringLiteral("Beans"), 100, 4000);
    const QString salt = f.addItem(QStringLiteral("Salt"), 100, 3000);
    f.show();
    EXPECT_FALSE(f.finish()->isEnabled());
    EXPECT_EQ(f.finish()->text(), "Finish count (0)");
    f.count(QStringLiteral("Rice"), QStringLiteral("8"));
    f.count(QStringLiteral("Beans"), QStringLiteral("0"));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("search"), QStringLiteral("SAL")));
    EXPECT_EQ(f.screen->model()->rowCount(), 1);
    EXPECT_EQ(f.finish()->text(), "Finish count (2)");
    f.count(QStringLiteral("Salt"), QStringLiteral("7"));
    f.count(QStringLiteral("Salt"), QString());  // typed, then cleared: named, never dropped
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("finishCount")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toastText(f.screen) == QStringLiteral("Salt: type a quantity, 0 when there is none."); }, 10000))
        << toastText(f.screen).toStdString();
    EXPECT_EQ(f.footprint(), before);
    f.count(QStringLiteral("Salt"), QStringLiteral("3"));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("finishCount")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(rice), 8000);
    EXPECT_EQ(f.stock(beans), 0);
    EXPECT_EQ(f.stock(salt), 3000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM stock_count_lines")), 3);  // Salt counted at 3, as it stood
}

TEST(CountScreen, EnterMovesToTheNextRowAndATypoWritesNothing) {
    CountFixture f;
    f.addItem(QStringLiteral("A"), 100, 1000);
    f.addItem(QStringLiteral("B"), 100, 1000);
    f.show();
    f.count(QStringLiteral("A"), QStringLiteral("1.2.3"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.table()->currentIndex().row() == 1; }, 10000));
    QTest::qWait(10);
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("4"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("finishCount")));
    QTest::qWait(50);
    EXPECT_EQ(toastText(f.screen), QStringLiteral("A: that is not a quantity. Check it and try again."));
    EXPECT_EQ(f.footprint(), before);
    EXPECT_TRUE(f.finish()->isEnabled());
}

TEST(CountScreen, SerialAndVariantItemsAreLeftOut) {
    CountFixture f;
    f.addItem(QStringLiteral("Plain"), 100);
    ItemInput phone;
    phone.name = QStringLiteral("Phone");
    phone.measureType = MeasureType::serial;
    await(f.items->addItem(phone));
    ItemInput shirt;
    shirt.name = QStringLiteral("Shirt");
    shirt.measureType = MeasureType::variant;
    shirt.variants.push_back({QStringLiteral("M"), QStringLiteral("Red"), 1000});
    await(f.items->addItem(shirt));
    f.show();
    ASSERT_EQ(f.screen->model()->rowCount(), 1);
    EXPECT_EQ(f.screen->model()->index(0, 0).data().toString(), "Plain");
    EXPECT_NE(shown(f.screen, QStringLiteral("serialHint")), nullptr);
}

TEST(CountScreen, TabPassesOnAfterTheLastRowAndARefusedKeyKeepsTheCount) {
    CountFixture f;
    f.addItem(QStringLiteral("Beans"), 100);
    f.addItem(QStringLiteral("Rice"), 100);
    f.addItem(QStringLiteral("Salt"), 100);
    f.show();
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto editing = [&](int row) { return f.editing(row); };
    // Filtered to one row: Tab goes on to "Finish count", Shift+Tab back to the search.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("search"), QStringLiteral("sal")));
    tavo::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(editing(0));
    tavo::keyClicks(focused(), QStringLiteral("7"));
    tavo::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == f.finish(); }, 10000));
    EXPECT_EQ(f.finish()->text(), "Finish count (1)");
    tavo::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == f.table(); }, 10000));
    tavo::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return focused() && focused()->objectName() == QStringLiteral("search"); }, 10000));
    tavo::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(editing(0));
    // A stray key over the selected count stays as typed (never read as
    // another number); taking it back leaves the count as it was.
    qobject_cast<QLineEdit*>(focused())->selectAll();
    tavo::keyClick(focused(), Qt::Key_Space);
    tavo::keyClick(focused(), Qt::Key_A);
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused())->text(), QStringLiteral(" a"));
    qobject_cast<QLineEdit*>(focused())->setText(QStringLiteral("7"));
    tavo::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return focused() && focused()->objectName() == QStringLiteral("search"); }, 10000));
    EXPECT_EQ(f.finish()->text(), "Finish count (1)");

    // Every row: Tab walks down the fields, then leaves after the last one.
    qobject_cast<QLineEdit*>(focused())->clear();
    tavo::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(editing(0));
    tavo::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(editing(1));
    tavo::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(editing(2));
    EXPECT_EQ(qobject_cast<QLineEdit*>(focused())->text(), QStringLiteral("7"));
    tavo::keyClick(focused(), Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == f.finish(); }, 10000));
}

// A count finishes on what was counted: rows passed by Tab or clicked but not
// typed in count nothing and block nothing; their stock stays as it was.
TEST(CountScreen, RowsPassedOrClickedButNotTypedInAreNotCounted) {
    CountFixture f;
    const QString pads = f.addItem(QStringLiteral("Always Pads"), 100, 6000);
    const QString beans = f.addItem(QStringLiteral("Beans"), 100, 4000);
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    const QString salt = f.addItem(QStringLiteral("Salt"), 100, 3000);
    f.show();
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto editing = [&](int row) { return f.editing(row); };
    // Tab onto row 1's field and on past it, into row 2's.
    ASSERT_NO_FATAL_FAILURE(f.tabToSecondRow());
    // A click on row 3's field, then on row 4's, where 5 is typed.
    const auto click = [&](int row) {
        QTest::mouseClick(f.table()->viewport(), Qt::LeftButton, {},
                          f.table()->visualRect(f.screen->model()->index(row, 1)).center());
    };
    click(2);
    ASSERT_TRUE(editing(2));
    click(3);
    ASSERT_TRUE(editing(3));
    tavo::keyClicks(focused(), QStringLiteral("5"));
    EXPECT_EQ(f.finish()->text(), "Finish count (1)");
    // Finish from the keyboard, as a cashier would.
    f.finish()->setFocus();
    tavo::keyClick(f.finish(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000)) << toastText(f.screen).toStdString();
    EXPECT_EQ(f.stock(salt), 5000);
    EXPECT_EQ(f.stock(pads), 6000);
    EXPECT_EQ(f.stock(beans), 4000);
    EXPECT_EQ(f.stock(rice), 10000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM stock_count_lines")), 1);
}

// The keyboard never drops out of the count: "Stay" on "Leave the count?"
// gives it back to the row it left, with what was typed there, and a refused
// finish puts it on the row that needs the number, even one the search hid.
TEST(CountScreen, StayGivesTheKeyboardBackToItsRowAndARefusedFinishToTheRowThatNeedsIt) {
    CountFixture f;
    f.addItem(QStringLiteral("Beans"), 100, 4000);
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    f.addItem(QStringLiteral("Salt"), 100, 3000);
    f.show();
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto editing = [&](int row) { return f.editing(row); };
    ASSERT_NO_FATAL_FAILURE(f.tabToSecondRow());
    tavo::keyClicks(focused(), QStringLiteral("5"));
    for (int round = 0; round < 2; ++round) {  // asked again after the first Stay
        tavo::keyClick(focused(), Qt::Key_Left, Qt::AltModifier);
        QDialog* asked = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (asked = shownDialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000))
            << round;
        EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Leave the count?"));
        tavo::keyClick(focused(), Qt::Key_Escape);  // the safe answer: Stay
        ASSERT_TRUE(QTest::qWaitFor([&] { return !anyDialogShows(); }, 10000));
        ASSERT_TRUE(editing(1)) << round << " " << (focused() ? focused()->objectName().toStdString() : "nothing");
    }
    tavo::keyClicks(focused(), QStringLiteral("7"));
    tavo::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(f.screen->model()->index(1, 1).data().toString(), QStringLiteral("57"));
    EXPECT_EQ(f.nav->top(), f.screen);

    // Salt typed, then emptied, and hidden by the search: finishing is refused
    // and the keyboard goes to Salt's row, shown again.
    ASSERT_TRUE(editing(2));
    tavo::keyClicks(focused(), QStringLiteral("3"));
    tavo::keyClick(focused(), Qt::Key_Backspace);
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("search"), QStringLiteral("ric")));
    f.finish()->setFocus();
    tavo::keyClick(f.finish(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.screen).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(f.screen), QStringLiteral("Salt: type a quantity, 0 when there is none."));
    ASSERT_TRUE(editing(2)) << (focused() ? focused()->objectName().toStdString() : "nothing");
    EXPECT_EQ(f.screen->model()->index(2, 0).data().toString(), QStringLiteral("Salt"));
    tavo::keyClicks(focused(), QStringLiteral("2"));
    tavo::keyClick(focused(), Qt::Key_Return);
    f.finish()->setFocus();
    tavo::keyClick(f.finish(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000)) << toastText(f.screen).toStdString();
    EXPECT_EQ(f.stock(rice), 57000);
}

TEST(CountScreen, TenThousandItemsHoldNoMoreWidgetsThanTen) {
    CountFixture few;
    for (int i = 0; i < 10; ++i) few.addItem(QStringLiteral("Item %1").arg(i), 100);
    few.show();
    const qsizetype widgetsForTen = few.screen->findChildren<QWidget*>().size();
    CountFixture many;
    await(many.db->run([](Db& d) {
        d.transaction([](Db& d) {
            for (int i = 0; i < 10'000; ++i)
                d.execute(QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, "
                                         "measure_type) VALUES (?, 1, 1, 'd', 'u', ?, 'count')"),
                          {newId(), QStringLiteral("Item %1").arg(i)});
        });
    }));
    many.show();
    EXPECT_EQ(many.screen->model()->rowCount(), 10'000);
    EXPECT_EQ(many.screen->findChildren<QWidget*>().size(), widgetsForTen);
}

TEST(CountModel, TheSearchFindsANameTypedComposedOrDecomposed) {
    const QString soap = QStringView(u"\u1E62\u1ECD\u0300b\u1ECD\u0300 d\u00FAd\u00FA soap").toString();
    std::vector<ItemView> items(2);
    items[0].product.id = QStringLiteral("a");
    items[0].product.name = soap;
    items[1].product.id = QStringLiteral("b");
    items[1].product.name = QStringLiteral("Dettol Soap");
    CountModel model;
    model.setItems(std::move(items));
    for (const QString& typed : {QStringLiteral("D\u00DAD\u00DA"),
                                 QStringLiteral("d\u00FAd\u00FA").normalized(QString::NormalizationForm_D)}) {
        model.setSearch(typed);
        ASSERT_EQ(model.rowCount(), 1) << typed.toStdString();
        EXPECT_EQ(model.data(model.index(0, 0)).toString(), soap);
    }
    model.setSearch(QStringLiteral("SOAP"));
    EXPECT_EQ(model.rowCount(), 2);
}

}  // namespace
}  // namespace tavo
