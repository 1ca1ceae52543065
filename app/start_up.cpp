#include "start_up.h"

#include "crash.h"
#include "engine/engine.h"
#include "l10n/tr.h"
#include "ui/state/state.h"
#include "ui/shell/tavo_app.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QLockFile>
#include <QCoro/QCoroFuture>
#include <QPointer>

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
  explicit StartUpOwner(std::shared_ptr<TavoDb> db) : _db(std::move(db)), _reporter(std::make_unique<CrashReporter>(_db)) {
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
    lock = std::make_unique<QLockFile>(storePath + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);  // stale only when the copy that holds it is gone
    if (!lock->tryLock(0)) {
      if (lock->error() == QLockFile::LockFailedError) {
        std::cerr << "Tavo is already open on this store: " << storePath.toStdString() << std::endl;
        QWidget* page = makeStartFailedPage(Tr::load(engine->assets(), QStringLiteral("en"))(trKey("already_open")));
        page->setObjectName(QStringLiteral("alreadyOpenPage"));
        engine->runApp(page);
        co_return;
      }
      lock.reset();  // the folder cannot be written: start-up says so
    }
  }

  QWidget* root = nullptr;
  try {
    root = co_await startUp({TavoDb::open(), &engine->assets(), &engine->channels(), {}});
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

}  // namespace

CrashReporter* crashReporter() { return currentReporter; }

QCoro::Task<QWidget*> startUp(StartUpServices services) {
  // 1. The UI.
  theme::loadFonts(*services.assets);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);

  // 2. The store: the handle is given; its file opens at the first query.
  std::shared_ptr<TavoDb> db = services.db;

  // 3. The crash reporter; reports of earlier runs are sent alongside what follows.
  auto owner = std::make_unique<StartUpOwner>(db);
  owner->reporter().install();
  (void)owner->reporter().flush();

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
    Tr tr = Tr::load(*services.assets, language.value_or(QStringLiteral("en")));
    // 10. The root view in the state container.
    auto container =
        std::make_unique<ProviderContainer>(appOverrides(ctx, std::move(tr), services.assets, services.channels));
    co_return owned(new TavoApp(std::move(container)), std::move(owner));
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
  const Tr english = Tr::load(*services.assets, QStringLiteral("en"));
  co_return owned(makeStartFailedPage(english(trKey("start_failed"))), std::move(owner));
}

void startApp(Engine& engine) { (void)runApp(QPointer<Engine>(&engine)); }

}  // namespace tavo
