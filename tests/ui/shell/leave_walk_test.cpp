// Every page of the home destinations table, left with work on it: the page
// is opened on a small shop, its first field is changed (or a line added),
// and Escape, the back arrow and Alt+Left are pressed in turn. A page with
// work asks, the keyboard is on the answer that keeps the work, and Return
// keeps it; only the other answer leaves, writing nothing. A page whose first
// field only finds things (a search) leaves at once.
#include "ui/keys.h"
#include "data/items_repo.h"
#include "data/setup_repo.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/destinations.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/screen_driver.h"
#include "ui/shell/pages_shop.h"
#include "ui/sell/sell_screen.h"
#include "ui/stock/receive_screen.h"
#include "ui/stock/transfers_screen.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavo::leave_walk {

using namespace testing_support;

struct Shop : PagesShop {
    QString bread;

    Shop() {
        SetupRepo setup(*ctx);
        await(setup.completeSetup({QStringLiteral("Shop"),
                                   {},
                                   QStringLiteral("Ada"),
                                   QStringLiteral("1234"),
                                   {BusinessType::phones, BusinessType::foodstuff}}));
        await(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
        ItemInput in;
        in.name = QStringLiteral("Bread");
        in.costPriceKobo = 80000;
        in.sellPriceKobo = 100000;
        in.openingMilli = 50000;
        bread = await(ItemsRepo(*ctx).addItem(in));
        channels.setHandler(QStringLiteral("tavo/file_selector"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringList{}); });
        showPages();
    }

    BarPage* open(const Destination& row) {
        const QVariant arg = QLatin1String(row.name) == QLatin1String("item_detail") ? QVariant(bread) : QVariant();
        auto* page = qobject_cast<BarPage*>(makeDestination(*container, QString::fromLatin1(row.name), arg));
        if (!page) return nullptr;
        QApplication::setActiveWindow(nav.get());
        nav->push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible() && QApplication::focusWidget(); }, 10000));
        settle();
        return page;
    }
};

/// Whether a field only finds things (the magnifier of a search field, the
/// serial search): typing in it is no work.
bool findsOnly(const QLineEdit* edit) {
    if (edit->findChild<QLabel*>(QStringLiteral("leadingIcon"))) return true;
    for (const QWidget* w = edit; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("imeiField")) return true;
    return false;
}

/// The first field of the page in Tab order: a text field or a drop-down,
/// outside the page bar.
QWidget* firstField(BarPage* page) {
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || page->bar()->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->isReadOnly()) return w;
        if (qobject_cast<QComboBox*>(w)) return w;
    }
    return nullptr;
}

/// What the page shows of its work: every visible field's text, label and
/// row of its lists.
QStringList shownWork(QWidget* page) {
    QStringList out;
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        // A list's cell field shows what its row shows, below.
        const bool cell = e->parentWidget() && qobject_cast<QAbstractItemView*>(e->parentWidget()->parentWidget());
        if (e->isVisible() && !cell) out << e->objectName() + QLatin1Char('=') + e->text();
    }
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->isVisible()) out << l->text();
    for (QAbstractItemView* v : page->findChildren<QAbstractItemView*>()) {
        if (!v->isVisible() || !v->model()) continue;
        for (int r = 0; r < std::min(v->model()->rowCount(), 20); ++r)
            for (int c = 0; c < v->model()->columnCount(); ++c) out << v->model()->index(r, c).data().toString();
    }
    return out;
}

/// Puts work on the page as a cashier would: a line on the pages that hold
/// lines, else the first field changed. Says what it did ("" for nothing:
/// the page's first field only finds things, or it has none).
QString makeWork(Shop& shop, BarPage* page) {
    if (auto* send = qobject_cast<SendScreen*>(page)) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return send->itemsLoaded(); }, 10000));
        auto* to = send->findChild<QComboBox*>(QStringLiteral("sendTo"));
        to->setCurrentIndex(0);
        emit to->activated(0);
        send->chooseItem(await(ItemsRepo(*shop.ctx).item(shop.bread)).value());
        EXPECT_TRUE(QTest::qWaitFor([&] { return send->lines().size() == 1; }, 10000));
        return QStringLiteral("a line");
    }
    if (auto* receive = qobject_cast<ReceiveScreen*>(page)) {
        auto* search = receive->findChild<QLineEdit*>(QStringLiteral("search"));
        search->setFocus();
        tavo::keyClicks(search, QStringLiteral("Bread"));
        tavo::keyClick(search, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return receive->lines().size() == 1; }, 10000));
        return QStringLiteral("a line");
    }
    if (auto* sell = qobject_cast<SellScreen*>(page)) {
        auto* list = sell->findChild<QListView*>(QStringLiteral("itemList"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sell->isBusy() && list->model()->rowCount() > 0; }, 10000));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return sell->cart().size() == 1 && !sell->isBusy(); }, 10000));
        return QStringLiteral("a line");
    }
    QWidget* field = firstField(page);
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (edit && !findsOnly(edit)) {
        edit->setFocus();
        tavo::keyClicks(edit, QStringLiteral("7"));
        return QStringLiteral("typed in ") + edit->parentWidget()->objectName() + QLatin1Char('/') + edit->objectName();
    }
    // A page that finds its rows and takes a quantity on each (the count).
    for (QTableView* table : page->findChildren<QTableView*>()) {
        if (!table->isVisible() || !table->model() || table->model()->rowCount() == 0) continue;
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            const QModelIndex cell = table->model()->index(0, c);
            if (!(table->model()->flags(cell) & Qt::ItemIsEditable)) continue;
            table->setFocus();
            table->setCurrentIndex(cell);
            table->edit(cell);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            EXPECT_NE(editor, nullptr);
            if (!editor) return {};
            tavo::keyClicks(editor, QStringLiteral("7"));
            return QStringLiteral("counted a row");
        }
    }
    return {};
}

/// The question open over the window; none while none is.
QWidget* question() { return tavo::frontDialog(); }

/// The three ways a cashier leaves a page.
struct Way {
    const char* name;
    std::function<void(BarPage*)> press;
};

const Way kWays[] = {
    {"Escape",
     [](BarPage* page) {
         QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : page;
         tavo::keyClick(at, Qt::Key_Escape);
         // Escape in a list's cell field closes that field first; the next one is the page's.
         if (!question() && at != QApplication::focusWidget() && at->parentWidget() &&
             qobject_cast<QAbstractItemView*>(at->parentWidget()->parentWidget()))
             tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
     }},
    {"the back arrow", [](BarPage* page) { QTest::mouseClick(page->bar()->backButton(), Qt::LeftButton); }},
    {"Alt+Left",
     [](BarPage* page) {
         tavo::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page, Qt::Key_Left,
                        Qt::AltModifier);
     }},
};

TEST(LeaveWalk, APageWithWorkAsksOnTheSafeAnswerAndReturnKeepsTheWork) {
    theme::apply(*qApp);  // the answers' sizes are the theme's
    Shop shop;
    int asked = 0;
    for (const Destination& row : homeDestinations()) {
        if (!mayOpen(*shop.container, row)) continue;  // restore and join: only from first-run setup
        const QStringList before = shop.footprint();
        BarPage* page = shop.open(row);
        if (!page) continue;
        SCOPED_TRACE(row.name);
        const QString work = makeWork(shop, page);
        shop.settle();
        if (work.isEmpty()) {
            // (The back arrow: the calculator takes Escape as its clear key.)
            kWays[1].press(page);
            EXPECT_TRUE(QTest::qWaitFor([&] { return shop.nav->depth() == 0; }, 10000)) << "a page without work stays";
            EXPECT_EQ(question(), nullptr) << "a page without work asks";
            while (question()) static_cast<QDialog*>(question())->reject();
            while (shop.nav->depth() > 0) shop.nav->pop();
            shop.settle();
            continue;
        }
        SCOPED_TRACE(work.toStdString());
        const QStringList shown = shownWork(page);
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.name);
            // Where the keyboard was: "Stay" gives it back there (a list's cell
            // field that Escape closed first: its list).
            QPointer<QWidget> was = QApplication::focusWidget();
            QPointer<QAbstractItemView> wasList;
            for (QWidget* w = was; w && !wasList; w = w->parentWidget()) wasList = qobject_cast<QAbstractItemView*>(w);
            way.press(page);
            QWidget* open = nullptr;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return (open = question()) != nullptr || shop.nav->depth() == 0; }, 10000));
            ASSERT_NE(open, nullptr) << "left without asking: the work is lost";
            ++asked;
            // The keyboard is on the answer that keeps the work, and Return presses it.
            QWidget* answer = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (answer = open->focusWidget()) != nullptr; }, 10000));
            EXPECT_EQ(answer->objectName(), QStringLiteral("confirmCancel"))
                << "the question starts on " << qobject_cast<QAbstractButton*>(answer)->text().toStdString();
            if (&way == &kWays[0]) {
                // The pair draws at one height: the safe answer is no lesser button.
                QWidget* other = open->findChild<QWidget*>(QStringLiteral("confirmOk"));
                ASSERT_NE(other, nullptr);
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return other->isVisible() && answer->height() == other->height(); }, 10000))
                    << "the safe answer is " << answer->height() << " px high, the other " << other->height();
            }
            tavo::keyClick(answer, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr; }, 10000));
            shop.settle();
            EXPECT_EQ(shop.nav->top(), page);
            EXPECT_EQ(shownWork(page).join(u'|').toStdString(), shown.join(u'|').toStdString()) << "the work changed";
            const auto backWhereItWas = [&] {
                QWidget* now = shop.nav->focusWidget();
                return now && page->isAncestorOf(now) &&
                       (now == was || (wasList && (now == wasList || wasList->isAncestorOf(now))));
            };
            EXPECT_TRUE(QTest::qWaitFor(backWhereItWas, 10000))
                << "the keyboard is not back where it was ("
                << (was       ? was->objectName().toStdString()
                    : wasList ? "a cell of its list"
                              : "gone")
                << ") but on "
                << (shop.nav->focusWidget() ? shop.nav->focusWidget()->objectName().toStdString() : "nothing");
            QApplication::setActiveWindow(shop.nav.get());  // as the window system does once the question is gone
        }
        // The losing answer, chosen on purpose, leaves and writes nothing.
        kWays[1].press(page);
        QWidget* open = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (open = question()) != nullptr; }, 10000));
        auto* leave = open->findChild<QAbstractButton*>(QStringLiteral("confirmOk"));
        ASSERT_NE(leave, nullptr);
        QTest::mouseClick(leave, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shop.nav->depth() == 0; }, 10000));
        shop.settle();
        EXPECT_EQ(shop.footprint(), before);
    }
    // The pages that hold work: sell, expenses, shift, count, item form,
    // receive, phone count, send, at least.
    EXPECT_GE(asked, 3 * 8);
}

/// Whether `w` is `view` or inside it (its cells' fields).
bool inside(const QWidget* w, const QAbstractItemView* view) { return w && (w == view || view->isAncestorOf(w)); }

TEST(LeaveWalk, EveryListPassesTabOnAfterItsLastCell) {
    Shop shop;
    int lists = 0;
    for (const Destination& row : homeDestinations()) {
        if (!mayOpen(*shop.container, row)) continue;
        BarPage* page = shop.open(row);
        if (!page) continue;
        SCOPED_TRACE(row.name);
        for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = view->model();
            if (!view->isVisible() || !view->isEnabled() || !(view->focusPolicy() & Qt::TabFocus) || !model ||
                model->rowCount() == 0)
                continue;
            SCOPED_TRACE(view->objectName().toStdString());
            ++lists;
            const int cells = model->rowCount() * model->columnCount();
            for (const bool forward : {true, false}) {
                // From its last row going on, or its first going back, with the
                // row's field open where it has one.
                const int r = forward ? model->rowCount() - 1 : 0;
                view->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                QModelIndex cell = model->index(r, 0);
                for (int c = 0; c < model->columnCount(); ++c)
                    if (model->flags(model->index(r, c)) & Qt::ItemIsEditable) cell = model->index(r, c);
                view->setCurrentIndex(cell);
                if (model->flags(cell) & Qt::ItemIsEditable) view->edit(cell);
                QCoreApplication::processEvents();
                for (int presses = 0; presses <= cells + 1 && inside(QApplication::focusWidget(), view); ++presses) {
                    tavo::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
                    QCoreApplication::processEvents();
                }
                EXPECT_FALSE(inside(QApplication::focusWidget(), view))
                    << (forward ? "Tab" : "Shift+Tab") << " stays in the list";
            }
        }
        while (question()) static_cast<QDialog*>(question())->reject();
        while (shop.nav->depth() > 0) shop.nav->pop();
        shop.settle();
    }
    EXPECT_GE(lists, 3);
}

}  // namespace tavo::leave_walk
