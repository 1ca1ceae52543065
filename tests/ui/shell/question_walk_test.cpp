// Every question, dialog and sheet the pages of the seeded shop open, from one
// table, in English and in Yoruba: each is opened from its page as a cashier
// would, starts with the keyboard where nothing is lost (its safe answer, or
// the field it asks for, never an answer that acts), names its safe answer as
// the table says, and Escape, a click outside and a stray Return give that
// answer. What is typed into a sheet or a form survives Escape and a click
// outside: they ask first, the keeping answer has the keyboard, and Return
// keeps the typed value; only the losing answer, chosen on purpose, closes it.
// Nothing reaches the store on the way.
//
// The table is held to the source: every place in app/ that builds a question
// or a sheet (ask, confirm, the kit's sheet, a form dialog, and the helpers
// built on them) is counted per file, and each must be walked by a row of the
// table. A new question that is not in the table fails here.
#include "ui/keys.h"
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/card_list.h"
#include "ui/kit/destinations.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/question.h"
#include "ui/kit/theme.h"
#include "ui/screen_driver.h"
#include "ui/shell/pages_shop.h"
#include "ui/seed_shop.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/stock/transfers_screen.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavo::question_walk {
namespace {

using namespace testing_support;

// A shop fixture on PagesShop: it seeds a store, opens a navigator window and carries the helpers
// that drive pages as a cashier would. Each walk part builds one Walk and walks all its rows on it
// in turn, so a row finds the store as the part's earlier rows left it.
struct Walk : PagesShop {
    // The translator of the walk's language, read once from the container. Safe answers and the
    // keep answer are compared against its strings, so each language is checked against its own
    // text.
    Tr tr;

    // The order matters. The shop is seeded and the transfer sent before the container is made, so
    // pages read a store that already holds them. The window is shown and made active last, so
    // keys and focus reach it.
    explicit Walk(const QString& language) {
        const seed::SeededShop shop = seed::seedShop(db, QStringLiteral("device-1"), QDate(2024, 5, 20));
        // The walk's clock stands one hour (3,600,000 ms) after the seeded shop's last moment, so
        // everything seeded lies in its past.
        nowMs = shop.endMs + 3'600'000;
        // A transfer from the annex on its way here: the transfers page confirms what arrived.
        const QString here = shop.locationId;
        // The loop leaves the context at the last location that is not this one. The send below
        // runs from there, which puts the transfer on its way here.
        for (const Location& l : await(SetupRepo(*ctx).locations()))
            if (l.id != here) ctx->locationId = l.id;
        (void)await(TransferRepo(*ctx).send(here, {{firstId(QStringLiteral("Peak Milk Tin")), 2'000}}));
        // Restored before any page opens, so every page acts for this location and the transfers
        // page sees the transfer as one arriving.
        ctx->locationId = here;
        // The platform channels answer at once: the file selector with no files, and share as
        // dismissed. Export and share flows therefore end without a platform window waiting on the
        // walk.
        channels.setHandler(QStringLiteral("tavo/file_selector"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringList{}); });
        channels.setHandler(QStringLiteral("tavo/share"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringLiteral("dismissed")); });
        // Made in the part's language ("en" or "yo", from walkParts).
        container = makeContainer(language);
        tr = container->read(trProvider);
        // Only the seeded owner is logged in, so every page that reads the session sees the owner.
        for (const User& u : await(SetupRepo(*ctx).users()))
            if (u.id == shop.ownerId) container->notifier(sessionProvider).login(u);
        // A bare widget is the root, under every page the walk pushes.
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        // Made active so keyboard focus, which every check reads from QApplication::focusWidget,
        // lands in this window.
        QApplication::setActiveWindow(nav.get());
    }

    /// The "id" of the first row `sql` answers; empty when none.
    QString firstOf(const QString& sql, const Params& params = {}) {
        // The query runs through db->run and await blocks until it answers. Only the "id" column
        // of the first row is read, which is why callers alias other columns AS id, as the phone
        // row does with product_id.
        return await(db->run([sql, params](Db& d) {
            const std::vector<ResultRow> rows = d.query(sql, params);
            return rows.empty() ? QString() : rows.front().text("id");
        }));
    }
    // Matches the exact name among items not deleted.
    QString firstId(const QString& itemName) {
        return firstOf(QStringLiteral("SELECT id FROM products WHERE name = ? AND deleted = 0"), {itemName});
    }

    /// Opens the page `name` of the home table (with `arg`) and waits until it shows.
    QWidget* open(const QString& name, const QVariant& arg = {}) {
        // makeDestination builds the page from the home table. A null page, for example from an
        // unknown name, makes push return null without opening anything.
        return push(makeDestination(*container, name, arg));
    }
    QWidget* push(QWidget* page) {
        if (!page) return nullptr;
        // Made active again before each push, since a dialog earlier in the walk may still hold
        // the activation.
        QApplication::setActiveWindow(nav.get());
        nav->push(page);
        // EXPECT, not ASSERT: a page slow to show is reported, but the page is still settled and
        // returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000));
        settle();
        return page;
    }

    /// Clicks the visible button `name` in the window, once it shows.
    void press(const QString& name) {
        // Waits up to 10 s for a button that is both visible and enabled. An ASSERT in a helper
        // returns from the helper only, so the calling row goes on, and its failure shows later as
        // the question not opening.
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (button = visibleChild<QAbstractButton>(nav.get(), name)) && button->isEnabled(); }, 10000))
            << "no button " << name.toStdString();
        // A real mouse click, so the press goes through the button's mouse event handling as a tap
        // would.
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    /// Triggers the entry `name` of the menu that shows.
    void menuEntry(const QString& name) {
        // Menus open as popups in their own time. Every menu under the navigator is searched until
        // a visible one holds an action with that object name.
        QAction* action = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QMenu* menu : nav->findChildren<QMenu*>())
                    if (menu->isVisible() && (action = menu->findChild<QAction*>(name))) return true;
                return false;
            },
            10000))
            << "no menu entry " << name.toStdString();
        // trigger() fires the action as choosing it from the menu would, without finding its item
        // on screen.
        action->trigger();
        settle();
    }
    /// Types `text` into the visible field `name`, over what it holds.
    void type(const QString& name, const QString& text) {
        // Waits for the field to show, then typeInto replaces its text. A false return from
        // typeInto fails the test here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild(nav.get(), name) != nullptr; }, 10000))
            << "no field " << name.toStdString();
        ASSERT_TRUE(typeInto(nav.get(), name, text));
        settle();
    }
    /// On the sell page: finds `item` and taps it in the list.
    void tapItem(const QString& item) {
        // The sell page's search field is filled with the item's name, and the list filters on it.
        type(QStringLiteral("search"), item);
        auto* list = visibleChild<QListView>(nav.get(), QStringLiteral("itemList"));
        ASSERT_NE(list, nullptr);
        // The list shows the item found first, not what it showed before.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Row 0 must start with the searched name before the click, so the click does not
                // land on a row left over from before the search.
                return list->model()->rowCount() > 0 && list->model()->index(0, 0).data().toString().startsWith(item);
            },
            10000));
        // The click goes to the viewport, at the centre of row 0's rectangle in viewport
        // coordinates, which is where the view takes mouse presses.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        settle();
    }
    /// The sell page with one line in the cart.
    void sellWithALine() {
        // The cart row showing is the sign that the tap added the item.
        open(QStringLiteral("sell"));
        tapItem(QStringLiteral("Peak Milk"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return visibleChild(nav.get(), QStringLiteral("cartRow")) != nullptr; }, 10000));
    }
    /// Activates the first card of the list `name` (or asks for its menu).
    void activateCard(const QString& name, bool menu = false) {
        // A list is taken when its own name or its parent's matches and it has rows. If several
        // lists match, the last one found wins.
        CardListView* list = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (CardListView* l : nav->findChildren<CardListView*>())
                    if (l->isVisible() && (l->objectName() == name || l->parentWidget()->objectName() == name) &&
                        l->model()->rowCount() > 0)
                        list = l;
                return list != nullptr;
            },
            10000))
            << "no list " << name.toStdString();
        // Without menu, row 0 is activated and the loop returns at once. With menu, each row's
        // menu is asked for in turn until a visible menu shows. If none shows, it returns anyway,
        // and menuEntry then fails.
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (menu) emit list->menuRequested(row);
            else emit list->cardActivated(row);
            settle();
            if (!menu) return;
            for (QMenu* m : nav->findChildren<QMenu*>())
                if (m->isVisible()) return;
        }
    }

    /// Closes whatever shows over the pages, and the pages.
    void closeAll() {
        // At most six rounds, each putting away the front layer: open menus first, then a dialog,
        // else a shown sheet. Dialogs go before sheets because a dialog can stand over a sheet, as
        // the trade-in dialog does over the pay sheet. The bound stops a question that keeps
        // reopening from looping forever.
        for (int round = 0; round < 6; ++round) {
            for (QMenu* m : nav->findChildren<QMenu*>()) m->close();
            if (QDialog* d = frontDialog()) {
                // Closes the dialog with Rejected, not through any of its buttons.
                d->done(QDialog::Rejected);
            } else if (BottomSheet* s = shownSheet()) {
                s->answer();
            } else {
                break;
            }
            settle();
        }
        while (nav->depth() > 0) nav->pop();
        settle();
    }
    // Returns the first visible sheet under the navigator, or null.
    BottomSheet* shownSheet() const {
        for (BottomSheet* s : nav->findChildren<BottomSheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
};

/// One question, dialog or sheet, as the walk opens and checks it.
struct Asked {
    const char* what;     ///< what it asks, as the shop sees it
    const char* page;     ///< where it is asked
    QStringList sites;    ///< where app/ builds it: "file: label", one per building call it goes through
    const char* shown;    ///< the dialog's object name, or the sheet content's
    const char* safe;     ///< the object name of its safe answer; none: Escape (a sheet with no such button)
    const char* safeKey;  ///< the safe answer's text key
    const char* starts;   ///< where the keyboard starts: the safe answer, or the field asked for
    const char* typed;    ///< a field to type into, whose value must survive; none: nothing typed
    const char* loses;    ///< what the other answer does, or loses
    // The steps a cashier takes from the page to make it show. Some rows first change the store,
    // so the page has something to ask about.
    std::function<void(Walk&)> open;
    bool closingWrites = false;  ///< put away, it still writes (as it should)
};

/// What a question that protects typed work asks with.
constexpr char kKeep[] = "confirmCancel";

// Built once, on first call, and shared by both tests. The walk takes the rows in this order, and
// the source test reads only their sites.
const QList<Asked>& table() {
    static const QList<Asked> rows = {
        // --- Sell ---------------------------------------------------------------
        {"Quantity",
         "sell",
         {"ui/sell/sell_screen.cpp: quantity", "ui/sell/sell_dialogs.cpp: askText", "ui/kit/question.cpp: keep"},
         "askDialog",
         "askCancel",
         "cancel",
         "field",
         "field",
         "sets the line's quantity",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("lineQty"));
         }},
        {"Change price",
         "sell",
         {"ui/sell/sell_screen.cpp: price", "ui/sell/sell_dialogs.cpp: askText"},
         "askDialog",
         "askCancel",
         "cancel",
         "field",
         "field",
         "sets the line's price",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("lineMenu"));
             w.menuEntry(QStringLiteral("menuPrice"));
         }},
        {"Discount",
         "sell",
         {"ui/sell/sell_screen.cpp: discount", "ui/sell/sell_dialogs.cpp: askText"},
         "askDialog",
         "askCancel",
         "cancel",
         "field",
         "field",
         "gives the line a discount",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("lineMenu"));
             w.menuEntry(QStringLiteral("menuDiscount"));
         }},
        {"Say the sale",
         "sell",
         {"ui/sell/sell_screen.cpp: say", "ui/sell/sell_dialogs.cpp: askText"},
         "askDialog",
         "askCancel",
         "cancel",
         "field",
         "field",
         "reads the sentence",
         [](Walk& w) {
             w.open(QStringLiteral("sell"));
             w.press(QStringLiteral("sayTheSale"));
         }},
        {"Is this right?",
         "sell",
         {"ui/sell/sell_screen.cpp: is_this_right", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "adds the lines heard to the sale",
         [](Walk& w) {
             w.open(QStringLiteral("sell"));
             w.press(QStringLiteral("sayTheSale"));
             // Typing this sentence and sending it with askOk is what brings up the confirm
             // question.
             w.type(QStringLiteral("sentence"), QStringLiteral("2 Peak Milk Tin"));
             w.press(QStringLiteral("askOk"));
         }},
        {"Pick a unit",
         "sell",
         {"ui/sell/sell_screen.cpp: unit", "ui/stock/unit_picker.cpp: sheet"},
         "unitPicker",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "adds the item in the unit chosen",
         [](Walk& w) {
             w.open(QStringLiteral("sell"));
             // Tapping this seeded item opens the unit picker instead of adding a line straight
             // away.
             w.tapItem(QStringLiteral("Coca-Cola"));
         }},
        {"Pick a phone",
         "sell",
         {"ui/sell/sell_screen.cpp: serial", "ui/sell/sell_dialogs.cpp: chooseOne"},
         "choiceSheet",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "adds the phone chosen",
         [](Walk& w) {
             w.open(QStringLiteral("sell"));
             w.tapItem(QStringLiteral("Tecno"));
         }},
        {"Pick a size and colour",
         "sell",
         {"ui/sell/sell_screen.cpp: variant", "ui/sell/sell_dialogs.cpp: chooseOne"},
         "choiceSheet",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "adds the variant chosen",
         [](Walk& w) {
             w.open(QStringLiteral("sell"));
             w.tapItem(QStringLiteral("T-Shirt"));
         }},
        {"Pay",
         "sell",
         {"ui/sell/sell_screen.cpp: pay", "ui/sell/pay_sheet.cpp: sheet"},
         "paySheet",
         nullptr,
         nullptr,
         nullptr,
         "feeAmount",
         "the typed fee, split, discount and trade-ins",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("pay"));
         }},
        {"Add trade-in",
         "sell > pay",
         {"ui/sell/pay_sheet.cpp: tradeIn"},
         "tradeInDialog",
         "tradeInCancel",
         "cancel",
         nullptr,
         "tradeInSerial",
         "adds a trade-in to the sale",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("pay"));
             // The trade-in dialog opens over the pay sheet, which is still showing.
             w.press(QStringLiteral("addTradeIn"));
         }},
        {"VAT rate",
         "sell > pay",
         {"ui/sell/pay_sheet.cpp: vat", "ui/sell/sell_dialogs.cpp: askText"},
         "askDialog",
         "askCancel",
         "cancel",
         "field",
         "field",
         "changes the sale's VAT rate",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("pay"));
             // The rate button shows only once VAT is on, so addVat is pressed first when the
             // button is missing.
             if (!visibleChild(w.nav.get(), QStringLiteral("vatRate"))) w.press(QStringLiteral("addVat"));
             w.press(QStringLiteral("vatRate"));
         }},
        {"Did you receive …?",
         "sell > pay",
         {"ui/sell/pay_sheet.cpp: approve"},
         "approveDialog",
         "notReceived",
         "not_received",
         "notReceived",
         nullptr,
         "records the sale as paid",
         [](Walk& w) {
             w.sellWithALine();
             w.press(QStringLiteral("pay"));
             // The approve button on the pay sheet asks whether the money came. Its safe answer is
             // the one that records nothing.
             w.press(QStringLiteral("approve"));
         }},
        // --- Sales --------------------------------------------------------------
        {"Export sales",
         "sales_history",
         {"ui/sell/sales_history_screen.cpp: export", "ui/sell/sell_dialogs.cpp: chooseExport"},
         "exportDialog",
         "exportCancel",
         "cancel",
         nullptr,
         nullptr,
         "writes a CSV or PDF file",
         [](Walk& w) {
             w.open(QStringLiteral("sales_history"));
             w.press(QStringLiteral("exportSales"));
         }},
        {"Return a line",
         "sale detail",
         {"ui/sell/sale_detail_screen.cpp: return"},
         "returnDialog",
         "returnCancel",
         "cancel",
         nullptr,
         "returnReason",
         "takes the goods back and refunds",
         [](Walk& w) {
             // Takes the newest live sale that has a line without a serial unit and no return yet,
             // so the return dialog offers a plain line.
             const QString sale = w.firstOf(QStringLiteral(
                 "SELECT s.id FROM sales s JOIN sale_lines l ON l.sale_id = s.id WHERE s.deleted = 0 AND l.serial_item_id IS NULL "
                 "AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_id = s.id) ORDER BY s.created_at DESC LIMIT 1"));
             w.push(new SaleDetailScreen(*w.container, sale));
             w.press(QStringLiteral("returnLine"));
         }},
        {"Which stands: a phone sold and received again",
         "sale detail",
         {"ui/sell/sale_detail_screen.cpp: received again"},
         "returnReceivedAgain",
         "returnAgainCancel",
         "cancel",
         "returnAgainCancel",
         nullptr,
         "refunds, keeping one of the two units",
         [](Walk& w) {
             // A phone sold here, then received again: its return asks which stands.
             const QString unit = w.firstOf(QStringLiteral(
                 "SELECT id FROM serial_items WHERE deleted = 0 AND status = 'in_stock' ORDER BY created_at LIMIT 1"));
             // product_id is aliased to id because firstOf reads only the "id" column.
             const QString product =
                 w.firstOf(QStringLiteral("SELECT product_id AS id FROM serial_items WHERE id = ?"), {unit});
             // A one-piece line for that unit at 100,000 kobo, paid with exactly that amount in
             // cash, so the sale is settled in full.
             CartLine line{.productId = product,
                           .name = QStringLiteral("Phone"),
                           .serialId = unit,
                           .unit = {QStringLiteral("piece"), 1000, {}, {}},
                           .qtyMilli = 1000,
                           .unitPriceKobo = 100'000};
             const SavedSale sale =
                 await(SalesRepo(*w.ctx).recordSale({.lines = {line}, .payments = {{PaymentMethod::cash, 100'000}}}));
             // Copies the sold unit's row under a new random id with status in_stock. The same
             // serial is now both sold and in stock, and that is what makes the return ask which
             // one stands.
             w.exec(
                 QStringLiteral(
                     "INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id, "
                     "serial, status) SELECT lower(hex(randomblob(16))), created_at, updated_at, device_id, user_id, "
                     "product_id, serial, 'in_stock' FROM serial_items WHERE id = ?"),
                 {unit});
             // returnLine opens the return dialog. Its own OK then leads to the received-again
             // question.
             w.push(new SaleDetailScreen(*w.container, sale.sale.id));
             w.press(QStringLiteral("returnLine"));
             w.press(QStringLiteral("returnOk"));
         }},
        {"Fix sale",
         "sale detail",
         {"ui/sell/sale_detail_screen.cpp: fix", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "sets the sale's figures past their bounds to 0",
         [](Walk& w) {
             const QString sale =
                 w.firstOf(QStringLiteral("SELECT id FROM sales WHERE deleted = 0 ORDER BY created_at DESC LIMIT 1"));
             // Stores a fee large enough for the page to offer its mend button.
             w.exec(QStringLiteral("UPDATE sales SET fee_kobo = 92233720368547758 WHERE id = ?"), {sale});
             w.push(new SaleDetailScreen(*w.container, sale));
             w.press(QStringLiteral("mendSale"));
         }},
        {"Fix expense",
         "expenses",
         {"ui/money/expenses_screen.cpp: fix", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "takes out the expense whose amount is past its bound",
         [](Walk& w) {
             // An expense is added first. The newest live expense, this one, then gets the
             // oversized amount.
             await(SalesRepo(*w.ctx).addExpense(QStringLiteral("transport"), 5000, QString(), std::nullopt));
             const QString id = w.firstOf(
                 QStringLiteral("SELECT id FROM expenses WHERE deleted = 0 ORDER BY created_at DESC LIMIT 1"));
             w.exec(QStringLiteral("UPDATE expenses SET amount_kobo = 92233720368547758 WHERE id = ?"), {id});
             // The expenses page takes the expense id as its argument.
             w.open(QStringLiteral("expenses"), id);
             w.press(QStringLiteral("mendExpense"));
         }},
        // --- Stock --------------------------------------------------------------
        {"Quick add",
         "items",
         {"ui/stock/items_screen.cpp: quick"},
         "quickAddSheet",
         "quickCancel",
         "cancel",
         "quickName",
         "quickName",
         "adds the item",
         [](Walk& w) {
             w.open(QStringLiteral("items"));
             // Quick add is reached through the page's menu button.
             w.press(QStringLiteral("menuButton"));
             w.menuEntry(QStringLiteral("menu_quick"));
         }},
        {"Add items",
         "items",
         {"ui/kit/destinations.cpp: add_items"},
         "addItemsSheet",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "opens the page chosen",
         [](Walk& w) { openDestination(w.open(QStringLiteral("items")), QStringLiteral("add_items")); }},
        {"Adjust stock",
         "item detail",
         {"ui/stock/item_detail_screen.cpp: adjust"},
         "adjustSheet",
         "adjCancel",
         "cancel",
         "adjQty",
         "adjQty",
         "writes a stock adjustment",
         [](Walk& w) {
             // The item detail page takes the item id as its argument.
             w.open(QStringLiteral("item_detail"), w.firstId(QStringLiteral("Milo 400g")));
             w.press(QStringLiteral("adjustStock"));
         }},
        {"Change prices",
         "item detail",
         {"ui/stock/item_detail_screen.cpp: prices"},
         "pricesSheet",
         "pricesCancel",
         "cancel",
         "costField",
         "costField",
         "changes the item's prices",
         [](Walk& w) {
             w.open(QStringLiteral("item_detail"), w.firstId(QStringLiteral("Milo 400g")));
             w.press(QStringLiteral("changePrices"));
         }},
        {"Price here",
         "item detail",
         {"ui/stock/item_detail_screen.cpp: here"},
         "priceHereSheet",
         nullptr,
         nullptr,
         "hereField",
         "hereField",
         "sets this location's price",
         [](Walk& w) {
             w.open(QStringLiteral("item_detail"), w.firstId(QStringLiteral("Milo 400g")));
             w.press(QStringLiteral("setPriceHere"));
         }},
        {"Delete item",
         "item detail",
         {"ui/stock/item_detail_screen.cpp: delete", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "deletes the item",
         [](Walk& w) {
             w.open(QStringLiteral("item_detail"), w.firstId(QStringLiteral("Milo 400g")));
             w.press(QStringLiteral("deleteItem"));
         }},
        {"Fix item",
         "item detail",
         {"ui/stock/item_detail_screen.cpp: fix", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "deletes the stock entries, units and prices past their bounds",
         [](Walk& w) {
             const QString id = w.firstId(QStringLiteral("Pencil HB"));
             // An oversized sell price is what puts the needs-fix banner on the page.
             w.exec(QStringLiteral("UPDATE products SET sell_price_kobo = 92233720368547758 WHERE id = ?"), {id});
             QWidget* page = w.open(QStringLiteral("item_detail"), id);
             QAbstractButton* fix = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     QWidget* banner = visibleChild(page, QStringLiteral("needsFixBanner"));
                     // The mend button has no name the walk knows. The first button inside the
                     // visible banner is taken.
                     return banner && (fix = banner->findChild<QAbstractButton*>());
                 },
                 10000));
             QTest::mouseClick(fix, Qt::LeftButton);
         }},
        {"Scan or type",
         "receive",
         {"ui/stock/receive_screen.cpp: scan", "ui/stock/scan_screen.cpp: sheet"},
         "scanSheet",
         nullptr,
         nullptr,
         "scanField",
         "scanField",
         "adds the serials to the line",
         [](Walk& w) {
             w.open(QStringLiteral("receive"));
             w.type(QStringLiteral("search"), QStringLiteral("Tecno"));
             // Return in the focused search field takes the item found, so the receive page has a
             // line to scan for.
             tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             w.settle();
             w.press(QStringLiteral("scan"));
         }},
        {"Unit of a received line",
         "receive",
         {"ui/stock/receive_screen.cpp: unit", "ui/stock/unit_picker.cpp: sheet"},
         "unitPicker",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "sets the line's unit",
         [](Walk& w) {
             w.open(QStringLiteral("receive"));
             w.type(QStringLiteral("search"), QStringLiteral("Coca-Cola"));
             tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             w.settle();
             // lineUnit belongs to the line that the Return above added.
             w.press(QStringLiteral("lineUnit"));
         }},
        {"Unit of a sent line",
         "send_transfer",
         {"ui/stock/transfers_screen.cpp: unit", "ui/stock/unit_picker.cpp: sheet"},
         "unitPicker",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "adds the line in the unit chosen",
         [](Walk& w) {
             // The page is cast to SendScreen so the destination and the item can be chosen
             // directly, without their pickers.
             auto* send = qobject_cast<SendScreen*>(w.open(QStringLiteral("send_transfer")));
             ASSERT_NE(send, nullptr);
             // Items must be loaded before one is chosen.
             ASSERT_TRUE(QTest::qWaitFor([&] { return send->itemsLoaded(); }, 10000));
             auto* to = send->findChild<QComboBox*>(QStringLiteral("sendTo"));
             to->setCurrentIndex(0);
             // setCurrentIndex does not emit activated, which QComboBox sends only for a user's
             // choice. It is emitted by hand so the page takes the destination.
             emit to->activated(0);
             // .value() relies on the seed holding that item.
             send->chooseItem(await(ItemsRepo(*w.ctx).item(w.firstId(QStringLiteral("Coca-Cola 50cl")))).value());
         }},
        {"What arrived",
         "transfers",
         {"ui/stock/transfers_screen.cpp: arrival"},
         "arrivalSheet",
         nullptr,
         nullptr,
         "arrived_0",
         "arrived_0",
         "records what arrived",
         [](Walk& w) {
             QWidget* page = w.open(QStringLiteral("transfers"));
             QAbstractButton* confirm = nullptr;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     // Keeps the last visible button whose name starts with "confirm_". The
                     // transfer sent in the constructor is what gives the page such a button.
                     for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
                         if (b->isVisible() && b->objectName().startsWith(QStringLiteral("confirm_"))) confirm = b;
                     return confirm != nullptr;
                 },
                 10000));
             QTest::mouseClick(confirm, Qt::LeftButton);
         }},
        {"Count phones: Finish?",
         "phone_count",
         {"ui/stock/imei_screen.cpp: finish", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "marks every phone not counted as missing",
         [](Walk& w) {
             w.open(QStringLiteral("phone_count"));
             // A serial is typed and entered, so the count is under way when Finish is pressed.
             w.type(QStringLiteral("serialField"), QStringLiteral("356932100010001"));
             tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
             w.settle();
             w.press(QStringLiteral("finishCount"));
         }},
        // --- Money --------------------------------------------------------------
        {"Add customer",
         "who_owes_me",
         {"ui/money/debts_screen.cpp: party", "ui/money/form_dialog.cpp: form"},
         "addPartyDialog",
         "cancel",
         "cancel",
         nullptr,
         "name",
         "adds the customer",
         [](Walk& w) {
             w.open(QStringLiteral("who_owes_me"));
             w.press(QStringLiteral("addPerson"));
         }},
        {"A customer's choices",
         "who_owes_me",
         {"ui/money/debts_screen.cpp: actions"},
         "partyActions",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         "opens the choice",
         [](Walk& w) {
             w.open(QStringLiteral("who_owes_me"));
             // Activating the first card of the parties list opens that customer's choices.
             w.activateCard(QStringLiteral("parties"));
         }},
        {"They took more",
         "who_owes_me",
         {"ui/money/debts_screen.cpp: more", "ui/money/form_dialog.cpp: form"},
         "addDebtDialog",
         "cancel",
         "cancel",
         nullptr,
         "amount",
         "adds to what they owe",
         [](Walk& w) {
             w.open(QStringLiteral("who_owes_me"));
             w.activateCard(QStringLiteral("parties"));
             w.press(QStringLiteral("tookMore"));
         }},
        {"Record payment",
         "who_owes_me",
         {"ui/money/debts_screen.cpp: payment", "ui/money/form_dialog.cpp: form"},
         "paymentDialog",
         "cancel",
         "cancel",
         nullptr,
         "amount",
         "records the payment",
         [](Walk& w) {
             w.open(QStringLiteral("who_owes_me"));
             w.activateCard(QStringLiteral("parties"));
             w.press(QStringLiteral("recordPayment"));
         }},
        {"Fix debt entry",
         "who_owes_me",
         {"ui/money/debts_screen.cpp: fix entry", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "takes out the debt entry whose amount is past its bound",
         [](Walk& w) {
             DebtsRepo debts(*w.ctx);
             // A customer of the row's own with one debt of 5000. Every debt entry of that party
             // then gets the amount set below.
             const QString id = await(debts.addCustomer(QStringLiteral("Zainab"), QString(), 0));
             await(debts.addDebt(QStringLiteral("customer"), id, 5000, QStringLiteral("old")));
             w.exec(QStringLiteral("UPDATE debt_entries SET amount_kobo = 9223372036854775807 WHERE party_id = ?"),
                    {id});
             w.open(QStringLiteral("who_owes_me"));
             w.activateCard(QStringLiteral("parties"));
             w.press(QStringLiteral("mendEntry"));
         }},
        {"Fix debt payment",
         "shift",
         {"ui/money/shift_screen.cpp: fix payment", "ui/kit/widgets.cpp: confirm"},
         "confirmDialog",
         "confirmCancel",
         "cancel",
         "confirmCancel",
         nullptr,
         "takes out the debt payment whose amount is past its bound, with its entry",
         [](Walk& w) {
             DebtsRepo debts(*w.ctx);
             StaffRepo staff(*w.ctx);
             std::optional<QString> shift;
             // The payment is recorded against the open shift, or against a shift started with 0
             // when none is open, so it shows on the shift page.
             if (const std::optional<Shift> open = await(staff.openShift())) shift = open->id;
             else shift = await(staff.startShift(0));
             const QString id = await(debts.addCustomer(QStringLiteral("Yinka"), QString(), 0, 5000));
             await(debts.recordPayment(QStringLiteral("customer"), id, 1000, QStringLiteral("cash"), shift));
             w.exec(QStringLiteral("UPDATE payments SET amount_kobo = 9223372036854775807 WHERE customer_id = ?"),
                    {id});
             w.open(QStringLiteral("shift"));
             w.press(QStringLiteral("mendPayment"));
         }},
        {"Add staff",
         "staff",
         {"ui/money/staff_screen.cpp: add", "ui/money/form_dialog.cpp: form"},
         "addStaffDialog",
         "cancel",
         "cancel",
         nullptr,
         "name",
         "adds the staff member",
         [](Walk& w) {
             w.open(QStringLiteral("staff"));
             w.press(QStringLiteral("addStaff"));
         }},
        {"New PIN",
         "staff",
         {"ui/money/staff_screen.cpp: pin", "ui/money/form_dialog.cpp: form"},
         "newPinDialog",
         "cancel",
         "cancel",
         nullptr,
         "pin",
         "changes their PIN",
         [](Walk& w) {
             w.open(QStringLiteral("staff"));
             // With menu set, the staff card is asked for its menu rather than activated.
             w.activateCard(QStringLiteral("staff"), true);
             w.menuEntry(QStringLiteral("resetPin"));
         }},
        // --- Settings -----------------------------------------------------------
        {"Business name",
         "settings",
         {"ui/shell/settings_screen.cpp: name", "ui/shell/settings_screen.cpp: askText"},
         "textDialog",
         "dialogCancel",
         "cancel",
         "dialogText",
         "dialogText",
         "saves the name",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             w.press(QStringLiteral("businessName"));
         }},
        {"Business phone",
         "settings",
         {"ui/shell/settings_screen.cpp: phone", "ui/shell/settings_screen.cpp: askText"},
         "textDialog",
         "dialogCancel",
         "cancel",
         "dialogText",
         "dialogText",
         "saves the phone",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             w.press(QStringLiteral("businessPhone"));
         }},
        {"Most staff discount",
         "settings",
         {"ui/shell/settings_screen.cpp: discount", "ui/shell/settings_screen.cpp: askText"},
         "textDialog",
         "dialogCancel",
         "cancel",
         "dialogText",
         "dialogText",
         "saves the limit",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             w.press(QStringLiteral("maxStaffDiscount"));
         }},
        {"VAT rate",
         "settings",
         {"ui/shell/settings_screen.cpp: vat", "ui/shell/settings_screen.cpp: askText"},
         "textDialog",
         "dialogCancel",
         "cancel",
         "dialogText",
         "dialogText",
         "saves the rate",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             // As on the pay sheet, the rate button shows only with VAT on.
             if (!visibleChild(w.nav.get(), QStringLiteral("vatRate"))) w.press(QStringLiteral("vatOn"));
             w.press(QStringLiteral("vatRate"));
         }},
        {"Location name",
         "settings",
         {"ui/shell/settings_screen.cpp: location", "ui/shell/settings_screen.cpp: askText"},
         "textDialog",
         "dialogCancel",
         "cancel",
         "dialogText",
         "dialogText",
         "goes on to add the location",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             w.press(QStringLiteral("addLocation"));
         }},
        // A choice whose rows answer opens on its first row; closed without a
        // choice, the location is added as a branch, as its safe answer says.
        {"Location kind",
         "settings",
         {"ui/shell/settings_screen.cpp: kind", "ui/shell/settings_screen.cpp: askKind"},
         "kindDialog",
         "dialogCancel",
         "add_as_branch",
         "kind_shop",
         nullptr,
         "adds the location of the kind chosen",
         [](Walk& w) {
             w.open(QStringLiteral("settings"));
             w.press(QStringLiteral("addLocation"));
             // Typing a location name and saving it is what leads on to the kind question.
             w.type(QStringLiteral("dialogText"), QStringLiteral("Store room"));
             w.press(QStringLiteral("dialogSave"));
         },
         true},
    };
    return rows;
}

/// The dialog or sheet named `name` that shows, as its dialog or its sheet.
QWidget* shownNamed(Walk& w, const QString& name) {
    // A dialog with that name is taken first. Otherwise the visible content with that name is
    // mapped to the sheet holding it, so `shown` is the sheet, not its content.
    if (QDialog* d = shownDialog<QDialog>(name)) return d;
    if (QWidget* content = visibleChild(w.nav.get(), name))
        if (BottomSheet* sheet = BottomSheet::of(content)) return sheet;
    return nullptr;
}

/// The question asked before typed work goes, over `over`, or none.
QDialog* keepQuestion(const QWidget* over) {
    // A row whose own question is a confirm dialog must not mistake itself for a keep question
    // asked over it, hence the comparison with `over`.
    QDialog* d = shownDialog<QDialog>(QStringLiteral("confirmDialog"));
    return d != over ? d : nullptr;
}

/// The line edit of the field named `name` under `root` ("field": its one field).
QLineEdit* editOf(QWidget* root, const QString& name) {
    if (name == QLatin1String("field")) return visibleChild<QLineEdit>(root, {});
    QWidget* field = visibleChild(root, name);
    if (!field) return nullptr;
    // A named field may be a line edit or may hold one, as a spin box does. In that case the first
    // line edit inside it is returned.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) return edit;
    return field->findChild<QLineEdit*>();
}

/// The ways a question or sheet is put away without an answer.
struct Away {
    const char* name;
    // Puts `shown` away in one way. The name labels the failures through SCOPED_TRACE.
    std::function<void(QWidget*)> press;
};

/// Where the keys go: the focused widget, else what shows.
QWidget* keysTo(QWidget* shown) { return QApplication::focusWidget() ? QApplication::focusWidget() : shown; }

/// The back arrow of the page under `shown`, clicked through its scrim.
void clickBackArrow(QWidget* shown) {
    // For a dialog the scrim is its parent widget. A sheet is its own scrim.
    QWidget* scrim = qobject_cast<BottomSheet*>(shown) ? shown : shown->parentWidget();
    const QAbstractButton* arrow = nullptr;
    // Uses the back button of the last visible page that has a visible back button.
    for (BarPage* page : scrim->window()->findChildren<BarPage*>())
        if (page->isVisible() && page->bar()->backButton() && page->bar()->backButton()->isVisible())
            arrow = page->bar()->backButton();
    // This ASSERT returns from clickBackArrow only. The caller then finds the question still open.
    ASSERT_NE(arrow, nullptr) << "no back arrow under it";
    // The click goes to the scrim at the arrow's position, mapped through global coordinates. The
    // scrim covers the arrow, so this is a tap on the arrow as the cashier sees it, and the scrim
    // must take it as a way out.
    QTest::mouseClick(scrim, Qt::LeftButton, {}, scrim->mapFromGlobal(arrow->mapToGlobal(arrow->rect().center())));
}

// Four ways out, in this order. Escape comes first, and walkOne uses kAways[0] as Escape when it
// discards on purpose.
const Away kAways[] = {
    {"Escape", [](QWidget* shown) { tavo::keyClick(keysTo(shown), Qt::Key_Escape); }},
    {"a click outside",
     [](QWidget* shown) {
         // A sheet is clicked halfway across and halfway down to its panel. Example: a panel whose
         // top is at y 400 gives a click at y 200; a panel at y 0 to 3 gives y 2.
         if (auto* sheet = qobject_cast<BottomSheet*>(shown)) {
             // Above the panel, clear of the page's back arrow.
             QTest::mouseClick(sheet, Qt::LeftButton, {},
                               QPoint(sheet->width() / 2, std::max(2, sheet->panel()->y() / 2)));
         } else {
             // A dialog is clicked at (4, 4) of its parent, near the parent's top-left corner.
             QTest::mouseClick(shown->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
         }
     }},
    {"Alt+Left", [](QWidget* shown) { tavo::keyClick(keysTo(shown), Qt::Key_Left, Qt::AltModifier); }},
    {"the back arrow", [](QWidget* shown) { clickBackArrow(shown); }},
};

/// Opens `asked` from its page: the dialog or sheet, once it shows.
QWidget* opened(Walk& w, const Asked& asked) {
    // Runs the row's steps. An ASSERT inside them returns from the lambda only.
    asked.open(w);
    QWidget* shown = nullptr;
    // EXPECT, so a question that never shows is reported and null is returned. Callers stop the
    // row at once on null.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return (shown = shownNamed(w, QString::fromLatin1(asked.shown))) != nullptr; }, 10000))
        << asked.shown << " does not open";
    w.settle();
    return shown;
}

/// Waits until `shown` has closed, and checks the store is as `before`
/// (unless closing it writes, as it should).
void expectClosedWritingNothing(Walk& w, const Asked& asked, const QPointer<QWidget>& shown,
                                const QStringList& before) {
    // The QPointer turns null once the widget is deleted, so both a deleted and a merely hidden
    // question count as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 10000)) << "it does not close";
    w.settle();
    // Rows whose closing writes must still close; only the store comparison is skipped for them.
    if (asked.closingWrites) return;
    // The comparison is against the footprint taken after the question opened, so writes made
    // while opening it are not counted.
    const QStringList changed = w.changedSince(before);
    EXPECT_TRUE(changed.isEmpty()) << "putting it away wrote:\n" << changed.join(u'\n').toStdString();
}

/// Opens `asked` from its page and checks it.
void walkOne(Walk& w, const Asked& asked) {
    QPointer<QWidget> shown = opened(w, asked);
    if (!shown) return;
    // Taken after opening, so what the row's open steps wrote (a seeded sale, an oversized amount)
    // is not blamed on putting the question away.
    QStringList before = w.footprint();

    // (a) The keyboard starts where nothing is lost; the safe answer is the table's.
    QWidget* at = nullptr;
    // The keyboard must be inside the question within 10 s. Otherwise the ASSERT ends this row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (at = QApplication::focusWidget()) && shown->isAncestorOf(at); }, 10000))
        << "the keyboard is not in it";
    if (asked.starts) {
        // `starts` is looked up first as a field (its line edit), then as any widget with that
        // name, such as the safe button.
        QWidget* start = editOf(shown, QString::fromLatin1(asked.starts));
        if (!start) start = visibleChild(shown, QString::fromLatin1(asked.starts));
        ASSERT_NE(start, nullptr) << asked.starts;
        // Focus counts as on the start when it is the start itself or inside it, as in a spin
        // box's inner line edit.
        EXPECT_TRUE(at == start || start->isAncestorOf(at))
            << "starts on " << at->objectName().toStdString() << ", not " << asked.starts;
    }
    // Never on an answer that acts (a choice's rows and options are no answers).
    if (auto* button = qobject_cast<QPushButton*>(at)) {
        // If the keyboard starts on a push button, that button must be the row's safe answer by
        // object name.
        EXPECT_EQ(button->objectName().toStdString(), asked.safe ? asked.safe : "")
            << "starts on the answer " << button->text().toStdString();
    }
    if (asked.safe) {
        auto* safe = visibleChild<QAbstractButton>(shown, QString::fromLatin1(asked.safe));
        ASSERT_NE(safe, nullptr) << "no safe answer " << asked.safe;
        // The safe button's text must equal the translation of safeKey, so the Yoruba parts check
        // the Yoruba text.
        EXPECT_EQ(safe->text().toStdString(), w.tr(asked.safeKey).toStdString());
    }

    if (!asked.typed) {
        // Put away without an answer, each way from a fresh opening: Escape, a
        // click outside, Alt+Left, the back arrow, and, where the keyboard starts
        // on the safe answer, a stray Return, Left then Return (the arrows never
        // wrap onto an acting answer). Each gives the safe answer: it closes,
        // writing nothing.
        const bool onSafe = asked.safe && at->objectName() == QLatin1String(asked.safe);
        const int aways = static_cast<int>(std::size(kAways));
        // With the keyboard on the safe answer there are seven ways: the four of kAways, then a
        // stray Return (4), Left then Return (5) and Right then Return (6). Otherwise there are
        // four. Example: "Is this right?" starts on confirmCancel, so it is walked seven times.
        const int ways = aways + (onSafe ? 3 : 0);
        for (int way = 0; way < ways; ++way) {
            // Indexed by way - aways, for the three key ways.
            const char* names[] = {"a stray Return", "Left then Return", "Right then Return"};
            SCOPED_TRACE(way < aways ? kAways[way].name : names[way - aways]);
            // From the second way on, everything is put away and the question reopened with a new
            // footprint, so each way starts from the same state.
            if (way > 0) {
                w.closeAll();
                // If the question does not reopen, the row ends here; opened has already reported
                // it.
                if (!(shown = opened(w, asked))) return;
                before = w.footprint();
            }
            if (way < aways) {
                kAways[way].press(shown);
                expectClosedWritingNothing(w, asked, shown, before);
                continue;
            }
            // For the key ways, waits for the keyboard to return inside the reopened question.
            // That widget is taken as the safe answer.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget()); },
                10000));
            QWidget* safe = QApplication::focusWidget();
            if (way == aways + 1) {
                // Left must leave the keyboard on the safe answer. The Return below must then
                // still give the safe answer.
                tavo::keyClick(safe, Qt::Key_Left);
                EXPECT_EQ(QApplication::focusWidget(), safe) << "Left left the safe answer";
            }
            if (way == aways + 2) {
                // An arrow onto the acting answer, then Return, is a choice on purpose.
                tavo::keyClick(safe, Qt::Key_Right);
                QWidget* now = QApplication::focusWidget();
                auto* button = qobject_cast<QPushButton*>(now);
                ASSERT_NE(button, nullptr);
                if (button == safe) continue;  // no acting answer to reach
                EXPECT_TRUE(shown->isAncestorOf(button)) << "Right left the question";
                // Return on the acting answer must close the question. Its writes are expected, so
                // the store is not compared.
                tavo::keyClick(button, Qt::Key_Return);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 10000))
                    << "the acting answer does not act";
                w.settle();
                continue;
            }
            // Way 4, the stray Return, and way 5, the Return after Left, both end here and must
            // give the safe answer.
            tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            expectClosedWritingNothing(w, asked, shown, before);
        }
        // Rows with nothing typed end here. Parts (b) and (c) are only for rows with a field to
        // type into.
        return;
    }
    // (b) Left, then Return where the keyboard starts, as the question opened:
    // an answer that changes nothing writes nothing.
    if (asked.starts) {
        // Left then Return go to whatever holds the keyboard as the question opened.
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        w.settle();
        // If that closed the question, nothing may have been written, and the question is reopened
        // for (c). If it stays open, (c) goes on with it as it is.
        if (!shown || !shown->isVisible()) {
            const QStringList changed = w.changedSince(before);
            EXPECT_TRUE(changed.isEmpty()) << "Return on it as it opened wrote:\n" << changed.join(u'\n').toStdString();
            w.closeAll();
            if (!(shown = opened(w, asked))) return;
            before = w.footprint();
        }
    }
    // (c) A typed value survives every way back: they ask first, keeping has
    // the keyboard, Return keeps the value, and the keyboard is back in the field.
    QLineEdit* edit = editOf(shown, QString::fromLatin1(asked.typed));
    ASSERT_NE(edit, nullptr) << asked.typed;
    edit->setFocus();
    // The caret goes to the end with nothing selected, so "12" is appended rather than replacing.
    // Example: a field showing 1 then reads 112, and 112 is what every way out must keep.
    edit->end(false);
    tavo::keyClicks(edit, QStringLiteral("12"));
    w.settle();
    const QString typed = edit->text();
    // Each way out in turn on the same opening. Keeping leaves the question open, so no reopening
    // is needed between ways.
    for (const Away& away : kAways) {
        SCOPED_TRACE(away.name);
        away.press(shown);
        QDialog* keep = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (keep = keepQuestion(shown)) != nullptr || !shown || !shown->isVisible(); }, 10000));
        ASSERT_NE(keep, nullptr) << "closed without asking: the typed value is lost";
        QWidget* keeping = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (keeping = keep->focusWidget()) != nullptr; }, 10000));
        // The keeping answer must hold the keyboard, and its text must be keep_editing in the
        // walk's language.
        EXPECT_EQ(keeping->objectName().toStdString(), kKeep);
        EXPECT_EQ(qobject_cast<QAbstractButton*>(keeping)->text().toStdString(), w.tr("keep_editing").toStdString());
        tavo::keyClick(keeping, Qt::Key_Return);
        // Return on the keeping answer must take the keep question away, leaving the question
        // open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keepQuestion(shown) == nullptr; }, 10000));
        w.settle();
        ASSERT_TRUE(shown && shown->isVisible()) << "keeping closed it";
        EXPECT_EQ(edit->text().toStdString(), typed.toStdString());
        // The keyboard is back in the field it left.
        EXPECT_EQ(QApplication::focusWidget(), edit)
            << "the keyboard is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        // Focus is set again, so the next way out starts from the field even if the check above
        // failed.
        edit->setFocus();
    }
    // Discarding, chosen on purpose, closes it.
    kAways[0].press(shown);
    // Escape again brings up the keep question, and its confirmOk answer discards and closes. The
    // typed value was never saved, so the store must not change.
    QDialog* keep = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (keep = keepQuestion(shown)) != nullptr; }, 10000));
    QTest::mouseClick(keep->findChild<QAbstractButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    expectClosedWritingNothing(w, asked, shown, before);
}

/// One part of the walk: the questions of one page, in one language, on a
/// shop of its own. The parts run side by side; each is walked in the
/// table's order.
struct WalkPart {
    // "en" or "yo".
    std::string language;
    // A page text from the table, matched exactly against each row's page.
    std::string page;
};

std::vector<WalkPart> walkParts() {
    // English parts first, then Yoruba. Within each, pages follow the order of their first row in
    // the table. The fifteen pages of the table give 30 parts.
    std::vector<WalkPart> parts;
    for (const char* language : {"en", "yo"}) {
        std::vector<std::string> pages;
        for (const Asked& asked : table())
            if (std::find(pages.begin(), pages.end(), asked.page) == pages.end()) pages.emplace_back(asked.page);
        for (const std::string& page : pages) parts.push_back({language, page});
    }
    return parts;
}

class QuestionWalkPage : public ::testing::TestWithParam<WalkPart> {};

TEST_P(QuestionWalkPage, EveryQuestionStartsOnItsSafeAnswerAndTypedValuesSurviveEveryWayBack) {
    // The theme is applied to the application before any page is built.
    theme::apply(*qApp);
    const WalkPart& part = GetParam();
    // Each part builds its own Walk, and with it its own seeded store, which lets the parts run
    // side by side.
    Walk w(QString::fromStdString(part.language));
    int walked = 0;
    for (const Asked& asked : table()) {
        if (part.page != asked.page) continue;
        SCOPED_TRACE(part.language + " " + asked.page + ": " + asked.what);
        walkOne(w, asked);
        // Everything is put away after each row, so the next row opens its page from the root.
        w.closeAll();
        ++walked;
    }
    // A part that matched no row would walk nothing and pass. This check catches that.
    EXPECT_GT(walked, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, QuestionWalkPage, ::testing::ValuesIn(walkParts()),
                         [](const ::testing::TestParamInfo<WalkPart>& info) {
                             // Non-alphanumeric characters are dropped so names stay valid test
                             // names. Example: "sell > pay" in Yoruba becomes yo_sellpay, and
                             // "sell" becomes yo_sell, so names stay distinct.
                             std::string name = info.param.language + "_";
                             for (const char c : info.param.page)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

/// Every place in app/ that builds a question or a sheet, counted by file:
/// the builder (ask), the kit's confirm, the sheet, the form dialog, and the
/// helpers that build on them. Their definitions are not counted.
QMap<QString, int> sitesInSource() {
    // A builder name counts when it follows tavo:: or follows no word character, colon, dot or
    // '>'. So `tavo::confirm(` and `confirm(` count, while `dlg.ask(`, `p->confirm(`,
    // `Other::ask(` and `myask(` do not. `(?!\))` drops empty calls such as `ask()`.
    // BottomSheet::open( and new FormDialog( count as written.
    static const QRegularExpression call(QStringLiteral(
        R"((?:(?<=tavo::)|(?<![\w:.>]))(ask|confirm|askText|askKind|chooseOne|chooseExport|pickUnit|scanCode|openPaySheet)\((?!\))|BottomSheet::open\(|new FormDialog\()"));
    QMap<QString, int> sites;
    // TAVO_SOURCE_DIR comes from the build. Keys are paths relative to app/, such as
    // ui/sell/sell_screen.cpp, matching the part of each table site before ": ".
    const QString root = QStringLiteral(TAVO_SOURCE_DIR "/app/");
    QDirIterator files(root, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // bottom_sheet.cpp defines the sheet, so its own calls to open are not sites.
        if (path.endsWith(QStringLiteral("/ui/kit/bottom_sheet.cpp"))) continue;  // the sheet itself
        QFile file(path);
        // A file that cannot be opened is skipped and contributes no sites.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = call.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype lineStart = text.lastIndexOf(u'\n', m.capturedStart()) + 1;
            // The text from the start of the match's line up to the match, used to tell a
            // definition from a call.
            const QString before = text.mid(lineStart, m.capturedStart() - lineStart);
            // A definition ("QFuture<…> askText(QWidget* …"), not a call.
            if (!before.contains(u'=') && !before.contains(u'(') && !before.contains(QStringLiteral("return")) &&
                before.contains(u'>') && !before.contains(QStringLiteral("->")))
                continue;
            // Calls such as `confirm(this, …` (nothing before them) or `auto f = askText(…` (an
            // '=') reach here and are counted, once per match.
            ++sites[path.mid(root.size())];
        }
    }
    return sites;
}

TEST(QuestionWalk, EveryQuestionTheSourceBuildsIsInTheWalk) {
    QMap<QString, QSet<QString>> walked;
    for (const Asked& asked : table())
        for (const QString& site : asked.sites) walked[site.section(QStringLiteral(": "), 0, 0)] << site;
    const QMap<QString, int> built = sitesInSource();
    // A floor on the files found, so a wrong source path or a broken pattern fails instead of
    // passing with nothing to compare.
    EXPECT_GE(built.size(), 15) << "the reading found too few";
    // Each file's count of building calls must equal its walked sites exactly. A new call with no
    // row fails, and so does a site kept in the table after its call is gone.
    for (auto it = built.begin(); it != built.end(); ++it)
        EXPECT_EQ(walked.value(it.key()).size(), it.value())
            << it.key().toStdString() << " builds " << it.value() << " questions or sheets; the walk opens "
            << walked.value(it.key()).size() << " of them";
    // A file named in the table in which the reading found no building call fails too.
    for (auto it = walked.begin(); it != walked.end(); ++it)
        EXPECT_TRUE(built.contains(it.key())) << it.key().toStdString() << " builds none";
}

}  // namespace
}  // namespace tavo::question_walk
