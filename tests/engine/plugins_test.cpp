#include "plugins/file_selector_plugin.h"
#include "plugins/share_plugin.h"
#include "plugins/text_to_speech_plugin.h"
#include "plugins/url_opener_plugin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace tavo {
namespace {

TEST(EnginePlugins, UrlOpenerAcceptsOnlyCompleteUrls) {
  EXPECT_TRUE(isLaunchableUrl(QStringLiteral("https://wa.me/2348012345678?text=Hello%20there")));
  EXPECT_TRUE(isLaunchableUrl(QStringLiteral("mailto:shop@example.com")));
  EXPECT_FALSE(isLaunchableUrl(QString()));
  EXPECT_FALSE(isLaunchableUrl(QStringLiteral("wa.me/234")));
  EXPECT_FALSE(isLaunchableUrl(QStringLiteral("https://exa mple.com")));
}

TEST(EnginePlugins, SpeechRateMapsOntoTheEnginesRange) {
  EXPECT_DOUBLE_EQ(speechEngineRate(0.5), 0.0);
  EXPECT_NEAR(speechEngineRate(0.45), -0.1, 1e-9);
  EXPECT_DOUBLE_EQ(speechEngineRate(0.0), -1.0);
  EXPECT_DOUBLE_EQ(speechEngineRate(3.0), 1.0);
}

TEST(EnginePlugins, ShareCopiesNeverOverwriteAFile) {
  QTemporaryDir dir;
  EXPECT_EQ(freeCopyPath(dir.path(), QStringLiteral("report.pdf")), dir.filePath(QStringLiteral("report.pdf")));
  QFile(dir.filePath(QStringLiteral("report.pdf"))).open(QIODevice::WriteOnly);
  QFile(dir.filePath(QStringLiteral("report (2).pdf"))).open(QIODevice::WriteOnly);
  EXPECT_EQ(freeCopyPath(dir.path(), QStringLiteral("report.pdf")), dir.filePath(QStringLiteral("report (3).pdf")));
  QFile(dir.filePath(QStringLiteral("notes"))).open(QIODevice::WriteOnly);
  EXPECT_EQ(freeCopyPath(dir.path(), QStringLiteral("notes")), dir.filePath(QStringLiteral("notes (2)")));
}

TEST(EnginePlugins, AnswerUnknownMethodsAsNotImplemented) {
  QTemporaryDir dir;
  Engine engine(EngineProject(), dir.path());
  urlOpenerPluginRegister(engine.registrarForPlugin(QStringLiteral("UrlOpenerPlugin")));
  sharePluginRegister(engine.registrarForPlugin(QStringLiteral("SharePlugin")));
  for (const char* channel : {kUrlOpenerChannel, kShareChannel}) {
    auto reply = engine.channels().invoke(QString::fromLatin1(channel), QStringLiteral("noSuchMethod"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
    EXPECT_THROW(reply.result(), ChannelError);
  }
  auto can = engine.channels().invoke(QString::fromLatin1(kUrlOpenerChannel), QStringLiteral("canLaunch"),
                                      {{"url", "https://wa.me/234"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return can.isFinished(); }, 10000));
  EXPECT_TRUE(can.result().toBool());
}

}  // namespace
}  // namespace tavo
