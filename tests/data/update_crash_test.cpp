// The update check and the crash upload against tavo-cloud.
#include "cloud/cloud_fixture.h"
#include "config.h"
#include "crash.h"
#include "data/cloud_device.h"
#include "data/update_check.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavo::testing {
namespace {

using cloud::testing::CloudFixture;

// The cases place the running version between 1.1.3 and 1.1.4; 1.1.10 counting as newer shows each
// part compares as a number, and a non-numeric part as in 1.x.5 gives false.
TEST(UpdateCheck, IsNewerComparesNumbers) {
    struct Case {
        const char* version;
        bool newer;
    } cases[] = {
        {"1.1.4", true},    {"1.2.0", true},  {"2", true},    {"1.1.10", true},   {"1.1.3", false},
        {"1.1.3+7", false}, {"1.1.2", false}, {"1.1", false}, {"1.1.3.9", false}, {"1.x.5", false},
    };
    // Streaming the version string names the failing case.
    for (const Case& c : cases) EXPECT_EQ(isNewer(QString::fromLatin1(c.version)), c.newer) << c.version;
}

class Cloud : public CloudFixture {
protected:
    // Base address of the fixture server on the port it chose.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_->port()); }
    // Writes version.json into the fixture's storage downloads folder, where checkForUpdate reads
    // it through the server.
    void manifest(const char* text) { std::ofstream(dir_ / "storage" / "downloads" / "version.json") << text; }
};

// A version comes back only when the manifest is a JSON object whose string version is newer; a
// numeric version, a missing key, an array, non-JSON text, a missing file and an unreachable port
// all give nullopt.
TEST_F(Cloud, UpdateCheckReadsThePublishedVersion) {
    struct Case {
        const char* manifest;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"version":"1.2.0","notes":"x"})", QStringLiteral("1.2.0")},
        {R"({"version":"1.1.3"})", std::nullopt},
        {R"({"version":120})", std::nullopt},
        {R"({"other":"2.0.0"})", std::nullopt},
        {R"(["2.0.0"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) {
        manifest(c.manifest);
        EXPECT_EQ(wait(checkForUpdate(url())), c.expected) << c.manifest;
    }
    std::filesystem::remove(dir_ / "storage" / "downloads" / "version.json");
    EXPECT_EQ(wait(checkForUpdate(url())), std::nullopt);
    EXPECT_EQ(wait(checkForUpdate(QStringLiteral("http://127.0.0.1:1"))), std::nullopt);
}

// flush uploads only the reports queued when it started and removes only those; a report recorded
// during the upload stays in the crash_queue setting.
TEST_F(Cloud, CrashFlushSendsAndRemovesOnlyWhatItSent) {
    Device d(url(), QString::fromLatin1(cloud::testing::kApiKey), "d1");
    qputenv("TAVO_BACKEND_URL", url().toUtf8());
    qputenv("TAVO_BACKEND_KEY", cloud::testing::kApiKey);
    CrashReporter reporter(d.db);
    // A queued report keeps the exception's type name but not its message: the stored
    // "std::logic_error\n" and the zero count of rows containing "secret" both show this.
    reporter.record(std::make_exception_ptr(std::runtime_error("secret customer name"))).waitForFinished();
    reporter.record(std::make_exception_ptr(std::out_of_range("x"))).waitForFinished();
    QFuture<void> flushed = reporter.flush();
    // Recorded while the upload runs: stays for the next start.
    reporter.record(std::make_exception_ptr(std::logic_error("later"))).waitForFinished();
    while (!flushed.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QJsonArray left =
        QJsonDocument::fromJson(d.db->getSetting(QStringLiteral("crash_queue")).result()->toUtf8()).array();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).toObject().value("report").toString(), QStringLiteral("std::logic_error\n"));
    auto c = admin();
    pqxx::work w(c);
    // Two rows: the two reports queued before flush began.
    EXPECT_EQ(w.exec("SELECT count(*) FROM crash_reports")[0][0].as<int>(), 2);
    EXPECT_EQ(w.exec("SELECT count(*) FROM crash_reports WHERE report LIKE '%secret%'")[0][0].as<int>(), 0);

    // Nobody answering: the queue stays as it was.
    qputenv("TAVO_BACKEND_URL", "http://127.0.0.1:1");
    // With the backend address at an unreachable port, the flush fails and leaves the queue
    // identical to left.
    QFuture<void> failed = reporter.flush();
    while (!failed.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(QJsonDocument::fromJson(d.db->getSetting(QStringLiteral("crash_queue")).result()->toUtf8()).array(),
              left);
    // Clearing both variables keeps them out of later tests in the same process.
    qunsetenv("TAVO_BACKEND_URL");
    qunsetenv("TAVO_BACKEND_KEY");
}

// With no backend address, a flush keeps its report, a raw send returns reached false, sendCode
// throws AccountError with key needs_internet, and the update check gives nullopt.
TEST_F(Cloud, WithoutABackendAddressNoRequestLeavesTheMachine) {
    // A variable of spaces names no backend either, and spaces around an
    // address are not part of it.
    qputenv("TAVO_BACKEND_URL", " \t ");
    EXPECT_TRUE(config::backendUrl().isEmpty());
    qputenv("TAVO_BACKEND_URL", " http://127.0.0.1:1 ");
    EXPECT_EQ(config::backendUrl(), QStringLiteral("http://127.0.0.1:1"));
    qunsetenv("TAVO_BACKEND_URL");
    EXPECT_TRUE(config::backendUrl().isEmpty());  // the build names none either
    // The Device is built with the empty address returned by backendUrl.
    Device d(config::backendUrl(), QString::fromLatin1(cloud::testing::kApiKey), "d1");
    CrashReporter reporter(d.db);
    reporter.record(std::make_exception_ptr(std::runtime_error("x"))).waitForFinished();
    QFuture<void> flushed = reporter.flush();
    while (!flushed.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The report stays queued on this machine.
    EXPECT_EQ(
        QJsonDocument::fromJson(d.db->getSetting(QStringLiteral("crash_queue")).result()->toUtf8()).array().size(), 1);
    // reached false shows no connection was attempted.
    const HttpReply r = wait(d.repo->send("POST", QStringLiteral("/auth/v1/otp"), "{}", std::nullopt, 10000));
    EXPECT_FALSE(r.reached);
    try {
        wait(d.repo->sendCode(QStringLiteral("ada@shop.ng")));
        ADD_FAILURE() << "a code was asked for";
    } catch (const AccountError& e) {
        EXPECT_EQ(e.key, QStringLiteral("needs_internet"));
    }
    EXPECT_EQ(wait(checkForUpdate(QString())), std::nullopt);
}

}  // namespace
}  // namespace tavo::testing
