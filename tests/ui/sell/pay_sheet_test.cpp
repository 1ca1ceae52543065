/*
 * Runs the payment sheet of the sell screen end to end against a real store. PayFixture stocks the
 * shop, opens a SellScreen, scans codes into its search field, and opens the sheet with the pay
 * button. The tests type into the sheet's fields, press approve and answer its question dialog.
 * They then judge the result by the visible fields, banners and toasts, and by what SalesRepo and
 * raw SQL find in the store. The screen's loading, checks and recording finish after the click
 * that starts them, so most steps poll with QTest::qWaitFor for up to ten seconds instead of
 * reading at once.
 */
#include "ui/keys.h"
#include "ui/sell/pay_sheet.h"

#include "data/grow_repo.h"
#include "engine/asset_bundle.h"
#include "ui/kit/theme.h"

#include "sell_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/sell/receipt_screen.h"
#include "ui/sell/sell_items_model.h"
#include "ui/sell/sell_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tavo {
namespace {

using namespace testing_support;

// Every test or case builds its own fixture, so cart, sheet and store rows never carry from one
// case to the next.
struct PayFixture : SellFixture {
    SellScreen* screen = nullptr;

    /// `rawSql` runs on the store before the page opens (rows the store would refuse today).
    explicit PayFixture(const QString& codes, bool asOwner = true, const char* lang = "en",
                        std::optional<ItemInput> extra = std::nullopt, const char* rawSql = nullptr) {
        language = QString::fromLatin1(lang);
        addShopItems();
        if (extra) addItem(*extra);
        // The raw SQL runs after the shop items and any extra item exist but before open(), so it
        // can name them. The serial rows and the out-of-bound prices in later tests rely on this.
        if (rawSql) exec(QString::fromLatin1(rawSql));
        open(asOwner);
        screen = new SellScreen(*state);
        nav->push(screen);
        settle();
        // Codes are split on spaces, then each is typed into the search field and confirmed with
        // Return. "222 222" therefore scans the same item twice, which the cart holds as one line
        // of quantity 2 (qtyMilli 2000).
        for (const QString& code : codes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            tavo::keyClicks(screen->findChild<QLineEdit*>(QStringLiteral("search")), code);
            tavo::keyClick(screen->findChild<QLineEdit*>(QStringLiteral("search")), Qt::Key_Return);
        }
        settle();
    }

    // Waits for the screen to stop being busy, then gives the event loop 5 ms more, so updates
    // posted by the finished work are applied before the next read.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isBusy(); }, 10000));
        QTest::qWait(5);
    }

    // Returns the first visible PaySheet under the navigator, or null; the tests use null to mean
    // the sheet has closed.
    PaySheet* sheet() const {
        for (PaySheet* s : nav->findChildren<PaySheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }

    // The extra 20 ms lets the sheet fill its customer list after it appears; the credit tests
    // read that list.
    PaySheet* pay() {
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("pay")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, 10000));
        QTest::qWait(20);  // customers loaded
        return sheet();
    }

    QString field(const QString& name) const { return visibleChild<TextField>(sheet(), name)->lineEdit()->text(); }
    // An ASSERT inside a void helper returns only from this helper, so a failed type still lets
    // the calling test run on, with a recorded failure.
    void type(const QString& name, const QString& text) { ASSERT_TRUE(typeInto(sheet(), name, text)); }
    QString banner() const {
        auto* b = sheet()->findChild<InfoBanner*>(QStringLiteral("payError"));
        return b->isVisible() ? b->text() : QString();
    }
    // Returns the kobo amount of a KV row, or -1 when the row is absent or hidden. -1 is how tests
    // check that a row such as change or fee is not shown; the cast relies on the row's value
    // being a MoneyText.
    std::int64_t shown(const QString& name) const {
        auto* kv = sheet()->findChild<KV*>(name);
        return kv && kv->isVisible() ? static_cast<MoneyText*>(kv->value())->amount() : -1;
    }
    std::size_t salesStored() { return await(SalesRepo(*ctx).recentSales()).size(); }
    // Reads the first column of the first row as an integer; a value that does not read as one
    // counts as 0.
    std::int64_t number(const QString& sql) {
        return await(db->run([sql](Db& d) { return d.queryOne(sql).at(0).toInteger().value_or(0); }));
    }

    /// Presses "approve_payment" and answers the question with yes or no.
    void approve(bool yes) {
        // The question opens asynchronously, so the click is followed by a wait of up to ten
        // seconds before the answer button is looked up.
        QTest::mouseClick(sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
        QTest::mouseClick(
            dialog(QStringLiteral("approveDialog"))
                ->findChild<QPushButton*>(yes ? QStringLiteral("yesReceived") : QStringLiteral("notReceived")),
            Qt::LeftButton);
        // The short wait lets the answer's effect start; the callers then poll for the stored sale
        // or the banner.
        QTest::qWait(5);
    }
};

// Two scans of the 1,000-naira item make 2,000 naira, which is 200000 kobo to pay.
TEST(PaySheet, AmountsFollowTheFeeUntilTheCashierSplits) {
    PayFixture p("222 222");  // 2 bread: 2,000 naira
    p.pay();
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QStringLiteral("2,000"));
    // The cash received is typed next: the offered amount has the keyboard, selected.
    QLineEdit* cash = visibleChild<TextField>(p.sheet(), QStringLiteral("method_cash"))->lineEdit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.nav->focusWidget() == cash; }, 10000));
    EXPECT_EQ(cash->selectedText(), QStringLiteral("2,000"));
    EXPECT_EQ(p.sheet()->amountToPay(), 200000);
    p.type(QStringLiteral("feeAmount"), QStringLiteral("500"));
    // A 500-naira fee follows into the offered cash, 2,000 + 500 = 2,500, because the cashier has
    // not yet edited that field.
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QStringLiteral("2,500"));
    EXPECT_EQ(p.shown(QStringLiteral("feeRow")), 50000);
    // Cash edited to another figure: the fee no longer moves it; change shows in green.
    p.type(QStringLiteral("method_cash"), QStringLiteral("3,000"));
    // Cash of 3,000 against 2,500 to pay leaves 500 naira of change, which is 50000 kobo.
    EXPECT_EQ(p.shown(QStringLiteral("change")), 50000);
    p.type(QStringLiteral("feeAmount"), QStringLiteral("100"));
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QStringLiteral("3,000"));
    // With the fee at 100 the total is 2,100; the edited cash stays 3,000, so the change rises to
    // 900 naira (90000 kobo).
    EXPECT_EQ(p.shown(QStringLiteral("change")), 90000);
    // One method for everything.
    p.type(QStringLiteral("method_transfer"), QStringLiteral("10"));
    // all_pos moves the whole amount to POS and empties the other methods, including the 10
    // already typed as transfer.
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("all_pos")), Qt::LeftButton);
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QString());
    EXPECT_EQ(p.field(QStringLiteral("method_transfer")), QString());
    EXPECT_EQ(p.field(QStringLiteral("method_pos")), QStringLiteral("2,100"));
    // VAT switched on in a shop without a rate: 7.5 % on top, the one full payment follows.
    p.sheet()->findChild<QCheckBox*>(QStringLiteral("addVat"))->click();
    // VAT is 7.5 % of the 2,000 of items only, 150 naira (15000 kobo); with the 100 fee that gives
    // 2,000 + 150 + 100 = 2,250. If VAT were charged on the fee too, the figure would not be
    // whole.
    EXPECT_EQ(p.field(QStringLiteral("method_pos")), QStringLiteral("2,250"));
    EXPECT_EQ(p.shown(QStringLiteral("vatRow")), 15000);
    // A rate the sheet cannot take keeps its dialog open saying why; a good one is taken.
    for (const char* typed : {"60", "abc", "0"}) {
        QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("vatRate")), Qt::LeftButton);
        ASSERT_TRUE(p.answer(QString::fromLatin1(typed)));
        QDialog* asked = p.dialog(QStringLiteral("askDialog"));
        ASSERT_NE(asked, nullptr) << typed;
        EXPECT_EQ(asked->findChild<TextField*>()->error(),
                  QStringLiteral("Type a rate above 0% and no more than 50%."));
        p.dismiss(QStringLiteral("askDialog"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("askDialog")) == nullptr; }, 10000));
        EXPECT_EQ(p.shown(QStringLiteral("vatRow")), 15000) << typed;
    }
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("vatRate")), Qt::LeftButton);
    ASSERT_TRUE(p.answer(QStringLiteral("10")));
    // A 10 % rate gives 200 naira, which is 20000 kobo, on the 2,000 of items.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.shown(QStringLiteral("vatRow")) == 20000; }, 10000));
    // A typo is not 0: the field shows its error and approving waits.
    p.type(QStringLiteral("method_cash"), QStringLiteral("1.2.3"));
    EXPECT_FALSE(visibleChild<TextField>(p.sheet(), QStringLiteral("method_cash"))->error().isEmpty());
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    QTest::qWait(20);
    // A field that does not read blocks approval before any question: no approve dialog opens.
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
}

// Each refusal must leave the sheet as it was: banner shown, no sale stored, approve enabled
// again, not saving, and the cart still full.
TEST(PaySheet, RefusalsKeepEveryFieldAndStoreNothing) {
    struct Case {
        const char* what;
        const char* codes;
        std::function<void(PayFixture&)> act;
        QString banner;
    };
    const Case cases[] = {
        {"discount above the items", "222",
         [](PayFixture& p) {
             p.sheet()->findChild<ExpandableCard*>(QStringLiteral("discountOnSale"))->setExpanded(true);
             // A 1,500-naira discount on a 1,000-naira sale makes the amount to pay negative.
             p.type(QStringLiteral("saleDiscount"), QStringLiteral("1,500"));
             QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
         },
         "The discount or trade-ins are more than the sale."},
        {"credit without customer", "222",
         [](PayFixture& p) {
             QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("all_credit")), Qt::LeftButton);
             QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
         },
         "Choose the customer who takes the credit."},
        {"short", "222",
         [](PayFixture& p) {
             // 500 naira of cash against the 1,000 to pay is short.
             p.type(QStringLiteral("method_cash"), QStringLiteral("500"));
             QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
         },
         "The customer has not paid enough."},
        {"not enough stock", "444", [](PayFixture& p) { p.approve(true); }, "Not enough Sugar in stock: only 0 left."},
    };
    for (const Case& c : cases) {
        PayFixture p(QString::fromLatin1(c.codes));
        p.pay();
        c.act(p);
        // The brief wait lets any banner from the click or the recording appear before the poll
        // starts.
        QTest::qWait(50);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.banner().isEmpty(); }, 10000)) << c.what;
        EXPECT_EQ(p.banner(), c.banner) << c.what;
        EXPECT_EQ(p.salesStored(), 0u) << c.what;
        EXPECT_TRUE(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve"))->isEnabled()) << c.what;
        EXPECT_FALSE(p.sheet()->isSaving()) << c.what;
        EXPECT_FALSE(p.screen->cart().empty()) << c.what;
    }
}

TEST(PaySheet, NotReceivedChangesNothing) {
    PayFixture p("222");
    p.pay();
    // Answering "not received" keeps the sheet open with the offered cash unchanged at 1,000, and
    // stores nothing.
    p.approve(false);
    QTest::qWait(20);
    EXPECT_EQ(p.salesStored(), 0u);
    EXPECT_FALSE(p.sheet()->isSaving());
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QStringLiteral("1,000"));
}

TEST(PaySheet, TheQuestionStartsOnNotReceivedInTheWindowAndYesIsChosenOnPurpose) {
    PayFixture p("222");
    p.pay();
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
    QDialog* d = p.dialog(QStringLiteral("approveDialog"));
    // Drawn inside the page's window, not as a window of its own.
    EXPECT_FALSE(d->isWindow());
    // The dialog is a child inside the page's window, so it shares that window instead of opening
    // a top-level one.
    EXPECT_EQ(d->window(), p.nav->window());
    auto* notReceived = d->findChild<QPushButton*>(QStringLiteral("notReceived"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notReceived->hasFocus(); }, 10000));
    // A stray Return answers "not received": nothing is stored, the sheet stays.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) == nullptr; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(p.salesStored(), 0u);
    ASSERT_NE(p.sheet(), nullptr);
    // Asked again, Tab then Return says yes.
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
    d = p.dialog(QStringLiteral("approveDialog"));
    notReceived = d->findChild<QPushButton*>(QStringLiteral("notReceived"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notReceived->hasFocus(); }, 10000));
    // Tab moves from notReceived to yesReceived; the ASSERT makes sure that order holds before
    // Return records the sale.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), d->findChild<QPushButton*>(QStringLiteral("yesReceived")));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.salesStored() == 1u; }, 10000));
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
}

TEST(PaySheet, OneSaleHoweverFastTheTaps) {
    PayFixture p("222 222");
    p.pay();
    p.type(QStringLiteral("method_cash"), QStringLiteral("5,000"));
    // QPointer is used because the sheet and its approve button go away once the sale is recorded.
    // The guarded click below must see null instead of a dangling pointer.
    QPointer<PaySheet> sheet = p.sheet();
    QPointer<QPushButton> approve = sheet->findChild<QPushButton*>(QStringLiteral("approve"));
    QTest::mouseClick(approve, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
    QTest::mouseClick(p.dialog(QStringLiteral("approveDialog"))->findChild<QPushButton*>(QStringLiteral("yesReceived")),
                      Qt::LeftButton);
    // While it records: more taps, Enter and Escape.
    ASSERT_TRUE(approve);
    // These clicks, Return and Escape arrive while the first sale is still recording; the test
    // requires that exactly one sale is stored all the same.
    QTest::mouseClick(approve, Qt::LeftButton);
    tavo::keyClick(approve, Qt::Key_Return);
    tavo::keyClick(sheet, Qt::Key_Escape);
    if (approve) QTest::mouseClick(approve, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->findChild<ReceiptScreen*>() != nullptr; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(p.salesStored(), 1u);
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    EXPECT_TRUE(p.screen->cart().empty());
    auto* receipt = p.nav->findChild<ReceiptScreen*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->isLoaded(); }, 10000));
    // The question's window has closed; the page's window is the active one again.
    p.nav->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.nav.get()));
    QTest::qWait(20);
    // Cash of 5,000 against 2,000 to pay leaves 3,000 naira of change on the receipt.
    EXPECT_EQ(visibleChild<InfoBanner>(receipt, QStringLiteral("changeBanner"))->text(),
              QStringLiteral("Give change: ₦3,000"));
    // Enter on "new_sale" goes back to the empty cart; focus in the search field.
    auto* newSale = receipt->findChild<QPushButton*>(QStringLiteral("newSale"));
    // On failure, the message names the widget that holds focus instead, or "none".
    EXPECT_TRUE(newSale->hasFocus()) << (QApplication::focusWidget()
                                             ? QApplication::focusWidget()->objectName().toStdString() + " " +
                                                   QApplication::focusWidget()->metaObject()->className()
                                             : std::string("none"));
    tavo::keyClick(newSale, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->top() == p.screen; }, 10000));
    QTest::qWait(20);
    EXPECT_TRUE(p.screen->findChild<QLineEdit*>(QStringLiteral("search"))->hasFocus());
}

TEST(PaySheet, ASaleUpdatesTheSoldRowsInPlace) {
    PayFixture p("222 222");  // 2 bread
    auto* search = p.screen->findChild<QLineEdit*>(QStringLiteral("search"));
    auto* list = p.screen->findChild<QListView*>(QStringLiteral("itemList"));
    SellItemsModel* model = p.screen->itemsModel();
    // Typing "r" filters the list to three rows; the current row is then set to the last one, so
    // the test can check it survives the sale.
    tavo::keyClicks(search, QStringLiteral("r"));  // Bread, Ankara Shirt, Sugar
    ASSERT_EQ(model->shownCount(), 3);
    list->setCurrentIndex(model->index(2));
    const auto stockOf = [&](const QString& name) {
        for (int i = 0; i < model->shownCount(); ++i)
            if (model->shownItem(i).product.name == name)
                return model->data(model->index(i), SellItemsModel::stockTextRole).toString();
        return QStringLiteral("not shown");
    };
    ASSERT_EQ(stockOf(QStringLiteral("Bread")), QStringLiteral("50 piece"));

    // The spies count full resets and row updates from the moment the sale starts, to prove the
    // sold row is updated in place instead of by a reload.
    QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
    p.pay();
    p.approve(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stockOf(QStringLiteral("Bread")) == QStringLiteral("48 piece"); }, 10000));
    p.settle();
    // Only the sold row changed, in place: the search, the rows shown and the
    // current row stay; nothing was loaded again in full.
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The shown rows are ordered by name, so the second row (index 1) is the item that was sold.
    EXPECT_EQ(changes.first().at(0).value<QModelIndex>().row(), 1);  // Ankara Shirt, Bread, Sugar
    EXPECT_EQ(search->text(), QStringLiteral("r"));
    EXPECT_EQ(model->shownCount(), 3);
    EXPECT_EQ(list->currentIndex().row(), 2);
    // The other item already stood at 0 in stock and is not changed by this sale.
    EXPECT_EQ(stockOf(QStringLiteral("Sugar")), QStringLiteral("0 piece"));

    // The next customer's codes, scanned at once after "new_sale", all count.
    auto* receipt = p.nav->findChild<ReceiptScreen*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt && receipt->isLoaded(); }, 10000));
    tavo::keyClick(receipt->findChild<QPushButton*>(QStringLiteral("newSale")), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->top() == p.screen; }, 10000));
    search->clear();
    search->setFocus();
    // Three codes scanned at once after the new sale: the item scanned twice merges into one line
    // of 2000 milli (two pieces), and the out-of-stock item is still put in the cart.
    for (const char* code : {"222", "444", "222"}) {
        tavo::keyClicks(search, QString::fromLatin1(code));
        tavo::keyClick(search, Qt::Key_Return);
    }
    p.settle();
    ASSERT_EQ(p.screen->cart().size(), 2u);
    EXPECT_EQ(p.screen->cart()[0].name, QStringLiteral("Bread"));
    EXPECT_EQ(p.screen->cart()[0].qtyMilli, 2000);
    EXPECT_EQ(p.screen->cart()[1].name, QStringLiteral("Sugar"));
}

TEST(PaySheet, AnImeiScannedIntoTheTradeInFieldIsTypedWholeAndAnswersNothing) {
    PayFixture p("222");
    p.pay();
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("addTradeIn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("tradeInDialog")) != nullptr; }, 10000));
    QPointer<QDialog> d = p.dialog(QStringLiteral("tradeInDialog"));
    QLineEdit* serial = d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return serial->hasFocus(); }, 10000));
    // The clock object lives across the typed digits and their Return; the test asserts that
    // Return neither closes the dialog nor opens the confirm dialog.
    FakeKeyClock scanner;
    tavo::keyClicks(serial, QStringLiteral("352099001761481"));
    tavo::keyClick(serial, Qt::Key_Return);
    QTest::qWait(200);
    scanner.stop();
    // The code is in the field, whole; its Return neither adds the trade-in
    // nor asks before the typed work goes.
    EXPECT_EQ(serial->text(), QStringLiteral("352099001761481"));
    EXPECT_TRUE(d && d->isVisible());
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr);
    EXPECT_TRUE(serial->hasFocus());
}

TEST(PaySheet, TradeInsAndASplitSurviveEscapeAndAClickBesideUntilDiscardedOnPurpose) {
    PayFixture p("222");  // 1,000 naira
    p.pay();
    // A trade-in typed in its dialog: Escape asks before it goes, and keeps it.
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("addTradeIn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("tradeInDialog")) != nullptr; }, 10000));
    QPointer<QDialog> d = p.dialog(QStringLiteral("tradeInDialog"));
    EXPECT_TRUE(typeInto(d, QStringLiteral("tradeInSerial"), QStringLiteral("OLD-1")));
    EXPECT_TRUE(typeInto(d, QStringLiteral("tradeInValue"), QStringLiteral("300")));
    // Escape in a dialog with typed work first asks; Return on the focused confirmCancel keeps the
    // dialog and what was typed in it.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QDialog* asked = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (asked = p.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked->focusWidget() && asked->focusWidget()->objectName() == QStringLiteral("confirmCancel"); },
        10000));
    tavo::keyClick(asked->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) == nullptr; }, 10000));
    ASSERT_TRUE(d && d->isVisible());
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
    // The QPointer turns null once the added trade-in's dialog is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d; }, 10000));
    // A 300-naira trade-in on a 1,000-naira sale leaves 700 naira to offer as cash.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return p.field(QStringLiteral("method_cash")) == QStringLiteral("700"); }, 10000));
    // A split: part by transfer.
    p.type(QStringLiteral("method_transfer"), QStringLiteral("200"));
    QPointer<PaySheet> sheet = p.sheet();
    BottomSheet* over = BottomSheet::of(sheet);
    ASSERT_NE(over, nullptr);
    // Both ways of leaving the sheet are tried: Escape, and a click at (4, 4) on the overlay
    // beside the panel. Each must ask first, and on cancel keep the trade-in and the 200 by
    // transfer.
    const std::function<void()> ways[] = {
        [&] { tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
        [&] { QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(4, 4)); },
    };
    for (const auto& way : ways) {
        way();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (asked = p.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return asked->focusWidget() && asked->focusWidget()->objectName() == QStringLiteral("confirmCancel");
            },
            10000));
        tavo::keyClick(asked->focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("confirmDialog")) == nullptr; }, 10000));
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->tradeIns().size(), 1u);
        EXPECT_EQ(p.field(QStringLiteral("method_transfer")), QStringLiteral("200"));
    }
    // Discarding, chosen on purpose, closes the sheet; the cart stays.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (asked = p.dialog(QStringLiteral("confirmDialog"))) != nullptr; }, 10000));
    QTest::mouseClick(asked->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet() == nullptr; }, 10000));
    EXPECT_EQ(p.screen->cart().size(), 1u);
    EXPECT_EQ(p.salesStored(), 0u);
}

TEST(PaySheet, TradeInsAndTheirSerials) {
    PayFixture p("222");  // 1,000 naira
    p.pay();
    // Added by its button, or by Return in its filled value field.
    auto addTradeIn = [&](const QString& serial, const QString& value, bool byReturn = false) {
        QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("addTradeIn")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("tradeInDialog")) != nullptr; }, 10000));
        QPointer<QDialog> d = p.dialog(QStringLiteral("tradeInDialog"));
        typeInto(d, QStringLiteral("tradeInSerial"), serial);
        typeInto(d, QStringLiteral("tradeInValue"), value);
        if (byReturn) {
            QLineEdit* field = d->findChild<TextField*>(QStringLiteral("tradeInValue"))->lineEdit();
            field->setFocus();
            tavo::keyClick(field, Qt::Key_Return);
        } else {
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
        }
        // The serial is checked in the store: the dialog closes or says why.
        (void)QTest::qWaitFor(
            [&] {
                return !d || !d->isVisible() ||
                       !d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error().isEmpty();
            },
            10000);
        return d && d->isVisible() ? d.data() : nullptr;
    };
    // A serial still in stock is refused in the dialog.
    QDialog* open = addTradeIn(QStringLiteral("sn-a1"), QStringLiteral("300"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error(),
              QStringLiteral("These serials cannot be added: SN-A1 (already in stock) It is Tecno Phone."));
    QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("tradeInCancel")), Qt::LeftButton);
    QTest::qWait(10);
    // The Return in the value field adds the trade-in, and the dialog closes without asking first.
    EXPECT_EQ(addTradeIn(QStringLiteral("OLD-1"), QStringLiteral("300"), true), nullptr);
    EXPECT_EQ(p.dialog(QStringLiteral("confirmDialog")), nullptr) << "Return asked before losing the trade-in";
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.field(QStringLiteral("method_cash")) == QStringLiteral("700"); }, 10000))
        << p.field(QStringLiteral("method_cash")).toStdString();
    // The same serial twice in one sheet is refused too, as typed twice.
    open = addTradeIn(QStringLiteral("old-1"), QStringLiteral("300"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error(),
              QStringLiteral("These serials cannot be added: OLD-1 (typed twice)"));
    QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("tradeInCancel")), Qt::LeftButton);
    QTest::qWait(10);
    // One trade-in is one phone: a line of two serials is refused, not kept as one.
    open = addTradeIn(QStringLiteral("OLD-3, OLD-4"), QStringLiteral("100"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error(),
              QStringLiteral("Type the serial or IMEI of one phone."));
    QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("tradeInCancel")), Qt::LeftButton);
    QTest::qWait(10);
    // Trade-ins above the sale: no negative amount is written, and the sale is refused.
    EXPECT_EQ(addTradeIn(QStringLiteral("OLD-2"), QStringLiteral("900")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.sheet()->amountToPay() == -20000; }, 10000));
    EXPECT_EQ(p.field(QStringLiteral("method_cash")), QString());
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return p.banner() == QStringLiteral("The discount or trade-ins are more than the sale."); }, 10000))
        << p.banner().toStdString();
    EXPECT_EQ(p.salesStored(), 0u);

    // Written with single spaces, one serial is one phone's; what is no whole
    // serial as written is named, and taken only once kept as it stands.
    EXPECT_EQ(addTradeIn(QStringLiteral("SN 1234 ABCD"), QStringLiteral("10")), nullptr);
    // The trade-ins are now those of OLD-1, OLD-2 and the spaced serial, three in all, so the
    // spaced serial is kept whole as one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet()->tradeIns().size() == 3u; }, 10000));
    EXPECT_EQ(p.sheet()->tradeIns().back().serial, QStringLiteral("SN 1234 ABCD"));
    open = addTradeIn(QStringLiteral("IMEI 352099001761481"), QStringLiteral("10"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error(),
              QStringLiteral("IMEI 352099001761481 is not an IMEI: check it, or keep it as one serial."));
    auto* keep = open->findChild<QCheckBox*>(QStringLiteral("tradeInKeepSerial"));
    ASSERT_TRUE(keep && keep->isVisible());
    // Ticking the keep box accepts the flagged text exactly as typed on the next add.
    keep->click();
    QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet()->tradeIns().size() == 4u; }, 10000));
    EXPECT_EQ(p.sheet()->tradeIns().back().serial, QStringLiteral("IMEI 352099001761481"));
}

// One phone is one unit on the trade-in too: each row on a fresh shop whose
// phone 356932100010002 is in stock (or sold), judged by what the dialog says
// and, once the sale is approved, by the live units of that phone.
TEST(PaySheet, OnePhoneIsOneUnitWhateverTheTradeInWasGiven) {
    // Each row plays one way the phone's serial reaches the field, and names the error expected or
    // "" for added. It also gives the live units expected afterwards.
    struct Row {
        const char* name;
        const char* heldAs;
        std::function<void(QLineEdit*, FakeKeyClock&)> play;
        QString error;  // the serial field's error; "" when the trade-in was added
        int liveUnits;  // of 356932100010002 after the sale (or the refusal)
    };
    // Builds a play that sets the whole text at once, as a paste would, instead of typing it key
    // by key.
    const auto put = [](const QString& text) {
        return [text](QLineEdit* field, FakeKeyClock&) { field->setText(text); };
    };
    const QString refused =
        QStringLiteral("These serials cannot be added: 356932100010002 (already in stock) It is Tecno Phone.");
    const Row rows[] = {
        {"a fragment, then a scan", "",
         [](QLineEdit* field, FakeKeyClock& keys) {
             for (QChar c : QStringLiteral("3520")) {
                 keys.now += 250;
                 tavo::keyClicks(field, QString(c));
             }
             // Four digits typed 250 apart, then a fast burst of the full serial: the field must
             // end with the scan alone, and no serial starting with the fragment may be stored.
             keys.scan(QStringLiteral("356932100010002"), 900);
             EXPECT_EQ(field->text(), QStringLiteral("356932100010002")) << "the scan in place of the fragment";
         },
         QString(), 1},
        {"Keep of an in-stock serial with a label", "in_stock", put(QStringLiteral("IMEI 356932100010002")), refused,
         1},
        {"full-width digits of an in-stock serial", "in_stock", put(QStringLiteral("３５６９３２１０００１０００２")),
         refused, 1},
        {"Arabic-Indic digits of an in-stock serial", "in_stock", put(QStringLiteral("٣٥٦٩٣٢١٠٠٠١٠٠٠٢")), refused, 1},
        {"a letter O among the digits", "", put(QStringLiteral("35 6O3210 001000 2")),
         QStringLiteral("35 6O3210 001000 2 has a letter O or I among its digits: mend it (0 or 1), or keep it as one "
                        "serial."),
         0},
        {"a phone counted missing", "missing", put(QStringLiteral("356932100010002")),
         QStringLiteral("These serials cannot be added: 356932100010002 (counted missing: a phone count that scans it "
                        "finds it) It is Tecno Phone."),
         1},
        {"a phone sold before, traded in", "sold", put(QStringLiteral("35 693210 001000 2")), QString(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A non-empty heldAs inserts one serial_items row for the phone item with that status
        // before the page opens; an empty one stores no such row.
        const QByteArray held = *row.heldAs
                                    ? QStringLiteral(
                                          "INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, "
                                          "product_id, serial, status) SELECT 'held', 0, 0, 'd', 'u', id, "
                                          "'356932100010002', '%1' FROM products WHERE name = 'Tecno Phone'")
                                          .arg(QString::fromLatin1(row.heldAs))
                                          .toUtf8()
                                    : QByteArray();
        PayFixture p("222", true, "en", std::nullopt, *row.heldAs ? held.constData() : nullptr);
        p.pay();
        QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("addTradeIn")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("tradeInDialog")) != nullptr; }, 10000));
        QPointer<QDialog> d = p.dialog(QStringLiteral("tradeInDialog"));
        QLineEdit* serial = d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->lineEdit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return serial->hasFocus(); }, 10000));
        {
            // The block limits the clock to the serial typing, so the value typed afterwards and
            // the add click run outside it.
            FakeKeyClock keys(5);
            ASSERT_NO_FATAL_FAILURE(row.play(serial, keys));
            QTest::qWait(100);
        }
        typeInto(d, QStringLiteral("tradeInValue"), QStringLiteral("200"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
        // When the keep box shows but its message is not the error the row expects, it is ticked
        // and the trade-in added again. Rows whose text is only flagged, not refused, therefore go
        // on to the sale.
        if (auto* keep = d ? d->findChild<QCheckBox*>(QStringLiteral("tradeInKeepSerial")) : nullptr;
            keep && keep->isVisible() &&
            row.error != d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error()) {
            keep->click();  // kept as one serial as it stands
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInAdd")), Qt::LeftButton);
        }
        (void)QTest::qWaitFor(
            [&] {
                return !d || !d->isVisible() ||
                       !d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error().isEmpty();
            },
            10000);
        // A refusal must leave no trade-in on the sheet; an acceptance must lead to exactly one
        // stored sale.
        if (!row.error.isEmpty()) {
            ASSERT_TRUE(d && d->isVisible());
            EXPECT_EQ(d->findChild<TextField*>(QStringLiteral("tradeInSerial"))->error(), row.error);
            EXPECT_TRUE(p.sheet()->tradeIns().empty());
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("tradeInCancel")), Qt::LeftButton);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.sheet()->tradeIns().size() == 1u; }, 10000));
            ASSERT_NO_FATAL_FAILURE(p.approve(true));
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.salesStored() == 1u; }, 10000)) << p.banner().toStdString();
        }
        // Live units are rows not deleted and not sold whose serial contains the phone's digits.
        // Refused rows keep what the held row alone gives: 1 when held, 0 when none.
        EXPECT_EQ(
            p.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold' AND "
                                    "serial LIKE '%356932100010002%'")),
            row.liveUnits);
        // No stored serial may begin with the typed fragment, which proves the scan replaced it.
        EXPECT_EQ(p.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial LIKE '3520%'")), 0);
    }
}

TEST(PaySheet, AStoreThatCannotBeWrittenNamesItsCauseAndRecordsNothing) {
    PayFixture p("222");
    p.pay();
    // The store and its -wal frozen under the running program (even the
    // superuser, who runs these tests, cannot write them).
    const QStringList files{p.dir.filePath(QStringLiteral("tavo.sqlite")),
                            p.dir.filePath(QStringLiteral("tavo.sqlite-wal"))};
    // chattr +i marks the store and its -wal file immutable, which even root cannot write; the
    // ASSERT stops the test if the flag could not be set.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + files), 0);
    p.approve(true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.nav.get()) ==
                   QStringLiteral(
                       "Nothing was saved: Tavo's data file cannot be written to (it is read-only). Make the "
                       "file writable, then open Tavo again.");
        },
        10000))
        << toastText(p.nav.get()).toStdString();
    // The sheet stays open after the failure, so what the cashier typed is not lost.
    EXPECT_NE(p.sheet(), nullptr);
    // The immutable flag is cleared before the store is read again; the EXPECT checks above end
    // nothing early, so this line is reached.
    QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + files);
    EXPECT_EQ(p.salesStored(), 0u);
}

TEST(PaySheet, AStoreHeldByAnotherProgramIsNamedAndRecordsNothing) {
    PayFixture p("222");
    p.pay();
    // A second connection, as another program would, holds a write transaction.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(p.dir.filePath(QStringLiteral("tavo.sqlite")).toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock on the file at once and holds it until the
    // rollback, so the program's write must wait and then fail.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    p.approve(true);
    // The store waits for the file a while before it gives up.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(p.nav.get()) ==
                   QStringLiteral(
                       "Another program is using Tavo's data file, so nothing was saved. Close the other "
                       "program (or the other Tavo window), then try again.");
        },
        30000))
        << toastText(p.nav.get()).toStdString();
    EXPECT_NE(p.sheet(), nullptr);
    // The second connection lets go of the lock before the store is read to count sales.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(p.salesStored(), 0u);
}

TEST(PaySheet, TheCreditCustomerIsTheOneTheFieldShows) {
    PayFixture p("222");
    const QString ada = await(DebtsRepo(*p.ctx).addCustomer(QStringLiteral("Ada Okafor"), QString(), 0));
    await(DebtsRepo(*p.ctx).addCustomer(QStringLiteral("Bola Ade"), QString(), 0));
    p.pay();
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("all_credit")), Qt::LeftButton);
    auto* customer = p.sheet()->findChild<QComboBox*>(QStringLiteral("customer"));
    // Two customers were added, so the combo is ready once it lists both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return customer->count() == 2; }, 10000));
    customer->setCurrentIndex(customer->findText(QStringLiteral("Ada Okafor")));
    // Typed over the chosen customer: the field no longer names Ada, so Ada is not debited.
    p.type(QStringLiteral("customer"), QStringLiteral("Nobody Here"));
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    EXPECT_EQ(p.banner(), QStringLiteral("Choose the customer who takes the credit."));
    // Leaving the field takes away text that is no customer.
    EXPECT_EQ(customer->currentText(), QString());
    // A name typed in full finds the customer; the sale is stored on the name shown.
    p.type(QStringLiteral("customer"), QStringLiteral("bola ade"));
    p.approve(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.salesStored() == 1; }, 10000));
    const std::vector<Sale> sales = await(SalesRepo(*p.ctx).recentSales());
    EXPECT_NE(sales.front().customerId, std::optional<QString>(ada));
    const std::vector<Customer> customers = await(DebtsRepo(*p.ctx).customers());
    const auto bola = std::find_if(customers.begin(), customers.end(),
                                   [](const Customer& c) { return c.name == QStringLiteral("Bola Ade"); });
    ASSERT_NE(bola, customers.end());
    EXPECT_EQ(sales.front().customerId, std::optional<QString>(bola->id));
}

TEST(PaySheet, TheQuestionNamesTheCashAndTheChange) {
    PayFixture p("222 222");  // 2,000 naira
    p.pay();
    p.type(QStringLiteral("method_cash"), QStringLiteral("5,000"));
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog"))->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
              QStringLiteral("Did you receive \u20a65,000 in cash? Give \u20a63,000 change."));
    // reject() closes the question unanswered, so nothing is recorded.
    p.dialog(QStringLiteral("approveDialog"))->reject();
}

TEST(PaySheet, BelowZeroToPayShowsTheRefusalNotChange) {
    // One 1,000-naira item and two 20-naira items make 1,040 naira.
    PayFixture p("222 444 444");  // 1,000 + 2 x 20 naira
    p.pay();
    p.sheet()->findChild<ExpandableCard*>(QStringLiteral("discountOnSale"))->setExpanded(true);
    p.type(QStringLiteral("saleDiscount"), QStringLiteral("10,000"));
    // A 10,000 discount takes the amount below zero: no change row is shown (-1), only the refusal
    // banner.
    EXPECT_EQ(p.shown(QStringLiteral("change")), -1);
    EXPECT_EQ(p.banner(), QStringLiteral("The discount or trade-ins are more than the sale."));
    // Back within the sale: the refusal goes.
    p.type(QStringLiteral("saleDiscount"), QStringLiteral("100"));
    // A 100 discount gives 940 to pay; the refusal banner clears as the amount is typed, without
    // pressing approve.
    EXPECT_EQ(p.banner(), QString());
}

TEST(PaySheet, ATotalPastTheBoundShowsAtOnceNeverZeroOrStale) {
    PayFixture p(
        "555", true, "en",
        ItemInput{
            .name = "Milo", .barcode = QStringLiteral("555"), .costPriceKobo = 1, .sellPriceKobo = bounds::kPriceKobo});
    p.pay();
    const auto toPay = [&] { return p.sheet()->findChild<MoneyText*>(QStringLiteral("toPay"))->text(); };
    const auto tooLarge = [&] {
        auto* b = p.sheet()->findChild<InfoBanner*>(QStringLiteral("payTooLarge"));
        return b->isVisible() ? b->text() : QString();
    };
    const QString message = QStringLiteral(
        "This sale comes to more than \u20a610,000,000,000, the most one sale can be. Take off the VAT or the fee, or "
        "sell the items in two sales.");
    // A total equal to the bound still shows as a figure, so the bound itself is allowed.
    EXPECT_EQ(toPay(), QStringLiteral("\u20a610,000,000,000"));
    EXPECT_EQ(tooLarge(), QString());
    // A fee on top takes the sale past the bound: said now, not at Approve;
    // the items and the fee show as they are.
    p.type(QStringLiteral("feeAmount"), QStringLiteral("1"));
    // A 1-naira fee (100 kobo) puts the total 100 kobo past the bound; the total shows "Too large"
    // at once, and the item and fee rows keep their exact amounts.
    EXPECT_EQ(toPay(), QStringLiteral("Too large"));
    EXPECT_EQ(tooLarge(), message);
    EXPECT_EQ(p.shown(QStringLiteral("itemsBought")), bounds::kAmountKobo);
    EXPECT_EQ(p.shown(QStringLiteral("feeRow")), 100);
    EXPECT_EQ(p.banner(), QString());
    // A discount brings it back; clearing the discount takes it past again.
    p.sheet()->findChild<ExpandableCard*>(QStringLiteral("discountOnSale"))->setExpanded(true);
    // A 1-naira discount cancels the fee, bringing the total back exactly to the bound and hiding
    // the message.
    p.type(QStringLiteral("saleDiscount"), QStringLiteral("1"));
    EXPECT_EQ(toPay(), QStringLiteral("\u20a610,000,000,000"));
    EXPECT_EQ(tooLarge(), QString());
    p.type(QStringLiteral("saleDiscount"), QString());
    EXPECT_EQ(toPay(), QStringLiteral("Too large"));
    EXPECT_EQ(tooLarge(), message);
    // Approve records nothing and asks nothing; the message stays the one.
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("approve")), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(p.dialog(QStringLiteral("approveDialog")), nullptr);
    EXPECT_EQ(tooLarge(), message);
    EXPECT_EQ(p.banner(), QString());
    EXPECT_EQ(p.salesStored(), 0u);
}

// A shop that adds VAT, an item at ₦9.5 billion: the sheet opens past the
// bound with its lines exact (never ₦0), the total "Too large" and the
// message, all in sight at the top at 1280 x 720 and 800 x 600.
TEST(PaySheet, ASalePastTheBoundOpensWithItsLinesAndTheMessageInSight) {
    ProgramLook look;
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        // No codes are scanned at open: the item is scanned only after the VAT rule is in place,
        // so the sheet opens with VAT already on.
        PayFixture p("", true, "en",
                     ItemInput{.name = "Generator",
                               .barcode = QStringLiteral("555"),
                               .costPriceKobo = 1,
                               .sellPriceKobo = 950'000'000'000});
        BusinessesCompanion vat;
        // 750 basis points is 7.5 %, added on top because vatInclusive is false.
        vat.vatBasisPoints = std::int64_t{750};
        vat.vatInclusive = false;
        await(SetupRepo(*p.ctx).updateBusiness(vat));
        // Bumping the tick provider makes the state reread the business; the wait confirms the new
        // rule has been read before the scan.
        p.state->notifier(tickProvider).bump();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.state->read(vatRuleProvider).basisPoints == 750; }, 10000));
        tavo::keyClicks(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), QStringLiteral("555"));
        tavo::keyClick(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), Qt::Key_Return);
        p.settle();
        p.nav->resize(size);
        p.pay();
        EXPECT_EQ(p.sheet()->findChild<MoneyText*>(QStringLiteral("toPay"))->text(), QStringLiteral("Too large"));
        EXPECT_EQ(p.shown(QStringLiteral("itemsBought")), 950'000'000'000);
        // 7.5 % of 950,000,000,000 kobo is 71,250,000,000 kobo, shown as 712,500,000 naira. Items
        // plus VAT come to 1,021,250,000,000 kobo, past the 10,000,000,000-naira bound.
        EXPECT_EQ(p.shown(QStringLiteral("vatRow")), 71'250'000'000);
        EXPECT_EQ(static_cast<MoneyText*>(p.sheet()->findChild<KV*>(QStringLiteral("vatRow"))->value())->text(),
                  QStringLiteral("\u20a6712,500,000"));
        EXPECT_EQ(p.shown(QStringLiteral("feeRow")), -1);  // no fee, no row
        auto* message = p.sheet()->findChild<InfoBanner*>(QStringLiteral("payTooLarge"));
        EXPECT_TRUE(message->isVisible());
        auto* scroll = BottomSheet::of(p.sheet())->panel()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The keyboard starts on the VAT switch, which takes it back within the bound.
        auto* vatSwitch = p.sheet()->findChild<QCheckBox*>(QStringLiteral("addVat"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == vatSwitch; }, 10000));
        QTest::qWait(50);
        // Each of the total, the message and the VAT switch must lie wholly inside the scroll
        // area's viewport at this window size.
        for (QWidget* w : {static_cast<QWidget*>(p.sheet()->findChild<MoneyText*>(QStringLiteral("toPay"))),
                           static_cast<QWidget*>(message), static_cast<QWidget*>(vatSwitch)}) {
            const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(r))
                << w->objectName().toStdString() << " at " << r.y() << " + " << r.height() << " in "
                << scroll->viewport()->height();
        }
        // Space on the switch takes the VAT off: the sale is within the bound again.
        tavo::keyClick(vatSwitch, Qt::Key_Space);
        // Taking the VAT off leaves 950,000,000,000 kobo, which is within the bound, so the
        // message hides and cash offers 9,500,000,000 naira.
        EXPECT_EQ(p.sheet()->amountToPay(), 950'000'000'000);
        EXPECT_FALSE(message->isVisible());
        EXPECT_EQ(p.field(QStringLiteral("method_cash")), QStringLiteral("9,500,000,000"));
    }
}

TEST(PaySheet, AnItemWithOneBadUnitStillSellsByThePiece) {
    // A crate whose stored price is past every bound (a row written before
    // the store refused them, or a size that takes the piece price past it):
    // the piece still sells; the crate shows as needing a fix.
    for (const char* bad :
         {"UPDATE unit_conversions SET sell_price_kobo = 9223372036854775807 WHERE unit_name = 'Crate'",
          "UPDATE products SET sell_price_kobo = 1000000000000 WHERE name = 'Coca-Cola'",
          "UPDATE unit_conversions SET factor_milli = 9223372036854775807 WHERE unit_name = 'Crate'"}) {
        SCOPED_TRACE(bad);
        PayFixture p("", true, "en",
                     ItemInput{.name = "Coca-Cola",
                               .barcode = QStringLiteral("666"),
                               .costPriceKobo = 10000,
                               .sellPriceKobo = 20000,
                               .extraUnits = {{.unit = "Crate", .factorMilli = 12000}},
                               .openingMilli = 24000},
                     bad);
        tavo::keyClicks(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), QStringLiteral("666"));
        tavo::keyClick(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), Qt::Key_Return);
        const QList<ListRow*> units = p.unitRows();
        ASSERT_EQ(units.size(), 2);
        // The crate is marked, never offered at a price.
        QStringList crateTexts;
        for (QLabel* l : units[1]->findChildren<QLabel*>()) crateTexts << l->text();
        // The crate row must carry the marking label instead of a price; on failure, every label
        // text is printed joined by '|'.
        EXPECT_TRUE(crateTexts.contains(QStringLiteral("Needs a fix"))) << crateTexts.join(u'|').toStdString();
        // Picked anyway, the crate is refused by its name, not as an amount typed too large.
        ASSERT_TRUE(p.pickUnitRow(QStringLiteral("Crate")));
        p.settle();
        // Picking the crate anyway adds nothing, and the toast names the crate and its item
        // instead of reporting an amount typed too large.
        EXPECT_TRUE(p.screen->cart().empty());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return toastText(p.nav.get()) ==
                       QStringLiteral(
                           "A Crate of Coca-Cola has a price that needs a fix, so it cannot be sold. Sell "
                           "another unit, or open the item and fix it.");
            },
            10000))
            << toastText(p.nav.get()).toStdString();
        // The search is typed again because picking the refused crate does not leave the unit rows
        // open.
        tavo::keyClicks(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), QStringLiteral("666"));
        tavo::keyClick(p.screen->findChild<QLineEdit*>(QStringLiteral("search")), Qt::Key_Return);
        ASSERT_EQ(p.unitRows().size(), 2);
        ASSERT_TRUE(p.pickUnitRow(QStringLiteral("piece")));
        p.settle();
        ASSERT_EQ(p.screen->cart().size(), 1u);
        p.pay();
        p.approve(true);
        // The piece sells and records one sale even with the crate row bad in the store.
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.salesStored() == 1; }, 10000)) << p.banner().toStdString();
    }
}

TEST(PaySheet, ARefusedRecordingGivesTheKeyboardBackToApprove) {
    // The item has no stock, so recording is refused only after "yes received".
    PayFixture p("444");  // Sugar: none in stock
    p.nav->resize(1280, 720);
    p.pay();
    p.approve(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.banner().isEmpty(); }, 10000));
    QPushButton* approve = p.sheet()->findChild<QPushButton*>(QStringLiteral("approve"));
    // After the refusal, focus returns to approve, so the cashier can try again from the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.nav->focusWidget() == approve; }, 10000));
    // ... and is wholly in sight on the sheet, at the smallest window.
    auto* scroll = BottomSheet::of(p.sheet())->panel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return scroll->viewport()->rect().contains(
                QRect(approve->mapTo(scroll->viewport(), QPoint(0, 0)), approve->size()));
        },
        10000));
    // Space tries again; VAT stays off.
    tavo::keyClick(approve, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.dialog(QStringLiteral("approveDialog")) != nullptr; }, 10000));
    // Retrying with Space opens the question again without the VAT switch having been turned on
    // along the way.
    EXPECT_FALSE(p.sheet()->findChild<QCheckBox*>(QStringLiteral("addVat"))->isChecked());
    p.dialog(QStringLiteral("approveDialog"))->reject();
}

TEST(PaySheet, EveryLanguageFitsTheSheet) {
    ProgramLook look;
    for (const char* language : {"en", "ha", "ig", "pcm", "yo"}) {
        for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(size.width()));
            PayFixture p("222 222", true, language);
            p.nav->resize(size);
            p.pay();
            // Credit is chosen so that the customer field shows, the widest the sheet gets in
            // these tests.
            QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("all_credit")), Qt::LeftButton);
            QTest::qWait(20);
            PaySheet* sheet = p.sheet();
            ASSERT_NE(sheet, nullptr);
            ASSERT_NE(BottomSheet::of(sheet), nullptr);
            // Within the white panel's width (the panel scrolls up and down only).
            QWidget* panel = BottomSheet::of(sheet)->panel();
            // The rectangle spans the panel's width and a vertical range far larger than any
            // layout, so only the horizontal fit is checked, since the panel scrolls up and down.
            const QRect inside(0, std::numeric_limits<int>::min() / 2, panel->width(), std::numeric_limits<int>::max());
            QList<QWidget*> all = sheet->findChildren<QWidget*>();
            // The sheet itself is checked along with all its children.
            all << sheet;
            for (QWidget* w : all) {
                if (!w->isVisible()) continue;
                const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
                EXPECT_TRUE(inside.contains(r))
                    << w->objectName().toStdString() << " " << w->metaObject()->className() << " at " << r.x() << ","
                    << r.y() << " " << r.width() << "x" << r.height() << " outside " << inside.width() << "x"
                    << inside.height();
            }
            // No text is cut inside it either.
            EXPECT_EQ(cutWidgets(panel).join(QStringLiteral(" | ")).toStdString(), "");
        }
    }
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

// The sheet opens with the cash field in sight, whole, on a small window too:
// the cashier sees the amount the keys replace.
TEST(PaySheet, TheFieldWithTheKeyboardIsWhollyInSightWhenTheSheetOpens) {
    ProgramLook look;
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        // Yoruba texts are used at both sizes, as the check that the cash field still fits in
        // view.
        PayFixture p("222", true, "yo");
        p.nav->resize(size);
        p.pay();
        QWidget* cash = visibleChild<TextField>(p.sheet(), QStringLiteral("method_cash"));
        ASSERT_NE(cash, nullptr);
        // Focus lands inside the cash TextField, on its line edit, so ancestry is checked instead
        // of equality.
        ASSERT_TRUE(QTest::qWaitFor([&] { return cash->isAncestorOf(QApplication::focusWidget()); }, 10000));
        auto* scroll = BottomSheet::of(p.sheet())->panel()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const auto inSight = [&] {
            const QRect r(cash->mapTo(scroll->viewport(), QPoint(0, 0)), cash->size());
            return scroll->viewport()->rect().contains(r);
        };
        EXPECT_TRUE(QTest::qWaitFor(inSight, 10000)) << cash->mapTo(scroll->viewport(), QPoint(0, 0)).y() << " + "
                                                     << cash->height() << " in " << scroll->viewport()->height();
    }
}

TEST(PaySheet, TextThatIsNoCustomerGoesWhenTheCreditFieldIsLeft) {
    PayFixture p("222");
    await(DebtsRepo(*p.ctx).addCustomer(QStringLiteral("Bola Ade"), QString(), 0));
    p.pay();
    QTest::mouseClick(p.sheet()->findChild<QPushButton*>(QStringLiteral("all_credit")), Qt::LeftButton);
    auto* customer = p.sheet()->findChild<QComboBox*>(QStringLiteral("customer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return customer->count() == 1 && customer->isVisible(); }, 10000));
    struct Case {
        const char* typed;
        const char* left;  // what the field holds once Tab left it
    };
    // Leaving the field keeps only text that names a customer in full. A full name in any case
    // becomes the stored spelling, while a name not in the list or only the first word of one is
    // cleared.
    for (const Case& c : {Case{"Nobody Here", ""}, Case{"bola ade", "Bola Ade"}, Case{"Bola", ""}}) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(typeInto(p.sheet(), QStringLiteral("customer"), QString::fromUtf8(c.typed)));
        ASSERT_TRUE(customer->hasFocus());
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(customer->hasFocus());
        EXPECT_EQ(customer->currentText(), QString::fromUtf8(c.left));
        // A customer id is set exactly when some text is kept, which is when the expected text is
        // not empty.
        EXPECT_EQ(p.sheet()->customerId().has_value(), *c.left != 0);
    }
}

}  // namespace
}  // namespace tavo
