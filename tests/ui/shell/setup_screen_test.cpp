/*
 * Drives the first-run setup screen inside a whole TavoApp that sits over a fresh store and waits
 * until the setup screen shows. The tests type into widgets and click them by object name, then
 * check the current step, the toast text, the pad's error text and the rows the store holds
 * afterwards. The steps run welcome, owner, PIN and then the business kind ("sell"), and going
 * back keeps what was typed. Finishing writes the business, one location and the owner in one
 * save, logs the owner in and switches to home. A save the store refuses leaves nothing stored and
 * can be tried again.
 */
#include "ui/keys.h"
#include "ui/shell/setup_screen.h"

#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/shell/home_screen.h"
#include "ui/screen_driver.h"
#include "ui/shell/tavo_app.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSemaphore>

namespace tavo {
namespace {

using namespace testing_support;

/// The root view over a fresh store, shown at 1280 x 720, on the setup screen.
struct SetupFixture : AppFixture {
    // Declared in the derived fixture, so the app is destroyed before the AppFixture base and the
    // store and context it holds, which the app's container was made from.
    std::unique_ptr<TavoApp> app;
    explicit SetupFixture(const QString& language = QStringLiteral("en")) {
        // Runs before the container is made, so the language list the welcome step offers is
        // filled from the fixture's assets.
        Tr::findLanguages(assets);
        app = std::make_unique<TavoApp>(makeContainer(language));
        app->resize(1280, 720);
        app->show();
        // The app first shows its progress screen and reaches setup only after the store has been
        // read. EXPECT is used, so a timeout is reported and the test body still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 20000));
    }
    // findChild gives nullptr when no setup screen exists, so step() may be called only while
    // setup is on screen.
    SetupScreen* screen() const { return app->findChild<SetupScreen*>(); }
    SetupScreen::Step step() const { return screen()->step(); }

    /// Welcome and owner steps, typed as given.
    void nameShopAndOwner(const QString& shop, const QString& owner) {
        // An ASSERT failure here ends only this helper. The calling test goes on and fails on its
        // own next check.
        ASSERT_TRUE(typeInto(app.get(), QStringLiteral("businessName"), shop));
        ASSERT_TRUE(click(app.get(), QStringLiteral("welcomeNext")));
        ASSERT_EQ(step(), SetupScreen::owner);
        ASSERT_TRUE(typeInto(app.get(), QStringLiteral("ownerName"), owner));
        // Return in the owner field moves on just as the ownerNext button does.
        tavo::keyClick(visibleChild<QWidget>(app.get(), QStringLiteral("ownerName"))->findChild<QLineEdit*>(),
                       Qt::Key_Return);
        ASSERT_EQ(step(), SetupScreen::pin);
    }

    // The query runs as a job on the store through db->run, and await waits for its rows. The SQL
    // is captured by value because the job may run after this call has returned.
    Rows rows(const QString& sql) {
        return await(db->run([sql](Db& d) { return d.query(sql); }));
    }
};

// Checks that names made only of spaces are refused and that going back and forth keeps the typed
// text.
TEST(SetupScreen, BlankNamesAreRefusedAndTypedTextsStayWhenGoingBack) {
    SetupFixture f;
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Welcome to Tavo")));
    ASSERT_TRUE(typeInto(f.app.get(), QStringLiteral("businessName"), QStringLiteral("   ")));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("welcomeNext")));
    // A name of three spaces counts as blank, so the screen stays on welcome.
    EXPECT_EQ(f.step(), SetupScreen::welcome);
    EXPECT_EQ(toastText(f.app.get()), QStringLiteral("Type your business name first."));

    // The leading and trailing spaces are kept in the field, as checked after going back. The
    // store gets the trimmed name.
    ASSERT_TRUE(typeInto(f.app.get(), QStringLiteral("businessName"), QStringLiteral("  Mama Nkechi Stores ")));
    // The phone is optional: left empty, Enter moves on.
    auto* phone = visibleChild<QWidget>(f.app.get(), QStringLiteral("businessPhone"))->findChild<QLineEdit*>();
    // Return in the empty phone field submits the step, so the phone is not required.
    tavo::keyClick(phone, Qt::Key_Return);
    ASSERT_EQ(f.step(), SetupScreen::owner);
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("What is your name?")));
    // Moving to a new step clears a refusal toast left over from the step before.
    EXPECT_EQ(toastText(f.app.get()), QString());  // the last step's message went with it

    ASSERT_TRUE(click(f.app.get(), QStringLiteral("ownerNext")));
    EXPECT_EQ(f.step(), SetupScreen::owner);
    EXPECT_EQ(toastText(f.app.get()), QStringLiteral("Type your name first."));
    ASSERT_TRUE(typeInto(f.app.get(), QStringLiteral("ownerName"), QStringLiteral("Nkechi")));

    // Going back must not clear the owner name already typed, which is checked after coming
    // forward again.
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("ownerBack")));
    ASSERT_EQ(f.step(), SetupScreen::welcome);
    EXPECT_EQ(visibleChild<TextField>(f.app.get(), QStringLiteral("businessName"))->text(),
              QStringLiteral("  Mama Nkechi Stores "));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("welcomeNext")));
    EXPECT_EQ(visibleChild<TextField>(f.app.get(), QStringLiteral("ownerName"))->text(), QStringLiteral("Nkechi"));
}

// Checks that the refusal toast does not cover the controls at several window sizes.
TEST(SetupScreen, TheRefusalToastLeavesNextAndTheLinksInSight) {
    SetupFixture f;
    QWidget* window = f.app.get();
    // Maps a widget to window coordinates. The toast's geometry() is in its parent's coordinates,
    // so the comparison holds only while the toast sits directly on the window.
    auto box = [&](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    // Sizes checked are 1280x720, 800x600 and 1920x1080. The toast must stay clear of Next, both
    // links and the name field, and must lie inside the window.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600), QSize(1920, 1080)}) {
        f.app->resize(size);
        // A short wait lets the layout follow the resize before positions are read.
        QTest::qWait(20);
        ASSERT_TRUE(click(window, QStringLiteral("welcomeNext")));
        ASSERT_EQ(toastText(window), QStringLiteral("Type your business name first."));
        const QWidget* bar = window->findChild<QWidget*>(QStringLiteral("toast"));
        for (const char* name : {"welcomeNext", "restoreMyShop", "joinAShop", "businessName"}) {
            const QWidget* w = visibleChild<QWidget>(window, QString::fromLatin1(name));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_FALSE(bar->geometry().intersects(box(w))) << name << " at " << size.width();
        }
        EXPECT_TRUE(window->rect().contains(bar->geometry())) << size.width();
        // The toast is hidden so the next size starts without one and its click raises a fresh
        // toast.
        hideToast(window);
    }
}

// Checks the two PIN entries on the PIN step.
TEST(SetupScreen, TwoDifferentPinsAreRefusedAndTheSamePinTwiceMovesOn) {
    SetupFixture f;
    f.nameShopAndOwner(QStringLiteral("Shop"), QStringLiteral("Ada"));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Choose a 4-digit PIN")));

    // The first entry moves to the confirm prompt and empties the pad, so typedCount drops back to
    // 0.
    typePin(f.app.get(), QStringLiteral("1234"));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Type the same PIN again")));
    EXPECT_EQ(visiblePad(f.app.get())->typedCount(), 0);
    auto whereIs = [&](const char* name) {
        const QWidget* w = visibleChild<QWidget>(f.app.get(), QString::fromLatin1(name));
        return w ? w->mapTo(f.app->window(), QPoint(0, 0)) : QPoint(-1, -1);
    };
    // Positions are taken before the mismatch, so they can be compared once the error shows.
    const QPoint key1 = whereIs("pinKey_1"), back = whereIs("pinBack");
    // 1243 differs from 1234, so the first entry is thrown away and the prompt returns to
    // "Choose".
    typePin(f.app.get(), QStringLiteral("1243"));
    EXPECT_EQ(f.step(), SetupScreen::pin);
    // Lets any pending layout happen, so a pad that moved would be seen as moved.
    QApplication::processEvents();
    EXPECT_EQ(whereIs("pinKey_1"), key1);  // the message shows without moving the pad
    EXPECT_EQ(whereIs("pinBack"), back);
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Choose a 4-digit PIN")));
    EXPECT_EQ(visiblePad(f.app.get())->errorText(), QStringLiteral("The two PINs are not the same. Try again."));

    // Going back and coming again leaves the message in place.
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("pinBack")));
    // Back from the PIN step goes to the owner step, and ownerNext returns with the same error
    // still shown.
    EXPECT_EQ(f.step(), SetupScreen::owner);
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("ownerNext")));
    EXPECT_EQ(visiblePad(f.app.get())->errorText(), QStringLiteral("The two PINs are not the same. Try again."));

    // A new first entry clears it; back after it drops the first entry.
    typePin(f.app.get(), QStringLiteral("5555"));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Type the same PIN again")));
    EXPECT_EQ(visiblePad(f.app.get())->errorText(), QString());
    // Two digits of the confirmation are typed, then back. On return the step starts over at
    // "Choose" with an empty pad, so both the first entry and the partial second one are dropped.
    tavo::keyClicks(visiblePad(f.app.get()), QStringLiteral("55"));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("pinBack")));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("ownerNext")));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Choose a 4-digit PIN")));
    EXPECT_EQ(visiblePad(f.app.get())->typedCount(), 0);

    // The keypad as well as the keyboard; the digits never show anywhere.
    for (const char* key : {"pinKey_0", "pinKey_4", "pinKey_2", "pinKey_7"}) {
        ASSERT_TRUE(click(f.app.get(), QString::fromLatin1(key)));
    }
    // Clicks on the on-screen keys may be handled later than typed keys, so the prompt change is
    // waited for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return showsText(f.app.get(), QStringLiteral("Type the same PIN again")); }, 10000));
    // No label shows the PIN in clear, whether as the first entry or afterwards.
    for (const QLabel* label : f.app->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("0427"));
    typePin(f.app.get(), QStringLiteral("0427"));
    // A confirmation equal to the first entry moves on to the business-kind step.
    EXPECT_EQ(f.step(), SetupScreen::sell);
}

// Checks that switching the language relabels the screen, keeps the typed text and stores the
// choice.
TEST(SetupScreen, ALanguageSwitchRelabelsTheScreenKeepsTheTextAndIsStored) {
    SetupFixture f;
    ASSERT_TRUE(typeInto(f.app.get(), QStringLiteral("businessName"), QStringLiteral("Mama Nkechi Stores")));
    ASSERT_TRUE(typeInto(f.app.get(), QStringLiteral("businessPhone"), QStringLiteral("0803 123 4567")));
    auto* language = visibleChild<QComboBox>(f.app.get(), QStringLiteral("language"));
    ASSERT_NE(language, nullptr);
    // findData gives -1 when no entry carries the pcm code, and the ASSERT stops the test before
    // the key loop.
    const int pidgin = language->findData(QStringLiteral("pcm"));
    ASSERT_GE(pidgin, 0);
    language->setFocus();
    while (language->currentIndex() != pidgin) tavo::keyClick(language, Qt::Key_Down);

    // The relabel may land after the key events, so the new phone label is waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return showsText(f.app.get(), QStringLiteral("Business phone number (if you like)")); }, 10000));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Make we set up your shop. E no go pass one minute.")));
    EXPECT_EQ(visibleChild<TextField>(f.app.get(), QStringLiteral("businessName"))->text(),
              QStringLiteral("Mama Nkechi Stores"));
    EXPECT_EQ(visibleChild<TextField>(f.app.get(), QStringLiteral("businessPhone"))->text(),
              QStringLiteral("0803 123 4567"));
    EXPECT_EQ(language->currentData().toString(), QStringLiteral("pcm"));
    EXPECT_EQ(visibleChild<QPushButton>(f.app.get(), QStringLiteral("welcomeNext"))->text(), QStringLiteral("Next"));
    // The setting is written through the store in its own time, so it is polled until it reads
    // pcm.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.db->getSetting(QStringLiteral("language")).result() == QStringLiteral("pcm"); }, 10000));

    // Later steps are in the new language too.
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("welcomeNext")));
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Wetin be your name?")));
}

// Checks that finishing setup stores the shop and logs the new owner in.
TEST(SetupScreen, FinishingStoresTheShopAndLogsTheNewOwnerIn) {
    SetupFixture f;
    // Someone else is already on the staff list, ahead of the owner in the store's order.
    f.exec(
        QStringLiteral("INSERT INTO users (id, created_at, updated_at, device_id, user_id, name, role, pin_hash, "
                       "pin_salt) VALUES ('aaa-earlier', 1, 1, 'device-1', '', 'Earlier', 'sales', 'x', 'y')"));
    // The spaces around both names are trimmed when saved, as the checks on the stored name and on
    // the session user show.
    f.nameShopAndOwner(QStringLiteral(" Mama Nkechi Stores "), QStringLiteral(" Nkechi "));
    typePin(f.app.get(), QStringLiteral("2580"));
    typePin(f.app.get(), QStringLiteral("2580"));
    ASSERT_EQ(f.step(), SetupScreen::sell);

    auto* finish = visibleChild<QPushButton>(f.app.get(), QStringLiteral("finishSetup"));
    ASSERT_NE(finish, nullptr);
    // Finish stays disabled and no units banner shows until at least one business kind is picked.
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(visibleChild<InfoBanner>(f.app.get(), QStringLiteral("unitsBanner")), nullptr);

    const QPoint finishAt = finish->mapTo(f.app->window(), QPoint(0, 0));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("type_phones")));
    QApplication::processEvents();
    EXPECT_EQ(finish->mapTo(f.app->window(), QPoint(0, 0)), finishAt);  // nothing moves when a kind is picked
    auto* banner = visibleChild<InfoBanner>(f.app.get(), QStringLiteral("unitsBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->kind(), BannerKind::ok);
    // The banner lists the units that choicesFor gives for the picked kinds, joined with ", ".
    EXPECT_EQ(banner->text(), QStringLiteral("We switched on the units you will need: %1.")
                                  .arg(choicesFor({BusinessType::phones}).units.join(QStringLiteral(", "))));
    EXPECT_TRUE(finish->isEnabled());
    // Clicking a picked kind again drops it. With none left, finish is disabled and the banner is
    // gone.
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("type_phones")));  // picked again: dropped
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(visibleChild<InfoBanner>(f.app.get(), QStringLiteral("unitsBanner")), nullptr);

    ASSERT_TRUE(click(f.app.get(), QStringLiteral("type_foodstuff")));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("type_clothes")));
    // Kinds are kept in the order they were picked, and the stored list follows that order.
    EXPECT_EQ(f.screen()->chosenTypes(), (std::vector{BusinessType::foodstuff, BusinessType::clothes}));
    EXPECT_EQ(banner->text(),
              QStringLiteral("We switched on the units you will need: %1.")
                  .arg(choicesFor({BusinessType::foodstuff, BusinessType::clothes}).units.join(QStringLiteral(", "))));

    // While the store is busy the button says so and a second press does nothing.
    QSemaphore gate;
    // This job blocks on the semaphore and holds the store, so the finish save queues behind it.
    // That keeps the button in its busy state long enough to be checked.
    auto held = f.db->run([&gate](Db&) { gate.acquire(); });
    QTest::mouseClick(finish, Qt::LeftButton);
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Saving…"));
    // The button is disabled while saving, so this second click starts no second save.
    QTest::mouseClick(finish, Qt::LeftButton);
    // Releasing the gate lets the held job end and the queued save run.
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->shown() == TavoApp::Screen::home; }, 20000));

    const std::optional<User>& user = f.app->container().read(sessionProvider);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->name, QStringLiteral("Nkechi"));
    EXPECT_EQ(user->role, QStringLiteral("owner"));
    // The context's user id is set to the owner who was logged in.
    EXPECT_EQ(user->id, f.ctx->userId);
    // Right after setup the backup offer may open over home, hiding its bar:
    // the bar's names are read whether or not it is covered.
    const auto barShows = [&](const char* name, const QString& text) {
        const auto* label = f.app->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->text() == text;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return barShows("shopName", QStringLiteral("Mama Nkechi Stores")); }, 20000));
    EXPECT_TRUE(barShows("userName", QStringLiteral("Nkechi")));

    const Rows shops = f.rows(QStringLiteral("SELECT name, phone, business_types FROM businesses"));
    ASSERT_EQ(shops.size(), 1u);
    // Two users: the older row inserted above plus the new owner.
    EXPECT_EQ(f.rows(QStringLiteral("SELECT id FROM users")).size(), 2u);
    EXPECT_EQ(shops[0].text(QStringLiteral("name")), QStringLiteral("Mama Nkechi Stores"));
    // No phone was typed, and it is stored as an empty string.
    EXPECT_EQ(shops[0].text(QStringLiteral("phone")), QString());
    // Kinds are stored as codes joined by commas, in the order they were picked.
    EXPECT_EQ(shops[0].text(QStringLiteral("business_types")), QStringLiteral("foodstuff,clothes"));
    const Rows places = f.rows(QStringLiteral("SELECT id, name FROM locations"));
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].text(QStringLiteral("name")), QStringLiteral("Main shop"));
    // The single location made by setup is the one the context now points at.
    EXPECT_EQ(places[0].text(QStringLiteral("id")), f.ctx->locationId);
    // Setup leaves the flag for the first home screen, which offers the backup
    // (the account page) once and removes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->navigator()->depth() == 1; }, 10000));
    // The first home screen removes the flag, so its absence shows the offer's turn has passed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !f.db->getSetting(QStringLiteral("show_backup_after_setup")).result().has_value(); }, 10000));
    // The owner's PIN works from now on; it is stored only as a salted hash.
    const auto owner = await(f.app->container().read(setupRepoProvider)->checkPin(user->id, QStringLiteral("2580")));
    ASSERT_TRUE(owner.has_value());
    EXPECT_NE(owner->pinHash, QStringLiteral("2580"));
}

// Checks that a save the store refuses stores nothing and can be tried again.
TEST(SetupScreen, AFailedSaveStoresNothingAndCanBeTriedAgain) {
    SetupFixture f;
    f.nameShopAndOwner(QStringLiteral("Shop"), QStringLiteral("Ada"));
    typePin(f.app.get(), QStringLiteral("1111"));
    typePin(f.app.get(), QStringLiteral("1111"));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("type_other")));
    // The store refuses the main shop's row: the whole setup rolls back.
    f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON locations BEGIN SELECT RAISE(ABORT, 'full'); END"));
    int reported = 0;
    // Counts failures passed to the uncaught-error handler. The handler is reset at the end so it
    // does not carry into later tests.
    setUncaughtErrorHandler([&](std::exception_ptr) { ++reported; });
    auto* finish = visibleChild<QPushButton>(f.app.get(), QStringLiteral("finishSetup"));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("finishSetup")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.app.get()).isEmpty(); }, 20000));
    EXPECT_EQ(toastText(f.app.get()), QStringLiteral("Setup could not be saved, and nothing was stored. Try again."));
    // The refusal is reported exactly once, and the user sees the toast.
    EXPECT_EQ(reported, 1);  // for the crash reporter
    EXPECT_EQ(f.app->shown(), TavoApp::Screen::setup);
    // After the failure the button is enabled again with its usual label.
    EXPECT_TRUE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Finish setup"));
    EXPECT_TRUE(f.rows(QStringLiteral("SELECT id FROM users")).empty());
    EXPECT_TRUE(f.rows(QStringLiteral("SELECT id FROM businesses")).empty());
    // No owner was logged into the context.
    EXPECT_EQ(f.ctx->userId, QString());

    // With the trigger gone, the same screen state saves on the second try and reaches home with
    // one business.
    f.exec(QStringLiteral("DROP TRIGGER refuse"));
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("finishSetup")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->shown() == TavoApp::Screen::home; }, 20000));
    EXPECT_EQ(f.rows(QStringLiteral("SELECT id FROM businesses")).size(), 1u);
    setUncaughtErrorHandler({});
}

}  // namespace
}  // namespace tavo
