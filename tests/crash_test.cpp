/*
 * Tests CrashReporter, which records exceptions as JSON objects in an array kept in the database's
 * "crash_queue" setting. Each entry holds four fields: "at", "platform", "report" and "version".
 * The report is scrubbed down to the exception's type name plus at most ten source locations from
 * the stack, so exception messages are never stored. The queue keeps only the newest twenty
 * entries. A queue that is not valid JSON is neither sent nor changed by flush, and the next
 * record starts a new one. After install(), reportUncaughtError feeds the reporter.
 */
#include "crash.h"

#include "config.h"
#include "ui/app_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavo {

namespace {

using testing_support::AppFixture;
using testing_support::await;

// A missing setting gives an empty array, and so does text that does not parse to a JSON array,
// because QJsonDocument::array() returns an empty array in that case.
QJsonArray queueOf(AppFixture& f) {
    const auto text = await(f.db->getSetting(QStringLiteral("crash_queue")));
    return text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray();
}

TEST(ShellCrash, QueuesReportsWithoutMessagesAndKeepsTheLastTwenty) {
    AppFixture f;
    int n = 0;
    // The clock returns :00, :01 and so on, one per call, so each record's "at" shows its order
    // and the test can tell which entry was dropped.
    CrashReporter reporter(f.db, [&] { return QStringLiteral("2024-01-01T00:00:%1Z").arg(n++, 2, 10, QChar('0')); });
    // Recorded close together, without waiting: none overwrites another.
    std::vector<QFuture<void>> pending;
    // Even i throws invalid_argument and odd i throws SaleProblem, so the last record (i = 20) is
    // an invalid_argument. With the first of the 21 records dropped, queue index 18 is record 19,
    // a SaleProblem.
    for (int i = 0; i < 21; ++i) {
        pending.push_back(
            i % 2 ? reporter.record(std::make_exception_ptr(SaleProblem(QStringLiteral("secret customer name"))))
                  : reporter.record(std::make_exception_ptr(std::invalid_argument("PIN 1234"))));
    }
    for (auto& p : pending) await(p);
    const QJsonArray queue = queueOf(f);
    ASSERT_EQ(queue.size(), 20);
    EXPECT_EQ(queue.first().toObject().value("at").toString(), QStringLiteral("2024-01-01T00:00:01Z"));
    const QJsonObject last = queue.last().toObject();
    // keys() comes back sorted, and exactly four keys means no field holds the exception's
    // message.
    EXPECT_EQ(last.keys(), (QStringList{"at", "platform", "report", "version"}));
    EXPECT_EQ(last.value("report").toString(), QStringLiteral("std::invalid_argument\n"));
    EXPECT_EQ(last.value("version").toString(), QStringLiteral("1.1.3"));
    EXPECT_EQ(last.value("platform").toString(), QString::fromLatin1(config::kPlatform));
    EXPECT_EQ(queue.at(18).toObject().value("report").toString(), QStringLiteral("tavo::SaleProblem\n"));
    EXPECT_FALSE(QJsonDocument(queue).toJson().contains("1234"));
}

TEST(ShellCrash, ScrubKeepsTheFirstTenSourceLocations) {
    // An empty stack still gives the type line and its trailing newline.
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("StateError"), QString()), QStringLiteral("StateError\n"));
    QStringList stack;
    stack << QStringLiteral("no location on this line");
    for (int i = 0; i < 30; ++i) {
        stack << QStringLiteral("#%1 tavo::f%1() (app/ui/sell_screen.cpp:%1:7)").arg(i);
        stack << QStringLiteral("#%1 ?? (libc.so.6)").arg(i);
    }
    // The stack has 30 frames with a location, interleaved with frames that have none. Only the
    // first ten locations are kept: each is the path:line:col from its brackets, without the frame
    // number or function, which gives 11 lines in all.
    const QString report = CrashReporter::scrub(QStringLiteral("tavo::SaleProblem"), stack.join('\n'));
    const QStringList lines = report.split('\n');
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.at(0), QStringLiteral("tavo::SaleProblem"));
    EXPECT_EQ(lines.at(1), QStringLiteral("app/ui/sell_screen.cpp:0:7"));
    EXPECT_EQ(lines.at(10), QStringLiteral("app/ui/sell_screen.cpp:9:7"));
}

TEST(ShellCrash, ABrokenQueueIsNotSentAndANewOneStarts) {
    AppFixture f;
    await(f.db->setSetting(QStringLiteral("crash_queue"), QStringLiteral("not json")));
    CrashReporter reporter(f.db);
    // flush must not throw on unparseable text.
    await(reporter.flush());  // nothing to send, nothing fails
    EXPECT_EQ(await(f.db->getSetting(QStringLiteral("crash_queue"))), QStringLiteral("not json"));
    await(reporter.record(std::make_exception_ptr(std::runtime_error("x"))));
    ASSERT_EQ(queueOf(f).size(), 1);
    EXPECT_EQ(queueOf(f).first().toObject().value("report").toString(), QStringLiteral("std::runtime_error\n"));
}

TEST(ShellCrash, InstalledItRecordsErrorsNobodyHandled) {
    AppFixture f;
    CrashReporter reporter(f.db);
    reporter.install();
    reportUncaughtError(std::make_exception_ptr(std::out_of_range("index 7")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queueOf(f).size() == 1; }, 10000));
    EXPECT_EQ(queueOf(f).first().toObject().value("report").toString(), QStringLiteral("std::out_of_range\n"));
    // Clears the global handler so later tests do not reach a reporter whose database is gone.
    setUncaughtErrorHandler({});
}

}  // namespace
}  // namespace tavo
