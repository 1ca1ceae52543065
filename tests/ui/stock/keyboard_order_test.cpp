// The stock pages from the keyboard: Tab goes top to bottom, left to right,
// with the main action last (receive, send, item form, count); the count page
// goes from the search to the rows by Down and Enter, takes digits typed on a
// row, and says so when the search matches nothing; the send page's item
// field opens its list on Down.
#include "ui/keys.h"
#include "ui/stock/count_screen.h"
#include "ui/stock/item_form_screen.h"
#include "ui/stock/receive_screen.h"
#include "ui/stock/transfers_screen.h"

#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace tavo {
namespace {

using namespace testing_support;

/// The widgets Tab visits from `from` until `until` (included); empty when
/// `until` is not reached within 60 presses.
QList<QWidget*> tabChain(QWidget* from, QWidget* until) {
    QList<QWidget*> chain;
    from->setFocus();
    QApplication::processEvents();
    chain << QApplication::focusWidget();
    for (int i = 0; i < 60 && chain.back() != until; ++i) {
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget();
    }
    if (chain.back() != until) {
        QStringList names;
        for (QWidget* w : chain)
            names << (w ? QString::fromLatin1(w->metaObject()->className()) + u':' + w->objectName()
                        : QStringLiteral("none"));
        ADD_FAILURE() << "Tab does not reach " << until->objectName().toStdString() << ": "
                      << names.join(QStringLiteral(", ")).toStdString();
        return {};
    }
    return chain;
}

/// Where a widget sits in the window.
QRect placed(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

/// Whether each widget of the chain comes after the one before in reading
/// order: lower down, or on the same line further right.
::testing::AssertionResult inReadingOrder(const QList<QWidget*>& chain) {
    if (chain.isEmpty()) return ::testing::AssertionFailure() << "the main action is not reached by Tab";
    for (int i = 1; i < chain.size(); ++i) {
        const QRect a = placed(chain[i - 1]);
        const QRect b = placed(chain[i]);
        const bool below = b.top() >= a.bottom() - 2;
        const bool sameLineRight = b.top() < a.bottom() && a.top() < b.bottom() && b.left() > a.left();
        if (!below && !sameLineRight)
            return ::testing::AssertionFailure()
                   << chain[i - 1]->objectName().toStdString() << " then " << chain[i]->objectName().toStdString();
    }
    return ::testing::AssertionSuccess();
}

/// Whether Tab from the page's main action leaves the lines: it reaches the
/// back arrow and then `then` without passing a widget inside `lines`.
::testing::AssertionResult tabLeavesTheLines(QWidget* page, QWidget* last, QWidget* then, const QString& lineField) {
    const QList<QWidget*> chain = tabChain(last, then);
    if (chain.isEmpty()) return ::testing::AssertionFailure() << "Tab never comes back to the top";
    if (!chain.contains(page->findChild<QWidget*>(QStringLiteral("back"))))
        return ::testing::AssertionFailure() << "the back arrow is not reached by Tab";
    for (QWidget* w : chain)
        for (QWidget* up = w; up; up = up->parentWidget())
            if (up->objectName() == lineField) return ::testing::AssertionFailure() << "Tab goes back into the lines";
    return ::testing::AssertionSuccess();
}

struct KeysFixture : StockFixture {
    QString milk() {
        ItemInput in;
        in.name = QStringLiteral("Peak Milk");
        in.costPriceKobo = 25000;
        in.openingMilli = 10000;
        in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 12000, {}, {}});
        return await(items->addItem(in));
    }
};

TEST(StockKeys, ReceiveTabsThroughTheLinesBeforeSupplierAndSave) {
    KeysFixture f;
    f.milk();
    f.addItem(QStringLiteral("Rice"), 100);
    auto* screen = f.open(new ReceiveScreen(*f.container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->suppliersLoaded() && !screen->searching(); }, 10000));
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
    for (const char* name : {"Peak", "Rice"}) {
        const std::size_t before = screen->lines().size();
        search->setFocus();
        tavo::keyClicks(search, QString::fromLatin1(name));
        tavo::keyClick(search, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->lines().size() == before + 1; }, 10000)) << name;
    }
    auto* save = shown<QPushButton>(screen, QStringLiteral("saveStock"));
    ASSERT_NE(save, nullptr);
    const QList<QWidget*> chain = tabChain(search, save);
    EXPECT_TRUE(inReadingOrder(chain));
    const qsizetype qty = chain.indexOf(shown<TextField>(screen, QStringLiteral("lineQty"))->lineEdit());
    const qsizetype supplier = chain.indexOf(screen->findChild<QWidget*>(QStringLiteral("supplier")));
    EXPECT_GE(qty, 1);
    EXPECT_GT(supplier, qty);
    EXPECT_TRUE(tabLeavesTheLines(screen, save, search, QStringLiteral("lineQty")));
}

TEST(StockKeys, SendTabsToSendLastAndItsItemFieldListsOnDown) {
    KeysFixture f;
    const QString milk = f.milk();
    await(SetupRepo(*f.ctx).addLocation(QStringLiteral("Store"), QStringLiteral("store")));
    auto* screen = f.open(new SendScreen(*f.container, await(SetupRepo(*f.ctx).locations())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->itemsLoaded(); }, 10000));
    screen->chooseItem(f.item(milk));
    ASSERT_TRUE(f.waitSheet());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("unit_0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->lines().size() == 1; }, 10000));
    ASSERT_TRUE(f.waitSheet(false));
    auto* to = screen->findChild<QComboBox*>(QStringLiteral("sendTo"));
    to->setCurrentIndex(0);
    emit to->activated(0);
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("send"));
    ASSERT_TRUE(send->isEnabled());
    const QList<QWidget*> chain = tabChain(to, send);
    EXPECT_TRUE(inReadingOrder(chain));
    EXPECT_TRUE(chain.contains(shown<TextField>(screen, QStringLiteral("sendQty"))->lineEdit()));
    EXPECT_TRUE(tabLeavesTheLines(screen, send, to, QStringLiteral("sendQty")));
    EXPECT_TRUE(tabChain(to, screen->findChild<QLineEdit*>(QStringLiteral("itemField"))).size() > 1);

    auto* field = screen->findChild<QLineEdit*>(QStringLiteral("itemField"));
    // The kit's search field: the search glyph in front, the whole list on Down.
    EXPECT_NE(field->findChild<QLabel*>(QStringLiteral("leadingIcon")), nullptr);
    field->setFocus();
    tavo::keyClick(field, Qt::Key_Down);
    QCompleter* completer = field->completer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 10000));
    EXPECT_EQ(completer->completionCount(), 1);
}

TEST(StockKeys, ItemFormTabsThroughAddedUnitRowsBeforeSave) {
    KeysFixture f;
    f.exec(QStringLiteral("UPDATE businesses SET measure_types = 'measure'"));
    auto* screen = f.open(new ItemFormScreen(*f.container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loaded(); }, 10000));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("type_measure")));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("addUnit")));
    ASSERT_NE(shown(screen, QStringLiteral("unitName_1")), nullptr);
    auto* save = screen->findChild<QPushButton*>(QStringLiteral("saveItem"));
    const QList<QWidget*> chain = tabChain(shown<TextField>(screen, QStringLiteral("name"))->lineEdit(), save);
    EXPECT_TRUE(inReadingOrder(chain));
    EXPECT_TRUE(chain.contains(shown<TextField>(screen, QStringLiteral("unitPrice_1"))->lineEdit()));
}

TEST(StockKeys, CountGoesToTheRowsByDownEnterAndTabAndSaysWhenNothingMatches) {
    KeysFixture f;
    f.milk();
    f.addItem(QStringLiteral("Rice"), 100);
    auto* screen = f.open(new CountScreen(*f.container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loaded(); }, 10000));
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("search"));
    auto* finish = screen->findChild<QPushButton*>(QStringLiteral("finishCount"));
    const auto editing = [] {
        QWidget* w = QApplication::focusWidget();
        return w && w->objectName() == QLatin1String("countedEdit");
    };
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
        search->setFocus();
        tavo::keyClick(search, key);
        ASSERT_TRUE(QTest::qWaitFor(editing, 10000)) << key;
        EXPECT_EQ(screen->findChild<QTableView*>(QStringLiteral("countList"))->currentIndex().row(), 0);
    }
    // Tab from the search lands on the first row's field; a digit goes into it.
    search->setFocus();
    tavo::keyClick(search, Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor(editing, 10000));
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->countedCount() == 1; }, 10000));
    EXPECT_EQ(screen->model()->counted().front().second, QStringLiteral("7"));
    EXPECT_TRUE(inReadingOrder(tabChain(search, finish)));
    // Shift+Tab from Finish opens the last row's field; a digit goes into it,
    // never over the first row's count, and Shift+Tab goes on up the rows.
    tavo::keyClick(finish, Qt::Key_Backtab);
    ASSERT_TRUE(QTest::qWaitFor(editing, 10000));
    EXPECT_EQ(screen->findChild<QTableView*>(QStringLiteral("countList"))->currentIndex().row(), 1);
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->countedCount() == 2; }, 10000));
    EXPECT_EQ(screen->model()->counted().front().second, QStringLiteral("7"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(QTest::qWaitFor(editing, 10000));
    EXPECT_EQ(screen->findChild<QTableView*>(QStringLiteral("countList"))->currentIndex().row(), 0);

    search->setFocus();
    tavo::keyClicks(search, QStringLiteral("zzz"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return showsText(screen, QStringLiteral("No item matches your search.")); }, 10000));
}

}  // namespace
}  // namespace tavo
