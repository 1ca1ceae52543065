/*
 * Tests the tile-based home screen inside a navigator window. It covers which tiles, rows and
 * today card each role sees, the grid's column count, that every entry opens its page and closing
 * it bumps the tick, and keys and focus around the add-items sheet. It also covers today's totals
 * across local midnight, sales whose stored numbers are past their bounds, the start step, the top
 * bar, the sync pill and the update notice. The Home fixture runs an optional hook on the fixture
 * first, replaces the sync provider with FakeSync so that only the test publishes sync states,
 * records URL opener calls, and logs in the role before it makes the HomeScreen root. Data is
 * seeded through the repos by setUpShop and sellAt, and f.nowMs sets the time each sale is stamped
 * with and the moment taken as now.
 */
#include "ui/keys.h"
#include "ui/shell/home_screen.h"

#include "data/items_repo.h"
#include "domain/bounds.h"
#include "data/sales_repo.h"
#include "ui/app_fixture.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"
#include "ui/kit/destinations.h"
#include "ui/kit/sync_pill.h"
#include "ui/reports/report_data.h"
#include "ui/state/sync_status.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPromise>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSet>
#include <QScopeGuard>
#include <QTest>

#include <cstdlib>
#include <string_view>
#include <ctime>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

/// Sets TZ for the life of the object.
struct PinnedZone {
    // setenv with overwrite 1 followed by tzset makes local-time conversions use the new zone at
    // once.
    explicit PinnedZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // The destructor sets one fixed zone rather than the one in force before, so every test that
    // runs after a PinnedZone uses that zone.
    ~PinnedZone() {
        setenv("TZ", "Africa/Lagos", 1);
        tzset();
    }
};

/// A pretend sync engine: publishes the status the test gives it.
class FakeSync : public SyncNotifier {
public:
    // publish belongs to SyncNotifier, so show() hands the status to whatever watches the sync
    // provider.
    void show(SyncStatus status) { publish(std::move(status)); }

protected:
    void onAttach() override {}  // no schedule: only the test publishes
};

/// The home screen of a logged-in user of `role` in a navigator window.
struct Home {
    AppFixture f;
    // Set by the sync factory when the container makes the notifier; null until then.
    FakeSync* sync = nullptr;
    std::unique_ptr<ProviderContainer> container;
    Navigator navigator;
    QList<MethodCall> opened;  // the URL opener's calls

    // before runs on the fixture before any provider exists, so whatever it writes is already
    // stored when the screen first reads; the extra overrides are appended after the app overrides
    // and the fake sync.
    explicit Home(const char* role, int width = 1280, std::vector<Override> extra = {},
                  const std::function<void(AppFixture&)>& before = {}) {
        if (before) before(f);
        std::vector<Override> overrides =
            appOverrides(f.ctx, Tr::load(f.assets, QStringLiteral("en")), &f.assets, &f.channels);
        // The factory keeps a raw pointer to the FakeSync it returns, while the container owns it
        // through the unique_ptr.
        overrides.push_back(syncProvider.overrideWith([this] {
            auto n = std::make_unique<FakeSync>();
            sync = n.get();
            return n;
        }));
        for (Override& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        f.channels.setHandler(QStringLiteral("tavo/url_opener"), [this](const MethodCall& call, MethodReply reply) {
            opened.append(call);
            // Every open succeeds, and the call is kept so a test can read its url argument.
            reply.success(true);
        });
        // Logged in before HomeScreen is made, so the screen is built for this role.
        container->notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QString::fromLatin1(role)));
        navigator.resize(width, 720);
        navigator.setRoot(new HomeScreen(*container));
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
    }

    HomeScreen* screen() const { return static_cast<HomeScreen*>(navigator.root()); }
    // Buttons must be visible, of the named class and named after a destination in the table, so
    // buttons with no destination of that name are left out.
    QStringList shown(const char* type) const {
        QStringList names;
        for (const QAbstractButton* b : navigator.root()->findChildren<QAbstractButton*>()) {
            if (b->inherits(type) && b->isVisibleTo(navigator.root()) && findDestination(b->objectName())) {
                names << b->objectName();
            }
        }
        return names;
    }
    // The todayCard row always exists; whether it is visible is what tells if today's figure is
    // shown.
    bool todayShown() const {
        auto* card = navigator.root()->findChild<ListRow*>(QStringLiteral("todayCard"));
        return card->isVisibleTo(navigator.root());
    }
    std::int64_t tick() const { return container->read(tickProvider); }
    /// Whether the page on top is the page the table makes for `name`.
    bool topIs(const QString& name) {
        std::unique_ptr<QWidget> expected(makeDestination(*container, name));
        QWidget* top = navigator.top();
        return top != navigator.root() && expected &&
               QString::fromLatin1(top->metaObject()->className()) == expected->metaObject()->className() &&
               top->property("destination") == expected->property("destination");
    }
    /// Waits until the start step's bump has run.
    void settle() {
        // The screen's start step ends with a tick bump, so tick reaching 1 marks it done; the 20
        // ms afterwards let follow-up events land before a test counts bumps.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tick() >= 1; }, 10000));
        QTest::qWait(20);
    }
};

// Each case waits for todayProvider to stop loading and for the start step to finish, then
// compares visible tiles and rows in order and checks whether the today card shows.
TEST(HomeScreen, ShowsWhatTheRoleAllows) {
    struct Case {
        const char* role;
        bool today;
        QStringList tiles;
        QStringList rows;
    };
    const Case cases[] = {
        {"owner",
         true,
         {"sell", "add_items", "expenses", "gain_today", "who_owes_me", "who_i_owe"},
         {"items", "calculator", "report", "sales_history", "count", "transfers", "shift", "staff", "account",
          "settings", "help"}},
        {"manager",
         true,
         {"sell", "add_items", "expenses", "gain_today", "who_owes_me", "who_i_owe"},
         {"items", "calculator", "report", "sales_history", "count", "transfers", "shift", "help"}},
        {"sales", false, {"sell"}, {"items", "calculator", "sales_history", "shift", "help"}},
    };
    for (const Case& c : cases) {
        Home home(c.role);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home.container->read(todayProvider).isLoading(); }, 10000));
        home.settle();
        // inherits() matches the full class name, so the namespace is part of the string.
        EXPECT_EQ(home.shown("tavo::BigButton"), c.tiles) << c.role;
        EXPECT_EQ(home.shown("tavo::ListRow"), c.rows) << c.role;
        EXPECT_EQ(home.todayShown(), c.today) << c.role;
        // The cashier starts on the sell tile.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QApplication::focusWidget() ==
                       home.navigator.root()->findChild<QWidget*>(QStringLiteral("sell"));
            },
            10000))
            << c.role;
    }
}

// 700 wide gives two columns and 701 gives three, so three columns need strictly more than 700;
// tiles stay 150 high at every width.
TEST(HomeScreen, TheGridHasThreeColumnsOnlyInAWindowWiderThan700) {
    for (const auto& [width, columns] : {std::pair{700, 2}, {701, 3}, {1280, 3}, {640, 2}}) {
        Home home("owner", width);
        QTest::qWait(10);
        EXPECT_EQ(home.screen()->gridColumns(), columns) << width;
        auto* tile = home.navigator.root()->findChild<QWidget*>(QStringLiteral("expenses"));
        EXPECT_EQ(tile->height(), 150);
    }
    // The count follows the window as it is resized.
    Home home("owner", 1280);
    // Resizing a live window must recount the columns, with no new screen built.
    home.navigator.resize(700, 720);
    QTest::qWait(10);
    EXPECT_EQ(home.screen()->gridColumns(), 2);
}

// Walks the destinations table, skipping inner pages and add_items, which opens a sheet instead;
// each entry is opened with Enter, must be on top at once, and when popped bumps the tick by one
// only if its row sets bumpsTick.
TEST(HomeScreen, EveryTileAndRowOpensItsPageAndClosingItBumpsTickOnce) {
    Home home("owner");
    home.settle();
    for (const Destination& row : homeDestinations()) {
        if (row.place == DestinationPlace::inner || QLatin1String(row.name) == QLatin1String("add_items")) continue;
        const QString name = QString::fromLatin1(row.name);
        auto* button = home.navigator.root()->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << row.name;
        button->setFocus();
        const std::int64_t before = home.tick();
        tavo::keyClick(button, Qt::Key_Return);
        // Within the key itself: the next key typed already finds the page.
        ASSERT_EQ(home.navigator.depth(), 1) << row.name;
        EXPECT_TRUE(home.topIs(name)) << row.name;
        EXPECT_EQ(home.tick(), before) << row.name;
        home.navigator.pop();
        // A bump comes after the pop rather than inside it, so this wait must pass before the tick
        // is counted.
        QTest::qWait(30);
        EXPECT_EQ(home.tick(), before + (row.bumpsTick ? 1 : 0)) << row.name;
        EXPECT_EQ(home.navigator.depth(), 0);
    }
    // The today card opens the report.
    QTest::qWait(50);
    auto* today = home.navigator.root()->findChild<ListRow*>(QStringLiteral("todayCard"));
    ASSERT_TRUE(today->isVisibleTo(home.navigator.root()));
    QTest::mouseClick(today, Qt::LeftButton);
    ASSERT_EQ(home.navigator.depth(), 1);
    EXPECT_TRUE(home.topIs(QStringLiteral("report")));
}

// Enter and then the digits are sent with no turn of the event loop between them, so the sell page
// and its focused search field must exist as soon as the Enter has been handled.
TEST(HomeScreen, ACodeScannedRightAfterEnterOnSellItemsGoesToTheSellPage) {
    Home home("owner");
    home.settle();
    auto* sell = home.navigator.root()->findChild<QAbstractButton*>(QStringLiteral("sell"));
    ASSERT_NE(sell, nullptr);
    sell->setFocus();
    // Enter, then a code's digits with no turn of the event loop between, as
    // a scanner's keys that were queued behind the Enter arrive.
    tavo::keyClick(sell, Qt::Key_Return);
    // Typed into whatever holds focus right after the Enter, which must already be the sell page's
    // search field.
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("6151"));
    ASSERT_EQ(home.navigator.depth(), 1);
    auto* search = home.navigator.top()->findChild<QLineEdit*>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("6151"));
    EXPECT_TRUE(search->hasFocus());
}

// Escape on the sheet pushes nothing, adds no bump and gives focus back to the tile; each of the
// three choices, by mouse and then by keys, opens its page, bumps once on close and returns focus
// to the tile.
TEST(HomeScreen, TheAddItemsSheetOpensItsThreePagesAndDismissedNothing) {
    Home home("owner");
    home.settle();
    auto* addItems = home.navigator.root()->findChild<QAbstractButton*>(QStringLiteral("add_items"));
    const std::int64_t before = home.tick();

    QTest::mouseClick(addItems, Qt::LeftButton);
    ASSERT_NE(home.navigator.window()->findChild<BottomSheet*>(), nullptr);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(30);
    EXPECT_EQ(home.navigator.depth(), 0);
    EXPECT_EQ(home.tick(), before);
    // Dismissing the sheet puts focus back on the tile that opened it.
    EXPECT_EQ(QApplication::focusWidget(), addItems);

    // bumps counts the pages closed so far, so after the three choices the tick stands at before +
    // 3.
    int bumps = 0;
    for (const auto& [choice, page] :
         {std::pair{"add_new", "item_form"}, {"add_more", "receive"}, {"add_import", "import"}}) {
        QTest::mouseClick(addItems, Qt::LeftButton);
        BottomSheet* sheet = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (sheet = home.navigator.window()->findChild<BottomSheet*>()); }, 10000));
        QTest::mouseClick(sheet->findChild<ListRow*>(QString::fromLatin1(choice)), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 1; }, 10000)) << page;
        EXPECT_TRUE(home.topIs(QString::fromLatin1(page))) << page;
        home.navigator.pop();
        ++bumps;
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.tick() == before + bumps; }, 10000)) << page;
        QTest::qWait(30);
        // The keys are back on the tile that opened the sheet.
        EXPECT_EQ(QApplication::focusWidget(), addItems)
            << page << ": the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
    EXPECT_EQ(home.tick(), before + 3);

    // By keys: Enter on the tile, Tab to the choice, Enter; Escape closes the
    // page and the keys are back on "Add items".
    for (const auto& [tabs, page] : {std::pair{0, "item_form"}, {1, "receive"}, {2, "import"}}) {
        // Focus lands on the first choice, so zero, one and two Tabs reach the new item, add more
        // and import choices in turn.
        addItems->setFocus();
        tavo::keyClick(addItems, Qt::Key_Return);
        BottomSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = testing_support::visibleChild<BottomSheet>(home.navigator.window(), {})); }, 10000));
        // Keys are sent only once focus is inside the sheet, otherwise the Tabs would move focus
        // on the home screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }, 10000));
        for (int i = 0; i < tabs; ++i) tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 1; }, 10000)) << page;
        EXPECT_TRUE(home.topIs(QString::fromLatin1(page))) << page;
        QWidget* opened = home.navigator.top();
        // Escape goes to the focused widget, so focus must first be inside the opened page for
        // Escape to close it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened->isAncestorOf(QApplication::focusWidget()); }, 10000)) << page;
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 0; }, 10000)) << page;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == addItems; }, 2000))
            << page << ": the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
}

/// Records a sale of one line at `at`: `priceKobo` taken, `costKobo` the cost.
void sellAt(AppFixture& f, std::int64_t at, std::int64_t priceKobo, std::int64_t costKobo) {
    // Adds a fresh item named after at, looks it up in the item list for its name and base unit,
    // and records a sale of one unit (qtyMilli 1000) paid in cash for exactly priceKobo.
    ItemsRepo items(*f.ctx);
    SalesRepo sales(*f.ctx);
    const QString id = await(items.quickAdd(QStringLiteral("Rice ") + QString::number(at), priceKobo, 10'000));
    const std::vector<ItemView> all = await(items.items({}));
    // The id came from quickAdd just above, so the search finds that item.
    const auto it = std::find_if(all.begin(), all.end(), [&](const ItemView& v) { return v.product.id == id; });
    CartLine line;
    line.productId = id;
    line.name = it->product.name;
    line.unit = it->baseUnit();
    line.qtyMilli = 1000;
    line.unitPriceKobo = priceKobo;
    line.costKobo = costKobo;
    NewSale sale;
    sale.lines = {line};
    sale.payments = {{PaymentMethod::cash, priceKobo}};
    // nowMs is set just before recordSale, so the sale is stamped with at.
    f.nowMs = at;
    await(sales.recordSale(sale));
}

/// A set-up shop with its owner and main shop in the context.
void setUpShop(AppFixture& f) {
    // Completes setup for a provisions shop, then puts the first active user and the first
    // location into the context, where the repo calls that follow use them.
    SetupRepo setup(*f.ctx);
    await(setup.completeSetup({QStringLiteral("Mama Ada Stores"),
                               QString(),
                               QStringLiteral("Ada"),
                               QStringLiteral("1234"),
                               {BusinessType::provisions}}));
    f.ctx->userId = await(setup.activeUsers()).front().id;
    f.ctx->locationId = await(setup.locations()).front().id;
}

// With one barcoded item in stock, the add-more page is reached by Enter and one Tab; a scanned
// code plus Enter adds line_0, saveStock is clicked once enabled, the page must close and focus
// must return to the add-items tile.
TEST(HomeScreen, SavingAddMoreStockGivesTheKeysBackToAddItems) {
    Home home("owner", 1280, {}, setUpShop);
    home.settle();
    ItemInput in;
    in.name = QStringLiteral("Always Pads");
    in.barcode = QStringLiteral("6150");
    in.costPriceKobo = 50000;
    in.openingMilli = 5000;
    // The item is added after the screen is up, but before the receive page opens and searches for
    // it.
    await(ItemsRepo(*home.f.ctx).addItem(in));
    auto* addItems = home.navigator.root()->findChild<QAbstractButton*>(QStringLiteral("add_items"));
    addItems->setFocus();
    tavo::keyClick(addItems, Qt::Key_Return);
    BottomSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (sheet = testing_support::visibleChild<BottomSheet>(home.navigator.window(), {})); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }, 10000));
    // One Tab from the first choice reaches add more, which opens the receive page.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 1; }, 10000));
    ASSERT_TRUE(home.topIs(QStringLiteral("receive")));
    // A scanned code adds a line; the save button saves it and closes the page.
    auto* search = home.navigator.top()->findChild<QLineEdit*>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasFocus(); }, 10000));
    tavo::keyClicks(search, QStringLiteral("6150"));
    tavo::keyClick(search, Qt::Key_Return);
    QPushButton* save = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            save = testing_support::visibleChild<QPushButton>(home.navigator.top(), QStringLiteral("saveStock"));
            return save && save->isEnabled() && home.navigator.top()->findChild<QWidget*>(QStringLiteral("line_0"));
        },
        10000));
    QTest::mouseClick(save, Qt::LeftButton);
    // When the page does not close, the visible toast text is printed to explain why.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.navigator.depth() == 0; }, 10000))
        << testing_support::toastText(home.navigator.window()).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == addItems; }, 2000))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

// Four sales sit at the day's start minus 1 ms, at the start, at the next day's start minus 1 ms
// and at the next start; only the middle two are today's, giving 2 sales and 100,000 + 100,000 =
// 200,000 kobo. The gain is (100,000 - cost) + (100,000 - 100,000): with cost 100,001 that is -1,
// shown red, and with 100,000 it is 0, shown green, so zero counts as no loss. The clock-change
// days check that the day runs to the next local midnight.
TEST(HomeScreen, TodayCoversLocalMidnightToMidnightAndColoursTheGain) {
    struct Case {
        const char* zone;
        QDate day;
        std::int64_t cost;  // of a 1,000.00 sale
        bool red;
    };
    const Case cases[] = {
        {"Africa/Lagos", QDate(2026, 3, 10), 100'001, true},    // gain -1 kobo
        {"Africa/Lagos", QDate(2026, 3, 10), 100'000, false},   // gain 0
        {"Europe/London", QDate(2026, 3, 29), 40'000, false},   // a 23-hour day
        {"Europe/London", QDate(2026, 10, 25), 40'000, false},  // a 25-hour day
    };
    for (const Case& c : cases) {
        // Pinned before the day's bounds are computed, so QDateTime works in the case's zone.
        PinnedZone zone(c.zone);
        // Local midnight at the start and at the end of the day, in milliseconds since the epoch.
        const std::int64_t dayStart = QDateTime(c.day, QTime(0, 0)).toMSecsSinceEpoch();
        const std::int64_t nextDay = QDateTime(c.day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
        Home home("owner", 1280, {}, [&](AppFixture& f) {
            setUpShop(f);
            sellAt(f, dayStart - 1, 500'000, 0);       // yesterday, just before midnight
            sellAt(f, dayStart, 100'000, c.cost);      // today, at midnight
            sellAt(f, nextDay - 1, 100'000, 100'000);  // today, last moment
            sellAt(f, nextDay, 700'000, 0);            // tomorrow
            // Now is set 12 hours after the day starts, inside the day, so the screen counts that
            // day as today.
            f.nowMs = dayStart + 12 * 3'600'000LL;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.todayShown(); }, 10000)) << c.zone;
        auto* today = home.navigator.root()->findChild<ListRow*>(QStringLiteral("todayCard"));
        EXPECT_EQ(today->subtitle(), QStringLiteral("2 sales")) << c.zone;
        // 200,000 kobo is the two sales of today, leaving out 500,000 from the day before and
        // 700,000 from the day after.
        EXPECT_EQ(home.navigator.root()->findChild<MoneyText*>(QStringLiteral("todayAmount"))->amount(), 200'000);
        auto* gain = home.navigator.root()->findChild<QAbstractButton*>(QStringLiteral("gain_today"));
        const QColor colour = gain->property("gainColor").value<QColor>();
        EXPECT_EQ(colour, QColor(c.red ? theme::kError : theme::kSuccess)) << c.zone << c.cost;
    }
}

// Today's gain made from a raw line past its bound (written before the store
// refused such numbers): never green, and the sale behind it is named (the
// first, and how many more) with an Open button the keyboard reaches, which
// opens that sale's page. The report's headline says the same and leads there.
TEST(HomeScreen, AGainThatNeedsAFixNamesTheSaleAndOpensIt) {
    // The program's look: Return clicks a focused button, as in the program.
    const QString sheet = qApp->styleSheet();
    // Applying the theme adds the application child that makes Return click a focused button; the
    // guard deletes that child by name and restores the old stylesheet, so later tests run without
    // either.
    theme::apply(*qApp);
    const auto restore = qScopeGuard([&] {
        delete qApp->findChild<QObject*>(QStringLiteral("enterClicksButtons"), Qt::FindDirectChildrenOnly);
        qApp->setStyleSheet(sheet);
    });
    // Noon in whatever zone is in force, which is the zone the last PinnedZone left behind.
    const std::int64_t noon = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
    QString first;
    Home home("owner", 1280, {}, [&](AppFixture& f) {
        setUpShop(f);
        // Three sales at two hours, one hour and half an hour before noon.
        sellAt(f, noon - 7'200'000, 100'000, 40'000);
        sellAt(f, noon - 3'600'000, 100'000, 40'000);
        sellAt(f, noon - 1'800'000, 100'000, 40'000);
        // The first two of the day hold a line and a cost past their bounds.
        const Rows sales = await(f.db->run(
            [](Db& d) { return d.query(QStringLiteral("SELECT id, number FROM sales ORDER BY created_at")); }));
        // The earliest sale, whose number the lead names first.
        first = sales[0].text(QStringLiteral("number"));
        // The largest int64 goes into the earliest sale's line total and nearly the smallest into
        // the second sale's cost, so two of the three sales are past their bounds and the lead
        // ends with "and 1 more".
        f.exec(QStringLiteral("UPDATE sale_lines SET line_total_kobo = 9223372036854775807 WHERE sale_id = ?"),
               {sales[0].text(QStringLiteral("id"))});
        f.exec(QStringLiteral("UPDATE sale_lines SET cost_kobo = -9223372036854775807 WHERE sale_id = ?"),
               {sales[1].text(QStringLiteral("id"))});
        f.nowMs = noon;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.todayShown(); }, 10000));
    auto* gain = home.navigator.root()->findChild<BigButton*>(QStringLiteral("gain_today"));
    // Instead of a sum, the gain shows "Needs a fix" in the error colour.
    EXPECT_EQ(gain->amountText(), QStringLiteral("Needs a fix"));
    EXPECT_EQ(gain->property("gainColor").value<QColor>(), QColor(theme::kError));
    auto* fix = home.navigator.root()->findChild<InfoBanner*>(QStringLiteral("fixLead"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fix->isVisible(); }, 10000));
    EXPECT_EQ(fix->text(), QStringLiteral("Needs a fix: sale ") + first + QStringLiteral(", and 1 more"));
    // Tab reaches Open; Return on it opens the sale's page.
    QPushButton* open = fix->actionButton();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open"));
    EXPECT_TRUE(open->focusPolicy() & Qt::TabFocus);
    // hasFocus only reports true in the active window, so the window is made active again before
    // focus is set.
    QApplication::setActiveWindow(home.navigator.window());
    open->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->hasFocus(); }, 10000));
    tavo::keyClick(open, Qt::Key_Return);
    QWidget* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The sale page is found by object name anywhere under the navigator and must be
            // visible.
            return (page = home.navigator.findChild<QWidget*>(QStringLiteral("saleDetailScreen"))) && page->isVisible();
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The sale page must show the sale's number in a visible label.
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(first)) return true;
            return false;
        },
        10000))
        << "the page does not name " << first.toStdString();
    home.navigator.pop();

    // The report: "Some figures need a fix." and the same lead under it.
    openDestination(home.navigator.root(), QStringLiteral("report"));
    QWidget* report = nullptr;
    // Waits for the headline label, since the report's figures arrive after the page opens.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (report = home.navigator.findChild<QWidget*>(QStringLiteral("reportScreen"))) &&
                   report->findChild<QLabel*>(QStringLiteral("headlineText"));
        },
        10000));
    EXPECT_EQ(report->findChild<QLabel*>(QStringLiteral("headlineText"))->text(),
              QStringLiteral("Some figures need a fix."));
    InfoBanner* lead = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // lead is reset on each poll, so only a banner that is visible on this pass counts
            // among the fixLead banners the report holds.
            lead = nullptr;
            for (InfoBanner* b : report->findChildren<InfoBanner*>(QStringLiteral("fixLead")))
                if (b->isVisible()) lead = b;
            return lead != nullptr;
        },
        10000));
    EXPECT_EQ(lead->text(), QStringLiteral("Needs a fix: sale ") + first + QStringLiteral(", and 1 more"));
    // Clicking the report's lead must also open a sale page.
    QTest::mouseClick(lead->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Any visible sale page counts.
            for (QWidget* w : home.navigator.findChildren<QWidget*>(QStringLiteral("saleDetailScreen")))
                if (w->isVisible()) return true;
            return false;
        },
        10000));
}

// A line past its own bound (₦20,000,000,000.01, far within the total's) is
// no money to add: today's sales and gain need a fix and name the sale; the
// report's headline says so. A line cost past its bound is held too, but a
// manager sees no cost or profit on the report: no lead there for them.
TEST(HomeScreen, ALinePastItsOwnBoundNeedsAFixHoweverSmallTheSum) {
    // A line total or a cost of 2,000,000,000,001 kobo is written into the newest sale. A bad line
    // total holds today's amount at kHeldFigure, while a bad cost leaves the amount as it is, and
    // both make the gain need a fix and name the sale. On the report the headline exists only for
    // the owner, and the lead shows only where the case expects it.
    const std::int64_t noon = QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch();
    struct Case {
        const char* role;
        const char* column;
        bool salesHeld;  // and so the home lead
        bool reportLead;
    };
    const Case cases[] = {
        {"owner", "line_total_kobo", true, true},
        {"owner", "cost_kobo", false, true},
        {"manager", "cost_kobo", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.role << " " << c.column);
        QString number;
        Home home(c.role, 1280, {}, [&](AppFixture& f) {
            setUpShop(f);
            sellAt(f, noon - 7'200'000, 100'000, 40'000);
            sellAt(f, noon - 3'600'000, 100'000, 40'000);
            // Newest first, so sales[0] is the later sale, the one that is changed.
            const Rows sales = await(f.db->run([](Db& d) {
                return d.query(QStringLiteral("SELECT id, number FROM sales ORDER BY created_at DESC"));
            }));
            number = sales[0].text(QStringLiteral("number"));
            // %1 takes the column under test from the case.
            f.exec(QStringLiteral("UPDATE sale_lines SET %1 = 2000000000001 WHERE sale_id = ?")
                       .arg(QLatin1String(c.column)),
                   {sales[0].text(QStringLiteral("id"))});
            f.nowMs = noon;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.todayShown(); }, 10000));
        auto* amount = home.navigator.root()->findChild<MoneyText*>(QStringLiteral("todayAmount"));
        // The amount must equal kHeldFigure exactly when the line total, not the cost, is past its
        // bound.
        EXPECT_EQ(amount->amount() == kHeldFigure, c.salesHeld) << amount->amount();
        auto* gain = home.navigator.root()->findChild<BigButton*>(QStringLiteral("gain_today"));
        EXPECT_EQ(gain->amountText(), QStringLiteral("Needs a fix"));  // the gain takes in the line and its cost
        EXPECT_EQ(gain->property("gainColor").value<QColor>(), QColor(theme::kError));
        auto* fix = home.navigator.root()->findChild<InfoBanner*>(QStringLiteral("fixLead"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fix->isVisible(); }, 10000));
        EXPECT_EQ(fix->text(), QStringLiteral("Needs a fix: sale ") + number);

        openDestination(home.navigator.root(), QStringLiteral("report"));
        QWidget* report = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (report = home.navigator.findChild<QWidget*>(QStringLiteral("reportScreen"))) &&
                       report->findChild<QWidget*>(QStringLiteral("figures"));
            },
            10000));
        // The headline is the profit's: the owner's page has it, the manager's not.
        auto* headline = report->findChild<QLabel*>(QStringLiteral("headlineText"));
        // role is a char pointer, so comparing through string_view compares the text rather than
        // the addresses.
        if (c.role == std::string_view("owner")) {
            ASSERT_NE(headline, nullptr);
            EXPECT_EQ(headline->text(), QStringLiteral("Some figures need a fix."));
        } else {
            EXPECT_EQ(headline, nullptr);
        }
        const auto leadShown = [&] {
            for (InfoBanner* b : report->findChildren<InfoBanner*>(QStringLiteral("fixLead")))
                if (b->isVisible()) return b->text();
            return QString();
        };
        if (c.reportLead) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !leadShown().isEmpty(); }, 10000));
            EXPECT_EQ(leadShown(), QStringLiteral("Needs a fix: sale ") + number);
        } else {
            // The row is found (the store knows it needs a fix); the page names it not.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Reads reportFixLeadsProvider directly, so the manager's page lacks a lead
                    // although the row is known.
                    const auto& leads = home.container->read(reportFixLeadsProvider);
                    return leads.hasValue() && leads.value().first.has_value();
                },
                10000));
            // The page hears of the change through its watcher, whose call was
            // posted when the value came: deliver it, then look.
            QCoreApplication::sendPostedEvents();
            // After the posted call is delivered, the manager's report still shows no visible
            // lead.
            EXPECT_EQ(leadShown(), QString());
        }
    }
}

// A future that never finishes keeps today loading, so the card stays hidden and the gain colour
// property is unset; a future that finished with an exception leaves the card hidden as well.
TEST(HomeScreen, TodayIsLeftOutWhileLoadingAndAfterAFailedRead) {
    // Declared outside the first Home so it outlives that screen, and finished at the end of the
    // test.
    QPromise<DayReport> never;
    never.start();
    {
        Home home("owner", 1280, {todayProvider.overrideWith([&](Ref&) { return never.future(); })});
        QTest::qWait(50);
        EXPECT_FALSE(home.todayShown());
        EXPECT_FALSE(home.navigator.root()
                         ->findChild<QAbstractButton*>(QStringLiteral("gain_today"))
                         ->property("gainColor")
                         .isValid());
    }
    Home home("owner", 1280, {todayProvider.overrideWith([](Ref&) {
                  QPromise<DayReport> failed;
                  failed.start();
                  // The exception is set before finish, so the provider returns a future that is
                  // already done and failed.
                  failed.setException(std::make_exception_ptr(std::runtime_error("disk")));
                  failed.finish();
                  return failed.future();
              })});
    QTest::qWait(50);
    EXPECT_FALSE(home.todayShown());
    never.finish();
}

// The backup flag with no refresh token opens the account page; the flag while signed in, or no
// flag at all, opens nothing. In every case the start step bumps the tick exactly once and clears
// the flag, so the offer comes only once.
TEST(HomeScreen, TheStartStepOffersTheBackupOnceAfterSetup) {
    struct Case {
        bool flag;
        bool signedIn;
        bool opensAccount;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        Home home("owner", 1280, {}, [&](AppFixture& f) {
            if (c.flag) await(f.db->setSetting(QStringLiteral("show_backup_after_setup"), QStringLiteral("1")));
            if (c.signedIn) await(f.db->setSetting(QStringLiteral("auth_refresh"), QStringLiteral("token")));
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.tick() >= 1; }, 10000));
        // The extra wait shows that no second bump follows the first.
        QTest::qWait(50);
        EXPECT_EQ(home.tick(), 1);
        EXPECT_EQ(home.navigator.depth(), c.opensAccount ? 1 : 0);
        if (c.opensAccount) {
            EXPECT_TRUE(home.topIs(QStringLiteral("account")));
            home.navigator.pop();
            // Closing the account page is the second bump.
            ASSERT_TRUE(QTest::qWaitFor([&] { return home.tick() == 2; }, 10000));
        }
        EXPECT_EQ(await(home.f.db->getSetting(QStringLiteral("show_backup_after_setup"))), std::nullopt);
    }
}

// With no business row the bar shows the product name; once a business is added, a tick bump makes
// the bar read it again. The lock button carries a tooltip and accessible name, and clicking it
// ends the session.
TEST(HomeScreen, TheBarShowsTheShopOrTheProductNameAndLocks) {
    Home home("owner");
    auto* shop = home.navigator.root()->findChild<QLabel*>(QStringLiteral("shopName"));
    EXPECT_EQ(shop->text(), QStringLiteral("Tavo"));  // no business row yet
    home.f.addBusiness(QStringLiteral("Mama Ada Stores"));
    // The bar picks up the new business only after the tick moves.
    home.container->notifier(tickProvider).bump();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shop->text() == QStringLiteral("Mama Ada Stores"); }, 10000));
    EXPECT_EQ(home.navigator.root()->findChild<QLabel*>(QStringLiteral("userName"))->text(), QStringLiteral("Ada"));
    auto* lock = home.navigator.root()->findChild<QPushButton*>(QStringLiteral("lockButton"));
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Switch user"));
    EXPECT_EQ(lock->accessibleName(), QStringLiteral("Switch user"));
    QTest::mouseClick(lock, Qt::LeftButton);
    // After the lock click the session reads as nullopt.
    EXPECT_EQ(home.container->read(sessionProvider), std::nullopt);
}

// Each case publishes a status through FakeSync, then checks the pill's banner kind, its text and
// whether its action button is visible; the last case leaves the button showing for the click
// below.
TEST(SyncPill, FollowsTheSyncStateAndTheRole) {
    Home home("owner");
    auto* pill = home.navigator.root()->findChild<SyncPill*>();
    ASSERT_NE(pill, nullptr);
    ASSERT_NE(home.sync, nullptr);
    struct Case {
        SyncStatus status;
        BannerKind kind;
        QString text;
        bool button;
    };
    const Case cases[] = {
        {{SyncState::synced, 0, 5}, BannerKind::ok, QStringLiteral("Every change is backed up."), false},
        {{SyncState::saving, 3, 5}, BannerKind::info, QStringLiteral("Backing up…"), false},
        {{SyncState::offline, 7, 5},
         BannerKind::warning,
         QStringLiteral("Offline: 7 changes wait to be backed up."),
         false},
        {{SyncState::notSignedIn, 0, std::nullopt},
         BannerKind::problem,
         QStringLiteral("Backup is not on. If this computer is lost, your records go with it."),
         true},
    };
    for (const Case& c : cases) {
        // The 20 ms wait after publishing lets the pill update before it is read.
        home.sync->show(c.status);
        QTest::qWait(20);
        EXPECT_EQ(pill->kind(), c.kind) << c.text.toStdString();
        EXPECT_EQ(pill->text(), c.text);
        EXPECT_EQ(pill->actionButton() != nullptr && pill->actionButton()->isVisible(), c.button)
            << c.text.toStdString();
    }
    // "Back up now" opens the account page.
    QTest::mouseClick(pill->actionButton(), Qt::LeftButton);
    ASSERT_EQ(home.navigator.depth(), 1);
    EXPECT_TRUE(home.topIs(QStringLiteral("account")));
    home.navigator.pop();

    // A sales user, while not signed in: a warning without a button.
    home.container->notifier(sessionProvider).login(home.f.user(QStringLiteral("Tunde"), QStringLiteral("sales")));
    QTest::qWait(20);
    EXPECT_EQ(pill->kind(), BannerKind::warning);
    EXPECT_EQ(pill->text(), QStringLiteral("Backup is not on. Ask the owner to turn it on."));
    EXPECT_EQ(pill->actionButton(), nullptr);
}

// A ready update with a configured product page shows the notice and opens that page through the
// URL opener; with no page configured the button is disabled and has a tooltip; with no update the
// notice stays hidden.
TEST(HomeScreen, TheUpdateNoticeOpensTheConfiguredPage) {
    {
        Home home("owner", 1280,
                  {updateProvider.overrideWith(
                       [](Ref&) { return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("1.2.0"))); }),
                   productPageProvider.overrideWithValue(QStringLiteral("https://tavo.example/get"))});
        auto* notice = home.navigator.root()->findChild<InfoBanner*>(QStringLiteral("updateNotice"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 10000));
        EXPECT_EQ(notice->text(), QStringLiteral("Version 1.2.0 is available."));
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return home.opened.size() == 1; }, 10000));
        EXPECT_EQ(home.opened[0].args.value(QStringLiteral("url")).toString(),
                  QStringLiteral("https://tavo.example/get"));
    }
    {
        // Without a configured page the button stays off and says why.
        Home home("owner", 1280, {updateProvider.overrideWith([](Ref&) {
                      // A version string with markup is shown as given inside the notice text.
                      return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("<b>9</b>")));
                  })});
        auto* notice = home.navigator.root()->findChild<InfoBanner*>(QStringLiteral("updateNotice"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 10000));
        EXPECT_EQ(notice->text(), QStringLiteral("Version <b>9</b> is available."));
        EXPECT_FALSE(notice->actionButton()->isEnabled());
        EXPECT_FALSE(notice->actionButton()->toolTip().isEmpty());
    }
    // The default update provider reports no newer version.
    Home home("owner");  // no newer version: no notice
    QTest::qWait(30);
    EXPECT_FALSE(home.navigator.root()->findChild<InfoBanner*>(QStringLiteral("updateNotice"))->isVisible());
}

// Checks this screen's destinations table: unique names, translated titles and icons that exist in
// the font when it is installed, then shows that a sales user opening a page by name gets a
// finished future and no page for staff or who_i_owe, but does get help.
TEST(HomeDestinations, NamesAreUniqueAndEveryTitleAndIconExists) {
    AppFixture f;
    const Tr tr = Tr::load(f.assets, QStringLiteral("en"));
    const QRawFont icons(
        QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 24);
    QSet<QString> names;
    for (const Destination& row : homeDestinations()) {
        const QString name = QString::fromLatin1(row.name);
        EXPECT_FALSE(names.contains(name)) << row.name;
        names.insert(name);
        EXPECT_NE(tr(row.titleKey), QString::fromLatin1(row.titleKey)) << row.name;
        if (icons.isValid()) {
            EXPECT_TRUE(icons.supportsCharacter(QChar(row.icon))) << row.name;
        }
    }
    // A user without the permission cannot open a page by name either.
    Home home("sales");
    QFuture<Navigator::Result> refused = openDestination(home.navigator.root(), QStringLiteral("staff"));
    EXPECT_TRUE(refused.isFinished());
    EXPECT_EQ(home.navigator.depth(), 0);
    openDestination(home.navigator.root(), QStringLiteral("who_i_owe"));
    EXPECT_EQ(home.navigator.depth(), 0);
    openDestination(home.navigator.root(), QStringLiteral("help"));
    EXPECT_EQ(home.navigator.depth(), 1);
}

// TAVO_SHOT_PAGE is set only while the sales screen is built and is removed right after, and no
// page may open. For an owner over a set-up shop, opening join or restore by name returns a
// finished future and pushes nothing.
TEST(HomeDestinations, NoVariableOpensAPageAndRestoreOrJoinNeverOpenOverASetUpShop) {
    // The variable the screenshot build reads opens nothing in this build.
    setenv("TAVO_SHOT_PAGE", "join", 1);
    Home home("sales", 1280, {}, [](AppFixture& f) { f.addBusiness(QStringLiteral("Ade Provisions")); });
    unsetenv("TAVO_SHOT_PAGE");
    home.settle();
    // Waits until the setup state has been read before checking that nothing opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.container->read(setupDoneProvider).has_value(); }, 10000));
    EXPECT_EQ(home.navigator.depth(), 0);
    // Restore and join replace the shop: not for any role, from any page but
    // the setup screen, over a shop that is set up.
    Home owner("owner", 1280, {}, [](AppFixture& f) { f.addBusiness(QStringLiteral("Ade Provisions")); });
    owner.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.container->read(setupDoneProvider).has_value(); }, 10000));
    // Both names are refused over a shop that is set up.
    for (const char* name : {"join", "restore"}) {
        const QFuture<Navigator::Result> refused = openDestination(owner.navigator.root(), QString::fromLatin1(name));
        EXPECT_TRUE(refused.isFinished()) << name;
        EXPECT_EQ(owner.navigator.depth(), 0) << name;
    }
}

}  // namespace
}  // namespace tavo
