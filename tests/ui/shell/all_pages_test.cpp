// Every page of the home destinations table, opened offscreen on a small shop
// (two locations, an item with a crate of 12 as its largest unit and a price
// warning, the owner logged in): every number field of every page, and of the
// dialogs and sheets it opens, in every unit of the item, takes its bound and
// refuses what is past it without ending the program, and the store never
// holds a figure past its bound; a store holding such figures from before
// opens every page; Tab and Shift+Tab through the end of every page, at two
// window sizes, stop only where the focus is in sight and ringed; and in
// Yoruba no page shows a key name.
#include "ui/keys.h"
#include "data/items_repo.h"
#include "data/report_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/sell/receipt_screen.h"
#include "ui/shell/pages_shop.h"
#include "ui/shell/home_screen.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"
#include "ui/kit/destinations.h"
#include "ui/shell/home_screen.h"
#include "ui/stock/items_model.h"
#include "ui/stock/items_screen.h"
#include "ui/stock/transfers_screen.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tavo {
namespace {

using namespace testing_support;

/// The errors that reached the crash reporter while it is alive.
struct UncaughtErrors {
    QStringList seen;
    UncaughtErrors() {
        setUncaughtErrorHandler([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                seen << QString::fromUtf8(e.what());
            } catch (...) {
                seen << QStringLiteral("?");
            }
        });
    }
    ~UncaughtErrors() { setUncaughtErrorHandler({}); }
};

struct Shop : PagesShop {
    QString milk;

    explicit Shop(const QString& language) {
        SetupRepo setup(*ctx);
        await(setup.completeSetup({QStringLiteral("Shop"),
                                   {},
                                   QStringLiteral("Ada"),
                                   QStringLiteral("1234"),
                                   {BusinessType::phones, BusinessType::clothes, BusinessType::foodstuff}}));
        await(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
        ItemInput in;
        in.name = QStringLiteral("Milk");
        in.costPriceKobo = 14500;  // under 5% below the price: item detail warns
        in.sellPriceKobo = 15000;
        in.openingMilli = 100000;
        in.buyUnit = QStringLiteral("crate");
        in.extraUnits.push_back(UnitDef{QStringLiteral("crate"), 12000, {}, {}});
        milk = await(ItemsRepo(*ctx).addItem(in));
        // The OS services answer as a user who closes them: no file, nothing shared.
        channels.setHandler(QStringLiteral("tavo/file_selector"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringList{}); });
        channels.setHandler(QStringLiteral("tavo/share"),
                            [](const MethodCall&, MethodReply reply) { reply.success(QStringLiteral("dismissed")); });
        showPages(language);
    }

    /// Opens the page of `row` on the navigator and waits until it shows.
    QWidget* open(const Destination& row) {
        const QString name = QString::fromLatin1(row.name);
        return openNamed(name, name == QLatin1String("item_detail") ? QVariant(milk) : QVariant());
    }
    QWidget* openNamed(const QString& name, const QVariant& arg = {}) {
        QWidget* page = makeDestination(*container, name, arg);
        if (!page) return nullptr;
        nav->push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000)) << name.toStdString();
        settle();
        return page;
    }

    /// The ids of the live, active items, as the store counts them.
    QStringList liveIds() {
        return await(db->run([](Db& d) {
            QStringList ids;
            for (const ResultRow& r :
                 d.query(QStringLiteral("SELECT id FROM products WHERE deleted = 0 AND active = 1 ORDER BY name")))
                ids << r.text("id");
            return ids;
        }));
    }
    int liveItems() { return static_cast<int>(liveIds().size()); }

    /// How many items the queries behind the pages answer with: the items list
    /// and sell search (every item), the detail page (each item), the report and
    /// the home figures (today's report); -1 when any of them fails.
    int listedItems() {
        try {
            const ItemsRepo items(*ctx);
            const std::vector<ItemView> all = await(items.items());
            for (const ItemView& item : all)
                if (!await(items.item(item.product.id))) return -1;
            (void)await(ReportRepo(*ctx).report(nowMs - 86'400'000, nowMs + 1));
            return static_cast<int>(all.size());
        } catch (const std::exception&) {
            return -1;
        }
    }

    /// What the store holds past a bound (deleted rows left out).
    QStringList pastBounds() {
        return await(db->run([](Db& d) { return test::pastBounds(d, test::RowsRead::live); }));
    }

    /// The items list and the sell search list every item, the report shows
    /// its figures, home its takings, and each item's page its stock.
    void expectEveryPageShowsEveryItem(int items) {
        auto* list = qobject_cast<ItemsScreen*>(openNamed(QStringLiteral("items")));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == items; }, 10000)) << "items list";
        closeAll();
        QWidget* sell = openNamed(QStringLiteral("sell"));
        auto* found = sell->findChild<QAbstractItemView*>(QStringLiteral("itemList"));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return found->model()->rowCount() == items; }, 10000)) << "sell search";
        closeAll();
        QWidget* report = openNamed(QStringLiteral("report"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleChild(report, QStringLiteral("figures")) != nullptr; }, 10000))
            << "report";
        closeAll();
        auto* home = new HomeScreen(*container);
        nav->push(home);
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleChild(home, QStringLiteral("todayCard")) != nullptr; }, 10000))
            << "home";
        closeAll();
        for (const QString& id : liveIds()) {
            QWidget* detail = openNamed(QStringLiteral("item_detail"), id);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return visibleChild<QLabel>(detail, QStringLiteral("stockText")) != nullptr; }, 10000))
                << "detail of " << id.toStdString();
            closeAll();
        }
    }

    /// Closes what the page opened over itself (dialogs, sheets, pushed pages)
    /// and then the page.
    void closeAll() {
        for (QDialog* dialog : nav->findChildren<QDialog*>())
            if (dialog->isVisible()) dialog->reject();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
        for (BottomSheet* sheet : nav->findChildren<BottomSheet*>())
            if (sheet->isVisible()) sheet->answer();
        settle();
        while (nav->depth() > 0) nav->pop();
        settle();
    }
};

/// Whether the field reads an amount or a quantity: the kit's money and
/// quantity fields, and the bare number cells of grids.
bool isNumberField(QLineEdit* edit) {
    for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<MoneyField*>(w) || qobject_cast<QtyField*>(w)) return true;
        if (qobject_cast<TextField*>(w)) return false;
    }
    return edit->inputMethodHints() & (Qt::ImhFormattedNumbersOnly | Qt::ImhDigitsOnly);
}

bool isMoneyField(QLineEdit* edit) {
    for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<MoneyField*>(w)) return true;
    return false;
}

QList<QLineEdit*> numberFields(QWidget* root) {
    QList<QLineEdit*> out;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>())
        if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && isNumberField(edit)) out << edit;
    return out;
}

/// One value fed to every number field: its text in an amount field and in a
/// quantity field, whether it is pasted, and whether every page must refuse
/// it (write nothing at all).
struct Fed {
    const char* money;
    const char* qty;
    bool refused;
    bool pasted = false;
};

/// A field's bound (N10bn; a billion units), one step past it, codes scanned
/// or typed into a number field, an exponent, a signed zero, and a grouped
/// number pasted from elsewhere.
const Fed kFed[] = {
    {"10000000000", "1000000000", false},
    {"10000000000.01", "1000000000.001", true},
    {"92233720368547758", "92233720368547758", true},
    {"9223372036854775", "9223372036854775", true},
    {"861234567890123", "861234567890123", true},
    {"1e9", "1e9", true},
    {"-0", "-0", false},
    {"1 234 567", "1 234 567", false, true},
};

/// Types (or pastes) `text` over what the field holds.
void enter(QLineEdit* edit, const QString& text, bool pasted) {
    edit->setFocus();
    edit->selectAll();
    if (pasted) {
        QApplication::clipboard()->setText(text);
        edit->paste();
    } else {
        tavo::keyClicks(edit, text);
    }
}

/// Pages whose lines are in one of the item's units: each is walked once per unit.
bool takesUnits(const QString& page) {
    return page == QLatin1String("send_transfer") || page == QLatin1String("sell") || page == QLatin1String("receive");
}

/// Clicks the visible unit `unit` of an open unit choice, when one opens.
void chooseUnit(Shop& shop, int unit) {
    QAbstractButton* button = nullptr;
    if (QTest::qWaitFor(
            [&] {
                return (button = visibleChild<QAbstractButton>(shop.nav.get(), QStringLiteral("unit_%1").arg(unit))) !=
                       nullptr;
            },
            3000))
        QTest::mouseClick(button, Qt::LeftButton);
    shop.settle();
}

/// Puts a line on the pages that start with none, in the item's unit `unit`
/// (its largest, the crate, unless given): the send page gets its destination
/// and a line, a page with a search field (receive, sell) the item found by name.
void prepare(Shop& shop, QWidget* page, int unit = 1) {
    if (auto* send = qobject_cast<SendScreen*>(page)) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return send->itemsLoaded(); }, 10000));
        auto* to = send->findChild<QComboBox*>(QStringLiteral("sendTo"));
        ASSERT_NE(to, nullptr);
        to->setCurrentIndex(0);
        emit to->activated(0);
        send->chooseItem(await(ItemsRepo(*shop.ctx).item(shop.milk)).value());
        chooseUnit(shop, unit);
        ASSERT_TRUE(QTest::qWaitFor([&] { return send->lines().size() == 1; }, 10000));
    }
    if (page->objectName() == QLatin1String("sellScreen")) {
        // The item tapped in the list, as the cashier does.
        auto* list = page->findChild<QListView*>(QStringLiteral("itemList"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() > 0; }, 10000));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        chooseUnit(shop, unit);
    } else if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("search")); search && search->isVisible()) {
        search->setFocus();
        tavo::keyClicks(search, QStringLiteral("Milk"));
        tavo::keyClick(search, Qt::Key_Return);
        shop.settle();
        if (page->objectName() == QLatin1String("receiveScreen")) {
            click(page, QStringLiteral("lineUnit"));
            chooseUnit(shop, unit);
        }
    }
    QCoreApplication::processEvents();
}

/// Types the value into every number field under `root` and into the number
/// cells of its tables, presses Return in each, and clicks its main actions.
void feed(Shop& shop, QWidget* rootWidget, const Fed& fed) {
    // Whatever Return or a click does may close the page or the sheet.
    const QPointer<QWidget> root(rootWidget);
    QList<QPointer<QLineEdit>> typed;
    for (QLineEdit* edit : numberFields(root)) typed << edit;
    for (const QPointer<QLineEdit>& edit : typed)
        if (edit) enter(edit, QString::fromLatin1(isMoneyField(edit) ? fed.money : fed.qty), fed.pasted);
    for (QTableView* table : rootWidget->findChildren<QTableView*>()) {
        if (!table->isVisible() || !table->model() || table->model()->rowCount() == 0) continue;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QModelIndex index = table->model()->index(0, column);
            if (!(table->model()->flags(index) & Qt::ItemIsEditable)) continue;
            table->setCurrentIndex(index);
            table->edit(index);
            QCoreApplication::processEvents();
            if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                enter(editor, QString::fromLatin1(fed.qty), fed.pasted);
                tavo::keyClick(editor, Qt::Key_Tab);
            }
        }
    }
    shop.settle();
    if (!root) return;
    // What a Return or a click rebuilds goes away under the walk: each is held weakly.
    QList<QPointer<QLineEdit>> fields;
    for (QLineEdit* edit : numberFields(root)) fields << edit;
    for (const QPointer<QLineEdit>& edit : fields) {
        if (!edit || !edit->isVisible()) continue;
        edit->setFocus();
        tavo::keyClick(edit, Qt::Key_Return);
        shop.settle();
    }
    if (!root) return;
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) buttons << button;
    for (const QPointer<QAbstractButton>& button : buttons) {
        if (!button || !button->isVisible() || !button->isEnabled()) continue;
        if (button->property("variant").toString() != QLatin1String("filled")) continue;
        QTest::mouseClick(button, Qt::LeftButton);
        shop.settle();
    }
}

/// The dialogs and sheets a page opens with number fields in them: the
/// buttons (or line menu entries) that open them.
QStringList openers(const QString& page) {
    if (page == QLatin1String("item_detail"))
        return {QStringLiteral("adjustStock"), QStringLiteral("changePrices"), QStringLiteral("setPriceHere")};
    if (page == QLatin1String("sell"))
        return {QStringLiteral("lineQty"), QStringLiteral("menuPrice"), QStringLiteral("pay")};
    if (page == QLatin1String("who_owes_me") || page == QLatin1String("who_i_owe"))
        return {QStringLiteral("addPerson")};
    return {};
}

/// The dialog or sheet that shows, or none.
QWidget* shownDialogOrSheet(Shop& shop) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
    for (QDialog* dialog : shop.nav->findChildren<QDialog*>())
        if (dialog->isVisible()) return dialog;
    for (BottomSheet* sheet : shop.nav->findChildren<BottomSheet*>())
        if (sheet->isVisible()) return sheet;
    return nullptr;
}

/// Closes every dialog and sheet that shows.
void closeDialogsAndSheets(Shop& shop) {
    for (int round = 0; round < 5; ++round) {
        QWidget* shown = shownDialogOrSheet(shop);
        if (!shown) return;
        if (auto* dialog = qobject_cast<QDialog*>(shown)) dialog->reject();
        else static_cast<BottomSheet*>(shown)->answer();
        shop.settle();
    }
}

/// Opens what `opener` opens on the page; none when the page offers no such button.
QWidget* openWith(Shop& shop, QWidget* page, const QString& opener) {
    if (opener == QLatin1String("menuPrice")) {
        if (!click(page, QStringLiteral("lineMenu"))) return nullptr;
        QAction* action = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    for (QMenu* menu : page->findChildren<QMenu*>())
                        if (menu->isVisible())
                            if ((action = menu->findChild<QAction*>(opener))) return true;
                    return false;
                },
                3000))
            return nullptr;
        action->trigger();
    } else if (!click(shop.nav.get(), opener)) {
        return nullptr;
    }
    QWidget* shown = nullptr;
    if (!QTest::qWaitFor([&] { return (shown = shownDialogOrSheet(shop)) != nullptr; }, 3000)) return nullptr;
    shop.settle();
    return shown;
}

TEST(AllPages, EveryNumberFieldTakesItsBoundAndRefusesWhatIsPastIt) {
    Shop shop(QStringLiteral("en"));
    UncaughtErrors errors;
    int fed = 0;
    const int items = shop.liveItems();
    for (const Destination& row : homeDestinations()) {
        const QString name = QString::fromLatin1(row.name);
        for (int unit = 0; unit < (takesUnits(name) ? 2 : 1); ++unit) {
            QPointer<QWidget> page;
            for (const Fed& value : kFed) {
                SCOPED_TRACE(name.toStdString() + " unit " + std::to_string(unit) + " " + value.qty);
                if (!page || !page->isVisible()) {
                    // First, or again after an action that took its value closed the page.
                    shop.closeAll();
                    page = shop.open(row);
                    if (!page) break;
                    prepare(shop, page, unit);
                    shop.settle();
                }
                const QStringList before = shop.footprint();
                fed += static_cast<int>(numberFields(page).size());
                feed(shop, page, value);
                closeDialogsAndSheets(shop);
                for (const QString& opener : openers(name)) {
                    if (!page) break;
                    QWidget* shown = openWith(shop, page, opener);
                    if (!shown) continue;
                    fed += static_cast<int>(numberFields(shown).size());
                    feed(shop, shown, value);
                    closeDialogsAndSheets(shop);
                }
                const QStringList changed = shop.changedSince(before);
                EXPECT_TRUE(changed.isEmpty() || !value.refused) << "wrote:\n" << changed.join(u'\n').toStdString();
                EXPECT_EQ(shop.pastBounds(), QStringList());
                // The queries behind the items list, the sell search, the detail
                // page, the report and the home figures answer for every item.
                EXPECT_EQ(shop.listedItems(), items);
            }
            EXPECT_TRUE(errors.seen.isEmpty())
                << name.toStdString() << ": " << errors.seen.join(QStringLiteral("; ")).toStdString();
            errors.seen.clear();
            shop.closeAll();
        }
        shop.expectEveryPageShowsEveryItem(items);
    }
    EXPECT_GT(fed, 100);
}

/// A store holding rows written before the store refused numbers past their
/// bounds (an older version, another device): a movement and a price past
/// them, a unit size and an expense. Every page opens, every list shows every
/// item, the broken figures are marked, and the items can be mended.
TEST(AllPages, AStoreWithFiguresPastTheirBoundsOpensEveryPageAndTheItemIsMendable) {
    Shop shop(QStringLiteral("en"));
    const QString fanta =
        await(ItemsRepo(*shop.ctx).addItem({.name = QStringLiteral("Fanta"), .sellPriceKobo = 20000}));
    const QString rice = await(ItemsRepo(*shop.ctx).addItem({.name = QStringLiteral("Rice")}));
    (void)await(ItemsRepo(*shop.ctx).addItem({.name = QStringLiteral("Bread"), .sellPriceKobo = 50000}));
    const std::int64_t now = shop.nowMs;
    shop.exec(
        QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id,"
                       " location_id, type, qty_milli) SELECT 'bad-move', ?, ?, 'old', '', ?, location_id, 'adjusted',"
                       " 9223372036854775000 FROM stock_movements WHERE product_id = ? LIMIT 1"),
        {now, now, shop.milk, shop.milk});
    shop.exec(QStringLiteral("UPDATE products SET sell_price_kobo = 92233720368547758 WHERE id = ?"), {fanta});
    shop.exec(
        QStringLiteral("INSERT INTO unit_conversions (id, created_at, updated_at, device_id, user_id, product_id,"
                       " unit_name, factor_milli) VALUES ('bad-bag', ?, ?, 'old', '', ?, 'bag', 9223372036854775)"),
        {now, now, rice});
    shop.exec(
        QStringLiteral("INSERT INTO expenses (id, created_at, updated_at, device_id, user_id, category, amount_kobo,"
                       " location_id, method) SELECT 'bad-expense', ?, ?, 'old', '', 'rent', 9223372036854775807,"
                       " id, 'cash' FROM locations LIMIT 1"),
        {now, now});
    QStringList past = shop.pastBounds();
    past.sort();
    ASSERT_EQ(past, (QStringList{QStringLiteral("expenses.amount_kobo"), QStringLiteral("products.sell_price_kobo"),
                                 QStringLiteral("stock"), QStringLiteral("stock_movements.qty_milli"),
                                 QStringLiteral("unit_conversions.factor_milli")}));
    const int items = shop.liveItems();
    ASSERT_EQ(items, 4);

    UncaughtErrors errors;
    for (const Destination& row : homeDestinations()) {
        QWidget* page = shop.open(row);
        if (!page) continue;
        EXPECT_TRUE(errors.seen.isEmpty()) << row.name << ": " << errors.seen.join(QStringLiteral("; ")).toStdString();
        errors.seen.clear();
        shop.closeAll();
    }
    shop.expectEveryPageShowsEveryItem(items);
    EXPECT_TRUE(errors.seen.isEmpty()) << errors.seen.join(QStringLiteral("; ")).toStdString();

    // The broken figures are marked in the lists and on the item's page.
    auto* list = static_cast<ItemsScreen*>(shop.openNamed(QStringLiteral("items")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == items; }, 10000));
    for (int r = 0; r < items; ++r) {
        const QModelIndex i = list->model()->index(r, 0);
        const bool broken = i.data().toString() != QLatin1String("Bread");
        EXPECT_EQ(i.data(ItemsListModel::NeedsFixRole).toBool(), broken) << i.data().toString().toStdString();
        if (i.data().toString() == QLatin1String("Milk")) {
            EXPECT_EQ(i.data(ItemsListModel::StockRole).toString(), QStringLiteral("Needs a fix"));
        }
        if (i.data().toString() == QLatin1String("Fanta")) {
            EXPECT_TRUE(i.data(ItemsListModel::SubtitleRole).toString().contains(QStringLiteral("Needs a fix")));
        }
    }
    shop.closeAll();

    // Each item's page opens and mends it: the figures past their bounds go,
    // the rest stay, and the page shows the stock and prices again.
    for (const QString& id : {shop.milk, fanta, rice}) {
        QWidget* detail = shop.openNamed(QStringLiteral("item_detail"), id);
        QPushButton* fix = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (auto* banner = visibleChild<InfoBanner>(detail, QStringLiteral("needsFixBanner")))
                    fix = banner->actionButton();
                return fix != nullptr;
            },
            10000));
        QTest::mouseClick(fix, Qt::LeftButton);
        QDialog* ask = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = qobject_cast<QDialog*>(shownDialogOrSheet(shop))) != nullptr; },
                                    10000));
        QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleChild<InfoBanner>(detail, QStringLiteral("needsFixBanner")); },
                                    10000));
        shop.closeAll();
    }
    EXPECT_EQ(shop.pastBounds(), QStringList{QStringLiteral("expenses.amount_kobo")});  // not an item's
    shop.expectEveryPageShowsEveryItem(items);
    const std::optional<ItemView> milk = await(ItemsRepo(*shop.ctx).item(shop.milk));
    EXPECT_EQ(milk->stockMilli, 100000);  // the opening stock; the broken movement is retired
    EXPECT_EQ(await(ItemsRepo(*shop.ctx).item(fanta))->product.sellPriceKobo, 0);
    EXPECT_TRUE(await(ItemsRepo(*shop.ctx).item(rice))->units.empty());
    EXPECT_TRUE(errors.seen.isEmpty()) << errors.seen.join(QStringLiteral("; ")).toStdString();
}

/// Where `w` sits on its page as if no scroll area had moved: scrolled content
/// keeps its place in the reading order of the whole page.
QRect placeOnPage(const QWidget* w, const QWidget* page) {
    QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p); area && area->viewport()->isAncestorOf(w))
            r.translate(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    return r;
}

/// Whether `a` comes before `b` in reading order: top to bottom, and left to
/// right along a row (two stops share a row when either's middle lies within
/// the other's height).
bool readsBefore(const QRect& a, const QRect& b) {
    const bool sameRow = (a.center().y() >= b.top() && a.center().y() <= b.bottom()) ||
                         (b.center().y() >= a.top() && b.center().y() <= a.bottom());
    return sameRow ? a.center().x() < b.center().x() : a.center().y() < b.center().y();
}

QString describe(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

/// The stop that holds `w`: a list or a table is one stop, however many of
/// its cells the keys walk through.
QWidget* stopOf(QWidget* w) {
    QWidget* stop = w;
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView*>(p)) stop = p;
    return stop;
}

TEST(AllPages, EveryPageOpensWithTheFocusInsideAndTabsInReadingOrder) {
    Shop shop(QStringLiteral("en"));
    int walked = 0;
    for (const Destination& row : homeDestinations()) {
        QApplication::setActiveWindow(shop.nav.get());  // as a dialog of the page before may have left it
        QWidget* page = shop.open(row);
        if (!page) continue;
        SCOPED_TRACE(row.name);
        PageBar* bar = page->findChild<PageBar*>();
        // The focus the page gives itself once it shows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000)) << "no focus";
        shop.settle();
        QWidget* first = QApplication::focusWidget();
        const bool hasStops = [&] {
            for (QWidget* w : page->findChildren<QWidget*>())
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                    !(bar && bar->isAncestorOf(w)))
                    return true;
            return false;
        }();
        // Pages where the page itself takes the keys: the calculator's keys
        // take no focus, and digits and signs typed anywhere on it make the sum.
        static const QStringList pageTakesTheKeys{QStringLiteral("calculator")};
        if (pageTakesTheKeys.contains(QLatin1String(row.name))) {
            EXPECT_EQ(first, page) << "opens with the focus on " << (first ? describe(first).toStdString() : "nothing");
            shop.closeAll();
            continue;
        }
        // With nothing to act on in it, the page shows the focus on its way back.
        if (!hasStops) {
            EXPECT_EQ(first, bar ? bar->backButton() : nullptr)
                << "opens with the focus on " << (first ? describe(first).toStdString() : "nothing");
            shop.closeAll();
            continue;
        }
        if (!first) {
            shop.closeAll();
            continue;
        }
        EXPECT_TRUE(first != page && page->isAncestorOf(first))
            << "opens with the focus on " << describe(first).toStdString();

        // Tab until the focus comes back to a stop it has been on.
        QList<QWidget*> stops;
        QList<QRect> places;
        const QRect pageRect = page->rect();
        // Each stop as Tab leaves it: on the page, in sight (scrolled to), and
        // where it reads.
        const auto look = [&](QWidget* stop) {
            EXPECT_TRUE(page->isAncestorOf(stop)) << describe(stop).toStdString() << " is not on the page";
            // A scroll frame shows no focus of its own: a stop there looks like a lost key.
            EXPECT_EQ(qobject_cast<QScrollArea*>(stop), nullptr) << describe(stop).toStdString() << " is a hidden stop";
            // The part of the stop that its parents, scroll frames included, do not clip.
            QRect shown = stop->rect();
            for (QWidget* w = stop; w->parentWidget() && w != page; w = w->parentWidget())
                shown = shown.translated(w->pos()) & w->parentWidget()->rect();
            EXPECT_TRUE(stop->isVisible() && shown.height() * 2 >= stop->height() && shown.width() * 2 >= stop->width())
                << describe(stop).toStdString() << " is a stop the cashier cannot see: shows "
                << QStringLiteral("%1x%2 of %3x%4")
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(stop->width())
                       .arg(stop->height())
                       .toStdString();
            const QRect onPage(stop->mapTo(page, QPoint(0, 0)), stop->size());
            EXPECT_TRUE(pageRect.contains(onPage.center())) << describe(stop).toStdString() << " lies outside the page";
            stops << stop;
            places << placeOnPage(stop, page);
        };
        QWidget* at = first != page && page->isAncestorOf(first) ? first : nullptr;
        if (!at) {
            tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            at = QApplication::focusWidget();
        }
        for (int presses = 0; at && presses < 400; ++presses) {
            QWidget* stop = stopOf(at);
            if (stops.isEmpty() || stops.last() != stop) {
                if (stops.contains(stop)) break;
                look(stop);
            }
            // A cell's field is left as a cashier leaves it: Escape closes it, and
            // Tab goes on from its table.
            if (stop != at && qobject_cast<QAbstractItemView*>(stop)) {
                tavo::keyClick(at, Qt::Key_Escape);
                QCoreApplication::processEvents();
                at = QApplication::focusWidget();
                if (!at || stopOf(at) != stop) break;
                if (at != stop) continue;
            }
            tavo::keyClick(at, Qt::Key_Tab);
            QCoreApplication::processEvents();
            at = QApplication::focusWidget();
        }
        at = at ? stopOf(at) : nullptr;
        ASSERT_FALSE(stops.isEmpty());
        QStringList round;
        for (QWidget* stop : stops) round << describe(stop);
        EXPECT_EQ(at, stops.first()) << "Tab leaves the round at " << (at ? describe(at).toStdString() : "nothing")
                                     << ":\n"
                                     << round.join(u'\n').toStdString();
        // One round of Tab reads the page once: it turns back up only once, from
        // the last stop to the first.
        QStringList backwards;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const qsizetype next = (i + 1) % stops.size();
            if (stops.size() > 1 && readsBefore(places[next], places[i]))
                backwards << describe(stops[i]) + QStringLiteral(" -> ") + describe(stops[next]);
        }
        EXPECT_LE(backwards.size(), 1) << "Tab goes back up:\n" << backwards.join(u'\n').toStdString();
        ++walked;
        shop.closeAll();
    }
    EXPECT_GT(walked, 20);
}

/// Where the stop shows its focus, in its own coordinates: a list's current
/// row, else the whole control.
QRect focusArea(QWidget* stop) {
    if (auto* view = qobject_cast<QAbstractItemView*>(stop); view && view->currentIndex().isValid()) {
        const QRect row = view->visualRect(view->currentIndex());
        return QRect(view->viewport()->mapTo(view, row.topLeft()), row.size()) & view->rect();
    }
    return stop->rect();
}

/// The part of `area` (in `w`'s coordinates) that `w` and every parent up to
/// the window leave in sight, in `w`'s coordinates.
QRect shownPart(const QWidget* w, const QRect& area) {
    const QWidget* window = w->window();
    const QPoint origin = w->mapTo(window, QPoint(0, 0));
    QRect shown = area.translated(origin) & window->rect();
    for (const QWidget* p = w; p && p != window; p = p->parentWidget())
        shown &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return shown.translated(-origin);
}

/// Whether the focus shows as the theme's ring: what the focus drew in the
/// ring's colour (or the brand colour that fields and lists ring with) is
/// framed, on each side, by at least 2 pixels of it. A 1-pixel box, a tint or
/// nothing is no ring; what merely moved a pixel (a text laid out again) is
/// not what the focus drew.
bool showsRing(const QImage& focused, const QImage& left, QString* why) {
    if (focused.size() != left.size() || focused.isNull()) {
        *why = QStringLiteral("changed size when left");
        return false;
    }
    // As seen on the white of a page: what the control leaves transparent.
    const auto onWhite = [](const QImage& image) {
        QImage out(image.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter(&out).drawImage(0, 0, image);
        return out;
    };
    const QImage f = onWhite(focused);
    const QImage u = onWhite(left);
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 &&
               std::abs(qBlue(a) - qBlue(b)) < 48;
    };
    const auto drawn = [&](int x, int y) {
        const QRgb c = f.pixel(x, y);
        if (!near(c, theme::kFocusRing) && !near(c, theme::kPrimary)) return false;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (u.rect().contains(x + dx, y + dy) && near(u.pixel(x + dx, y + dy), c)) return false;
        return true;
    };
    QRect changed;
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
            if (f.pixel(x, y) != u.pixel(x, y) && drawn(x, y)) changed |= QRect(x, y, 1, 1);
    if (changed.isEmpty()) {
        *why = QStringLiteral("draws no ring when focused");
        return false;
    }
    // From each side's middle inwards: the longest run drawn within the first 8 pixels.
    const auto run = [&](QPoint from, QPoint step) {
        int best = 0, now = 0;
        for (int i = 0; i < 8 && f.rect().contains(from); ++i, from += step) {
            now = drawn(from.x(), from.y()) ? now + 1 : 0;
            best = std::max(best, now);
        }
        return best;
    };
    const QPoint c = changed.center();
    const int sides[] = {run({changed.left(), c.y()}, {1, 0}), run({changed.right(), c.y()}, {-1, 0}),
                         run({c.x(), changed.top()}, {0, 1}), run({c.x(), changed.bottom()}, {0, -1})};
    if (*std::min_element(std::begin(sides), std::end(sides)) >= 2) return true;
    *why = QStringLiteral("no ring around %1,%2 %3x%4 (left, right, top, bottom: %5 %6 %7 %8 px)")
               .arg(changed.x())
               .arg(changed.y())
               .arg(changed.width())
               .arg(changed.height())
               .arg(sides[0])
               .arg(sides[1])
               .arg(sides[2])
               .arg(sides[3]);
    return false;
}

/// Walks the page's stops with Tab (or Shift+Tab) from the focus it opens
/// with, through the end of the round and on to the stop after it, and gives
/// what a cashier would find wrong: a stop out of sight, a stop that draws no
/// ring, an empty list that takes a stop, a focus that leaves the page.
QStringList walkStops(QWidget* page, bool forwards) {
    QStringList faults;
    QWidget* at = QApplication::focusWidget();
    if (!at || !page->isAncestorOf(at)) return {QStringLiteral("opens with no focus on the page")};
    QWidget* first = stopOf(at);
    QList<QWidget*> seen;
    bool wrapped = false;
    for (int presses = 0; presses < 300; ++presses) {
        QWidget* stop = stopOf(at);
        const QString name = describe(stop);
        if (!page->isAncestorOf(stop)) {
            faults << QStringLiteral("the focus leaves the page for ") + name;
            break;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(stop);
            view && view->model() && view->model()->rowCount() == 0)
            faults << name + QStringLiteral(" is an empty list that takes a stop");
        const QRect area = focusArea(stop);
        const QRect shown = shownPart(stop, area);
        if (shown.height() * 2 < area.height() || shown.width() * 2 < area.width())
            faults << name + QStringLiteral(" is out of sight: shows %1x%2 of %3x%4")
                                 .arg(shown.width())
                                 .arg(shown.height())
                                 .arg(area.width())
                                 .arg(area.height());
        if (wrapped && stop == first) break;
        const QImage focused = stop->grab().toImage();
        seen << stop;
        // Keys until the focus leaves the stop (a table's cells take Tab too); a
        // cell's field is left as a cashier leaves it, with Escape. A page of one
        // stop comes back to it at once.
        QPointer<QWidget> left(stop);
        const bool cells = qobject_cast<QAbstractItemView*>(stop) != nullptr;
        for (int inside = 0; inside < (cells ? 100 : 1) && at && stopOf(at) == stop; ++inside) {
            if (at != stop && cells) {
                tavo::keyClick(at, Qt::Key_Escape);
                QCoreApplication::processEvents();
                at = QApplication::focusWidget();
                if (!at || stopOf(at) != stop || at != stop) continue;
            }
            tavo::keyClick(at, forwards ? Qt::Key_Tab : Qt::Key_Backtab, forwards ? Qt::NoModifier : Qt::ShiftModifier);
            QCoreApplication::processEvents();
            at = QApplication::focusWidget();
        }
        if (!at) {
            faults << QStringLiteral("the focus goes nowhere after ") + name;
            break;
        }
        if (stopOf(at) == stop && (cells || stop != first)) {
            faults << QStringLiteral("the keys never leave ") + name;
            break;
        }
        if (stopOf(at) == stop) break;  // the page's one stop: its ring is the kit's look of its kind
        if (left) {
            QString why;
            if (!showsRing(focused, left->grab().toImage(), &why)) faults << name + QStringLiteral(": ") + why;
        }
        QWidget* next = stopOf(at);
        if (next == first) {
            wrapped = true;
        } else if (seen.contains(next)) {
            faults << QStringLiteral("the round turns back at ") + describe(next) +
                          QStringLiteral(" before the first stop");
            break;
        }
    }
    return faults;
}

/// Records a sale of Milk in eight lines (a receipt longer than the window),
/// paid in cash; gives its id.
QString sellMilk(Shop& shop) {
    const ItemView milk = await(ItemsRepo(*shop.ctx).item(shop.milk)).value();
    NewSale sale;
    for (int i = 1; i <= 8; ++i) {
        CartLine line;
        line.productId = milk.product.id;
        line.name = milk.product.name;
        line.unit = milk.baseUnit();
        line.qtyMilli = 1000;
        line.unitPriceKobo = 15000;
        line.costKobo = 14500;
        sale.lines.push_back(line);
    }
    sale.payments = {{PaymentMethod::cash, 8 * 15000}};
    return await(SalesRepo(*shop.ctx).recordSale(sale)).sale.id;
}

TEST(AllPages, EveryStopIsInSightAndRingedTabbingBothWaysThroughTheEnd) {
    theme::apply(*qApp);  // the rings are the theme's
    // Home (the root), every page of the table, the sell page once more with a
    // line in the cart, and the receipt of a sale.
    enum class Kind { home, page, sellWithALine, receipt };
    struct Walked {
        std::string name;
        Kind kind;
        const Destination* row = nullptr;
    };
    std::vector<Walked> pages{{"home", Kind::home}};
    for (const Destination& row : homeDestinations()) pages.push_back({row.name, Kind::page, &row});
    pages.push_back({"sell with a line", Kind::sellWithALine, findDestination(QStringLiteral("sell"))});
    pages.push_back({"receipt", Kind::receipt});
    int walked = 0;
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        Shop shop(QStringLiteral("en"));
        shop.nav->resize(size);
        const QString sale = sellMilk(shop);
        for (const Walked& walk : pages) {
            QApplication::setActiveWindow(shop.nav.get());
            QWidget* page = nullptr;
            switch (walk.kind) {
            case Kind::home:
                page = new HomeScreen(*shop.container);
                shop.nav->setRoot(page);
                break;
            case Kind::page:
            case Kind::sellWithALine: page = shop.open(*walk.row); break;
            case Kind::receipt:
                page = new ReceiptScreen(*shop.container, sale, 0);
                shop.nav->push(page);
                page->setFocus();  // as the sell page opens it
                break;
            }
            if (!page) continue;
            shop.settle();
            const auto focusOnPage = [&] {
                QWidget* focus = QApplication::focusWidget();
                return focus && (focus == page || page->isAncestorOf(focus));
            };
            QStringList faults;
            if (!QTest::qWaitFor(focusOnPage, 10000)) faults << QStringLiteral("opens with no focus on the page");
            shop.settle();
            if (walk.kind == Kind::sellWithALine) {
                auto* search = page->findChild<QLineEdit*>(QStringLiteral("search"));
                ASSERT_NE(search, nullptr);
                search->setFocus();
                tavo::keyClicks(search, QStringLiteral("Milk"));
                shop.settle();
                tavo::keyClick(search, Qt::Key_Down);
                tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // Milk sells by the piece or the crate: the piece.
                QAbstractButton* piece = nullptr;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return (piece = visibleChild<QAbstractButton>(shop.nav.get(), QStringLiteral("unit_0"))); },
                    10000));
                QTest::mouseClick(piece, Qt::LeftButton);
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return visibleChild<QWidget>(page, QStringLiteral("lineMenu")); }, 10000));
                shop.settle();
            }
            QWidget* focus = QApplication::focusWidget();
            if (!faults.isEmpty()) {
            } else if (focus == page) {
                // Only a page that takes the keys itself (the calculator's sum) may
                // hold the focus with no control showing it.
                if (!(page->focusPolicy() & Qt::TabFocus))
                    faults << QStringLiteral("opens with the focus on the page itself, where nothing shows it");
            } else {
                for (const bool forwards : {true, false}) {
                    for (const QString& fault : walkStops(page, forwards))
                        faults << (forwards ? QStringLiteral("Tab: ") : QStringLiteral("Shift+Tab: ")) + fault;
                    ++walked;
                }
            }
            EXPECT_TRUE(faults.isEmpty()) << walk.name << " at " << size.width() << "x" << size.height() << ":\n"
                                          << faults.join(u'\n').toStdString();
            if (walk.kind == Kind::home) {
                shop.nav->setRoot(new QWidget);
                shop.settle();
            } else {
                shop.closeAll();
            }
        }
    }
    EXPECT_GT(walked, 80);
}

/// Every text the window shows: labels, buttons, field labels and hints,
/// drop-down entries, table cells and headers.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible()) out << l->text();
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible()) out << b->text() << b->toolTip();
    for (QLineEdit* e : root->findChildren<QLineEdit*>())
        if (e->isVisible()) out << e->placeholderText();
    for (TextField* f : root->findChildren<TextField*>())
        if (f->isVisible()) out << f->label();
    for (QComboBox* c : root->findChildren<QComboBox*>())
        if (c->isVisible())
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    for (QAbstractItemView* v : root->findChildren<QAbstractItemView*>()) {
        if (!v->isVisible() || !v->model()) continue;
        QAbstractItemModel* m = v->model();
        for (int r = 0; r < std::min(m->rowCount(), 20); ++r)
            for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
        for (int c = 0; c < m->columnCount(); ++c) out << m->headerData(c, Qt::Horizontal).toString();
    }
    return out;
}

TEST(AllPages, NoPageShowsAKeyNameInYoruba) {
    QFile file(QStringLiteral(TAVO_SOURCE_DIR "/app/assets/l10n/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject keys = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(keys.isEmpty());
    Shop shop(QStringLiteral("yo"));
    for (const Destination& row : homeDestinations()) {
        QWidget* page = shop.open(row);
        if (!page) continue;
        prepare(shop, page);
        shop.settle();
        // A key name: a text that is one of the keys, or a word made like one
        // (lower case words joined by "_"), whether or not the files hold it.
        static const QRegularExpression keyLike(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)+$"));
        for (const QString& text : shownTexts(shop.nav.get())) {
            EXPECT_FALSE(keys.contains(text.trimmed()))
                << row.name << " shows the key \"" << text.toStdString() << "\"";
            for (const QString& part :
                 text.split(QRegularExpression(QStringLiteral("[\\s:()·,/{}]+")), Qt::SkipEmptyParts))
                EXPECT_FALSE(keyLike.match(part).hasMatch())
                    << row.name << " shows the key " << part.toStdString() << " in \"" << text.toStdString() << "\"";
        }
        shop.closeAll();
    }
}

}  // namespace
}  // namespace tavo
