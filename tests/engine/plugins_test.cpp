#include "data/tavo_db.h"
#include "plugins/file_dialog.h"
#include "plugins/file_selector_plugin.h"
#include "plugins/share_plugin.h"
#include "plugins/text_to_speech_plugin.h"
#include "plugins/url_opener_plugin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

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

/// Whether /proc/locks lists a lock of this process on the file at `path`.
bool lockedByUs(const QString& path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return false;
  const QString pid = QString::number(getpid());
  const QString inode = QStringLiteral(":") + QString::number(st.st_ino);
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"
    if (fields.size() >= 6 && fields[1] == QLatin1String("POSIX") && fields[4] == pid && fields[5].endsWith(inode)) {
      return true;
    }
  }
  return false;
}

template <class T>
T awaited(QFuture<T> future) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
  if constexpr (!std::is_void_v<T>) return future.result();
  else future.waitForFinished();
}

TEST(EnginePlugins, AFileDialogOnTheStoresFolderKeepsItsLocksAndNoWriteIsLost) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("tavo.sqlite"));
  std::shared_ptr<TavoDb> db = TavoDb::open(path);
  awaited(db->setSetting(QStringLiteral("before"), QStringLiteral("1")));
  const QString shm = path + QStringLiteral("-shm");
  ASSERT_TRUE(lockedByUs(shm));

  bool listed = false;
  bool stillLocked = false;
  int foreignExit = -1;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Listed, with every file's type named (what used to read each file).
    listed = QTest::qWaitFor(
        [&] {
          const QModelIndex folder = model->index(dir.path());
          if (model->rowCount(folder) < 3) return false;
          for (const QString& name : {QStringLiteral("tavo.sqlite"), QStringLiteral("tavo.sqlite-wal"),
                                      QStringLiteral("tavo.sqlite-shm")}) {
            const QModelIndex file = model->index(dir.filePath(name));
            if (!file.isValid() || model->data(file.siblingAtColumn(2)).toString().isEmpty()) return false;
          }
          return true;
        },
        10000);
    stillLocked = lockedByUs(shm);
    // Another SQLite client opens the store while the dialog is open.
    foreignExit = QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral("select 1")});
    dialog->reject();
  });
  const QStringList chosen = runFileDialog(nullptr, {.title = QStringLiteral("Pick"), .start = dir.path()});
  EXPECT_TRUE(chosen.isEmpty());
  EXPECT_TRUE(listed);
  EXPECT_TRUE(stillLocked);
  EXPECT_EQ(foreignExit, 0);

  // A write made after all that is still there after a restart.
  awaited(db->setSetting(QStringLiteral("after"), QStringLiteral("2")));
  db.reset();
  db = TavoDb::open(path);
  EXPECT_EQ(awaited(db->getSetting(QStringLiteral("after"))), std::optional<QString>(QStringLiteral("2")));
  EXPECT_EQ(awaited(db->getSetting(QStringLiteral("before"))), std::optional<QString>(QStringLiteral("1")));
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

TEST(EnginePlugins, TheShareSheetShowsAHeadingAndTheProgramsButtons) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("receipt.png"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
  }
  Engine engine(EngineProject(), dir.path());
  sharePluginRegister(engine.registrarForPlugin(QStringLiteral("SharePlugin")));
  struct Case {
    const char* method;
    QVariantMap args;
    QStringList buttons;  // left to right
    QStringList variants;
  };
  const Case cases[] = {
      {"shareFiles",
       {{"paths", QStringList{path}}, {"mimeTypes", QStringList{"image/png"}}, {"subject", "Receipt"}},
       {"Close", "Copy", "Open", "Save a copy…"},
       {"text", "outlined", "outlined", "filled"}},
      {"shareText", {{"text", "Total: N1,200"}}, {"Close", "Copy"}, {"text", "filled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    QStringList texts;
    QStringList variants;
    QString heading;
    QString focused;
    bool boxed = true;
    // The sheet is modal: a timer looks at it from inside its event loop.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll.stop();
      boxed = dialog->findChild<QDialogButtonBox*>() != nullptr;
      if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("shareTitle")))
        heading = title->font().pixelSize() >= 20 ? title->text() : QString();
      QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
      std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
      QPushButton* close = nullptr;
      for (QPushButton* b : buttons) {
        texts << b->text();
        variants << b->property("variant").toString();
        if (b->text() == QStringLiteral("Close")) close = b;
      }
      // The dialog's own focus child: the window may not be active yet when the
      // timer first sees it, but this is where the keyboard lands when it is.
      if (QWidget* f = dialog->focusWidget()) focused = f->property("variant").toString();
      if (close) close->click(); else dialog->reject();
    });
    poll.start();
    auto reply = engine.channels().invoke(QString::fromLatin1(kShareChannel), QString::fromLatin1(c.method), c.args);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
    EXPECT_EQ(reply.result().toString(), QStringLiteral("dismissed"));
    EXPECT_FALSE(boxed);
    EXPECT_EQ(heading, c.args.value("subject", "Share").toString());
    EXPECT_EQ(texts, c.buttons);
    EXPECT_EQ(variants, c.variants);
    EXPECT_EQ(focused, QStringLiteral("filled"));  // the main action has the keyboard
  }
}

}  // namespace
}  // namespace tavo
