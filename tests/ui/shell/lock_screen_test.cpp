/*
 * Drives the lock screen of a full app built on a shop made in the store. LockFixture finishes
 * setup with the owner Ada (PIN 1234), adds each given staff member as a sales user, clears the
 * current user and shows the app until it reports its lock screen. Tests then pick a name by mouse
 * or keyboard, type PINs through tryPin, and read back the pad's error text, the selected user and
 * the session's user. The lockout tests move the fixture's clock (nowMs) instead of waiting, so
 * the one-minute lock is checked at its exact edge.
 */
#include "ui/keys.h"
#include "ui/shell/lock_screen.h"

#include "ui/app_fixture.h"
#include "ui/screen_driver.h"
#include "ui/shell/tavo_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

/// A shop set up with its owner (PIN 1234) and the given staff, and the root
/// view on its lock screen.
struct LockFixture : AppFixture {
    std::unique_ptr<TavoApp> app;
    QString ownerId;
    // Each staff name mapped to the id addUser returned, so a test can compare it with the lock
    // screen's selected user.
    std::map<QString, QString> staffIds;

    explicit LockFixture(const std::vector<std::pair<QString, QString>>& staff = {}) {
        SetupRepo repo(*ctx);
        await(repo.completeSetup(
            {QStringLiteral("Shop"), {}, QStringLiteral("Ada"), QStringLiteral("1234"), {BusinessType::other}}));
        // completeSetup leaves the owner as ctx's user, so the owner's id is read here before that
        // user is cleared below and the app starts with nobody logged in.
        ownerId = ctx->userId;
        for (const auto& [name, pin] : staff) staffIds[name] = await(repo.addUser(name, pin, Role::sales));
        ctx->userId.clear();
        app = std::make_unique<TavoApp>(makeContainer());
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::lock; }, 10000));
    }

    LockScreen* screen() const { return app->findChild<LockScreen*>(); }
    // Only visible chips count, and the names are sorted so comparisons do not depend on the order
    // the screen lays them out in.
    QStringList chips() const {
        QStringList names;
        for (const QPushButton* chip : app->findChildren<QPushButton*>(QStringLiteral("userChip"))) {
            if (chip->isVisible()) names << chip->text();
        }
        names.sort();
        return names;
    }
    // Matches the chip's shown text exactly, so a name the chip cuts short cannot be found here;
    // the long-name test looks its chip up by accessible name instead.
    bool clickChip(const QString& name) const {
        for (QPushButton* chip : app->findChildren<QPushButton*>(QStringLiteral("userChip"))) {
            if (chip->isVisible() && chip->text() == name) {
                QTest::mouseClick(chip, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }
    /// Types a PIN and waits until the check has answered: an error under the
    /// pad, or the home page.
    void tryPin(const QString& pin) {
        PinPad* pad = visiblePad(app.get());
        ASSERT_NE(pad, nullptr);
        pad->setErrorText(std::nullopt);  // so that a repeated message shows as a new answer
        typePin(app.get(), pin);
        // Home is checked first so that, once a right PIN has left the lock screen, the pad (then
        // possibly gone) is never asked for its error.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->shown() == TavoApp::Screen::home || !visiblePad(app.get())->errorText().isEmpty(); },
            10000));
    }
    QString error() const { return visiblePad(app.get())->errorText(); }
    // nullopt while the session holds no user, which is how the tests see that a refused PIN
    // logged nobody in.
    std::optional<QString> loggedIn() const {
        const auto& user = app->container().read(sessionProvider);
        return user ? std::optional<QString>(user->name) : std::nullopt;
    }
};

// The exact texts the pad shows; tests compare against them whole.
const QString kWrong = QStringLiteral("Wrong PIN. Try again.");
const QString kLocked = QStringLiteral("Too many wrong PINs. Wait one minute, then try again.");

// With a single person there is no choice to make: the pad is up at once and the owner is already
// selected.
TEST(LockScreen, OnePersonGetsThePadAtOnceAndTheRightPinLogsIn) {
    LockFixture f;
    EXPECT_TRUE(showsText(f.app.get(), QStringLiteral("Who is using Tavo?")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips() == QStringList{QStringLiteral("Ada")}; }, 10000));
    ASSERT_NE(visiblePad(f.app.get()), nullptr);
    EXPECT_EQ(f.screen()->selectedUserId(), f.ownerId);

    f.tryPin(QStringLiteral("4321"));
    EXPECT_EQ(f.error(), kWrong);
    EXPECT_EQ(f.loggedIn(), std::nullopt);
    f.tryPin(QStringLiteral("1234"));
    ASSERT_EQ(f.app->shown(), TavoApp::Screen::home);
    EXPECT_EQ(f.loggedIn(), QStringLiteral("Ada"));
    EXPECT_EQ(f.ctx->userId, f.ownerId);
}

TEST(LockScreen, SeveralPeopleChooseTheirNameFirstAndAChangeOfPersonStartsAfresh) {
    LockFixture f({{QStringLiteral("Tunde"), QStringLiteral("5678")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 2; }, 10000));
    EXPECT_EQ(f.chips(), (QStringList{QStringLiteral("Ada"), QStringLiteral("Tunde")}));
    // With two people nothing is selected and no pad shows until a name is chosen.
    EXPECT_EQ(visiblePad(f.app.get()), nullptr);
    EXPECT_EQ(f.screen()->selectedUserId(), std::nullopt);

    ASSERT_TRUE(f.clickChip(QStringLiteral("Tunde")));
    ASSERT_NE(visiblePad(f.app.get()), nullptr);
    f.tryPin(QStringLiteral("1234"));  // the owner's PIN is not Tunde's
    EXPECT_EQ(f.error(), kWrong);
    // Two digits typed for Tunde, so the switch to Ada can show that a change of person clears
    // both the typed digits and the error.
    tavo::keyClicks(visiblePad(f.app.get()), QStringLiteral("12"));

    ASSERT_TRUE(f.clickChip(QStringLiteral("Ada")));
    EXPECT_EQ(f.screen()->selectedUserId(), f.ownerId);
    EXPECT_EQ(visiblePad(f.app.get())->typedCount(), 0);
    EXPECT_EQ(f.error(), QString());

    // Someone added meanwhile shows after the next refresh of the data.
    await(f.app->container()
              .read(setupRepoProvider)
              ->addUser(QStringLiteral("Bola"), QStringLiteral("0000"), Role::manager));
    // Bumping the tick makes the screen reread its users; the chosen person must survive that
    // refresh.
    f.app->container().notifier(tickProvider).bump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 3; }, 10000));
    EXPECT_EQ(f.screen()->selectedUserId(), f.ownerId);

    f.tryPin(QStringLiteral("1234"));
    EXPECT_EQ(f.loggedIn(), QStringLiteral("Ada"));
}

// No mouse: the keyboard starts on the first name, the arrows (or Tab) move
// between the names, Enter chooses one and the PIN is typed straight after.
TEST(LockScreen, SeveralPeopleChooseTheirNameFromTheKeyboard) {
    LockFixture f(
        {{QStringLiteral("Tunde"), QStringLiteral("5678")}, {QStringLiteral("Bola"), QStringLiteral("0000")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 3; }, 10000));
    f.app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.app.get()));
    const auto focusedChip = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->objectName() == QLatin1String("userChip") ? focus->accessibleName() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !focusedChip().isEmpty(); }, 10000));
    // Digits typed before a name is chosen go nowhere.
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("56"));
    EXPECT_EQ(visiblePad(f.app.get()), nullptr);
    QStringList seen{focusedChip()};
    // Bounded by the three chips, so Right presses that never reach Tunde fail instead of looping;
    // seen records each name passed for the failure message.
    for (int i = 0; i < 3 && focusedChip() != QLatin1String("Tunde"); ++i) {
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        seen << focusedChip();
    }
    ASSERT_EQ(focusedChip(), QStringLiteral("Tunde")) << seen.join(u',').toStdString();
    // Tab moves on from a name and Shift+Tab comes back to it.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(focusedChip(), QStringLiteral("Tunde"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedChip(), QStringLiteral("Tunde"));
    // Enter chooses the focused name and the pad must then take the keyboard, so the PIN is typed
    // with no click.
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(f.screen()->selectedUserId(), f.staffIds.at(QStringLiteral("Tunde")));
    PinPad* pad = visiblePad(f.app.get());
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == pad; }, 10000));
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("5678"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->shown() == TavoApp::Screen::home; }, 10000));
    EXPECT_EQ(f.loggedIn(), QStringLiteral("Tunde"));
}

TEST(LockScreen, ALongNameIsCutWithAnEllipsisAndStillChoosesThatPerson) {
    const QString longName = QStringLiteral("Oluwaseyifunmi Adebayo-Ogunleye Chukwuemeka Abubakar");
    LockFixture f({{longName, QStringLiteral("5678")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 2; }, 10000));
    QPushButton* chip = nullptr;
    for (QPushButton* c : f.app->findChildren<QPushButton*>(QStringLiteral("userChip")))
        if (c->accessibleName() == longName) chip = c;
    ASSERT_NE(chip, nullptr);
    // The chip ends in an ellipsis character; dropping it leaves a prefix of the full name, and
    // the tooltip carries the whole name.
    EXPECT_TRUE(chip->text().endsWith(QChar(0x2026))) << chip->text().toStdString();
    EXPECT_TRUE(longName.startsWith(chip->text().chopped(1)));
    EXPECT_EQ(chip->toolTip(), longName);
    // 480 px is the width the lock screen's column leaves for a chip.
    EXPECT_LE(chip->sizeHint().width(), 480);  // it fits the lock screen's column
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(f.screen()->selectedUserId(), f.staffIds.at(longName));
}

TEST(LockScreen, FiveWrongPinsLockEveryoneOutForAMinute) {
    LockFixture f({{QStringLiteral("Tunde"), QStringLiteral("5678")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 2; }, 10000));
    ASSERT_TRUE(f.clickChip(QStringLiteral("Ada")));
    // Four wrong PINs each still say only "wrong"; the lock comes with the fifth.
    for (int i = 0; i < 4; ++i) {
        f.tryPin(QStringLiteral("0000"));
        EXPECT_EQ(f.error(), kWrong) << i;
    }
    f.tryPin(QStringLiteral("9999"));  // the fifth still says wrong, and locks
    EXPECT_EQ(f.error(), kWrong);

    // 30,000 ms after the fifth wrong PIN the lock holds even for the right PIN.
    f.nowMs += 30'000;
    f.tryPin(QStringLiteral("1234"));  // even the right PIN is refused
    EXPECT_EQ(f.error(), kLocked);
    EXPECT_EQ(f.loggedIn(), std::nullopt);

    // The lock is shop-wide: choosing another person does not get round it.
    ASSERT_TRUE(f.clickChip(QStringLiteral("Tunde")));  // another person is locked out too
    f.tryPin(QStringLiteral("5678"));
    EXPECT_EQ(f.error(), kLocked);

    // Now 59,999 ms after the fifth wrong PIN, one short of a minute, so still locked; the next
    // step reaches exactly 60,000 ms and Tunde's PIN is accepted.
    f.nowMs += 29'999;
    f.tryPin(QStringLiteral("5678"));
    EXPECT_EQ(f.error(), kLocked);
    f.nowMs += 1;  // a minute after the fifth wrong PIN
    f.tryPin(QStringLiteral("5678"));
    ASSERT_EQ(f.app->shown(), TavoApp::Screen::home);
    EXPECT_EQ(f.loggedIn(), QStringLiteral("Tunde"));
}

TEST(LockScreen, ARightPinBeforeTheFifthLogsInAndTheNextLockStartsCountingAgain) {
    LockFixture f;
    ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePad(f.app.get()) != nullptr; }, 10000));
    // Four wrong then the right PIN: if the count did not reset on a login, the first wrong PIN
    // after locking again would be the fifth and lock, and the check below would show kLocked
    // instead of kWrong.
    for (int i = 0; i < 4; ++i) f.tryPin(QStringLiteral("0000"));
    f.tryPin(QStringLiteral("1234"));
    ASSERT_EQ(f.app->shown(), TavoApp::Screen::home);

    // Locking from home returns to the lock screen; with one person its pad is expected back at
    // once.
    ASSERT_TRUE(click(f.app.get(), QStringLiteral("lockButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.app->shown() == TavoApp::Screen::lock; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePad(f.app.get()) != nullptr; }, 10000));
    // Four more wrong PINs do not lock: the count began again at 0.
    for (int i = 0; i < 4; ++i) f.tryPin(QStringLiteral("0000"));
    EXPECT_EQ(f.error(), kWrong);
    f.tryPin(QStringLiteral("1234"));
    EXPECT_EQ(f.app->shown(), TavoApp::Screen::home);
}

TEST(LockScreen, ASwitchedOffPersonIsRefused) {
    LockFixture f({{QStringLiteral("Tunde"), QStringLiteral("5678")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.chips().size() == 2; }, 10000));
    ASSERT_TRUE(f.clickChip(QStringLiteral("Tunde")));
    // Tunde is switched off after being chosen, so the refusal happens at the PIN check, and it
    // shows the same wrong-PIN message as any other bad PIN.
    await(f.app->container().read(setupRepoProvider)->setUserActive(f.staffIds[QStringLiteral("Tunde")], false));
    f.tryPin(QStringLiteral("5678"));
    EXPECT_EQ(f.error(), kWrong);
    EXPECT_EQ(f.loggedIn(), std::nullopt);
}

}  // namespace
}  // namespace tavo
