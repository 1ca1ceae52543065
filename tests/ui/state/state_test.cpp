/*
 * Checks the app's state providers as read through a ProviderContainer that AppFixture builds.
 * Login and lock drive the role, permission and context user. A bump of tickProvider reloads the
 * business provider, which feeds the VAT rule. Repositories survive ticks, the setup check and the
 * language switch are covered, and providers a bare container was never given are refused. Each
 * test reads values with read() and changes them through notifier(). Providers that load in the
 * background are polled with QTest::qWaitFor for up to 10 s.
 */
#include "ui/state/state.h"

#include "ui/app_fixture.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

TEST(StateSession, RoleAndRightsFollowTheLoggedInUser) {
    AppFixture f;
    auto c = f.makeContainer();
    EXPECT_EQ(c->read(roleProvider), Role::sales);  // nobody logged in: the sales rights
    EXPECT_TRUE(c->read(canProvider(Permission::sell)));
    EXPECT_FALSE(c->read(canProvider(Permission::seeReports)));

    // login replaces the session, and the role and permission providers recompute from the new
    // user's role text, here owner.
    c->notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QStringLiteral("owner")));
    EXPECT_EQ(c->read(roleProvider), Role::owner);
    EXPECT_TRUE(c->read(canProvider(Permission::manageStaff)));

    // A second login with no lock in between switches the user directly, and the derived providers
    // follow it.
    c->notifier(sessionProvider).login(f.user(QStringLiteral("Bode"), QStringLiteral("boss")));
    EXPECT_EQ(c->read(roleProvider), Role::sales);  // an unknown role text has the sales rights
    EXPECT_FALSE(c->read(canProvider(Permission::manageStaff)));
}

TEST(StateSession, LoginSetsTheContextsUserAndLockKeepsIt) {
    AppFixture f;
    auto c = f.makeContainer();
    const User ada = f.user(QStringLiteral("Ada"), QStringLiteral("owner"));
    const User bode = f.user(QStringLiteral("Bode"), QStringLiteral("sales"));
    c->notifier(sessionProvider).login(ada);
    // Login also writes the user's id into the shared context f.ctx, in place, where repositories
    // read it.
    EXPECT_EQ(f.ctx->userId, ada.id);
    EXPECT_EQ(c->read(sessionProvider), ada);
    // lock empties the session but leaves ctx->userId on the last user until the next login.
    c->notifier(sessionProvider).lock();
    EXPECT_EQ(c->read(sessionProvider), std::nullopt);
    EXPECT_EQ(f.ctx->userId, ada.id);
    c->notifier(sessionProvider).login(bode);
    EXPECT_EQ(f.ctx->userId, bode.id);
}

TEST(StateBusiness, VatRuleIsZeroInclusiveUntilABusinessIsLoaded) {
    AppFixture f;
    auto c = f.makeContainer();
    EXPECT_EQ(c->read(vatRuleProvider), (VatRule{0, true}));  // still loading
    // businessProvider loads in the background. With no business stored it settles to nullopt, and
    // the VAT rule stays at {0, true}.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->read(businessProvider).isLoading(); }, 10000));
    EXPECT_EQ(c->read(businessProvider).value(), std::nullopt);
    EXPECT_EQ(c->read(vatRuleProvider), (VatRule{0, true}));

    // addBusiness writes straight to the database, which the provider sees only after the tick
    // bump. The bump puts it back into loading, and it ends with VatRule{750, false} from the
    // values given here.
    f.addBusiness(QStringLiteral("Mama Nkechi Stores"), 750, false);
    c->notifier(tickProvider).bump();
    EXPECT_TRUE(c->read(businessProvider).isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->read(businessProvider).isLoading(); }, 10000));
    EXPECT_EQ(c->read(businessProvider).value()->name, QStringLiteral("Mama Nkechi Stores"));
    EXPECT_EQ(c->read(vatRuleProvider), (VatRule{750, false}));
}

TEST(StateRepositories, AreMadeOnceOnTheSharedContext) {
    AppFixture f;
    auto c = f.makeContainer();
    // The pointers kept here must come back unchanged after two tick bumps, so a tick never
    // rebuilds a repository.
    const auto items = c->read(itemsRepoProvider);
    const auto setup = c->read(setupRepoProvider);
    ASSERT_NE(items, nullptr);
    ASSERT_NE(setup, nullptr);
    for (int i = 0; i < 2; ++i) c->notifier(tickProvider).bump();
    EXPECT_EQ(c->read(itemsRepoProvider), items);
    EXPECT_EQ(c->read(setupRepoProvider), setup);
    EXPECT_NE(c->read(salesRepoProvider), nullptr);
    EXPECT_NE(c->read(debtsRepoProvider), nullptr);
    EXPECT_NE(c->read(staffRepoProvider), nullptr);
    EXPECT_NE(c->read(reportRepoProvider), nullptr);
    EXPECT_NE(c->read(transferRepoProvider), nullptr);

    // They act for whoever is logged in: the context changes in place.
    f.addBusiness(QStringLiteral("Shop"));
    // The setup object taken before anyone logged in still files the new location under the user
    // logged in later. This is because it reads the user from the shared context at call time.
    const QString staffId = await(setup->addUser(QStringLiteral("Tunde"), QStringLiteral("2580"), Role::sales));
    const std::vector<User> users = await(setup->activeUsers());
    ASSERT_EQ(users.size(), 1u);
    c->notifier(sessionProvider).login(users.front());
    const QString shopId = await(setup->addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
    const auto rows = await(f.db->run(
        [shopId](Db& d) { return d.query(QStringLiteral("SELECT user_id FROM locations WHERE id = ?"), {shopId}); }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().text(QStringLiteral("user_id")), staffId);
}

TEST(StateSetupDone, IsUnknownUntilTheCheckAnswers) {
    AppFixture f;
    auto c = f.makeContainer();
    // The check starts unanswered (nullopt). With no business it answers false, and done() turns
    // it true at once.
    EXPECT_EQ(c->read(setupDoneProvider), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->read(setupDoneProvider).has_value(); }, 10000));
    EXPECT_EQ(c->read(setupDoneProvider), false);
    c->notifier(setupDoneProvider).done();
    EXPECT_EQ(c->read(setupDoneProvider), true);

    // A second fixture stores a business before its container exists, so the check answers true.
    AppFixture shop;
    shop.addBusiness(QStringLiteral("Shop"));
    auto c2 = shop.makeContainer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c2->read(setupDoneProvider).has_value(); }, 10000));
    EXPECT_EQ(c2->read(setupDoneProvider), true);
}

TEST(StateTranslations, SwitchingTheLanguageShowsItAndStoresIt) {
    AppFixture f;
    auto c = f.makeContainer();
    int told = 0;
    QObject owner;
    // The Watcher runs its lambda on each change of a provider it watches, and told counts those
    // runs.
    Watcher watcher(*c, &owner, [&] { ++told; });
    EXPECT_EQ(watcher.watch(trProvider)("who_is_using"), QStringLiteral("Who is using Tavo?"));
    // setLanguage switches the translations at once, as the reads below show before the returned
    // future is awaited. The future covers storing the language setting. told ends at 1, meaning
    // one notice for one switch.
    auto stored = c->notifier(trProvider).setLanguage(QStringLiteral("pcm"));
    EXPECT_EQ(c->read(trProvider).code(), QStringLiteral("pcm"));
    EXPECT_EQ(c->read(trProvider)("who_is_using"), QStringLiteral("Who dey use Tavo?"));
    await(stored);
    EXPECT_EQ(await(f.db->getSetting(QStringLiteral("language"))), QStringLiteral("pcm"));
    EXPECT_EQ(told, 1);
}

TEST(StateProvidersGivenAtStart, FailWhenNotGiven) {
    // A container with no overrides: reading ctxProvider or trProvider throws logic_error whose
    // text names the provider.
    ProviderContainer c;
    try {
        c.read(ctxProvider);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ctx");
    }
    try {
        c.read(trProvider);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "tr");
    }
}

}  // namespace
}  // namespace tavo
