/*
 * Tests drive the app shell through start-up and its state changes. Each test builds a TavoApp
 * from an AppFixture's container, changes state through the container's notifiers (setup done,
 * login) or through the lock button, and then polls with QTest::qWaitFor until the shown screen or
 * a visible label follows. The start-up tests run the startUp coroutine through runStartUp, which
 * spins the event loop until it finishes and returns the root widget it made; the tests own that
 * widget through unique_ptr. Language tests check that a choice relabels the page and is stored,
 * and that an unknown stored code falls back to English.
 */
#include "ui/tavo_app.h"

#include "crash.h"
#include "start_up.h"
#include "ui/app_fixture.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

// Only labels visible relative to root count, so a label on a hidden page does not match; false
// when none match.
bool showsText(QWidget* root, const QString& text) {
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->isVisibleTo(root) && label->text() == text) return true;
  }
  return false;
}

TEST(ShellRoot, ShowsSetupThenLockThenHomeByState) {
  AppFixture f;
  TavoApp app(f.makeContainer());
  app.resize(1280, 720);
  app.show();
  // Until the event loop runs, the app is still on the progress screen; with no business stored it
  // moves on to setup.
  EXPECT_EQ(app.shown(), TavoApp::Screen::progress);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::setup; }, 5000));

  // The business is added before setup is reported done, and its name is what the home screen
  // later shows.
  f.addBusiness(QStringLiteral("Mama Nkechi Stores"));
  app.container().notifier(setupDoneProvider).done();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 1000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(&app, QStringLiteral("Who is using Tavo?")); }, 1000));

  app.container().notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QStringLiteral("owner")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::home; }, 1000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(&app, QStringLiteral("Mama Nkechi Stores")); }, 5000));
  EXPECT_TRUE(showsText(&app, QStringLiteral("Ada")));

  auto* lock = app.findChild<QPushButton*>(QStringLiteral("lockButton"));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->toolTip(), QStringLiteral("Switch user"));
  QTest::mouseClick(lock, Qt::LeftButton);
  // The click clears the session at once, but the change back to the lock screen is seen only
  // after waiting.
  EXPECT_EQ(app.container().read(sessionProvider), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 1000));
}

TEST(ShellRoot, PagesPushedOverTheRootStayWhenItChanges) {
  AppFixture f;
  f.addBusiness(QStringLiteral("Shop"));
  TavoApp app(f.makeContainer());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 5000));
  // The page is pushed while the root is the lock screen, and the push result is dropped. The test
  // then swaps the root to home and checks this page is still on top.
  auto* page = new QLabel(QStringLiteral("calculator"));
  (void)app.navigator()->push(page);
  app.container().notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QStringLiteral("owner")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::home; }, 1000));
  EXPECT_EQ(app.navigator()->top(), page);
}

TEST(ShellSetupPlaceholder, ALanguageSwitchRelabelsThePageAndIsStored) {
  AppFixture f;
  Tr::findLanguages(f.assets);
  TavoApp app(f.makeContainer());
  app.resize(1280, 720);
  app.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::setup; }, 5000));
  auto* language = app.findChild<QComboBox*>(QStringLiteral("language"));
  ASSERT_NE(language, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return language->isVisible(); }, 1000));
  EXPECT_TRUE(showsText(&app, QStringLiteral("Welcome to Tavo")));

  language->setFocus();
  const int yoruba = language->findData(QStringLiteral("yo"));
  ASSERT_GE(yoruba, 0);
  // As a cashier would: open nothing, step down the list with the keyboard.
  while (language->currentIndex() != yoruba) QTest::keyClick(language, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(&app, QStringLiteral("Ẹ káàbọ̀ sí Tavo")); }, 2000));
  EXPECT_EQ(language->currentData().toString(), QStringLiteral("yo"));
  // The choice is written to the store asynchronously, so the setting is polled until it reads
  // "yo".
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.db->getSetting(QStringLiteral("language")).result() == QStringLiteral("yo"); }, 2000));
}

QWidget* runStartUp(StartUpServices services) {
  QWidget* root = nullptr;
  bool done = false;
  // The coroutine lambda takes its inputs as parameters rather than captures, so they live in the
  // coroutine frame after the temporary lambda is gone. The task stays alive in `task` until the
  // wait ends. root stays null if start-up does not finish within five seconds.
  auto task = [](StartUpServices s, QWidget** out, bool* finished) -> QCoro::Task<> {
    *out = co_await startUp(std::move(s));
    *finished = true;
  }(std::move(services), &root, &done);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  return root;
}

TEST(ShellStartUp, MakesTheStoreInDocumentsAndKeepsTheDeviceIdAcrossStarts) {
  QTemporaryDir home;
  const QByteArray oldHome = qgetenv("HOME");
  // HOME points at a temporary directory, so the store is created in its Documents folder and each
  // run starts empty.
  qputenv("HOME", home.path().toUtf8());
  DirAssetBundle assets(QStringLiteral(TAVO_SOURCE_DIR "/app"));
  ChannelRegistry channels;

  std::optional<QString> firstId;
  // Two starts against the same home: the first records a 36-character device id, and the second
  // must read the same id back.
  for (int start = 0; start < 2; ++start) {
    auto db = TavoDb::open();
    std::unique_ptr<QWidget> root(runStartUp({db, &assets, &channels, {}}));
    auto* app = qobject_cast<TavoApp*>(root.get());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("Documents/tavo.sqlite"))));
    const auto& ctx = app->container().read(ctxProvider);
    EXPECT_EQ(ctx->locationId, QString());
    EXPECT_EQ(ctx->userId, QString());
    EXPECT_EQ(app->container().read(trProvider).code(), QStringLiteral("en"));
    if (!firstId) {
      firstId = ctx->deviceId;
      EXPECT_EQ(firstId->size(), 36);
    } else {
      EXPECT_EQ(ctx->deviceId, *firstId);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 5000));
  }
  qputenv("HOME", oldHome);
}

TEST(ShellStartUp, ALanguageNoLongerInstalledFallsBackToEnglish) {
  AppFixture f;
  // "fr" is not an installed language, so the translator falls back to English, while the stored
  // location still reaches the context.
  await(f.db->setSetting(QStringLiteral("language"), QStringLiteral("fr")));
  await(f.db->setSetting(QStringLiteral("location_id"), QStringLiteral("loc-9")));
  std::unique_ptr<QWidget> root(runStartUp({f.db, &f.assets, &f.channels, {}}));
  auto* app = qobject_cast<TavoApp*>(root.get());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->container().read(trProvider)("who_is_using"), QStringLiteral("Who is using Tavo?"));
  EXPECT_EQ(app->container().read(ctxProvider)->locationId, QStringLiteral("loc-9"));
  EXPECT_EQ(Tr::languages().first().first, QStringLiteral("en"));
  EXPECT_EQ(Tr::languages().size(), 5);
}

TEST(ShellStartUp, AStoreThatCannotOpenShowsTheFailurePage) {
  AppFixture f;
  // A directory cannot be made under /proc, so opening fails and startUp returns the failure page,
  // not a TavoApp.
  auto broken = TavoDb::open(QStringLiteral("/proc/no-such-place/tavo.sqlite"));
  std::unique_ptr<QWidget> root(runStartUp({broken, &f.assets, &f.channels, {}}));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->objectName(), QStringLiteral("startFailedPage"));
  EXPECT_TRUE(showsText(root.get(), QStringLiteral("Tavo could not open its data. Close Tavo and open it again. "
                                                   "If this keeps happening, call support.")));
}

}  // namespace
}  // namespace tavo
