/*
 * Tests the share helpers against a fake platform channel. The fixture's handler on "tavo/share"
 * records every method call and answers "dismissed", so each test can inspect what shareBytes or
 * shareText asked for. shareBytes is expected to write the bytes into the private share folder
 * under a cleaned file name and then request "shareFiles" with that one path and its MIME type.
 * shareText requests "shareText" with the text and subject. Tests delete the files they write
 * because the folder outlives them.
 */
#include "ui/kit/share.h"

#include "ui/app_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

// Reads a whole file. A file that cannot be opened yields an empty array, so a missing file fails
// the comparison against the expected bytes instead of throwing.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ShareFixture : testing::Test {
    AppFixture f;
    // Declared after f so the fixture already exists when the container is made, since members
    // initialise in declaration order.
    std::unique_ptr<ProviderContainer> c = f.makeContainer();
    QList<MethodCall> calls;
    void SetUp() override {
        // Installed before each test body runs, so every share request in a test is recorded in
        // order. A test may replace it, as the failure case does.
        f.channels.setHandler(QStringLiteral("tavo/share"), [this](const MethodCall& call, MethodReply reply) {
            calls.append(call);
            reply.success(QStringLiteral("dismissed"));
        });
    }
};

TEST_F(ShareFixture, BytesGoToThePrivateFolderUnderTheirNameAndOneFileIsShared) {
    await(shareBytes(*c, QStringLiteral("tavo-report-2025-03-05.pdf"), QByteArrayLiteral("%PDF-1"),
                     QStringLiteral("application/pdf")));
    const QString folder = shareFolder();
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));
    // Masks out every group and other bit and requires the result to be empty, so only the owner
    // can read, write or enter the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    const QString path = QDir(folder).filePath(QStringLiteral("tavo-report-2025-03-05.pdf"));
    EXPECT_EQ(contents(path), QByteArrayLiteral("%PDF-1"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("shareFiles"));
    EXPECT_EQ(calls[0].args.value(QStringLiteral("paths")).toStringList(), QStringList{path});
    EXPECT_EQ(calls[0].args.value(QStringLiteral("mimeTypes")).toStringList(), QStringList{"application/pdf"});
    // A file share carries no text argument, only paths and MIME types.
    EXPECT_FALSE(calls[0].args.contains(QStringLiteral("text")));

    // The same name again replaces the file.
    await(shareBytes(*c, QStringLiteral("tavo-report-2025-03-05.pdf"), QByteArrayLiteral("%PDF-2"),
                     QStringLiteral("application/pdf")));
    EXPECT_EQ(contents(path), QByteArrayLiteral("%PDF-2"));
    // Removed by hand because the share folder persists across tests.
    QFile::remove(path);
}

TEST_F(ShareFixture, AFileNameCannotLeaveTheFolder) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("statement-Blue-Gate-Co-.pdf"), QStringLiteral("statement-Blue-Gate-Co-.pdf")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("-.-..-etc-passwd")},
        {QStringLiteral("a\\b.csv"), QStringLiteral("a-b.csv")},
        {QStringLiteral(".."), QStringLiteral("-.")},
        {QStringLiteral("x\n.csv"), QStringLiteral("x-.csv")},
        {QString(), QStringLiteral("file")},
    };
    // The cases show the rules: slashes, backslashes and a newline become '-', a leading dot
    // becomes '-' so ".." and "../../etc/passwd" cannot climb, and an empty name falls back to
    // "file".
    for (const auto& c : cases) EXPECT_EQ(shareFileName(c.in), c.out) << c.in.toStdString();

    // A name that tries to climb out with "../" must still be written inside the folder.
    await(shareBytes(*c, QStringLiteral("../escape.csv"), QByteArrayLiteral("a,b"), QStringLiteral("text/csv")));
    ASSERT_EQ(calls.size(), 1);
    const QString path = calls[0].args.value(QStringLiteral("paths")).toStringList().value(0);
    // The shared file's directory must be the share folder itself, not a parent reached through
    // "..".
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(shareFolder()).absoluteFilePath());
    EXPECT_EQ(contents(path), QByteArrayLiteral("a,b"));
    QFile::remove(path);
}

TEST_F(ShareFixture, TextIsSharedAndAFailedRequestReachesTheCaller) {
    await(shareText(*c, QStringLiteral("You owe 5"), QStringLiteral("Statement")));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, QStringLiteral("shareText"));
    EXPECT_EQ(calls[0].args, (QVariantMap{{QStringLiteral("text"), QStringLiteral("You owe 5")},
                                          {QStringLiteral("subject"), QStringLiteral("Statement")}}));

    // Replacing the handler makes every later request on this channel fail with the code "busy".
    f.channels.setHandler(QStringLiteral("tavo/share"), [](const MethodCall&, MethodReply reply) {
        reply.error(QStringLiteral("busy"), QStringLiteral("a share is open"));
    });
    auto failed = shareBytes(*c, QStringLiteral("a.csv"), QByteArrayLiteral("x"), QStringLiteral("text/csv"));
    // The future must finish rather than hang; waitForFinished then rethrows the channel's error
    // as ChannelError.
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, 10000));
    EXPECT_THROW(failed.waitForFinished(), ChannelError);
    // Cleans up the file that shareBytes may have written before the request failed.
    QFile::remove(QDir(shareFolder()).filePath(QStringLiteral("a.csv")));
}

}  // namespace
}  // namespace tavo
