/*
 * Tests LatestLoader, which runs one load at a time and shows only the newest request's result.
 * Requests made while a load runs collapse to the last one, which starts when the running load
 * ends, and results or errors of superseded loads are dropped. The loads here are QPromise futures
 * the test finishes by hand, so each ordering is driven explicitly. Queries, shown results, errors
 * and busy changes are recorded in vectors and compared whole.
 */
#include "ui/kit/loader.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

namespace tavo {
namespace {

/// Loads that finish only when the test says so.
struct Loads {
    // Each query a load was started for, in order; index i matches promises[i].
    std::vector<QString> queries;
    std::vector<std::shared_ptr<QPromise<QString>>> promises;
    std::vector<QString> shown;
    std::vector<QString> errors;
    std::vector<bool> busy;
    // Declared before the loader, so by member order it is built first and destroyed after it.
    QObject context;
    LatestLoader<QString, QString> loader{&context,
                                          [this](const QString& q) {
                                              queries.push_back(q);
                                              auto promise = std::make_shared<QPromise<QString>>();
                                              promise->start();
                                              promises.push_back(promise);
                                              return promise->future();
                                          },
                                          [this](const QString& r) { shown.push_back(r); },
                                          [this](std::exception_ptr e) {
                                              // Only std::exception types are caught here, which
                                              // covers the runtime_error failures the tests set.
                                              try {
                                                  std::rethrow_exception(e);
                                              } catch (const std::exception& x) {
                                                  errors.push_back(QString::fromUtf8(x.what()));
                                              }
                                          },
                                          [this](bool b) { busy.push_back(b); }};

    void finish(std::size_t i, const QString& result) {
        promises.at(i)->addResult(result);
        promises.at(i)->finish();
        // A short wait gives the event loop a turn, so the loader's reaction to the finished
        // future has happened before the next check.
        QTest::qWait(5);
    }
    void fail(std::size_t i, const char* message) {
        promises.at(i)->setException(std::make_exception_ptr(std::runtime_error(message)));
        promises.at(i)->finish();
        QTest::qWait(5);
    }
};

TEST(LatestLoader, FiveQuickKeystrokesGiveTwoLoadsTheLastWithTheWholeText) {
    Loads l;
    for (const char* text : {"r", "ri", "ric", "rice", "rice "}) l.loader.request(QString::fromLatin1(text));
    // Only the first keystroke starts a load; the other four wait while it runs.
    EXPECT_EQ(l.queries, (std::vector<QString>{"r"}));
    EXPECT_TRUE(l.loader.busy());
    l.finish(0, QStringLiteral("result of r"));  // stale: dropped, the newest text loads
    EXPECT_EQ(l.queries, (std::vector<QString>{"r", "rice "}));
    EXPECT_TRUE(l.shown.empty());
    l.finish(1, QStringLiteral("result of rice "));
    EXPECT_EQ(l.shown, (std::vector<QString>{"result of rice "}));
    // Busy turns on once and off once across both loads, not once per load.
    EXPECT_EQ(l.busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(l.loader.busy());
}

TEST(LatestLoader, AStaleLoadFinishingLateIsDroppedAndAStaleErrorIsNotShown) {
    Loads l;
    l.loader.request(QStringLiteral("a"));
    l.loader.request(QStringLiteral("ab"));
    l.fail(0, "stale failure");  // the load of "a" fails after "ab" was asked for
    EXPECT_TRUE(l.errors.empty());
    ASSERT_EQ(l.queries.size(), 2u);
    l.loader.request(QStringLiteral("abc"));  // while "ab" runs
    l.finish(1, QStringLiteral("ab"));
    EXPECT_TRUE(l.shown.empty());
    ASSERT_EQ(l.queries.size(), 3u);
    EXPECT_EQ(l.queries.back(), QStringLiteral("abc"));
    // Only the newest load's failure reaches the error callback.
    l.fail(2, "disk full");
    EXPECT_EQ(l.errors, (std::vector<QString>{"disk full"}));
    // A new request after an error works as before.
    l.loader.request(QStringLiteral("abcd"));
    l.finish(3, QStringLiteral("abcd"));
    EXPECT_EQ(l.shown, (std::vector<QString>{"abcd"}));
}

// The promise is shared with the load function so it can be finished after the loader and its
// context have gone out of scope.
TEST(LatestLoader, NothingArrivesAfterTheContextOrTheLoaderIsGone) {
    std::vector<QString> shown;
    auto promise = std::make_shared<QPromise<QString>>();
    {
        QObject context;
        LatestLoader<QString, QString> loader(
            &context,
            [promise](const QString&) {
                promise->start();
                return promise->future();
            },
            [&](const QString& r) { shown.push_back(r); });
        loader.request(QStringLiteral("x"));
    }
    promise->addResult(QStringLiteral("late"));
    promise->finish();
    QTest::qWait(5);
    EXPECT_TRUE(shown.empty());
}

// A load function that throws instead of returning a future is reported to the error callback at
// once and leaves the loader idle.
TEST(LatestLoader, ALoadThatThrowsAtOnceIsAnError) {
    QObject context;
    int errors = 0;
    LatestLoader<int, int> loader(
        &context, [](const int&) -> QFuture<int> { throw std::runtime_error("no"); }, [](const int&) {},
        [&](std::exception_ptr) { ++errors; });
    loader.request(1);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(loader.busy());
}

}  // namespace
}  // namespace tavo
