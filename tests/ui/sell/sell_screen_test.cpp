/*
 * Drives the sell screen through its widgets as a cashier would, and checks the cart, toasts,
 * dialogs, layout and keyboard focus that result. SellPage builds on the shared sell fixture: it
 * adds the shop's items, opens as owner or sales person, pushes a SellScreen on the navigator and
 * waits until the screen is no longer busy. Its helpers type scanner-style key bursts, read the
 * cart back as "name quantity unit" strings, tap item rows, find cart rows by their "line"
 * property and run line menu entries. Each test calls settle() after any action that starts work
 * on the screen and before it reads the cart.
 */
#include "ui/keys.h"
#include "ui/sell/sell_screen.h"

#include "sell_fixture.h"
#include "ui/sell/sell_items_model.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/widgets.h"

#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavo {
namespace {

using namespace testing_support;

// Fixture for one test. The order of steps in the constructor matters: settle() polls
// screen->isBusy(), so the screen must exist and be pushed before the first wait.
struct SellPage : SellFixture {
    // Set in the constructor, and dereferenced by every helper without a null check.
    SellScreen* screen = nullptr;

    // asOwner defaults to true; CartEditsAndTheDiscountCap passes false to act as a sales person
    // with narrower rights.
    explicit SellPage(bool asOwner = true) {
        // Items are added before the screen is built; EmptyCartThenTapsAddAndMerge expects all 5
        // of them listed right after construction.
        addShopItems();
        open(asOwner);
        screen = new SellScreen(*state);
        nav->push(screen);
        // Waits for the screen's first load, so each test starts with the item list filled.
        settle();
    }

    // Waits up to 10 s for isBusy() to turn false, then processes events for 5 ms more so the
    // follow-up updates land before the test reads anything.
    void settle() {
        // EXPECT rather than ASSERT, so a timeout is recorded as a failure but the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 10000));
        QTest::qWait(5);
    }

    // Looked up by object name on every call; returns null if the screen has no such field.
    QLineEdit* search() const { return screen->findChild<QLineEdit*>(QStringLiteral("search")); }

    /// Types into the search field as a scanner does: each "\n" is the Enter key; no pause anywhere.
    void keys(const QString& text) {
        // For example, "222\n444\n" splits into ["222", "444", ""]: each code is typed and
        // followed by Return, and the trailing empty part types nothing and presses no key.
        // Likewise "   \n" types three spaces and then one Return.
        const QStringList parts = text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i) {
            // Keys go to whichever widget holds the focus at that moment, so callers put the focus
            // on the search field first.
            if (!parts[i].isEmpty()) tavo::keyClicks(QApplication::focusWidget(), parts[i]);
            if (i + 1 < parts.size()) tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    }

    // Formats each cart line through figureText with the quantity bound; a qtyMilli of 2000 reads
    // "Bread 2 piece" in the tests below.
    QStringList lines() const {
        QStringList out;
        for (const CartLine& l : screen->cart())
            out << QStringLiteral("%1 %2 %3").arg(l.name, figureText(l.qtyMilli, {}, Bound::quantity), l.unit.unit);
        return out;
    }

    /// Clicks the shown item row named `name`.
    void tap(const QString& name) {
        // Scans the model's shown rows for an exact product name match and clicks the middle of
        // the first match's visual rect. With no match it adds a non-fatal failure and clicks
        // nothing.
        auto* list = screen->findChild<QListView*>(QStringLiteral("itemList"));
        SellItemsModel* model = screen->itemsModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->shownItem(i).product.name == name) {
                const QRect r = list->visualRect(model->index(i));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    // Cart rows are QFrames named "cartRow" that carry their cart index in the "line" property.
    // Hidden frames are skipped, so only the shown row for that index is returned, or null when
    // there is none.
    QFrame* row(int index) const {
        for (QFrame* f : screen->findChildren<QFrame*>(QStringLiteral("cartRow")))
            if (f->property("line").toInt() == index && !f->isHidden()) return f;
        return nullptr;
    }

    void clickInRow(int index, const QString& name) {
        // The cart's rows are rebuilt after each change; a loaded machine may take a while.
        (void)QTest::qWaitFor([&] { return row(index) != nullptr; }, 10000);
        QFrame* r = row(index);
        // gtest ASSERTs in a void helper return only from clickInRow, so the calling test carries
        // on after a failure.
        ASSERT_NE(r, nullptr);
        // The button is found by object name inside that row, e.g. "lineQty", "linePlus",
        // "lineMinus" or "lineMenu".
        auto* b = r->findChild<QAbstractButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(1);
    }

    /// Opens the line's menu and runs the entry named `action`; false when it is not offered.
    bool menu(int index, const QString& action) {
        // The click opens a QMenu named "lineActions" under the screen. qWaitFor's default timeout
        // of 5 s bounds the wait for it.
        clickInRow(index, QStringLiteral("lineMenu"));
        QMenu* m = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (m = screen->findChild<QMenu*>(QStringLiteral("lineActions"))) != nullptr; });
        if (!m) return false;
        // Entries are matched by object name; "menuPrice" is absent for a user without
        // changePrices, which is how menu() returns false.
        QAction* a = m->findChild<QAction*>(action);
        const bool found = a != nullptr;
        if (a) a->trigger();
        // The menu is closed whether or not an entry ran, so it does not stay over the page for
        // the next step.
        m->close();
        QTest::qWait(1);
        return found;
    }
};

// Empty cart: the placeholder shows, Pay is disabled, all 5 items are listed and the search field
// holds the focus. Tapping Bread twice merges into one line of quantity 2.
TEST(SellScreen, EmptyCartThenTapsAddAndMerge) {
    SellPage p;
    auto* pay = p.screen->findChild<QPushButton*>(QStringLiteral("pay"));
    EXPECT_TRUE(p.screen->findChild<QLabel*>(QStringLiteral("cartEmpty"))->isVisible());
    EXPECT_FALSE(pay->isEnabled());
    EXPECT_EQ(p.screen->itemsModel()->rowCount(), 5);
    EXPECT_TRUE(p.search()->hasFocus());

    // An upper-case query still narrows the list to Bread's row, so the match ignores case.
    typeInto(p.screen, QStringLiteral("search"), QStringLiteral("BREAD"));
    EXPECT_EQ(p.screen->itemsModel()->rowCount(), 1);
    p.tap(QStringLiteral("Bread"));
    p.settle();
    EXPECT_TRUE(pay->isEnabled());
    EXPECT_EQ(p.search()->text(), QString());  // the field is emptied, the whole list shows
    EXPECT_EQ(p.screen->itemsModel()->rowCount(), 5);
    p.tap(QStringLiteral("Bread"));
    p.settle();
    EXPECT_EQ(p.lines(), QStringList{"Bread 2 piece"});
    // 100000 kobo per piece, the price the discount tests below build on.
    EXPECT_EQ(p.screen->cart()[0].unitPriceKobo, 100000);
    EXPECT_TRUE(p.search()->hasFocus());

    // An item with no stock is listed and can be added.
    p.tap(QStringLiteral("Sugar"));
    p.settle();
    EXPECT_EQ(p.lines().size(), 2);
}

// A typed sentence never leaves a dialog or sheet open: an out-of-bound quantity, a trailing
// decimal and an unknown item each end in a toast only.
TEST(SellScreen, ATypedSaleNeverHangsTheTill) {
    SellPage p;
    // ASSERT_TRUE inside this lambda returns only from the lambda, not from the test.
    const auto say = [&](const QString& sentence) {
        QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("sayTheSale")), Qt::LeftButton);
        ASSERT_TRUE(p.answer(sentence));
    };
    // Waits up to 10 s for a visible "choiceSheet" and joins the text of all its labels with "|".
    // It gives an empty string when no sheet shows, so the contains() checks then fail.
    const auto sheetTitle = [&] {
        QWidget* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (sheet = visibleChild(p.nav.get(), QStringLiteral("choiceSheet"))) != nullptr; }, 10000);
        QStringList texts;
        if (sheet)
            for (const QLabel* l : sheet->findChildren<QLabel*>()) texts << l->text();
        return texts.join(u'|');
    };
    // A quantity past the bound is named, and nothing is asked; the item was
    // understood, so the sheet never says that none was.
    say(QStringLiteral("9999999999999 ankara shirt"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.screen) ==
                   QStringLiteral("Not added, its quantity was not understood: 9999999999999 ankara shirt");
        },
        10000))
        << toastText(p.screen).toStdString();
    // Nothing was asked: no confirm dialog was opened for the refused sentence.
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr);
    // A number after the item is read too, or named: never 1 beside it.
    say(QStringLiteral("bread 1.5"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toastText(p.screen) == QStringLiteral("Not added, its quantity was not understood: bread 1.5"); },
        10000))
        << toastText(p.screen).toStdString();
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr);
    // No item in the shop matches "yams", so the whole sentence is reported as not understood.
    say(QStringLiteral("yams"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toastText(p.screen) == QStringLiteral("Sorry, no item in that sentence was understood."); },
        10000))
        << toastText(p.screen).toStdString();

    EXPECT_EQ(visibleChild<QListWidget>(p.nav.get(), QStringLiteral("choiceList")), nullptr);
    // Five runs: the page says which; a choice, then a second Escape in a
    // row ends them, keeping what was added.
    say(QStringLiteral("5 ankara shirt"));
    // The confirm dialog must be accepted before the five runs of choices start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) != nullptr; }, 10000));
    QTest::mouseClick(p.dialog(QStringLiteral("confirmDialog"))->findChild<QPushButton*>(QStringLiteral("confirmOk")),
                      Qt::LeftButton);
    EXPECT_TRUE(sheetTitle().contains(QStringLiteral("1 of 5"))) << sheetTitle().toStdString();
    ASSERT_TRUE(p.choose(QStringLiteral("L · Blue")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheetTitle().contains(QStringLiteral("2 of 5")); }, 10000));
    // Traced: run 1 is chosen, the Escape on run 2 skips to run 3, and the Escape on run 3 is the
    // second in a row and ends the runs, so runs 4 and 5 never show.
    tavo::keyClick(p.choiceList(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheetTitle().contains(QStringLiteral("3 of 5")); }, 10000));
    tavo::keyClick(p.choiceList(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return visibleChild<QListWidget>(p.nav.get(), QStringLiteral("choiceList")) == nullptr; }, 10000));
    // Another 50 ms gives a late fourth sheet time to appear before the check that none did.
    QTest::qWait(50);
    EXPECT_EQ(visibleChild<QListWidget>(p.nav.get(), QStringLiteral("choiceList")), nullptr);  // no fourth run
    EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Ankara Shirt (L Blue) 1 piece")});
    // The number after the item is its quantity.
    say(QStringLiteral("bread 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) != nullptr; }, 10000));
    QTest::mouseClick(p.dialog(QStringLiteral("confirmDialog"))->findChild<QPushButton*>(QStringLiteral("confirmOk")),
                      Qt::LeftButton);
    // Waits for the second line directly rather than relying on settle().
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.lines().size() == 2; }, 10000));
    EXPECT_TRUE(p.lines().contains(QStringLiteral("Bread 2 piece"))) << p.lines().join(u',').toStdString();
}

// Each way of going back is tried on a fresh SellPage, so no cart or sheet carries over between
// cases.
TEST(SellScreen, ABackRequestOverARunsChoiceEndsTheRunsKeepingWhatWasAdded) {
    // The back request comes while run 2's choice is open over the page: as
    // Alt+Left on the choice, or as a click on the back arrow through the scrim.
    const std::vector<std::pair<const char*, std::function<void(SellPage&)>>> backs = {
        {"Alt+Left", [](SellPage& p) { tavo::keyClick(p.choiceList(), Qt::Key_Left, Qt::AltModifier); }},
        {"back arrow",
         [](SellPage& p) {
             QWidget* scrim = visibleChild(p.nav.get(), QStringLiteral("bottomSheetScrim"));
             ASSERT_NE(scrim, nullptr);
             const QAbstractButton* arrow = p.screen->bar()->backButton();
             // The back arrow's centre is mapped to global and then into the scrim, so the click
             // hits the scrim exactly where the arrow lies beneath it.
             QTest::mouseClick(scrim, Qt::LeftButton, {},
                               scrim->mapFromGlobal(arrow->mapToGlobal(arrow->rect().center())));
         }},
    };
    for (const auto& [name, back] : backs) {
        // Labels any failure inside the loop with the case's name.
        SCOPED_TRACE(name);
        SellPage p;
        QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("sayTheSale")), Qt::LeftButton);
        ASSERT_TRUE(p.answer(QStringLiteral("5 ankara shirt")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) != nullptr; }, 10000));
        QTest::mouseClick(
            p.dialog(QStringLiteral("confirmDialog"))->findChild<QPushButton*>(QStringLiteral("confirmOk")),
            Qt::LeftButton);
        ASSERT_TRUE(p.choose(QStringLiteral("L · Blue")));
        QWidget* sheet = nullptr;
        // Waits until the sheet reads "2 of 5", proving run 1's choice was taken before the back
        // request.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = visibleChild(p.nav.get(), QStringLiteral("choiceSheet"));
                if (!sheet) return false;
                for (const QLabel* l : sheet->findChildren<QLabel*>())
                    if (l->text().contains(QStringLiteral("2 of 5"))) return true;
                return false;
            },
            10000));
        back(p);
        // The runs end at once: no third choice, run 1 kept, the page not left
        // and nothing asked; the till takes the next item.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return visibleChild<QListWidget>(p.nav.get(), QStringLiteral("choiceList")) == nullptr; }, 10000));
        p.settle();
        QTest::qWait(50);
        EXPECT_EQ(visibleChild<QListWidget>(p.nav.get(), QStringLiteral("choiceList")), nullptr);
        EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr);
        // The page is still on top: the back request ended the runs without leaving the sell
        // screen.
        EXPECT_EQ(p.nav->top(), p.screen);
        EXPECT_EQ(p.lines(), QStringList{QStringLiteral("Ankara Shirt (L Blue) 1 piece")});
        // The till still takes a tap afterwards, and the new line follows the kept one.
        p.tap(QStringLiteral("Bread"));
        p.settle();
        EXPECT_EQ(p.lines(), (QStringList{"Ankara Shirt (L Blue) 1 piece", "Bread 1 piece"}));
    }
}

// Peak Milk offers two unit rows, the second 12 pieces. Choosing each gives two separate lines,
// because different units do not merge; the carton's price is 600000 kobo.
TEST(SellScreen, UnitsVariantsAndSerialsAreAskedFor) {
    SellPage p;
    p.tap(QStringLiteral("Peak Milk"));
    const QList<ListRow*> units = p.unitRows();
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[1]->subtitle(), QStringLiteral("= 12 piece"));
    ASSERT_TRUE(p.pickUnitRow(QStringLiteral("Carton")));
    p.settle();
    p.tap(QStringLiteral("Peak Milk"));
    ASSERT_TRUE(p.pickUnitRow(QStringLiteral("piece")));
    p.settle();
    EXPECT_EQ(p.lines(), (QStringList{"Peak Milk 1 Carton", "Peak Milk 1 piece"}));
    EXPECT_EQ(p.screen->cart()[0].unitPriceKobo, 600000);

    p.tap(QStringLiteral("Ankara Shirt"));
    // The chosen variant "L · Blue" shows in the line's name as "(L Blue)".
    ASSERT_TRUE(p.choose(QStringLiteral("L · Blue")));
    p.settle();
    EXPECT_EQ(p.lines().last(), QStringLiteral("Ankara Shirt (L Blue) 1 piece"));

    // Three taps on a phone with two units in stock: two lines, then none left.
    for (int i = 0; i < 2; ++i) {
        p.tap(QStringLiteral("Tecno Phone"));
        EXPECT_EQ(p.choices().size(), 2 - i);
        ASSERT_TRUE(p.choose(i == 0 ? QStringLiteral("SN-B2") : QStringLiteral("SN-A1")));
        p.settle();
    }
    p.tap(QStringLiteral("Tecno Phone"));
    p.settle();
    EXPECT_EQ(toastText(p.nav.get()), QStringLiteral("No more of this item in stock."));
    ASSERT_EQ(p.screen->cart().size(), 5u);
    EXPECT_EQ(p.screen->cart()[3].serialLabel, QStringLiteral("SN-B2"));
    EXPECT_EQ(p.screen->cart()[4].serialLabel, QStringLiteral("SN-A1"));
    // Serial lines have no quantity controls.
    EXPECT_EQ(p.row(3)->findChild<QAbstractButton*>(QStringLiteral("lineMinus")), nullptr);

    // A dismissed choice adds nothing, and the search has the focus again.
    p.tap(QStringLiteral("Peak Milk"));
    ASSERT_FALSE(p.unitRows().isEmpty());
    // Escape is sent to whatever holds the focus in the navigator, which dismisses the open unit
    // choice.
    tavo::keyClick(p.nav->focusWidget(), Qt::Key_Escape);
    p.settle();
    EXPECT_EQ(p.screen->cart().size(), 5u);
    EXPECT_EQ(p.nav->focusWidget(), p.search());
}

TEST(SellScreen, ScannerBurstKeepsEveryCodeInOrder) {
    SellPage p;
    p.search()->setFocus();
    // Codes with no pause, each with Enter; one is unknown, one is a serial.
    p.keys(QStringLiteral("222\n444\n999\nSN-A1\n222\n"));
    p.settle();
    EXPECT_EQ(p.lines(), (QStringList{"Bread 2 piece", "Sugar 1 piece", "Tecno Phone 1 piece"}));
    EXPECT_EQ(p.search()->text(), QString());  // the unknown code was followed by others

    // A serial already in the cart is not in stock any more.
    p.keys(QStringLiteral("SN-A1\n"));
    p.settle();
    EXPECT_EQ(toastText(p.nav.get()), QStringLiteral("That serial number is not in stock."));
    EXPECT_EQ(p.screen->cart().size(), 3u);

    // Keys typed while a code is looked up stay in the field.
    p.keys(QStringLiteral("444\nbre"));
    p.settle();
    EXPECT_EQ(p.search()->text(), QStringLiteral("bre"));
    EXPECT_EQ(p.lines()[1], QStringLiteral("Sugar 2 piece"));

    // The last code unknown: it stays in the field, selected.
    p.search()->clear();
    // 222 brings Bread to 3. The unknown 98765 comes last, so it is left in the field, selected,
    // for the cashier to retype.
    p.keys(QStringLiteral("222\n98765\n"));
    p.settle();
    EXPECT_EQ(p.search()->text(), QStringLiteral("98765"));
    EXPECT_EQ(p.search()->selectedText(), QStringLiteral("98765"));
    EXPECT_EQ(toastText(p.nav.get()), QStringLiteral("No item has this code."));
    EXPECT_EQ(p.lines()[0], QStringLiteral("Bread 3 piece"));

    // Only spaces do nothing.
    p.search()->clear();
    // A code of only spaces adds nothing.
    p.keys(QStringLiteral("   \n"));
    p.settle();
    EXPECT_EQ(p.screen->cart().size(), 3u);
}

TEST(SellScreen, CartEditsAndTheDiscountCap) {
    SellPage p(false);  // a sales person: no bigDiscount, no changePrices; the shop's limit is 10 %
    p.search()->setFocus();
    p.keys(QStringLiteral("222\n"));
    p.settle();
    // Quantity 10 by the quantity dialog: 10,000 naira.
    p.clickInRow(0, QStringLiteral("lineQty"));
    ASSERT_TRUE(p.answer(QStringLiteral("10")));
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].qtyMilli, 10000);

    EXPECT_FALSE(p.menu(0, QStringLiteral("menuPrice")));  // not offered without changePrices
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuDiscount")));
    // 1,000.50 naira is 100050 kobo of the 1,000,000 gross. It is refused with a toast and the
    // discount stays 0.
    ASSERT_TRUE(p.answer(QStringLiteral("1,000.50")));
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 0);
    EXPECT_EQ(toastText(p.nav.get()), QStringLiteral("Only the owner can give more than 10% discount."));
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuDiscount")));
    // 100049 kobo is accepted at the same gross, so the cap falls between 100049 and 100050 of
    // 1,000,000.
    ASSERT_TRUE(p.answer(QStringLiteral("1000.49")));
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 100049);
    // The line shows the discount with a U+2212 minus sign and the naira sign.
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(p.screen, QStringLiteral(" \u2212₦1,000.49")); }, 10000));

    // Quantity 10 to 1: the discount comes down to what 10 % of 1,000 allows.
    p.clickInRow(0, QStringLiteral("lineQty"));
    ASSERT_TRUE(p.answer(QStringLiteral("1")));
    p.settle();
    // At one piece the gross is 100000 kobo and the discount is cut to 10004, the same proportion
    // as 100049 of 1,000,000 at ten pieces; the cut is announced with the same toast.
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 10004);
    EXPECT_EQ(toastText(p.nav.get()), QStringLiteral("Only the owner can give more than 10% discount."));

    // Unreadable and zero quantities change nothing.
    for (const char* typed : {"0", ".", ""}) {
        p.clickInRow(0, QStringLiteral("lineQty"));
        ASSERT_TRUE(p.answer(QString::fromLatin1(typed)));
        p.settle();
        EXPECT_EQ(p.screen->cart()[0].qtyMilli, 1000) << typed;
    }

    // Plus, minus, remove.
    p.clickInRow(0, QStringLiteral("linePlus"));
    EXPECT_EQ(p.screen->cart()[0].qtyMilli, 2000);
    p.clickInRow(0, QStringLiteral("lineMinus"));
    p.clickInRow(0, QStringLiteral("lineMinus"));
    EXPECT_TRUE(p.screen->cart().empty());
}

// Owner, two Bread, so the gross is 200000 kobo. A discount of 150000 is allowed because the owner
// may go up to the gross. Cutting the price to 50000 makes the gross 100000, so the discount is
// lowered to 100000 and the total becomes 0.
TEST(SellScreen, OwnerPriceCutKeepsTheDiscountWithinTheLine) {
    SellPage p(true);
    p.search()->setFocus();
    p.keys(QStringLiteral("222\n222\n"));
    p.settle();
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuDiscount")));
    ASSERT_TRUE(p.answer(QStringLiteral("1500")));  // any discount up to the gross
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 150000);
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuPrice")));
    ASSERT_TRUE(p.answer(QStringLiteral("500")));
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].unitPriceKobo, 50000);
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 100000);
    EXPECT_EQ(p.screen->cart()[0].totalKobo(), 0);
    // A discount above the gross is ignored.
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuDiscount")));
    // 1000.01 naira is over the new gross of 100000 kobo, so it is ignored and the discount stays
    // at 100000.
    ASSERT_TRUE(p.answer(QStringLiteral("1000.01")));
    p.settle();
    EXPECT_EQ(p.screen->cart()[0].discountKobo, 100000);
    ASSERT_TRUE(p.menu(0, QStringLiteral("menuRemove")));
    EXPECT_TRUE(p.screen->cart().empty());
}

// One sentence yields two lines, in the order they were named, once the confirm dialog is
// accepted.
TEST(SellScreen, TypedSaleAddsUnderstoodLines) {
    SellPage p;
    QTest::mouseClick(p.screen->findChild<QPushButton*>(QStringLiteral("sayTheSale")), Qt::LeftButton);
    ASSERT_TRUE(p.answer(QStringLiteral("2 cartons of milk and 3 bread")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) != nullptr; }, 10000));
    QTest::mouseClick(p.dialog(QStringLiteral("confirmDialog"))->findChild<QPushButton*>(QStringLiteral("confirmOk")),
                      Qt::LeftButton);
    p.settle();
    EXPECT_EQ(p.lines(), (QStringList{"Peak Milk 2 Carton", "Bread 3 piece"}));
    EXPECT_EQ(p.screen->cart()[0].unitPriceKobo, 600000);
}

// Stacked at 900 px and side by side at 901 px. Pay counts as beside the list when its left edge
// lies right of the list's right edge less a 5 px slack.
TEST(SellScreen, PanelsStackAtNineHundredPixels) {
    SellPage p;
    auto* items = p.screen->findChild<QListView*>(QStringLiteral("itemList"));
    auto* pay = p.screen->findChild<QPushButton*>(QStringLiteral("pay"));
    for (const auto& [width, sideBySide] : {std::pair{900, false}, std::pair{901, true}}) {
        p.nav->resize(width, 700);
        // 20 ms lets the resize lay the panels out before positions are read.
        QTest::qWait(20);
        const QPoint list = items->mapTo(p.screen, QPoint(0, 0));
        const QPoint button = pay->mapTo(p.screen, QPoint(0, 0));
        EXPECT_EQ(button.x() > list.x() + items->width() - 5, sideBySide) << width;
    }
}

TEST(SellScreen, AToastLeavesTheCartTotalAndPayInSight) {
    SellPage p;
    p.search()->setFocus();
    p.keys(QStringLiteral("222\n444\n"));
    p.settle();
    QWidget* window = p.nav.get();
    // Gives a widget's rect in window coordinates, to be compared with the toast's geometry.
    auto box = [&](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    const QWidget* total = p.screen->findChild<QWidget*>(QStringLiteral("cartTotal"));
    const QWidget* pay = p.screen->findChild<QPushButton*>(QStringLiteral("pay"));
    ASSERT_TRUE(total && pay);
    for (const QSize size : {QSize(1280, 720), QSize(800, 600), QSize(1920, 1080)}) {
        p.nav->resize(size);
        QTest::qWait(20);
        // The focus is put back each round, before the toast shows.
        p.search()->setFocus();
        toast(p.screen, QStringLiteral("Bread added to the cart, 2 left in stock"));
        const QWidget* bar = window->findChild<QWidget*>(QStringLiteral("toast"));
        ASSERT_TRUE(bar && bar->isVisible());
        EXPECT_FALSE(bar->geometry().intersects(box(total))) << size.width();
        EXPECT_FALSE(bar->geometry().intersects(box(pay))) << size.width();
        EXPECT_FALSE(bar->geometry().intersects(box(p.search()))) << size.width();
        EXPECT_TRUE(window->rect().contains(bar->geometry())) << size.width();
        // The toast is hidden so that the next size starts without one.
        hideToast(p.screen);
    }
}

/// The visible controls of `window` (buttons, fields, drop-downs, enabled or
/// not) that `box` covers, each as "name Class".
QStringList coveredControls(QWidget* window, const QRect& box) {
    // Disabled controls still count; only hidden controls and the toast itself are skipped.
    QStringList covered;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (!control || !w->isVisibleTo(window) || w->objectName() == QLatin1String("toast")) continue;
        QRect shown(w->mapTo(window, QPoint(0, 0)), w->size());
        // The rect is clipped by each ancestor up to the window, so a control only partly shown
        // counts only by the part in sight.
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
            shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
        if (shown.intersects(box))
            covered << w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
    }
    return covered;
}

TEST(SellScreen, AnUnknownCodesToastAt800x600CoversNoControlAndNoCartLine) {
    ProgramLook look;
    SellPage p;
    p.nav->resize(800, 600);
    QWidget* window = p.nav.get();
    // With an empty cart (Pay is off, and still a control), then with one
    // line, then two.
    for (const char* code : {"", "222", "444"}) {
        // An empty code types nothing, so the first round runs with an empty cart.
        SCOPED_TRACE(code);
        if (*code) {
            p.search()->setFocus();
            p.keys(QString::fromLatin1(code) + u'\n');
            p.settle();
        }
        QTest::qWait(20);
        p.search()->setFocus();
        // 9999999 matches no item, which raises the "No item has this code." toast.
        p.keys(QStringLiteral("9999999\n"));
        p.settle();
        const QWidget* bar = window->findChild<QWidget*>(QStringLiteral("toast"));
        ASSERT_TRUE(bar && bar->isVisible());
        EXPECT_EQ(toastText(window), QStringLiteral("No item has this code."));
        EXPECT_TRUE(window->rect().contains(bar->geometry()));
        // No control and no visible cart line may lie under the toast.
        EXPECT_EQ(coveredControls(window, bar->geometry()), QStringList());
        for (const QWidget* row : p.screen->findChildren<QWidget*>(QStringLiteral("cartRow"))) {
            if (!row->isVisible()) continue;
            const QRect shown(row->mapTo(window, QPoint(0, 0)), row->size());
            EXPECT_FALSE(shown.intersects(bar->geometry())) << "line " << row->property("line").toInt();
        }
        hideToast(p.screen);
    }
    // The rounds with 222 and 444 left two lines.
    EXPECT_EQ(p.lines().size(), 2);
}

TEST(SellScreen, TabGoesThroughTheCartRowsToPayOverVisibleStopsOnly) {
    SellPage p;
    p.search()->setFocus();
    p.keys(QStringLiteral("222\n444\n"));
    p.settle();
    auto* pay = p.screen->findChild<QPushButton*>(QStringLiteral("pay"));
    // Round the page from the search field until it comes back.
    QList<QWidget*> stops;
    // At most 40 presses, stopping as soon as the focus is back on the search field.
    for (int i = 0; i < 40; ++i) {
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (at == p.search()) break;
        stops << at;
    }
    ASSERT_TRUE(stops.contains(pay));
    // Each stop is something the cashier sees: its middle shows it (or a part of it).
    for (QWidget* w : stops) {
        // The widget at the stop's centre must be the stop or one of its children, so nothing
        // covers it.
        QWidget* shown = p.nav->childAt(w->mapTo(p.nav.get(), w->rect().center()));
        EXPECT_TRUE(w->isVisible() && shown && (shown == w || w->isAncestorOf(shown)))
            << w->objectName().toStdString() << " " << w->metaObject()->className();
    }
    // The rows' buttons in order, then pay.
    QList<QWidget*> rowButtons;
    // Row 0's buttons, then row 1's, in findChildren order.
    for (int line : {0, 1})
        for (QAbstractButton* b : p.row(line)->findChildren<QAbstractButton*>()) rowButtons << b;
    const qsizetype first = stops.indexOf(rowButtons.first());
    ASSERT_GE(first, 0);
    // The round must hold these buttons in a contiguous run followed straight by Pay.
    EXPECT_EQ(stops.mid(first, rowButtons.size() + 1), rowButtons + QList<QWidget*>{pay});
}

TEST(SellScreen, ReturnOrSpaceOnALinesMenuOpensItInsideTheWindowOnItsFirstAction) {
    ProgramLook look;  // Return on a button clicks it, as in the program
    SellPage p;
    p.nav->resize(800, 600);
    p.search()->setFocus();
    p.keys(QStringLiteral("222\n444\n"));
    p.settle();
    const QRect window(p.nav->mapToGlobal(QPoint(0, 0)), p.nav->size());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        // Row 1's menu button, which receives the focus as Tab would give it.
        auto* button = p.row(1)->findChild<QAbstractButton*>(QStringLiteral("lineMenu"));
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        tavo::keyClick(button, key);
        // QPointer turns null once the menu is deleted, which the final wait relies on.
        QPointer<QMenu> menu;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                menu = p.screen->findChild<QMenu*>(QStringLiteral("lineActions"));
                return menu && menu->isVisible();
            },
            10000));
        // Both rects are global, so the menu must fit inside the window's screen area.
        EXPECT_TRUE(window.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
        ASSERT_NE(menu->activeAction(), nullptr);
        // The menu opens with its first entry active, which is the discount.
        EXPECT_EQ(menu->activeAction()->objectName(), QStringLiteral("menuDiscount"));
        // Down and Return take the next entry: "Change price" (the owner's).
        tavo::keyClick(menu, Qt::Key_Down);
        EXPECT_EQ(menu->activeAction()->objectName(), QStringLiteral("menuPrice"));
        tavo::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 10000));  // closed and gone
    }
}

}  // namespace
}  // namespace tavo
