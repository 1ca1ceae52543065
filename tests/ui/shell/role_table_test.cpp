// The role table: for the owner, a manager and a sales person, which pages
// open and which actions each page shows, on a shop whose item, sale and
// expense each hold a figure past its bound (so each page offers its Fix).
// A page that shows an action to a role the table does not give it, or hides
// one from a role that has it, fails here; the repositories' own checks of
// the role are tested with them (tests/data/items_price_test.cpp).
#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "data/setup_repo.h"
#include "ui/kit/destinations.h"
#include "ui/kit/navigator.h"
#include "ui/money/expenses_screen.h"
#include "ui/reports/report_screen.h"
#include "ui/sell/sale_detail_screen.h"
#include "ui/shell/pages_shop.h"
#include "ui/stock/item_detail_screen.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tavo {
namespace {

using namespace testing_support;

/// Whether a widget of that name shows on `root` (an action button, a banner's
/// action, a bar action).
bool showsAction(const QWidget* root, const QString& name) {
    for (const QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisibleTo(root) && w->isEnabled()) return true;
    return false;
}

struct RoleShop : PagesShop {
    QString milk, sale, expense;

    explicit RoleShop(Role role) {
        SetupRepo setup(*ctx);
        await(setup.completeSetup(
            {QStringLiteral("Shop"), {}, QStringLiteral("Ada"), QStringLiteral("1234"), {BusinessType::other}}));
        await(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
        ItemInput in;
        in.name = QStringLiteral("Milk");
        in.costPriceKobo = 10000;
        in.sellPriceKobo = 15000;
        in.openingMilli = 100000;
        milk = await(ItemsRepo(*ctx).addItem(in));
        CartLine line;
        line.productId = milk;
        line.name = QStringLiteral("Milk");
        line.qtyMilli = 1000;
        line.unitPriceKobo = 15000;
        line.unit = {QStringLiteral("piece"), 1000, {}, {}};
        sale = await(SalesRepo(*ctx).recordSale({.lines = {line}, .payments = {{PaymentMethod::cash, 15000}}})).sale.id;
        await(SalesRepo(*ctx).addExpense(QStringLiteral("transport"), 5000, QString(), std::nullopt));
        expense =
            await(db->run([](Db& d) { return d.queryOne(QStringLiteral("SELECT id FROM expenses")).text("id"); }));
        // Figures past their bounds, as an old store or a peer left them: each
        // page then offers its Fix to whoever may use it.
        exec(QStringLiteral("UPDATE products SET cost_price_kobo = 92233720368547758 WHERE id = ?"), {milk});
        exec(QStringLiteral("UPDATE sales SET fee_kobo = 92233720368547758 WHERE id = ?"), {sale});
        exec(QStringLiteral("UPDATE expenses SET amount_kobo = 92233720368547758 WHERE id = ?"), {expense});

        container = makeContainer();
        User u = user(QStringLiteral("Bola"), nameOf(role));
        u.id = role == Role::owner ? ctx->userId
                                   : await(setup.addUser(QStringLiteral("Bola"), QStringLiteral("5678"), role));
        container->notifier(sessionProvider).login(u);
        nav = std::make_unique<Navigator>();
        nav->setRoot(new QWidget);
        nav->resize(1280, 720);
        nav->show();
        QApplication::setActiveWindow(nav.get());
    }

    /// Pushes the page, waits until it shows and its loads have landed.
    QWidget* open(QWidget* page) {
        nav->push(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000));
        settle();
        QTest::qWait(20);
        settle();
        return page;
    }
};

/// One role's row: the pages it may open and the actions its pages show.
using Seen = std::map<std::string, bool>;

Seen walk(Role role) {
    RoleShop shop(role);
    Seen seen;
    for (const char* page : {"settings", "staff", "report", "expenses", "debts", "items", "sales_history"}) {
        const Destination* d = findDestination(QString::fromLatin1(page));
        EXPECT_NE(d, nullptr) << page;
        if (d) seen[std::string("opens ") + page] = mayOpen(*shop.container, *d);
    }
    {
        QWidget* item = shop.open(new ItemDetailScreen(*shop.container, shop.milk));
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsAction(item, QStringLiteral("stockText")); }, 10000));
        for (const char* action : {"deleteItem", "changePrices", "setPriceHere", "fixItem"})
            seen[std::string("item: ") + action] = showsAction(item, QString::fromLatin1(action));
        shop.nav->pop();
    }
    {
        QWidget* page = shop.open(new SaleDetailScreen(*shop.container, shop.sale));
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsAction(page, QStringLiteral("lineName")); }, 10000));
        for (const char* action : {"mendSale", "returnLine"})
            seen[std::string("sale: ") + action] = showsAction(page, QString::fromLatin1(action));
        shop.nav->pop();
    }
    if (seen["opens expenses"]) {
        // Opened on the held expense, as its lead opens it.
        QWidget* page = shop.open(makeDestination(*shop.container, QStringLiteral("expenses"), shop.expense));
        (void)QTest::qWaitFor([&] { return showsAction(page, QStringLiteral("expenseFix")); },
                              role == Role::owner ? 10000 : 500);  // a role without it: the page has settled
        for (const char* action : {"saveExpense", "mendExpense"})
            seen[std::string("expenses: ") + action] = showsAction(page, QString::fromLatin1(action));
        shop.nav->pop();
    }
    if (seen["opens report"]) {
        QWidget* page = shop.open(makeDestination(*shop.container, QStringLiteral("report")));
        (void)QTest::qWaitFor([&] { return showsAction(page, QStringLiteral("headline")); },
                              role == Role::owner ? 10000 : 500);  // a role without it: the page has settled
        for (const char* action : {"headline", "downloadPdf"})
            seen[std::string("reports' gain: ") + action] = showsAction(page, QString::fromLatin1(action));
        shop.nav->pop();
    }
    if (seen["opens staff"]) {
        QWidget* page = shop.open(makeDestination(*shop.container, QStringLiteral("staff")));
        (void)QTest::qWaitFor([&] { return showsAction(page, QStringLiteral("addStaff")); },
                              role == Role::owner ? 10000 : 500);  // a role without it: the page has settled
        seen["staff: addStaff"] = showsAction(page, QStringLiteral("addStaff"));
        shop.nav->pop();
    }
    return seen;
}

TEST(RoleTable, EachRoleSeesTheActionsItsRoleHoldsAndNoOther) {
    // What each role sees: owner, manager, sales.
    struct Row {
        const char* what;
        bool owner, manager, sales;
    };
    const Row table[] = {
        {"opens settings", true, false, false},
        {"opens staff", true, false, false},
        {"opens report", true, true, false},
        {"opens expenses", true, true, false},
        {"opens debts", true, true, false},
        {"opens items", true, true, true},
        {"opens sales_history", true, true, true},
        {"item: deleteItem", true, false, false},
        {"item: changePrices", true, false, false},
        {"item: setPriceHere", true, false, false},
        {"item: fixItem", true, false, false},
        {"sale: mendSale", true, false, false},
        {"sale: returnLine", true, true, true},
        {"expenses: saveExpense", true, true, false},
        {"expenses: mendExpense", true, false, false},
        {"reports' gain: headline", true, false, false},
        {"reports' gain: downloadPdf", true, false, false},
        {"staff: addStaff", true, false, false},
    };
    for (Role role : kRoles) {
        const Seen seen = walk(role);
        for (const Row& r : table) {
            const bool expected = role == Role::owner ? r.owner : role == Role::manager ? r.manager : r.sales;
            const auto found = seen.find(r.what);
            // A page the role cannot open shows none of its actions.
            const bool shown = found != seen.end() && found->second;
            EXPECT_EQ(shown, expected) << nameOf(role).toStdString() << ": " << r.what;
        }
    }
}

}  // namespace
}  // namespace tavo
