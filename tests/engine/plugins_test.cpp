#include "ui/keys.h"
#include "data/ctx.h"
#include "data/sales_repo.h"
#include "data/tavo_db.h"
#include "engine/own_files.h"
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
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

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
        if (fields.size() >= 6 && fields[1] == QLatin1String("POSIX") && fields[4] == pid &&
            fields[5].endsWith(inode)) {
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

/// The store at `path` kept as the program's own for as long as it lives.
struct KeptStore {
    QString path;
    explicit KeptStore(QString p) : path(std::move(p)) { keepOwnFiles(path); }
    ~KeptStore() { forgetOwnFiles(path); }
};

TEST(EnginePlugins, TheStoresOwnFilesAreKnownByFolderNameAndIdentity) {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("Documents/tavo.sqlite"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Documents"))));
    std::shared_ptr<TavoDb> db = TavoDb::open(store);
    awaited(db->setSetting(QStringLiteral("a"), QStringLiteral("1")));  // the file, its -wal and -shm exist
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Documents")), dir.filePath(QStringLiteral("Docs"))));
    ASSERT_TRUE(QFile::link(store, dir.filePath(QStringLiteral("list.csv"))));
    ASSERT_EQ(::link(QFile::encodeName(store).constData(),
                     QFile::encodeName(dir.filePath(QStringLiteral("hard.csv"))).constData()),
              0);
    QFile(dir.filePath(QStringLiteral("Documents/notes.csv"))).open(QIODevice::WriteOnly);

    const struct {
        const char* path;  // in the temporary folder
        bool own;
    } cases[] = {
        {"Documents/tavo.sqlite", true},
        {"Documents/tavo.sqlite-wal", true},
        {"Documents/tavo.sqlite-shm", true},
        {"Documents/tavo.sqlite-journal", true},  // not there (yet)
        {"Documents/tavo.sqlite.lock", true},
        {"Documents/../Documents/tavo.sqlite", true},
        {"Docs/tavo.sqlite", true},
        {"list.csv", true},  // a link to the store
        {"hard.csv", true},  // the same file under another name
        {"Documents/notes.csv", false},
        {"Documents/tavo.sqlite.bak", false},
        {"tavo.sqlite", false},  // a file of that name in another folder
        {"Documents", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(isOwnFile(dir.filePath(QString::fromLatin1(c.path))));  // nothing kept yet
    }
    {
        const KeptStore kept(store);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(isOwnFile(dir.filePath(QString::fromLatin1(c.path))), c.own);
        }
        // A copy saved beside the store never takes one of its names.
        EXPECT_EQ(freeCopyPath(dir.filePath(QStringLiteral("Documents")), QStringLiteral("tavo.sqlite-journal")),
                  dir.filePath(QStringLiteral("Documents/tavo (2).sqlite-journal")));
    }
    EXPECT_FALSE(isOwnFile(store));
}

/// Answers every message box that opens, from inside its own event loop, and
/// keeps their texts.
struct MessageBoxes {
    QStringList texts;
    QTimer poll;
    MessageBoxes() {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                texts << box->text();
                box->accept();
            }
        });
        poll.start();
    }
};

/// The names a file dialog lists in the folder it shows.
QStringList listedNames(QFileDialog* dialog) {
    QStringList names;
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    return names;
}

/// Runs `act` on the file dialog once it is open (from inside its event loop).
void whenDialogOpens(QObject* owner, std::function<void(QFileDialog*)> act) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        act(dialog);
        poll->deleteLater();
    });
    poll->start();
}

/// Types `name` into the dialog's file name field and presses Enter, as a user does.
void typeAndEnter(QFileDialog* dialog, const QString& name) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(name);
    tavo::keyClick(edit, Qt::Key_Return);
}

TEST(EnginePlugins, FileDialogsNeitherListNorTakeTheStoresOwnFiles) {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("tavo.sqlite"));
    std::shared_ptr<TavoDb> db = TavoDb::open(store);
    awaited(db->setSetting(QStringLiteral("a"), QStringLiteral("1")));
    for (const char* name : {"list.csv", "stock.pdf"})
        QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(store, dir.filePath(QStringLiteral("link.csv"))));
    const KeptStore kept(store);
    const QByteArray storeBefore = [&] {
        QFile f(store);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Whatever names one of them is refused, in both kinds of dialog; the last
    // name of each list is a plain file, which the dialog gives back.
    const QStringList refused{
        QStringLiteral("tavo.sqlite"),
        QStringLiteral("tavo.sqlite-wal"),
        QStringLiteral("tavo.sqlite-shm"),
        QStringLiteral("tavo.sqlite.lock"),
        QStringLiteral("link.csv"),
        dir.filePath(QStringLiteral("tavo.sqlite")),
        QStringLiteral("../") + QFileInfo(dir.path()).fileName() + QStringLiteral("/tavo.sqlite")};
    const struct {
        const char* name;
        FileDialogRequest request;
        QString plain;
    } cases[] = {
        {"pick a file",
         {.title = QStringLiteral("Pick"), .start = dir.path(), .filter = QStringLiteral("CSV, PDF (*.csv *.pdf)")},
         QStringLiteral("list.csv")},
        {"save a copy",
         {.title = QStringLiteral("Save"),
          .start = dir.filePath(QStringLiteral("report.pdf")),
          .mode = QFileDialog::AnyFile,
          .accept = QFileDialog::AcceptSave},
         QStringLiteral("report.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxes boxes;
        QStringList listed;
        QStringList stillOpen;
        QObject owner;
        whenDialogOpens(&owner, [&](QFileDialog* dialog) {
            // Listed: the other files, never the store's.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return listedNames(dialog).contains(QStringLiteral("list.csv")); }, 10000));
            listed = listedNames(dialog);
            for (const QString& name : refused) {
                typeAndEnter(dialog, name);
                if (dialog->isVisible()) stillOpen << name;
            }
            typeAndEnter(dialog, c.plain);
        });
        const QStringList chosen = runFileDialog(nullptr, c.request);
        EXPECT_EQ(chosen, QStringList{dir.filePath(c.plain)});
        EXPECT_EQ(stillOpen, refused);
        ASSERT_EQ(boxes.texts.size(), refused.size());
        EXPECT_TRUE(boxes.texts.first().contains(
            QStringLiteral("\u201Ctavo.sqlite\u201D is where Tavo keeps the shop's records")))
            << boxes.texts.first().toStdString();
        for (const QString& own :
             {QStringLiteral("tavo.sqlite"), QStringLiteral("tavo.sqlite-wal"), QStringLiteral("tavo.sqlite-shm"),
              QStringLiteral("tavo.sqlite.lock"), QStringLiteral("link.csv")})
            EXPECT_FALSE(listed.contains(own)) << own.toStdString();
    }
    // Nothing wrote over the store.
    QFile after(store);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), storeBefore);
}

/// Sets HOME to a temporary folder for as long as it lives.
struct TemporaryHome {
    QTemporaryDir dir;
    QByteArray old = qgetenv("HOME");
    TemporaryHome() { qputenv("HOME", dir.path().toUtf8()); }
    ~TemporaryHome() { qputenv("HOME", old); }
};

TEST(EnginePlugins, PickingTheStoresFileIsRefusedSoAForeignClientCannotLoseALaterExpense) {
    TemporaryHome home;
    const QString path = home.dir.filePath(QStringLiteral("Documents/tavo.sqlite"));
    ASSERT_TRUE(QDir().mkpath(home.dir.filePath(QStringLiteral("Documents"))));
    auto db = TavoDb::open(path);
    auto ctx = std::make_shared<Ctx>(db, QStringLiteral("device-1"), QStringLiteral("user-1"), QStringLiteral("loc-1"));
    const SalesRepo sales(*ctx);
    awaited(sales.addExpense(QStringLiteral("transport"), 80000, QString(), std::nullopt));
    const KeptStore kept(path);

    // The import page's pick-file dialog: the cashier types the store's name and Enter.
    Engine engine(EngineProject(), home.dir.path());
    fileSelectorPluginRegister(engine.registrarForPlugin(QStringLiteral("FileSelectorPlugin")));
    MessageBoxes boxes;
    QObject owner;
    whenDialogOpens(&owner, [](QFileDialog* dialog) {
        typeAndEnter(dialog, QStringLiteral("tavo.sqlite"));
        if (dialog->isVisible()) dialog->reject();  // refused: the cashier gives up
    });
    auto reply = engine.channels().invoke(QString::fromLatin1(kFileSelectorChannel), QStringLiteral("openFile"),
                                          {{"title", "Import"}, {"extensions", QStringList{"csv", "pdf"}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
    const QStringList chosen = reply.result().toStringList();
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(boxes.texts.size(), 1);
    // What the page does with a chosen file: it reads it.
    for (const QString& file : chosen) {
        QFile read(file);
        if (read.open(QIODevice::ReadOnly)) (void)read.readAll();
    }
    EXPECT_TRUE(lockedByUs(path + QStringLiteral("-shm")));

    // Another SQLite client asks for the old journal, which would delete the
    // -wal and -shm of a store it takes for unused; then an expense is saved.
    QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral("pragma journal_mode=delete")});
    awaited(sales.addExpense(QStringLiteral("rent"), 150000, QString(), std::nullopt));
    // The store's files hold it, as a start after a power cut would read them
    // (not only a -wal deleted under the program, which only a clean close
    // would still copy back).
    QProcess reader;
    reader.start(QStringLiteral("sqlite3"),
                 {path, QStringLiteral("select count(*) from expenses where category = 'rent'")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(), QByteArray("1"));
    ctx.reset();
    db.reset();

    // After a restart both expenses are there.
    db = TavoDb::open(path);
    ctx = std::make_shared<Ctx>(db, QStringLiteral("device-1"), QStringLiteral("user-1"), QStringLiteral("loc-1"));
    const std::vector<Expense> kept2 = awaited(SalesRepo(*ctx).expenses(0));
    QStringList categories;
    for (const Expense& e : kept2) categories << e.category;
    categories.sort();
    EXPECT_EQ(categories, (QStringList{QStringLiteral("rent"), QStringLiteral("transport")}));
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
            if (close) close->click();
            else dialog->reject();
        });
        poll.start();
        auto reply =
            engine.channels().invoke(QString::fromLatin1(kShareChannel), QString::fromLatin1(c.method), c.args);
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
