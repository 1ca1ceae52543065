// Restoring or joining a shop against tavo-cloud: one shop downloads at once,
// none says so, several are listed; a download cut off leaves setup to show
// again and never mixes two shops; and three devices end up with one shop.
#include "ui/keys.h"
#include "ui/account/restore_or_join_screen.h"

#include "data/items_repo.h"
#include "data/sales_repo.h"
#include "data/sync.h"
#include "ui/account/account_fixture.h"
#include "ui/account/account_screen.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/shell/tavo_app.h"

#include <QLabel>

namespace tavo {
namespace {

using namespace testing_support;

// Each test gets a fresh TestCloud, and SetUp stops the test at once with the cloud's own error
// text if it could not start, so no later screen check fails for that reason.
struct RestoreCase : ::testing::Test {
    TestCloud cloud;
    void SetUp() override { ASSERT_TRUE(cloud.error().isEmpty()) << cloud.error().toStdString(); }

    /// A shop set up on its own device with `items` items named after it,
    /// claimed by the account of `email` (signed in once; later shops of the
    /// same account take that session) and pushed whole.
    std::unique_ptr<CloudDevice> backedUpShop(const QString& name, int items, const QString& email,
                                              CloudDevice* sameAccount = nullptr) {
        // The device id is "dev-" plus the shop name, so shops built here with different names run
        // as different devices: "Alpha" becomes "dev-Alpha" and "Beta" becomes "dev-Beta".
        auto d = std::make_unique<CloudDevice>(cloud, "dev-" + name);
        d->setUpShop(name);
        ItemsRepo repo(*d->f.ctx);
        for (int i = 0; i < items; ++i) {
            ItemInput in;
            in.name = QStringLiteral("%1 item %2").arg(name).arg(i);
            // The prices grow with the index so that no two items are alike: item 0 costs 10,000
            // and sells for 15,000 kobo, and item 1 costs 10,001 and sells for 15,001.
            in.costPriceKobo = 10'000 + i;
            in.sellPriceKobo = 15'000 + i;
            in.openingMilli = 5'000;
            await(repo.addItem(in));
        }
        // Copying the four auth settings from another device lets this shop reuse that account's
        // session without a second sign-in, so both shops belong to one owner.
        if (sameAccount) {
            for (const char* key : {"auth_access", "auth_refresh", "auth_expires", "auth_contact"})
                await(d->f.db->setSetting(QLatin1String(key), sameAccount->setting(QLatin1String(key))));
        } else {
            d->signIn(cloud, email);
        }
        // The items already exist at this point, and the order is claim, then engine, then
        // syncNow, so the shop belongs to the account before the push and the push carries every
        // item; finish waits for each step.
        finish(d->repo->claim(d->businessId()));
        std::unique_ptr<SyncEngine> engine = finish(d->repo->engine());
        finish(engine->syncNow());
        return d;
    }

    // Sorting makes two devices compare equal whatever order their items come back in.
    static QStringList productNames(CloudDevice& d) {
        QStringList names;
        for (const ItemView& v : await(ItemsRepo(*d.f.ctx).items())) names << v.product.name;
        names.sort();
        return names;
    }
};

/// The root view over the device's store, as a new start of the program shows it.
std::unique_ptr<TavoApp> startApp(CloudDevice& d) {
    auto app = std::make_unique<TavoApp>(d.makeState());
    app->resize(1280, 720);
    app->show();
    QApplication::setActiveWindow(app.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
    // The helper returns only after startup leaves the progress screen, so callers see whichever
    // screen the program chose (setup, lock or home).
    EXPECT_TRUE(eventually([&] { return app->shown() != TavoApp::Screen::progress; }, 10000));
    return app;
}

// qobject_cast yields null whenever the navigator's top page is something else, and callers poll
// for that null to turn into the restore-or-join page.
RestoreOrJoinScreen* topPage(TavoApp& app) { return qobject_cast<RestoreOrJoinScreen*>(app.navigator()->top()); }

/// Logs in on the lock screen by the user's chip and PIN.
void logIn(TavoApp& app, const QString& name, const QString& pin) {
    // The screen must already be the lock screen; otherwise there are no chips to search.
    ASSERT_EQ(app.shown(), TavoApp::Screen::lock);
    // The downloaded staff are offered (one person goes straight to the pad).
    QAbstractButton* chip = nullptr;
    ASSERT_TRUE(eventually(
        [&] {
            // The loop keeps the last chip whose text matches, and it ignores the chips of other
            // staff.
            for (auto* b : app.findChildren<QAbstractButton*>(QStringLiteral("userChip")))
                if (b->text() == name) chip = b;
            return chip != nullptr;
        },
        5000))
        << name.toStdString();
    // With a single person the pad opens directly and the chip may be hidden, so it is clicked
    // only when visible.
    if (chip->isVisible()) QTest::mouseClick(chip, Qt::LeftButton);
    typePin(&app, pin);
    ASSERT_TRUE(eventually([&] { return app.shown() == TavoApp::Screen::home; }, 10000));
}

TEST_F(RestoreCase, SeveralShopsAreListedForTheKeyboardAndNoneSaysSo) {
    auto first = backedUpShop(QStringLiteral("Alpha"), 2, QStringLiteral("owner@shop.ng"));
    auto second = backedUpShop(QStringLiteral("Beta"), 3, QString(), first.get());
    cloud.advance(61'000);  // the owner's next code

    CloudDevice c(cloud, QStringLiteral("dev-c"));
    // Opened with false, the page shows the restore title and no join-code field, as the next two
    // checks confirm.
    auto* page = c.open(new RestoreOrJoinScreen(*c.state, false));
    EXPECT_EQ(page->findChild<PageBar*>()->title(), c.state->read(trProvider)("restore_my_shop"));
    EXPECT_EQ(visibleChild(page, QStringLiteral("joinCode")), nullptr);
    signInByEmail(page, cloud, QStringLiteral("owner@shop.ng"));
    // The loop waits until the shop list has arrived and the page is idle; on a timeout the toast
    // text explains why.
    ASSERT_TRUE(eventually([&] { return page->shops().has_value() && !page->isBusy(); }))
        << toastText(page).toStdString();
    // The account has two shops because Beta took Alpha's session in backedUpShop.
    ASSERT_EQ(page->shops()->size(), 2);
    EXPECT_EQ(visibleChild(page, QStringLiteral("signInForm")), nullptr);
    EXPECT_EQ(visibleChild(page, QStringLiteral("noShops")), nullptr);
    auto* alpha = visibleChild<ListRow>(page, QStringLiteral("shop_0"));
    auto* beta = visibleChild<ListRow>(page, QStringLiteral("shop_1"));
    ASSERT_TRUE(alpha && beta);
    // Sorting the titles means the test does not depend on which shop gets row 0.
    QStringList titles{alpha->title(), beta->title()};
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // The first card has the keyboard; Tab reaches the next, Enter downloads it.
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == alpha; }, 10000));
    // Focus starts on the first card, and one Tab must land on the second card.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), beta) << QApplication::focusWidget()->metaObject()->className() << " "
                                                 << QApplication::focusWidget()->objectName().toStdString();
    const QString chosen = beta->title();
    tavo::keyClick(beta, Qt::Key_Return);
    // A navigator depth of zero means the page closed itself after the chosen shop finished
    // downloading.
    ASSERT_TRUE(eventually([&] { return c.navigator.depth() == 0; })) << toastText(&c.navigator).toStdString();
    // The chosen card may be either shop, so the comparison picks the source device by that card's
    // title.
    EXPECT_EQ(productNames(c), productNames(chosen == QLatin1String("Beta") ? *second : *first));
    EXPECT_EQ(c.setting(QStringLiteral("download_shop_id")), QStringLiteral("<none>"));
    EXPECT_TRUE(c.state->read(setupDoneProvider).value_or(false));

    // An account without shops: the banner, and nothing to choose.
    CloudDevice e(cloud, QStringLiteral("dev-e"));
    // A device signing in with an e-mail that has no shops gets the banner, no rows and no
    // business written locally.
    auto* empty = e.open(new RestoreOrJoinScreen(*e.state, false));
    signInByEmail(empty, cloud, QStringLiteral("nobody@shop.ng"));
    ASSERT_TRUE(eventually([&] { return empty->shops().has_value() && !empty->isBusy(); }));
    EXPECT_TRUE(empty->shops()->isEmpty());
    EXPECT_EQ(visibleChild<InfoBanner>(empty, QStringLiteral("noShops"))->text(),
              e.state->read(trProvider)("no_shops_for_phone"));
    EXPECT_EQ(visibleChild(empty, QStringLiteral("shop_0")), nullptr);
    EXPECT_EQ(e.rowsIn(QStringLiteral("businesses")), 0);
}

TEST_F(RestoreCase, ACutDownloadThenAnotherShopLeavesNoRowOfTheFirst) {
    // Alpha has 30 items and Beta 3, so after the retry the product list shows at once which
    // shop's rows survived.
    auto first = backedUpShop(QStringLiteral("Alpha"), 30, QStringLiteral("owner@shop.ng"));
    auto second = backedUpShop(QStringLiteral("Beta"), 3, QString(), first.get());
    cloud.advance(61'000);

    CloudDevice c(cloud, QStringLiteral("dev-c"));
    auto* page = c.open(new RestoreOrJoinScreen(*c.state, false));
    signInByEmail(page, cloud, QStringLiteral("owner@shop.ng"));
    ASSERT_TRUE(eventually([&] { return page->shops().has_value() && !page->isBusy(); }));
    ListRow* alpha = nullptr;
    ListRow* beta = nullptr;
    // Any row not titled Alpha is taken as Beta; with exactly two rows this gives one of each, and
    // the assert catches anything else.
    for (auto* row : page->findChildren<ListRow*>()) (row->title() == QLatin1String("Alpha") ? alpha : beta) = row;
    ASSERT_TRUE(alpha && beta);

    // The server goes away after the first tables came down.
    const int before = cloud.tableRequests();
    QTest::mouseClick(alpha, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return cloud.tableRequests() >= before + 2; }));
    cloud.stop();
    ASSERT_TRUE(eventually([&] { return !page->isBusy(); }));
    EXPECT_EQ(toastText(page), c.state->read(trProvider)("needs_internet"));
    EXPECT_EQ(visibleChild(page, QStringLiteral("progress")), nullptr);
    // The cut leaves a half shop: business rows exist, download_shop_id still names Alpha, and
    // setup is not marked done.
    EXPECT_GT(c.rowsIn(QStringLiteral("businesses")), 0);  // a half shop
    EXPECT_EQ(c.setting(QStringLiteral("download_shop_id")), first->businessId());
    EXPECT_FALSE(c.state->read(setupDoneProvider).value_or(false));

    // With the server back, choosing Beta must replace the half Alpha rather than add to it.
    cloud.start();
    QTest::mouseClick(beta, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return c.navigator.depth() == 0; })) << toastText(&c.navigator).toStdString();
    EXPECT_EQ(productNames(c), productNames(*second));
    // The SQL is built with Beta's id, so a count of zero means no business row other than Beta's
    // remains.
    EXPECT_EQ(
        c.count(QStringLiteral("SELECT COUNT(*) AS n FROM businesses WHERE id <> '") + second->businessId() + "'"), 0);
    // Sync now follows Beta, so the next sync cannot push or pull for Alpha.
    EXPECT_EQ(c.setting(QStringLiteral("sync_business_id")), second->businessId());
}

TEST_F(RestoreCase, ARestartMidDownloadShowsSetupAndTheRetryCompletes) {
    auto a = backedUpShop(QStringLiteral("Alpha"), 30, QStringLiteral("owner@shop.ng"));
    // The join code comes straight from the repository; later it is typed both inside a link and
    // in lower case.
    const QString code = finish(a->repo->joinCode(a->businessId()));

    CloudDevice b(cloud, QStringLiteral("dev-b"));
    {
        auto app = startApp(b);
        ASSERT_EQ(app->shown(), TavoApp::Screen::setup);
        // The welcome step's buttons open the page in its two modes; coming back keeps what was typed.
        ASSERT_TRUE(typeInto(app.get(), QStringLiteral("businessName"), QStringLiteral("My shop")));
        ASSERT_TRUE(click(app.get(), QStringLiteral("restoreMyShop")));
        ASSERT_TRUE(eventually([&] { return topPage(*app) != nullptr; }));
        EXPECT_FALSE(topPage(*app)->isJoin());
        app->navigator()->pop();
        // The short wait lets the pop take effect before the field is read.
        QTest::qWait(20);
        EXPECT_EQ(fieldEdit(app.get(), QStringLiteral("businessName"))->text(), QStringLiteral("My shop"));
        ASSERT_TRUE(click(app.get(), QStringLiteral("joinAShop")));
        ASSERT_TRUE(eventually([&] { return topPage(*app) != nullptr; }));
        RestoreOrJoinScreen* page = topPage(*app);
        ASSERT_TRUE(page->isJoin());
        EXPECT_TRUE(eventually(
            [&] { return QApplication::focusWidget() == fieldEdit(page, QStringLiteral("joinCode")); }, 10000));

        // Scanned as a join link (the link, then Enter); the server goes away mid-download.
        const int before = cloud.tableRequests();
        // The code is entered as a full join link followed by Enter, and the page must take the
        // code out of the link.
        typeAndEnter(page, QStringLiteral("joinCode"), "https://join.example.test/tavo/join/?code=" + code);
        ASSERT_TRUE(eventually([&] { return cloud.tableRequests() >= before + 2; }));
        cloud.stop();
        ASSERT_TRUE(eventually([&] { return !page->isBusy(); }));
        EXPECT_EQ(toastText(page), b.state->read(trProvider)("needs_internet"));
        EXPECT_GT(b.rowsIn(QStringLiteral("businesses")), 0);
    }
    // The program starts again: the half shop is not set up.
    cloud.start();
    auto app = startApp(b);
    // After the restart the half shop does not count as set up, so setup shows again instead of
    // the lock screen.
    EXPECT_EQ(app->shown(), TavoApp::Screen::setup);
    ASSERT_TRUE(click(app.get(), QStringLiteral("joinAShop")));
    ASSERT_TRUE(eventually([&] { return topPage(*app) != nullptr; }));
    // The lower-cased code must still be accepted.
    typeAndEnter(topPage(*app), QStringLiteral("joinCode"), code.toLower());
    ASSERT_TRUE(eventually([&] { return app->shown() == TavoApp::Screen::lock && app->navigator()->depth() == 0; }))
        << toastText(app.get()).toStdString();
    EXPECT_EQ(productNames(b), productNames(*a));
    // The context's location must match the stored location_id after the join.
    EXPECT_EQ(b.f.ctx->locationId, b.setting(QStringLiteral("location_id")));
    logIn(*app, QStringLiteral("Nkechi"), QStringLiteral("1234"));
}

TEST_F(RestoreCase, AShopBackedUpOnOneDeviceIsTheSameOnAJoinedAndARestoredOne) {
    // Device A: a new shop with items and sales, backed up through its account page.
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    const User owner = a.setUpShop(QStringLiteral("Mama Nkechi Stores"));
    ItemsRepo items(*a.f.ctx);
    // Each item costs 10,000 kobo less than it sells for: Peak Milk Tin is 45,000 and 55,000, and
    // Milo 400g is 240,000 and 250,000.
    for (const auto& [name, price] : {std::pair{"Peak Milk Tin", 55'000}, std::pair{"Milo 400g", 250'000}}) {
        ItemInput in;
        in.name = QString::fromUtf8(name);
        in.costPriceKobo = price - 10'000;
        in.sellPriceKobo = price;
        in.openingMilli = 24'000;
        await(items.addItem(in));
    }
    SalesRepo sales(*a.f.ctx);
    // Each item gets one sale of qtyMilli 3,000 at its sell price, paid fully in cash for the line
    // total.
    for (const ItemView& item : await(items.items())) {
        NewSale sale;
        CartLine line;
        line.productId = item.product.id;
        line.name = item.product.name;
        line.unit = item.baseUnit();
        line.qtyMilli = 3'000;
        line.unitPriceKobo = item.product.sellPriceKobo;
        line.costKobo = item.product.costPriceKobo;
        sale.lines.push_back(line);
        sale.payments = {{PaymentMethod::cash, line.totalKobo()}};
        await(sales.recordSale(sale));
    }
    auto* account = a.open(new AccountScreen(*a.state));
    // The page first reports the shop as not backed up; after signing in it must report true and
    // be idle.
    ASSERT_TRUE(eventually([&] { return account->backedUp() == false; }));
    signInByEmail(account, cloud, QStringLiteral("nkechi@shop.ng"));
    ASSERT_TRUE(eventually([&] { return account->backedUp() == true && !account->isBusy(); }))
        << toastText(account).toStdString();
    ASSERT_TRUE(click(account, QStringLiteral("showQr")));
    ASSERT_TRUE(eventually([&] { return !account->joinCode().isEmpty(); }));
    // The code is read from the label the page shows, just as a person would copy it.
    const QString code = visibleChild<QLabel>(account, QStringLiteral("joinCode"))->text();
    cloud.advance(61'000);

    // Each item becomes a line with its name, price and stock, and each sale a line with its id
    // and total; sorting makes devices comparable, and 2 items plus 2 sales give the 4 lines
    // checked below.
    auto shopOf = [](CloudDevice& d) {
        QStringList out;
        for (const ItemView& v : await(ItemsRepo(*d.f.ctx).items()))
            out << QStringLiteral("%1 %2 %3").arg(v.product.name).arg(v.product.sellPriceKobo).arg(v.stockMilli);
        for (const Sale& s : await(SalesRepo(*d.f.ctx).recentSales()))
            out << QStringLiteral("sale %1 %2").arg(s.id).arg(s.totalKobo);
        out.sort();
        return out;
    };
    const QStringList expected = shopOf(a);
    ASSERT_EQ(expected.size(), 4);

    // Device B joins with the code that A's page shows.
    CloudDevice b(cloud, QStringLiteral("dev-b"));
    auto appB = startApp(b);
    ASSERT_TRUE(click(appB.get(), QStringLiteral("joinAShop")));
    ASSERT_TRUE(eventually([&] { return topPage(*appB) != nullptr; }));
    // B joins with A's code and must reach the lock screen, where A's owner logs in with PIN 1234.
    typeAndEnter(topPage(*appB), QStringLiteral("joinCode"), code);
    ASSERT_TRUE(eventually([&] { return appB->shown() == TavoApp::Screen::lock; }))
        << toastText(appB.get()).toStdString();
    logIn(*appB, owner.name, QStringLiteral("1234"));
    EXPECT_EQ(shopOf(b), expected);

    // Device C restores with A's e-mail: the account's one shop downloads at once.
    CloudDevice c(cloud, QStringLiteral("dev-c"));
    auto appC = startApp(c);
    ASSERT_TRUE(click(appC.get(), QStringLiteral("restoreMyShop")));
    ASSERT_TRUE(eventually([&] { return topPage(*appC) != nullptr; }));
    // The account has one shop, so C skips the list and downloads it directly after sign-in.
    signInByEmail(topPage(*appC), cloud, QStringLiteral("nkechi@shop.ng"));
    ASSERT_TRUE(eventually([&] { return appC->shown() == TavoApp::Screen::lock; }))
        << toastText(appC.get()).toStdString();
    logIn(*appC, owner.name, QStringLiteral("1234"));
    EXPECT_EQ(shopOf(c), expected);
    // Pulled rows were applied quietly: nothing of them waits to be pushed back.
    EXPECT_EQ(c.rowsIn(QStringLiteral("sync_outbox")), 0);
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

using namespace testing_support;

// Without a server: what a cut-off download leaves, and a new setup over it.
TEST(HalfShop, CountsAsNotSetUpAndANewSetupStartsFromNothing) {
    // The fixture has no cloud; the half shop is built by hand from one business, one product and
    // the three download and sync settings.
    AppFixture f;
    f.addBusiness(QStringLiteral("Downloaded halfway"));
    f.exec(
        QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type) "
                       "VALUES ('p1', 1, 1, 'd', 'u', 'Half item', 'count')"));
    for (const auto& [key, value] : {std::pair{"download_shop_id", "shop-1"}, std::pair{"sync_business_id", "shop-1"},
                                     std::pair{"sync_cursor_products", "7"}})
        await(f.db->setSetting(QLatin1String(key), QLatin1String(value)));
    SetupRepo setup(*f.ctx);
    // A business row together with a pending download_shop_id is not enough to count as set up.
    EXPECT_FALSE(await(setup.isSetUp()));

    // Completing a fresh setup over the half shop must wipe the old rows and settings, not merge
    // with them.
    await(setup.completeSetup(
        {QStringLiteral("New shop"), QString(), QStringLiteral("Ada"), QStringLiteral("1234"), {BusinessType::other}}));
    EXPECT_TRUE(await(setup.isSetUp()));
    EXPECT_EQ(await(setup.business())->name, QStringLiteral("New shop"));
    // The helper runs a COUNT query on the database thread and reads its n column.
    const auto count = [&](const char* sql) {
        return await(f.db->run([sql](Db& d) { return d.queryOne(QLatin1String(sql)).integer(QStringLiteral("n")); }));
    };
    // Exactly one business (the new one) remains, and the half product is gone.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM businesses"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM products"), 0);
    // Each of the three leftover settings must be absent, not merely emptied.
    for (const char* key : {"download_shop_id", "sync_business_id", "sync_cursor_products"})
        EXPECT_EQ(await(f.db->getSetting(QLatin1String(key))), std::nullopt) << key;
}

}  // namespace
}  // namespace tavo
