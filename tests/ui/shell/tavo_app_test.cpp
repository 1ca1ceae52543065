/*
 * Tests the shell's root view, the program's start-up and the pages shown when start-up fails.
 * TavoApp is driven through its container: setupDoneProvider and sessionProvider decide whether it
 * shows progress, setup, lock or home, while pages pushed on its navigator stay put. Whole-program
 * tests run the built executable in child processes, with HOME set to a temporary folder and the
 * program shown on its own Xvfb display or on the offscreen platform. They learn what happened
 * from the window appearing, from stderr, from the lock file and from a read-only SQLite peek at
 * the store. Start-up tests await the startUp coroutine through runStartUp and check which page
 * and failure code each broken store gives.
 */
#include "ui/shell/tavo_app.h"

#include "crash.h"
#include "start_up.h"
#include "ui/app_fixture.h"
#include "ui/screen_driver.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>

#include <sqlite3.h>
#include <unistd.h>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;

// Counts only labels visible relative to root, so it works on pages that were never shown, and
// labels on hidden pages do not match.
bool showsText(QWidget* root, const QString& text) {
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && label->text() == text) return true;
    }
    return false;
}

/// Sets HOME to a temporary folder for as long as it lives.
struct TemporaryHome {
    // Member order matters: the folder is made, then HOME is saved in old before the constructor
    // body replaces it.
    QTemporaryDir dir;
    QByteArray old = qgetenv("HOME");
    TemporaryHome() { qputenv("HOME", dir.path().toUtf8()); }
    // Puts back the HOME saved when this object was made.
    ~TemporaryHome() { qputenv("HOME", old); }
};

// Checks that the root switches from setup to lock to home as the state changes.
TEST(ShellRoot, ShowsSetupThenLockThenHomeByState) {
    AppFixture f;
    TavoApp app(f.makeContainer());
    app.resize(1280, 720);
    app.show();
    // Right after show, before the store has answered, the progress screen is up.
    EXPECT_EQ(app.shown(), TavoApp::Screen::progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::setup; }, 20000));

    f.addBusiness(QStringLiteral("Mama Nkechi Stores"));
    // Telling the setup notifier that setup is done makes the root read the state again. With a
    // business stored, it switches to lock.
    app.container().notifier(setupDoneProvider).done();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(&app, QStringLiteral("Who is using Tavo?")); }, 10000));

    app.container().notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QStringLiteral("owner")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::home; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(&app, QStringLiteral("Mama Nkechi Stores")); }, 20000));
    EXPECT_TRUE(showsText(&app, QStringLiteral("Ada")));

    auto* lock = app.findChild<QPushButton*>(QStringLiteral("lockButton"));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Switch user"));
    QTest::mouseClick(lock, Qt::LeftButton);
    // Clicking lock clears the session at once, while the switch to the lock screen follows later.
    EXPECT_EQ(app.container().read(sessionProvider), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 10000));
}

// Checks that a page pushed over the root stays on top when the root changes underneath it.
TEST(ShellRoot, PagesPushedOverTheRootStayWhenItChanges) {
    AppFixture f;
    f.addBusiness(QStringLiteral("Shop"));
    TavoApp app(f.makeContainer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::lock; }, 20000));
    auto* page = new QLabel(QStringLiteral("calculator"));
    (void)app.navigator()->push(page);
    app.container().notifier(sessionProvider).login(f.user(QStringLiteral("Ada"), QStringLiteral("owner")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.shown() == TavoApp::Screen::home; }, 10000));
    // The root changed from lock to home underneath, and the pushed page is still on top.
    EXPECT_EQ(app.navigator()->top(), page);
}

/// The value of a local setting in a store file that another process may be
/// writing, read without changing the file; none while it is not there yet.
std::optional<QString> peekSetting(const QString& file, const char* key) {
    // Opened read-only, so a missing file is not created: the open fails and the result stays
    // empty.
    sqlite3* db = nullptr;
    std::optional<QString> value;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM local_settings WHERE key = ?", -1, &stmt, nullptr) == SQLITE_OK) {
            // SQLITE_STATIC is enough because the caller's key outlives the statement.
            sqlite3_bind_text(stmt, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                // Only the first matching row is read, and a missing key leaves the value empty.
                value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        // sqlite3_finalize accepts the null statement left by a failed prepare.
        sqlite3_finalize(stmt);
    }
    // SQLite needs close even after a failed open, and closing a null handle does nothing.
    sqlite3_close(db);
    return value;
}

/// An X display of its own (Xvfb, no window manager) for the programs a test
/// starts: their window appearing is their sign that start-up is over.
class XDisplay {
public:
    // Xvfb prints the display number on a line once it serves, and that line is awaited below.
    XDisplay() {
        // -displayfd 1: Xvfb picks a free display and prints its number once it serves.
        _xvfb.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1300x740x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        // Reads the output in 100 ms slices until a full line has come or Xvfb has ended, for at
        // most a minute.
        QTest::qWaitFor(
            [&] {
                _xvfb.waitForReadyRead(100);
                out += _xvfb.readAllStandardOutput();
                return out.contains('\n') || _xvfb.state() == QProcess::NotRunning;
            },
            60000);
        bool ok = false;
        // If no number could be read, the name stays empty and ok() reports false.
        const int number = out.trimmed().toInt(&ok);
        if (ok) _name = QStringLiteral(":%1").arg(number);
    }
    // Asks Xvfb to end and kills it if it has not ended within 10 seconds.
    ~XDisplay() {
        _xvfb.terminate();
        if (!_xvfb.waitForFinished(10000)) _xvfb.kill();
    }
    bool ok() const { return !_name.isEmpty(); }
    const QString& name() const { return _name; }

    /// Waits until the process shows its "Tavo" window. A generous bound: a
    /// first Qt start on a loaded machine builds its caches.
    bool waitForWindow(const QProcess& program) const {
        // xdotool needs DISPLAY set to this display to search it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _name);
        QDeadlineTimer deadline(120000);
        QByteArray said;
        // On a loaded machine a new display can refuse a connection now and then
        // ("Can't open display"): the search is asked again while both run.
        while (!deadline.hasExpired() && program.state() == QProcess::Running && _xvfb.state() == QProcess::Running) {
            QProcess search;
            search.setProcessEnvironment(env);
            // Waits (--sync) for a visible window of that process id whose title is exactly
            // "Tavo"; ^ and $ anchor the name pattern.
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                          QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                          QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral("^Tavo$")});
            // Each search is bounded by what is left of the deadline, and never by less than 1 ms.
            const bool ended = QTest::qWaitFor([&] { return search.state() == QProcess::NotRunning; },
                                               int(std::max<qint64>(1, deadline.remainingTime())));
            // A search still running at the deadline is killed, and the wait gives up.
            if (!ended) {
                search.kill();
                search.waitForFinished(10000);
                break;
            }
            // Exit code 0 with window ids printed means the window is there.
            if (search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty()) return true;
            // Keeps the last error so the warning below can tell why the search failed.
            said = search.readAllStandardError();
            // A short pause before asking again, so a display that refused a connection can
            // settle.
            QTest::qWait(200);
        }
        qWarning() << "no window on" << _name << ":" << said << "tavo" << program.state() << "Xvfb" << _xvfb.state();
        return false;
    }

private:
    QProcess _xvfb;
    QString _name;
};

/// `tavo` started on the Documents folder of `home`, on the display.
void startTavo(QProcess& tavo, const QString& home, const XDisplay& display) {
    // Uses the X platform on the test's display. HOME points at the temporary folder, and both XDG
    // variables are removed so the Documents folder is looked up under that HOME and not from the
    // caller's settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    tavo.setProcessEnvironment(env);
    // TAVO_EXE holds the path of the built program.
    tavo.start(QStringLiteral(TAVO_EXE), {});
    ASSERT_TRUE(tavo.waitForStarted(10000));
}

// Checks that the first start makes the store in Documents and that a later start keeps the same
// device id.
TEST(ShellProgram, AFirstStartMakesTheStoreInDocumentsAndLaterStartsKeepTheDeviceId) {
    TemporaryHome home;
    XDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const QString file = home.dir.filePath(QStringLiteral("Documents/tavo.sqlite"));
    std::optional<QString> firstId;
    // Two starts on the same HOME: the first makes the store and the id, and the second must read
    // back the same id.
    for (int start = 0; start < 2; ++start) {
        QProcess tavo;
        startTavo(tavo, home.dir.path(), display);
        // Once the window shows, start-up is over: the id it holds is final.
        EXPECT_TRUE(display.waitForWindow(tavo)) << tavo.readAllStandardError().toStdString();
        // Peeked while the program still runs, without opening the store for writing.
        const std::optional<QString> id = peekSetting(file, "device_id");
        EXPECT_EQ(tavo.state(), QProcess::Running) << tavo.readAllStandardError().toStdString();
        // Killed without a clean shutdown, so the id must already be on disk before the window
        // shows.
        tavo.kill();
        tavo.waitForFinished(10000);
        ASSERT_TRUE(id.has_value());
        // 36 characters is the length of a UUID written in its usual hyphenated form.
        EXPECT_EQ(id->size(), 36);
        // The first start records the id that every later start is compared with.
        if (!firstId) firstId = id;
        EXPECT_EQ(id, firstId) << "start " << start;
    }
}

// Declared here and defined further down, for the tests in between.
QWidget* runStartUp(StartUpServices services);

/// The bytes of the store and its journal, to prove that nothing was written.
QByteArray storeBytes(const QString& file) {
    // Each part ends with a '|' whether its file exists or not, so bytes that moved from the store
    // to the journal still change the result.
    QByteArray all;
    for (const QString& path : {file, file + QStringLiteral("-wal")}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
        all += '|';
    }
    return all;
}

// Checks that a second copy on the same store says the store is open, and that a lock left by a
// killed copy is taken over.
TEST(ShellProgram, ASecondCopyOnOneStoreSaysTavoIsOpenAndALockLeftByAKilledCopyIsTakenOver) {
    TemporaryHome home;
    XDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const QString file = home.dir.filePath(QStringLiteral("Documents/tavo.sqlite"));
    QProcess first;
    startTavo(first, home.dir.path(), display);
    ASSERT_TRUE(display.waitForWindow(first)) << first.readAllStandardError().toStdString();
    // Taken once the first copy is up, to prove the second copy writes nothing to the store.
    const QByteArray before = storeBytes(file);

    QProcess second;
    startTavo(second, home.dir.path(), display);
    // Its window shows the page that says so, and stays until it is closed.
    EXPECT_TRUE(display.waitForWindow(second)) << second.readAllStandardError().toStdString();
    QByteArray said;
    // stderr is collected until the message appears, because it may come in several pieces.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (said += second.readAllStandardError()).contains("Tavo is already open on this store"); }, 10000))
        << said.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
    second.kill();
    second.waitForFinished(10000);
    // The second copy left both the store and its journal byte for byte as they were.
    EXPECT_EQ(storeBytes(file), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    // A copy that dies leaves its lock file behind; the next start takes it over
    // (shown here by a fresh store made in place of the old one).
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".lock")));
    // The store and its journal files are deleted, so a device id read later proves the third copy
    // made a new store despite the old lock.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(file + suffix);
    QProcess third;
    startTavo(third, home.dir.path(), display);
    EXPECT_TRUE(display.waitForWindow(third)) << third.readAllStandardError().toStdString();
    EXPECT_TRUE(peekSetting(file, "device_id").has_value());
    // Only the stderr that has arrived so far is searched.
    EXPECT_FALSE(third.readAllStandardError().contains("already open"));
    third.kill();
    third.waitForFinished(10000);
}

/// `tavo` started on the Documents folder of `home` without a display, as a
/// program ends start-up: what it says on stderr tells what it did.
void startOffscreen(QProcess& tavo, const QString& home, const QString& program = QStringLiteral(TAVO_EXE),
                    const QStringList& arguments = {}, const QMap<QString, QString>& more = {}) {
    // Same HOME and XDG handling as startTavo, but on the offscreen platform. program, arguments
    // and more let a wrapper such as unshare start the program, with extra environment variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // Added after the removals, so a caller could set an XDG variable here again.
    for (auto it = more.begin(); it != more.end(); ++it) env.insert(it.key(), it.value());
    tavo.setProcessEnvironment(env);
    tavo.start(program, arguments);
    ASSERT_TRUE(tavo.waitForStarted(10000));
}

/// Waits until the program's stderr holds a line that starts with one of
/// `signs` (or it ended) and gives all it wrote.
QByteArray stderrUntil(QProcess& tavo, const QList<QByteArray>& signs) {
    // A sign counts only once a newline follows it, so the whole line has arrived. The wait stops
    // after a minute or when the program ends.
    QByteArray said;
    QTest::qWaitFor(
        [&] {
            said += tavo.readAllStandardError();
            for (const QByteArray& sign : signs) {
                const qsizetype at = said.indexOf(sign);
                if (at >= 0 && said.indexOf('\n', at) > at) return true;
            }
            return tavo.state() == QProcess::NotRunning;
        },
        60000);
    // Picks up anything written after the last poll.
    said += tavo.readAllStandardError();
    return said;
}

/// Ends a program the test started.
void end(QProcess& tavo) {
    // Kills without waiting for a clean end. The program's output and lock are no longer needed.
    tavo.kill();
    tavo.waitForFinished(10000);
}

// Declared here and defined further down, for the tests in between.
void makeStore(const QString& path);

// Checks that a full disk at start is reported as a full disk although SQLite reports a disk I/O
// error.
TEST(ShellProgram, AFullDiskAtStartIsNamedThoughSQLiteSaysDiskIOError) {
    // The Documents folder is a small disk of its own (a memory file system,
    // mounted in a mount namespace that only the program sees), filled up
    // before the program starts.
    QTemporaryDir made;
    // Made with the language set to yo, to be copied onto the small disk as a store already in
    // use.
    const QString store = made.filePath(QStringLiteral("tavo.sqlite"));
    makeStore(store);
    // An empty store path means nothing is copied, so the program makes its store on the full
    // disk.
    const struct {
        const char* name;
        QString store;  // copied onto the disk before it is filled
    } cases[] = {{"a store in use", store}, {"a first start", QString()}};
    // set -e ends the script if mount or cp fails. dd writes until the 1 MiB tmpfs is full, and
    // its error is ignored by "|| true". exec replaces the shell, so the QProcess's pid becomes
    // the program's.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o size=1m tavo-test \"$HOME/Documents\"\n"
        "if [ -n \"$STORE\" ]; then cp \"$STORE\" \"$HOME/Documents/tavo.sqlite\"; fi\n"
        "dd if=/dev/zero of=\"$HOME/Documents/filler\" bs=4096 2>/dev/null || true\n"
        "exec \"$TAVO\"\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        ASSERT_TRUE(QDir().mkpath(home.dir.filePath(QStringLiteral("Documents"))));
        QProcess tavo;
        // unshare -m gives the script a mount namespace of its own, so the tmpfs is seen only
        // inside it.
        startOffscreen(tavo, home.dir.path(), QStringLiteral("unshare"),
                       {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script},
                       {{QStringLiteral("STORE"), c.store}, {QStringLiteral("TAVO"), QStringLiteral(TAVO_EXE)}});
        // Waits for the failure line, or for the program to end.
        const QByteArray said = stderrUntil(tavo, {"Tavo could not start"});
        end(tavo);
        // SQLite reports the -shm file that cannot grow as a disk I/O error.
        EXPECT_TRUE(said.contains("Tavo could not start (store_disk_full)")) << said.toStdString();
    }
}

/// Takes the immutable flag off the folder at `path` when it goes.
struct ThawFolder {
    QString path;
    ~ThawFolder() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
};

// Checks what a copy says when a stale lock sits in a folder it cannot write, and that a live lock
// is still reported.
TEST(ShellProgram, AStaleLockInAFolderThatCannotBeWrittenSaysSoAndALiveCopyStillSaysItIsOpen) {
    TemporaryHome home;
    const QString folder = home.dir.filePath(QStringLiteral("Documents"));
    const QString file = folder + QStringLiteral("/tavo.sqlite");
    const QString lockFile = file + QStringLiteral(".lock");
    const ThawFolder thaw{folder};
    // A copy ended by SIGTERM leaves its lock file behind.
    QProcess first;
    startOffscreen(first, home.dir.path());
    // Both the stored id and the lock file must exist, so the first copy is fully started before
    // it is ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return peekSetting(file, "device_id").has_value() && QFileInfo::exists(lockFile); }, 60000))
        << first.readAllStandardError().toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    // The lock file outlives the SIGTERM.
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    // Not even the superuser may write in the folder now.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}), 0);

    QProcess second;
    startOffscreen(second, home.dir.path());
    // Both messages are waited for, so a wrong "already open" answer ends the wait too.
    QByteArray said = stderrUntil(second, {"Tavo could not start", "Tavo is already open"});
    // The stale lock cannot be removed from the frozen folder, and this is named as a read-only
    // folder, not as a copy already open.
    EXPECT_TRUE(said.contains("Tavo could not start (store_folder_read_only)")) << said.toStdString();
    EXPECT_FALSE(said.contains("already open")) << said.toStdString();
    // The failure page keeps the program running until it is closed.
    EXPECT_EQ(second.state(), QProcess::Running);  // showing its page
    end(second);

    // A copy that runs holds its lock: the next one is told so, writable folder or not.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder}), 0);
    QProcess third;
    startOffscreen(third, home.dir.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            qint64 pid = 0;
            QString host;
            QString app;
            // getLockInfo reads the pid written in the lock file. Matching the third copy's pid
            // means it now holds the lock.
            return QLockFile(lockFile).getLockInfo(&pid, &host, &app) && pid == third.processId();
        },
        60000))
        << third.readAllStandardError().toStdString();
    // Freezing again shows that a live lock is reported whether or not the folder can be written.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}), 0);
    QProcess fourth;
    startOffscreen(fourth, home.dir.path());
    said = stderrUntil(fourth, {"Tavo could not start", "Tavo is already open"});
    EXPECT_TRUE(said.contains("Tavo is already open on this store")) << said.toStdString();
    end(fourth);
    end(third);
}

// Checks that the read-only-folder page uses the language stored in the store.
TEST(ShellStartUp, TheFolderPageSpeaksTheStoresLanguage) {
    AppFixture f;
    const QString file = f.dir.filePath(QStringLiteral("tavo.sqlite"));
    await(f.db->setSetting(QStringLiteral("language"), QStringLiteral("yo")));
    // Built directly from the assets and the store path, with the store's language set to yo
    // beforehand.
    std::unique_ptr<QWidget> page(makeFolderNotWritablePage(f.assets, file));
    EXPECT_EQ(page->objectName(), QStringLiteral("startFailedPage"));
    EXPECT_TRUE(showsText(page.get(), Tr::load(f.assets, QStringLiteral("yo"))("start_failed_folder_read_only")));
    auto* where = page->findChild<QLabel*>(QStringLiteral("startFailedPath"));
    ASSERT_NE(where, nullptr);
    // Zero-width spaces (U+0200B) that the label may hold are removed before the path is compared.
    EXPECT_TRUE(where->text().remove(QChar(0x200B)).endsWith(file));
}

// Checks that the already-open page reads the store's language without writing to the store.
TEST(ShellStartUp, TheAlreadyOpenPageSpeaksTheStoresLanguageWithoutWritingToIt) {
    AppFixture f;
    const QString file = f.dir.filePath(QStringLiteral("tavo.sqlite"));
    await(f.db->setSetting(QStringLiteral("language"), QStringLiteral("yo")));
    // Builds the page for path and gives its message text, or an empty string if the label is
    // missing.
    auto pageText = [&](const QString& path) {
        std::unique_ptr<QWidget> page(makeAlreadyOpenPage(f.assets, path));
        EXPECT_EQ(page->objectName(), QStringLiteral("alreadyOpenPage"));
        auto* label = page->findChild<QLabel*>(QStringLiteral("startFailedText"));
        return label ? label->text() : QString();
    };
    const QString yoruba = Tr::load(f.assets, QStringLiteral("yo"))("already_open");
    const QString english = Tr::load(f.assets, QStringLiteral("en"))("already_open");
    // The check below means something only if the two translations differ.
    ASSERT_NE(yoruba, english);

    // The copy that has the store is in the middle of a write: the page still
    // reads the language, and the store is left as it was.
    sqlite3* writer = nullptr;
    // A second connection takes the write lock with BEGIN IMMEDIATE and holds an uncommitted
    // insert while the page reads.
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO local_settings (key, value) VALUES ('probe', 'x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QByteArray before = storeBytes(file);
    EXPECT_EQ(pageText(file), yoruba);
    // Building the page neither waited on nor changed the store or its journal.
    EXPECT_EQ(storeBytes(file), before);
    // Rolling back drops the probe row, and the store is as it was before the test wrote to it.
    EXPECT_EQ(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);

    // No language stored, or no store to read: English; nothing is made.
    await(f.db->removeSetting(QStringLiteral("language")));
    // With no language stored the page falls back to English.
    EXPECT_EQ(pageText(file), english);
    const QString missing = f.dir.filePath(QStringLiteral("none.sqlite"));
    // A missing store also gives English, and reading it must not create the file.
    EXPECT_EQ(pageText(missing), english);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Checks that the store and the crash reporter end with the root view.
TEST(ShellStartUp, TheStoreAndTheCrashReporterEndWithTheRootView) {
    AppFixture f;
    QTemporaryDir dir;
    auto db = TavoDb::open(dir.filePath(QStringLiteral("tavo.sqlite")));
    // A weak pointer watches the store's lifetime without keeping it alive.
    const std::weak_ptr<TavoDb> store = db;
    // The only strong reference is moved into start-up, so whatever holds the store now comes from
    // the root and what it made.
    std::unique_ptr<QWidget> root(runStartUp({std::move(db), &f.assets, &f.channels, {}}));
    ASSERT_NE(qobject_cast<TavoApp*>(root.get()), nullptr);
    // Start-up installs the crash reporter, and deleting the root removes it again.
    ASSERT_NE(crashReporter(), nullptr);
    EXPECT_FALSE(store.expired());
    root.reset();
    EXPECT_EQ(crashReporter(), nullptr);
    // Work still queued for the store finishes; then nothing holds it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store.expired(); }, 20000));
}

// Runs startUp to its end and gives the root it made, or nullptr if it has not finished within 20
// seconds.
QWidget* runStartUp(StartUpServices services) {
    QWidget* root = nullptr;
    bool done = false;
    // The coroutine takes its inputs as parameters, not captures, because parameters are copied
    // into the coroutine frame while a lambda's captures would not outlive the lambda.
    auto task = [](StartUpServices s, QWidget** out, bool* finished) -> QCoro::Task<> {
        *out = co_await startUp(std::move(s));
        *finished = true;
    }(std::move(services), &root, &done);
    // qWaitFor runs the event loop, which resumes the coroutine. task stays alive until then, so
    // the coroutine is not destroyed early.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    return root;
}

// Checks that start-up makes the store in Documents and keeps the device id across starts.
TEST(ShellStartUp, MakesTheStoreInDocumentsAndKeepsTheDeviceIdAcrossStarts) {
    TemporaryHome temporaryHome;
    const QTemporaryDir& home = temporaryHome.dir;
    DirAssetBundle assets(QStringLiteral(TAVO_SOURCE_DIR "/app"));
    ChannelRegistry channels;

    std::optional<QString> firstId;
    for (int start = 0; start < 2; ++start) {
        // With no path given, the store opens in the Documents folder of the temporary HOME.
        auto db = TavoDb::open();
        std::unique_ptr<QWidget> root(runStartUp({db, &assets, &channels, {}}));
        auto* app = qobject_cast<TavoApp*>(root.get());
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("Documents/tavo.sqlite"))));
        const auto& ctx = app->container().read(ctxProvider);
        // A fresh store knows no location and no user, and falls back to English.
        EXPECT_EQ(ctx->locationId, QString());
        EXPECT_EQ(ctx->userId, QString());
        EXPECT_EQ(app->container().read(trProvider).code(), QStringLiteral("en"));
        // The first start records the id, and the second start must read back the same one.
        if (!firstId) {
            firstId = ctx->deviceId;
            EXPECT_EQ(firstId->size(), 36);
        } else {
            EXPECT_EQ(ctx->deviceId, *firstId);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 20000));
    }
}

// Checks that finishing setup shows home as the owner and that the next start shows the lock
// screen.
TEST(ShellStartUp, AFinishedSetupShowsHomeAsTheOwnerAndTheNextStartLocks) {
    using namespace testing_support;
    TemporaryHome home;
    DirAssetBundle assets(QStringLiteral(TAVO_SOURCE_DIR "/app"));
    ChannelRegistry channels;
    {
        // The first start runs in its own scope, so its root and store are gone before the second
        // start opens the same file.
        std::unique_ptr<QWidget> root(runStartUp({TavoDb::open(), &assets, &channels, {}}));
        auto* app = qobject_cast<TavoApp*>(root.get());
        ASSERT_NE(app, nullptr);
        app->resize(1280, 720);
        app->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::setup; }, 20000));
        ASSERT_TRUE(typeInto(app, QStringLiteral("businessName"), QStringLiteral("Mama Nkechi Stores")));
        ASSERT_TRUE(typeInto(app, QStringLiteral("businessPhone"), QStringLiteral("0803 123 4567")));
        ASSERT_TRUE(click(app, QStringLiteral("welcomeNext")));
        ASSERT_TRUE(typeInto(app, QStringLiteral("ownerName"), QStringLiteral("Nkechi Okafor")));
        ASSERT_TRUE(click(app, QStringLiteral("ownerNext")));
        typePin(app, QStringLiteral("2468"));
        typePin(app, QStringLiteral("2468"));
        ASSERT_TRUE(click(app, QStringLiteral("type_provisions")));
        ASSERT_TRUE(click(app, QStringLiteral("finishSetup")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::home; }, 20000));
        const std::optional<User>& owner = app->container().read(sessionProvider);
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->name, QStringLiteral("Nkechi Okafor"));
        EXPECT_EQ(owner->role, QStringLiteral("owner"));
        // Right after setup the backup offer may open over home, hiding its bar:
        // the bar's shop name is read whether or not it is covered.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto* shopName = app->findChild<QLabel*>(QStringLiteral("shopName"));
                return shopName && shopName->text() == QStringLiteral("Mama Nkechi Stores");
            },
            20000));

        // The stored data is read back through the repository the app itself uses.
        const auto repo = app->container().read(setupRepoProvider);
        const std::optional<Business> shop = await(repo->business());
        ASSERT_TRUE(shop.has_value());
        EXPECT_EQ(shop->phone, QStringLiteral("0803 123 4567"));
        const std::vector<Location> places = await(repo->locations());
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0].name, QStringLiteral("Main shop"));
        const std::vector<User> users = await(repo->activeUsers());
        ASSERT_EQ(users.size(), 1u);
        // The only active user is the owner that setup logged in.
        EXPECT_EQ(users[0].id, owner->id);
    }
    // The next start: the shop is known, nobody is logged in.
    std::unique_ptr<QWidget> root(runStartUp({TavoDb::open(), &assets, &channels, {}}));
    auto* app = qobject_cast<TavoApp*>(root.get());
    ASSERT_NE(app, nullptr);
    // The business is stored but no session is, so the second start shows lock, and the location
    // chosen at setup is read back into the context.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->shown() == TavoApp::Screen::lock; }, 20000));
    EXPECT_FALSE(app->container().read(ctxProvider)->locationId.isEmpty());
}

// Checks that a stored language that is not installed falls back to English.
TEST(ShellStartUp, ALanguageNoLongerInstalledFallsBackToEnglish) {
    AppFixture f;
    // fr is not an installed language, so texts fall back to English, while the stored location
    // still reaches the context.
    await(f.db->setSetting(QStringLiteral("language"), QStringLiteral("fr")));
    await(f.db->setSetting(QStringLiteral("location_id"), QStringLiteral("loc-9")));
    std::unique_ptr<QWidget> root(runStartUp({f.db, &f.assets, &f.channels, {}}));
    auto* app = qobject_cast<TavoApp*>(root.get());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->container().read(trProvider)("who_is_using"), QStringLiteral("Who is using Tavo?"));
    EXPECT_EQ(app->container().read(ctxProvider)->locationId, QStringLiteral("loc-9"));
    EXPECT_EQ(Tr::languages().first().first, QStringLiteral("en"));
    // The language list starts with English and holds five languages.
    EXPECT_EQ(Tr::languages().size(), 5);
}

// Checks that a store which cannot be opened shows the failure page.
TEST(ShellStartUp, AStoreThatCannotOpenShowsTheFailurePage) {
    AppFixture f;
    // /proc refuses new folders and files, so the store can be neither made nor opened.
    const QString path = QStringLiteral("/proc/no-such-place/tavo.sqlite");
    std::unique_ptr<QWidget> root(runStartUp({TavoDb::open(path), &f.assets, &f.channels, {}, path}));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->objectName(), QStringLiteral("startFailedPage"));
    EXPECT_TRUE(showsText(root.get(), QStringLiteral("Tavo cannot make or open its data file in this folder. Check "
                                                     "that the folder exists and that you may save files in it.")));
    auto* where = root->findChild<QLabel*>(QStringLiteral("startFailedPath"));
    ASSERT_NE(where, nullptr);
    // The path label reads "File: " and then the path, once zero-width spaces are removed.
    EXPECT_EQ(where->text().remove(QChar(0x200B)), QStringLiteral("File: ") + path);
}

// One way to break a store, with the failure code and the English text its page should show.
struct BrokenStore {
    const char* name;
    const char* code;
    const char* english;
    bool languageKnown;                 ///< the store still says which language was chosen
    bool needsOwnPermissions;           ///< permission checks, which the superuser passes
    void (*make)(const QString& path);  ///< breaks the store at `path`
};

// Makes a store at path with the language set to yo, so entries that keep the language can expect
// Yoruba text.
void makeStore(const QString& path) {
    auto db = TavoDb::open(path);
    await(db->setSetting(QStringLiteral("language"), QStringLiteral("yo")));
}

// Each entry breaks a fresh store in the test folder before start-up runs on it.
const BrokenStore kBrokenStores[] = {
    {"read-only folder", "store_folder",
     "Tavo cannot make or open its data file in this folder. Check that the folder exists and that you may save "
     "files in it.",
     false, true,
     [](const QString& path) { QFile::setPermissions(QFileInfo(path).path(), QFile::ReadOwner | QFile::ExeOwner); }},
    {"random bytes", "store_not_database", "The file where Tavo keeps its data is not a Tavo data file.", false, false,
     [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         QByteArray noise(8192, 0);
         // 8192 bytes from a fixed formula, so every run writes the same content.
         for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
         file.write(noise);
     }},
    {"another program's file", "store_not_database", "The file where Tavo keeps its data is not a Tavo data file.",
     false, false,
     [](const QString& path) {
         // A real SQLite file with its own table and user_version, which is not a Tavo schema.
         auto raw = Db::openFile(path);
         raw->execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
         raw->execute(QStringLiteral("PRAGMA user_version = 7"));
     }},
    {"a folder in its place", "store_is_folder",
     "A folder stands where Tavo keeps its data file. Move or rename that folder, then open Tavo again.", false, false,
     [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
    {"a missing table", "store_damaged", "Tavo's data file is damaged or has parts missing, so Tavo cannot use it.",
     true, false,
     [](const QString& path) {
         makeStore(path);
         auto db = TavoDb::open(path);
         // The store still opens and keeps its language, but a table start-up needs is gone.
         await(db->run([](Db& d) { d.execute(QStringLiteral("DROP TABLE businesses")); }));
     }},
    {"a read-only file", "store_read_only",
     "Tavo's data file cannot be written to, so no sale could be saved. Make the file writable, then open Tavo "
     "again.",
     true, true,
     [](const QString& path) {
         makeStore(path);
         // Mode 0400: the owner may read the file but not write it.
         QFile::setPermissions(path, QFile::ReadOwner);
     }},
    {"an immutable file", "store_read_only",
     "Tavo's data file cannot be written to, so no sale could be saved. Make the file writable, then open Tavo "
     "again.",
     true, false,
     [](const QString& path) {
         // A store in use: start-up reads it and writes nothing.
         makeStore(path);
         // With a device id already stored, start-up needs no write to this store.
         await(TavoDb::open(path)->setSetting(QStringLiteral("device_id"), QStringLiteral("device-1")));
         // Opened read-only even by the superuser, as a mode of 0400 is for anyone else.
         ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}), 0);
     }},
};

/// Takes the immutable flag off the file at `path` when it goes.
struct Unfreeze {
    QString path;
    ~Unfreeze() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
};

// Checks that each broken store shows a page that names what failed and where the store is.
TEST(ShellStartUp, ABrokenStoreShowsAPageThatSaysWhatFailedAndWhere) {
    DirAssetBundle assets(QStringLiteral(TAVO_SOURCE_DIR "/app"));
    ChannelRegistry channels;
    const Tr yoruba = Tr::load(assets, QStringLiteral("yo"));
    for (const BrokenStore& broken : kBrokenStores) {
        SCOPED_TRACE(broken.name);
        // The superuser passes permission checks, so entries that rely on them would not fail and
        // are skipped.
        if (broken.needsOwnPermissions && geteuid() == 0) continue;  // the superuser writes anywhere
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Documents"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/tavo.sqlite");
        // Declared before the store is broken, so the flag is cleared even when a later ASSERT
        // ends this loop pass.
        const Unfreeze unfreeze{path};
        broken.make(path);
        // Taken after the break, to check below that start-up did not change a folder's mode.
        const QFile::Permissions modeBefore = QFileInfo(path).permissions();

        // The path passed last is the one the page names.
        std::unique_ptr<QWidget> root(runStartUp({TavoDb::open(path), &assets, &channels, {}, path}));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->objectName(), QStringLiteral("startFailedPage"));
        // Entries that still hold the language expect the Yoruba text for damaged or read-only
        // stores. Where the language cannot be read, the English text is expected.
        const QString expected = broken.languageKnown ? yoruba(QString::fromLatin1(broken.code) == "store_damaged"
                                                                   ? "start_failed_damaged"
                                                                   : "start_failed_read_only")
                                                      : QString::fromUtf8(broken.english);
        EXPECT_TRUE(showsText(root.get(), expected)) << expected.toStdString();
        auto* where = root->findChild<QLabel*>(QStringLiteral("startFailedPath"));
        ASSERT_NE(where, nullptr);
        // The label ends with ": " and then the path, once zero-width spaces are removed.
        EXPECT_TRUE(where->text().remove(QChar(0x200B)).endsWith(QStringLiteral(": ") + path));
        EXPECT_NE(root->findChild<QPushButton*>(QStringLiteral("copyDetails")), nullptr);
        // Given no exception, the classifier still finds the folder case from the path alone, and
        // only for that entry.
        EXPECT_EQ(classifyStartFailure(nullptr, path).code == std::string("store_is_folder"),
                  std::string(broken.code) == "store_is_folder");
        // Nothing but a regular file is narrowed to its owner.
        if (QFileInfo(path).isDir()) EXPECT_EQ(QFileInfo(path).permissions(), modeBefore);
        root.reset();

        // Only the damaged store can still be written, so the failure is queued in it.
        if (std::string(broken.code) == "store_damaged") {
            // The store can still be written: the failure is queued with its type and code only.
            const std::optional<QString> queue = peekSetting(path, "crash_queue");
            ASSERT_TRUE(queue.has_value());
            EXPECT_TRUE(queue->contains(QStringLiteral("store_damaged")));
            EXPECT_FALSE(queue->contains(QStringLiteral("businesses")));
            EXPECT_FALSE(queue->contains(path));
        }
        // Gives the owner write access to the folder again, which the read-only folder entry took
        // away, so the temporary folder can be removed.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Checks that a full-disk error from SQLite is classified as a full disk.
TEST(ShellStartUp, AFullDiskIsNamedAsTheCause) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavo.sqlite"));
    makeStore(path);
    const StartFailure failure =
        classifyStartFailure(std::make_exception_ptr(DbError(13, "database or disk is full")), path);
    EXPECT_STREQ(failure.code, "store_disk_full");
    EXPECT_STREQ(failure.textKey, "start_failed_disk_full");
}

// Checks that the copy button copies the failure code and the file path.
TEST(ShellStartUp, TheCopyButtonCopiesTheCodeAndTheFile) {
    AppFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavo.sqlite"));
    // A folder at the store's path gives the store_is_folder failure.
    ASSERT_TRUE(QDir().mkpath(path));
    std::unique_ptr<QWidget> root(runStartUp({TavoDb::open(path), &f.assets, &f.channels, {}, path}));
    ASSERT_NE(root, nullptr);
    auto* copy = root->findChild<QPushButton*>(QStringLiteral("copyDetails"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    // The copied details start with the code, a newline and the store path.
    EXPECT_TRUE(copied.startsWith(QStringLiteral("store_is_folder\n") + path)) << copied.toStdString();
}

}  // namespace
}  // namespace tavo
