#include "ui/state/sync_status.h"

#include "ui/app_fixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>
#include <vector>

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->read(updateProvider).isLoading(); }, 10000));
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

/// Timers on a clock that the test moves by hand; the event loop gets a turn
/// before each firing, so queued work (a Tick change) is seen in time.
class HandClock : public SyncTimers {
public:
    void after(int ms, QObject* context, std::function<void()> fire) override { add(ms, 0, context, std::move(fire)); }
    void every(int ms, QObject* context, std::function<void()> fire) override { add(ms, ms, context, std::move(fire)); }

    /// Moves the clock on by `ms`, firing what falls due, earliest first.
    void advance(std::int64_t ms) {
        const std::int64_t until = now + ms;
        for (;;) {
            QCoreApplication::processEvents();
            auto next = std::min_element(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == _entries.end() || next->due > until) break;
            now = next->due;
            const Entry fired = *next;
            if (fired.period > 0) next->due += fired.period;
            else _entries.erase(next);
            if (fired.context) fired.fire();
        }
        now = until;
        QCoreApplication::processEvents();
    }

    std::int64_t now = 0;

private:
    struct Entry {
        std::int64_t due, period, order;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    void add(int ms, int period, QObject* context, std::function<void()> fire) {
        _entries.push_back(Entry{now + ms, period, _order++, context, std::move(fire)});
    }
    std::vector<Entry> _entries;
    std::int64_t _order = 0;
};

/// The real schedule and busy guard, with a run whose work the test sees and
/// can hold open.
class RecordingSync : public SyncNotifier {
public:
    explicit RecordingSync(std::shared_ptr<HandClock> clock) : SyncNotifier(clock), _clock(std::move(clock)) {}
    std::vector<std::int64_t> startedAt;  // the hand clock's time at the start of each run's work
    int finished = 0;
    std::shared_ptr<QPromise<void>> hold;  // while set and unfinished, the work waits for it

protected:
    QCoro::Task<> syncOnce(std::shared_ptr<bool>) override {
        startedAt.push_back(_clock->now);
        if (hold) {
            QFuture<void> released = hold->future();
            co_await released;
        }
        ++finished;
    }

private:
    std::shared_ptr<HandClock> _clock;
};

struct Schedule {
    AppFixture f;
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    RecordingSync* sync = nullptr;
    std::unique_ptr<ProviderContainer> c;

    Schedule() {
        std::vector<Override> overrides =
            appOverrides(f.ctx, Tr::load(f.assets, QStringLiteral("en")), &f.assets, &f.channels);
        overrides.push_back(syncProvider.overrideWith([this] {
            auto n = std::make_unique<RecordingSync>(clock);
            sync = n.get();
            return n;
        }));
        c = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    void bump() { c->notifier(tickProvider).bump(); }
};

TEST(SyncSchedule, RunsAtOnceThenEveryMinuteAndTwoSecondsAfterEachChange) {
    Schedule s;
    (void)s.c->read(syncProvider);  // the first read starts the schedule
    ASSERT_NE(s.sync, nullptr);
    EXPECT_TRUE(s.sync->startedAt.empty());  // queued, not run inside the read
    s.clock->advance(0);
    EXPECT_EQ(s.sync->startedAt, (std::vector<std::int64_t>{0}));
    s.clock->advance(59'999);
    EXPECT_EQ(s.sync->startedAt.size(), 1u);
    s.clock->advance(1);
    EXPECT_EQ(s.sync->startedAt, (std::vector<std::int64_t>{0, 60'000}));

    s.bump();  // at 60 s
    s.clock->advance(1'999);
    EXPECT_EQ(s.sync->startedAt.size(), 2u);
    s.clock->advance(1);
    EXPECT_EQ(s.sync->startedAt.back(), 62'000);

    // Each change asks for a run of its own; nothing merges them.
    s.bump();  // at 62 s
    s.clock->advance(1'000);
    s.bump();                  // at 63 s
    s.clock->advance(60'000);  // to 123 s
    EXPECT_EQ(s.sync->startedAt, (std::vector<std::int64_t>{0, 60'000, 62'000, 64'000, 65'000, 120'000}));
    EXPECT_EQ(s.sync->finished, 6);

    // Without changes, only the minute runs.
    s.clock->advance(67'000);  // to 190 s
    EXPECT_EQ(s.sync->startedAt.size(), 7u);
    EXPECT_EQ(s.sync->startedAt.back(), 180'000);
}

TEST(SyncSchedule, RunsNeverOverlapAndALaterRunPicksUpWhatWaited) {
    Schedule s;
    (void)s.c->read(syncProvider);
    s.sync->hold = std::make_shared<QPromise<void>>();
    s.sync->hold->start();
    s.clock->advance(0);
    ASSERT_EQ(s.sync->startedAt.size(), 1u);

    // While the first run is going: the minute, a change of Tick and the sync
    // button all ask; none starts a second run, and the button's run ends at once.
    s.bump();
    s.clock->advance(60'000);
    QFuture<void> button = s.c->notifier(syncProvider).run();
    EXPECT_TRUE(button.isFinished());
    s.clock->advance(2'000);
    EXPECT_EQ(s.sync->startedAt.size(), 1u);
    EXPECT_EQ(s.sync->finished, 0);

    s.sync->hold->finish();
    s.clock->advance(0);
    EXPECT_EQ(s.sync->finished, 1);

    // Free again: the next ask runs.
    QFuture<void> again = s.c->notifier(syncProvider).run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.isFinished(); }, 10000));
    EXPECT_EQ(s.sync->startedAt, (std::vector<std::int64_t>{0, 62'000}));
    s.clock->advance(58'000);  // the minute at 120 s
    EXPECT_EQ(s.sync->startedAt.back(), 120'000);
    EXPECT_EQ(s.sync->finished, 3);
}

}  // namespace
}  // namespace tavo
