#include "ui/state/sync_status.h"

#include "ui/app_fixture.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

TEST(SyncStatusState, StartsNotSignedInWithNothingWaitingAndStays) {
  AppFixture f;
  auto c = f.makeContainer();
  EXPECT_LT(SyncState::synced, SyncState::saving);
  EXPECT_LT(SyncState::offline, SyncState::notSignedIn);
  const SyncStatus initial = c->read(syncProvider);
  EXPECT_EQ(initial, (SyncStatus{SyncState::notSignedIn, 0, std::nullopt}));
  await(c->notifier(syncProvider).run());
  c->notifier(tickProvider).bump();
  EXPECT_EQ(c->read(syncProvider), initial);
}

TEST(SyncStatusState, NoUpdateIsOffered) {
  AppFixture f;
  auto c = f.makeContainer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !c->read(updateProvider).isLoading(); }, 5000));
  EXPECT_EQ(c->read(updateProvider).value(), std::nullopt);
}

TEST(SyncStatusState, SignedInMeansARefreshTokenIsStored) {
  AppFixture f;
  EXPECT_FALSE(await(isSignedIn(*f.db)));
  await(f.db->setSetting(QStringLiteral("auth_access"), QStringLiteral("a")));
  EXPECT_FALSE(await(isSignedIn(*f.db)));
  await(f.db->setSetting(QStringLiteral("auth_refresh"), QStringLiteral("r")));
  EXPECT_TRUE(await(isSignedIn(*f.db)));
}

}  // namespace
}  // namespace tavo
