/*
 * Tests a provider container: it builds derived values lazily, caches them, and rebuilds them when
 * the notifier state they watch changes. Module-level providers are shared by every test, while
 * each test makes its own ProviderContainer, so build counts depend only on the counters reset in
 * SetUp. Each test changes a Counter notifier, then checks results and build counts to see which
 * providers were rebuilt at once, which stayed stale until their next read, and which family
 * members were dropped. Asynchronous loads are finished by hand through QPromise objects collected
 * in pendingLoads.
 */
#include "ui/state/provider.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTest>

namespace tavo {
namespace {

// Int notifier starting at 0; every change goes through setState, which the tests expect to reach
// the container's dependents.
class Counter : public Notifier<int> {
public:
    Counter() : Notifier(0) {}
    void set(int v) { setState(v); }
    // Reads the current state and stores one more, so three bumps from 0 leave 3.
    void bump() { setState(state() + 1); }
};

// Providers of the tests; each test gets its own container.
const NotifierProvider<Counter> counterProvider{"counter", [] { return std::make_unique<Counter>(); }};
// Counts runs of evenProvider's builder, so a test can tell whether a change reached it or was cut
// off before it.
int parityBuilds = 0;
// Watching the counter makes this a dependent of it: state 0 gives true, 1 gives false.
const Provider<bool> evenProvider{"even", [](Ref& ref) {
                                      ++parityBuilds;
                                      return ref.watch(counterProvider) % 2 == 0;
                                  }};
int labelBuilds = 0;
// Depends on the counter only through evenProvider, so a counter change that keeps the parity
// should leave this unbuilt.
const Provider<QString> labelProvider{"label", [](Ref& ref) {
                                          ++labelBuilds;
                                          return ref.watch(evenProvider) ? QStringLiteral("even")
                                                                         : QStringLiteral("odd");
                                      }};
// Always throws when built, so it has a value only when a container overrides it.
const Provider<QString> needsValueProvider{"ctx", [](Ref&) -> QString { throw std::logic_error("ctx"); }};

struct ProviderFixture : testing::Test {
    // The build counters are globals that outlive each test, so they are zeroed here.
    void SetUp() override {
        parityBuilds = 0;
        labelBuilds = 0;
    }
};

using StateProviders = ProviderFixture;

// The first read builds label and, through it, even; the second read must come from the cache,
// leaving both counts at 1.
TEST_F(StateProviders, AreMadeAtFirstUseAndKept) {
    ProviderContainer c;
    EXPECT_EQ(parityBuilds, 0);
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("even"));
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("even"));
    EXPECT_EQ(parityBuilds, 1);
    EXPECT_EQ(labelBuilds, 1);
}

// The Watcher keeps label watched, so set(1) rebuilds even (1 to 2 builds) and label at once.
// set(3) rebuilds even, but it yields false again, so label stays at 2 builds; set(3) a second
// time is an equal state and rebuilds nothing.
TEST_F(StateProviders, ChangesPropagateAndAnEqualValueStopsThem) {
    ProviderContainer c;
    QObject owner;
    Watcher view(c, &owner, [] {});
    view.watch(labelProvider);
    c.notifier(counterProvider).set(1);
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("odd"));
    EXPECT_EQ(parityBuilds, 2);
    EXPECT_EQ(labelBuilds, 2);

    c.notifier(counterProvider).set(3);  // still odd: the label is not made again
    EXPECT_EQ(parityBuilds, 3);
    EXPECT_EQ(labelBuilds, 2);

    c.notifier(counterProvider).set(3);  // same state: nothing is made again
    EXPECT_EQ(parityBuilds, 3);
}

int sumBuilds = 0;
// With the counter at 0, left is 1 and right is 0, so sum starts at 1.
const Provider<int> leftProvider{"left", [](Ref& ref) { return ref.watch(counterProvider) + 1; }};
const Provider<int> rightProvider{"right", [](Ref& ref) { return ref.watch(counterProvider) * 10; }};
const Provider<int> sumProvider{"sum", [](Ref& ref) {
                                    ++sumBuilds;
                                    return ref.watch(leftProvider) + ref.watch(rightProvider);
                                }};

// After a bump to 1, left is 2 and right is 10, giving 12; sum must be rebuilt once, not once per
// changed input.
TEST_F(StateProviders, ADiamondIsMadeAgainOncePerChange) {
    ProviderContainer c;
    QObject owner;
    Watcher view(c, &owner, [] {});
    sumBuilds = 0;
    EXPECT_EQ(view.watch(sumProvider), 1);
    c.notifier(counterProvider).bump();
    EXPECT_EQ(sumBuilds, 2);
    EXPECT_EQ(c.read(sumProvider), 12);
    EXPECT_EQ(sumBuilds, 2);
}

// With no watcher, bumps only mark label and even stale; the later read rebuilds each once.
TEST_F(StateProviders, AnUnwatchedProviderIsMadeAgainOnlyAtItsNextRead) {
    ProviderContainer c;
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("even"));
    for (int i = 0; i < 3; ++i) c.notifier(counterProvider).bump();
    EXPECT_EQ(parityBuilds, 1);  // stale, not made again
    EXPECT_EQ(labelBuilds, 1);
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("odd"));
    EXPECT_EQ(parityBuilds, 2);
    EXPECT_EQ(labelBuilds, 2);
    EXPECT_EQ(c.read(counterProvider), 3);  // a notifier keeps its state while unwatched

    // Watched again, it follows every change at once.
    QObject owner;
    // Watching again makes rebuilds eager; after clear, a bump rebuilds nothing until a read.
    Watcher view(c, &owner, [] {});
    view.watch(labelProvider);
    c.notifier(counterProvider).bump();
    EXPECT_EQ(parityBuilds, 3);
    EXPECT_EQ(labelBuilds, 3);
    view.clear();
    c.notifier(counterProvider).bump();
    EXPECT_EQ(parityBuilds, 3);
}

// The watcher's callback is deferred to the event loop and called once per turn, however many
// watched providers or changes occurred.
TEST_F(StateProviders, WatchersAreToldOncePerChangeOnALaterTurn) {
    ProviderContainer c;
    int calls = 0;
    QObject owner;
    Watcher watcher(c, &owner, [&] { ++calls; });
    EXPECT_EQ(watcher.watch(labelProvider), QStringLiteral("even"));
    watcher.watch(counterProvider);

    // Both counter and label are watched and both change, yet one call is expected after the turn.
    c.notifier(counterProvider).bump();  // counter and label both change
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    c.notifier(counterProvider).bump();
    c.notifier(counterProvider).bump();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);

    watcher.clear();
    c.notifier(counterProvider).bump();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST_F(StateProviders, RootOverridesReplaceValuesAndNotifiers) {
    // The constructor calls set(10), so the counter starts at 10 instead of 0.
    class StartsAtTen : public Counter {
    public:
        StartsAtTen() { set(10); }
    };
    ProviderContainer plain;
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the logic_error
    // type.
    EXPECT_THROW(
        {
            try {
                plain.read(needsValueProvider);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "ctx");
                throw;
            }
        },
        std::logic_error);

    // Overrides given to the container replace a provider's builder with a fixed value and a
    // notifier's factory with another one. Label then reads "even" because 10 is even.
    ProviderContainer c({needsValueProvider.overrideWithValue(QStringLiteral("given")),
                         counterProvider.overrideWith([] { return std::make_unique<StartsAtTen>(); })});
    EXPECT_EQ(c.read(needsValueProvider), QStringLiteral("given"));
    EXPECT_EQ(c.read(counterProvider), 10);
    EXPECT_EQ(c.read(labelProvider), QStringLiteral("even"));
}

int familyBuilds = 0;
// One provider per distinct factor; calling timesFamily with the same argument must return the
// same object, checked by address.
const Family<Provider<int>, int> timesFamily{"times", [](Ref& ref, const int& factor) {
                                                 ++familyBuilds;
                                                 return ref.watch(counterProvider) * factor;
                                             }};

// With the counter at 2, factors 3 and 5 give 6 and 10, built once each; set(1) rebuilds neither,
// and each later read rebuilds its member, giving 5 and 3 and build counts 3 and 4.
TEST_F(StateProviders, FamiliesKeepOneValuePerArgument) {
    ProviderContainer c;
    familyBuilds = 0;
    EXPECT_EQ(&timesFamily(3), &timesFamily(3));
    c.notifier(counterProvider).set(2);
    EXPECT_EQ(c.read(timesFamily(3)), 6);
    EXPECT_EQ(c.read(timesFamily(5)), 10);
    EXPECT_EQ(c.read(timesFamily(3)), 6);
    EXPECT_EQ(familyBuilds, 2);
    c.notifier(counterProvider).set(1);  // nothing watches them: nothing is made again
    EXPECT_EQ(familyBuilds, 2);
    EXPECT_EQ(c.read(timesFamily(5)), 5);
    EXPECT_EQ(familyBuilds, 3);
    EXPECT_EQ(c.read(timesFamily(3)), 3);
    EXPECT_EQ(familyBuilds, 4);
}

// Member 7 is watched and member 8 is only read. A bump rebuilds only 7 (3 builds); 8 is rebuilt
// when read (4 builds). After clear, member 7 and its family entry are removed once the loop runs,
// so reading it again makes a new member (5 builds).
TEST_F(StateProviders, AFamilyMemberNobodyWatchesIsDroppedAndAWatchedOneFollows) {
    ProviderContainer c;
    familyBuilds = 0;
    QObject owner;
    int told = 0;
    Watcher view(c, &owner, [&] { ++told; });
    EXPECT_EQ(view.watch(timesFamily(7)), 0);
    EXPECT_EQ(c.read(timesFamily(8)), 0);
    EXPECT_EQ(familyBuilds, 2);

    c.notifier(counterProvider).bump();  // the watched member once; the other not at all
    EXPECT_EQ(familyBuilds, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(c.read(timesFamily(7)), 7);
    EXPECT_EQ(familyBuilds, 3);
    EXPECT_EQ(c.read(timesFamily(8)), 8);  // made anew at its read
    EXPECT_EQ(familyBuilds, 4);

    // The view stops watching: the member and the family's entry go on a later turn.
    const auto& member = timesFamily(7);
    view.clear();
    EXPECT_EQ(c.read(member), 7);  // a reference taken before stays good until then
    const std::size_t before = timesFamily.size();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(timesFamily.size(), before - 1);
    EXPECT_EQ(c.read(timesFamily(7)), 7);
    EXPECT_EQ(familyBuilds, 5);
}

// A member watched only through another provider follows while that one is watched.
const Provider<int> sumOfTimesProvider{"sumOfTimes",
                                       [](Ref& ref) { return ref.watch(timesFamily(1)) + ref.watch(timesFamily(2)); }};

// The sum watches members 1 and 2, so the first build makes two members and the bump rebuilds
// both, giving 4 builds and 1*1 + 1*2 = 3. After clear, the bump rebuilds nothing; the read
// rebuilds both, giving 2 + 4 = 6 and 6 builds.
TEST_F(StateProviders, AFamilyMemberWatchedThroughAnotherProviderIsKept) {
    ProviderContainer c;
    familyBuilds = 0;
    QObject owner;
    Watcher view(c, &owner, [] {});
    EXPECT_EQ(view.watch(sumOfTimesProvider), 0);
    c.notifier(counterProvider).bump();
    EXPECT_EQ(familyBuilds, 4);
    EXPECT_EQ(c.read(sumOfTimesProvider), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(familyBuilds, 4);

    view.clear();
    c.notifier(counterProvider).bump();  // nothing watches any of them now
    EXPECT_EQ(familyBuilds, 4);
    EXPECT_EQ(c.read(sumOfTimesProvider), 6);
    EXPECT_EQ(familyBuilds, 6);
}

// An asynchronous provider whose loads the test finishes by hand.
std::vector<std::shared_ptr<QPromise<int>>> pendingLoads;
// Watching the counter makes every counter change start a new load. Each build appends a started
// promise, so index n in pendingLoads is the nth load.
const FutureProvider<int> loadedProvider{"loaded", [](Ref& ref) {
                                             ref.watch(counterProvider);
                                             auto promise = std::make_shared<QPromise<int>>();
                                             promise->start();
                                             pendingLoads.push_back(promise);
                                             return promise->future();
                                         }};

// Delivers a value and finishes the chosen load; at() throws if that load was never started.
void finish(std::size_t load, int value) {
    pendingLoads.at(load)->addResult(value);
    pendingLoads.at(load)->finish();
}

// Results arrive through the event loop, hence qWaitFor. Loads 1 and 2 start on the two bumps;
// load 2 finishes first with 9, and the short wait lets load 1's value 8 arrive, which must not
// replace it. A failed load keeps the last value 9 and exposes the error.
TEST_F(StateProviders, AsyncValuesKeepTheLastValueAndDropStaleLoads) {
    pendingLoads.clear();
    ProviderContainer c;
    QObject owner;
    Watcher view(c, &owner, [] {});
    EXPECT_TRUE(view.watch(loadedProvider).isLoading());
    EXPECT_FALSE(c.read(loadedProvider).hasValue());
    finish(0, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.read(loadedProvider).isLoading(); }, 10000));
    EXPECT_EQ(c.read(loadedProvider).value(), 7);

    c.notifier(counterProvider).bump();  // reload: the last value stays while loading
    EXPECT_TRUE(c.read(loadedProvider).isLoading());
    EXPECT_EQ(c.read(loadedProvider).value(), 7);

    c.notifier(counterProvider).bump();  // a second reload supersedes the first
    finish(2, 9);
    finish(1, 8);  // stale: dropped
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.read(loadedProvider).isLoading(); }, 10000));
    QTest::qWait(10);
    EXPECT_EQ(c.read(loadedProvider).value(), 9);

    c.notifier(counterProvider).bump();
    pendingLoads.at(3)->setException(std::make_exception_ptr(std::runtime_error("disk")));
    pendingLoads.at(3)->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.read(loadedProvider).hasError(); }, 10000));
    EXPECT_EQ(c.read(loadedProvider).value(), 9);
    EXPECT_THROW(std::rethrow_exception(c.read(loadedProvider).error()), std::runtime_error);
}

// Unwatched, a bump starts no load; load 0's result is dropped because its input changed, and the
// next read starts load 1.
TEST_F(StateProviders, AnUnwatchedAsyncValueDropsTheLoadItsInputsOutdated) {
    pendingLoads.clear();
    ProviderContainer c;
    EXPECT_TRUE(c.read(loadedProvider).isLoading());
    c.notifier(counterProvider).bump();  // stale: no new load yet
    EXPECT_EQ(pendingLoads.size(), 1u);
    finish(0, 7);  // made of the old counter: dropped
    QTest::qWait(10);
    EXPECT_FALSE(c.read(loadedProvider).hasValue());  // this read starts the new load
    ASSERT_EQ(pendingLoads.size(), 2u);
    finish(1, 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.read(loadedProvider).isLoading(); }, 10000));
    EXPECT_EQ(c.read(loadedProvider).value(), 8);
    EXPECT_EQ(pendingLoads.size(), 2u);
}

extern const Provider<int> loopProvider;
// The provider watches itself, so reading it must throw logic_error.
const Provider<int> loopProvider{"loop", [](Ref& ref) { return ref.watch(loopProvider); }};

TEST_F(StateProviders, AProviderThatWatchesItselfFails) {
    ProviderContainer c;
    EXPECT_THROW(c.read(loopProvider), std::logic_error);
}

}  // namespace
}  // namespace tavo
