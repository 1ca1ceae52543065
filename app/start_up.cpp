#include "start_up.h"

#include "crash.h"
#include "data/store_fault.h"
#include "data/tavo_db.h"
#include "engine/engine.h"
#include "engine/own_files.h"
#include "l10n/tr.h"
#include "ui/state/state.h"
#include "ui/shell/tavo_app.h"
#include "ui/kit/theme.h"
#include "ui/kit/watch_keys.h"

#include <QApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QCoro/QCoroFuture>
#include <QPointer>

#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <iostream>

namespace tavo {

namespace {

/// The reporter that start-up installed, while its owner lives.
CrashReporter* currentReporter = nullptr;

/// Owns the store handle and the crash reporter of one start-up. It is a
/// child of the widget that start-up hands back, so both end with the app
/// view, on the UI thread, while the application library is still loaded:
/// the reporter is uninstalled first, then this owner's hold on the store is
/// dropped (the last holder's release runs what is queued and closes the
/// file). Nothing of them is left for the exit handlers.
class StartUpOwner : public QObject {
public:
    explicit StartUpOwner(std::shared_ptr<TavoDb> db)
        : _db(std::move(db)), _reporter(std::make_unique<CrashReporter>(_db)) {
        setObjectName(QStringLiteral("startUpOwner"));
        currentReporter = _reporter.get();
    }
    ~StartUpOwner() override {
        if (currentReporter == _reporter.get()) currentReporter = nullptr;
        _reporter.reset();
        _db.reset();
    }
    CrashReporter& reporter() { return *_reporter; }

private:
    std::shared_ptr<TavoDb> _db;
    std::unique_ptr<CrashReporter> _reporter;
};

/// Hands `owner` to `root`, which ends it when it goes.
QWidget* owned(QWidget* root, std::unique_ptr<StartUpOwner> owner) {
    owner->setParent(root);
    owner.release();
    return root;
}

/// The exclusive lock of one store, held for as long as the root view lives.
class StoreLock : public QObject {
public:
    explicit StoreLock(std::unique_ptr<QLockFile> lock) : _lock(std::move(lock)) {
        setObjectName(QStringLiteral("storeLock"));
    }

private:
    std::unique_ptr<QLockFile> _lock;
};

/// The language the store at `path` is set to, read over a connection that
/// only reads: the copy that has the store open keeps it to itself for
/// writing. None when the file or the setting cannot be read.
std::optional<QString> storedLanguage(const QString& path) {
    sqlite3* handle = nullptr;
    std::optional<QString> value;
    if (sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 1000);  // the other copy may be checkpointing for a moment
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT value FROM local_settings WHERE key = 'language'", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            if (const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))
                value = QString::fromUtf8(text);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return value;
}

/// Whether a running copy holds the one-copy lock at `lockPath`: a copy keeps
/// its lock file locked for as long as it runs, and a copy that ended holds
/// nothing, however it ended. Looked at without writing; when it cannot be
/// told, the lock counts as held.
bool lockHeld(const QString& lockPath) {
#ifdef _WIN32
    Q_UNUSED(lockPath);
    return true;
#else
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // the lock taken for the look goes with it
    return held;
#endif
}

QCoro::Task<> runApp(QPointer<Engine> engine) {
    // One copy of Tavo per store: two copies writing one store would make two
    // shops of it. A lock left by a copy that died is taken over.
    std::unique_ptr<QLockFile> lock;
    QString storePath;
    try {
        storePath = TavoDb::documentsFilePath();
    } catch (...) {
        // No Documents folder: start-up says so when the store fails to open.
    }
    if (!storePath.isEmpty()) {
        // Nothing in this process opens the store's files but the store itself.
        keepOwnFiles(storePath);
        const QString lockPath = storePath + QStringLiteral(".lock");
        lock = std::make_unique<QLockFile>(lockPath);
        lock->setStaleLockTime(0);  // stale only when the copy that holds it is gone
        if (!lock->tryLock(0)) {
            const bool folderWritable = QFileInfo(QFileInfo(storePath).absolutePath()).isWritable();
            if (lock->error() == QLockFile::LockFailedError && (folderWritable || lockHeld(lockPath))) {
                std::cerr << "Tavo is already open on this store: " << storePath.toStdString() << std::endl;
                engine->runApp(makeAlreadyOpenPage(engine->assets(), storePath));
                co_return;
            }
            lock.reset();
            if (!folderWritable) {
                // No lock can be made in the folder, nor one left by a copy that
                // ended be cleared: nothing would keep a second copy off the store.
                std::cerr << "Tavo could not start (store_folder_read_only): the folder cannot be written: "
                          << QFileInfo(storePath).absolutePath().toStdString() << std::endl;
                engine->runApp(makeFolderNotWritablePage(engine->assets(), storePath));
                co_return;
            }
        }
    }

    QWidget* root = nullptr;
    try {
        // The services and the task are named, not temporaries of the co_await
        // expression: g++ 12 destroys such temporaries once too often, which
        // released the store's handle one time more than it was held.
        StartUpServices services{TavoDb::open(), &engine->assets(), &engine->channels(), {}, storePath};
        QCoro::Task<QWidget*> starting = startUp(std::move(services));
        root = co_await std::move(starting);
    } catch (...) {
        // Start-up itself broke before it could show anything: say so rather than
        // leave the window hidden.
        reportUncaughtError(std::current_exception());
    }
    if (!engine) {
        delete root;  // the window closed while starting
        co_return;
    }
    if (!root) root = makeStartFailedPage(Tr::load(engine->assets(), QStringLiteral("en"))(trKey("start_failed")));
    if (lock) (new StoreLock(std::move(lock)))->setParent(root);
    engine->runApp(root);
}

QString messageOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

/// The page that says why start-up stopped, with the file and a button that
/// copies the details (for whoever helps the shop).
QWidget* makeFailurePage(const Tr& tr, const StartFailure& failure, const QString& path, const QString& reason) {
    const QString details = QStringLiteral("%1\n%2\n%3").arg(QString::fromLatin1(failure.code), path, reason);
    return makeStartFailedPage(tr(failure.textKey),
                               path.isEmpty() ? QString() : tr("start_failed_where", {{"path", path}}),
                               tr("copy_details"), tr("details_copied"), details);
}

}  // namespace

StartFailure classifyStartFailure(std::exception_ptr error, const QString& path) {
    switch (storeFaultOf(error, path)) {
    case StoreFault::isFolder: return {"store_is_folder", trKey("start_failed_is_folder")};
    case StoreFault::notStore: return {"store_not_database", trKey("start_failed_not_store")};
    case StoreFault::damaged: return {"store_damaged", trKey("start_failed_damaged")};
    case StoreFault::diskFull: return {"store_disk_full", trKey("start_failed_disk_full")};
    case StoreFault::readOnly: return {"store_read_only", trKey("start_failed_read_only")};
    case StoreFault::folder: return {"store_folder", trKey("start_failed_folder")};
    case StoreFault::busy:
    case StoreFault::other: break;
    }
    return {"store_failed", trKey("start_failed")};
}

QWidget* makeFolderNotWritablePage(const AssetBundle& assets, const QString& storePath) {
    theme::loadFonts(assets);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
        watchKeys(*app);
    }
    const Tr tr = Tr::load(assets, storedLanguage(storePath).value_or(QStringLiteral("en")));
    const QString folder = QFileInfo(storePath).absolutePath();
    return makeFailurePage(tr, {"store_folder_read_only", trKey("start_failed_folder_read_only")}, storePath,
                           QStringLiteral("the folder cannot be written: ") + folder);
}

QWidget* makeAlreadyOpenPage(const AssetBundle& assets, const QString& storePath) {
    theme::loadFonts(assets);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
        watchKeys(*app);
    }
    const Tr tr = Tr::load(assets, storedLanguage(storePath).value_or(QStringLiteral("en")));
    QWidget* page = makeStartFailedPage(tr(trKey("already_open")));
    page->setObjectName(QStringLiteral("alreadyOpenPage"));
    return page;
}

CrashReporter* crashReporter() { return currentReporter; }

QCoro::Task<QWidget*> startUp(StartUpServices services) {
    // 1. The UI.
    theme::loadFonts(*services.assets);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
        watchKeys(*app);
    }

    // 2. The store: the handle is given; its file opens at the first query.
    std::shared_ptr<TavoDb> db = services.db;

    // 3. The crash reporter; reports of earlier runs are sent alongside what follows.
    auto owner = std::make_unique<StartUpOwner>(db);
    owner->reporter().install();
    (void)owner->reporter().flush();

    QString languageCode = QStringLiteral("en");
    std::exception_ptr failed;
    try {
        // 4. The device id, made once per installation.
        std::optional<QString> deviceId = co_await db->getSetting(QStringLiteral("device_id"));
        if (!deviceId) {
            deviceId = newId();
            co_await db->setSetting(QStringLiteral("device_id"), *deviceId);
        }
        // 5. The location id.
        const std::optional<QString> locationId = co_await db->getSetting(QStringLiteral("location_id"));
        // 6. The shared context.
        auto ctx = std::make_shared<Ctx>(db, *deviceId, QString(), locationId.value_or(QString()), services.clock);
        // 7. The installed languages; a failure leaves English alone.
        try {
            Tr::findLanguages(*services.assets);
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
        // 8, 9. The stored language.
        const std::optional<QString> language = co_await db->getSetting(QStringLiteral("language"));
        if (language) languageCode = *language;
        Tr tr = Tr::load(*services.assets, languageCode);
        // Every table the screens read is there, and the file takes writes: a
        // store that fails here is said so now, not at the first sale.
        co_await db->run([](Db& d) {
            for (const TableBase* table : d.allTables()) {
                (void)d.query("SELECT 1 FROM \"" + table->sqlName() + "\" LIMIT 0");
            }
            d.execute(QStringLiteral("BEGIN IMMEDIATE"));
            d.execute(QStringLiteral("ROLLBACK"));
            // A file this process may not write is opened read-only without a
            // word, and BEGIN IMMEDIATE passes on it: ask the connection.
            if (sqlite3_db_readonly(d.handle(), "main") == 1)
                throw DbError(SQLITE_READONLY, "the store's file is read-only");
        });
        // 10. The root view in the state container.
        auto container =
            std::make_unique<ProviderContainer>(appOverrides(ctx, std::move(tr), services.assets, services.channels));
        co_return owned(new TavoApp(std::move(container)), std::move(owner));
    } catch (...) {
        failed = std::current_exception();
    }
    // Said on the page in the chosen language, on stderr with the reason and
    // the path (this computer only), and queued as a crash report with the
    // error's type and the failure's code (never the message or the path).
    QString path = services.storePath;
    if (path.isEmpty()) {
        try {
            path = TavoDb::documentsFilePath();
        } catch (...) {
        }
    }
    const StartFailure failure = classifyStartFailure(failed, path);
    std::cerr << "Tavo could not start (" << failure.code << "): " << path.toStdString() << ": "
              << messageOf(failed).toStdString() << std::endl;
    (void)owner->reporter().recordType(CrashReporter::typeNameOf(failed) + QLatin1Char(' ') +
                                       QString::fromLatin1(failure.code));
    const Tr tr = Tr::load(*services.assets, languageCode);
    co_return owned(makeFailurePage(tr, failure, path, messageOf(failed)), std::move(owner));
}

void startApp(Engine& engine) { (void)runApp(QPointer<Engine>(&engine)); }

}  // namespace tavo
