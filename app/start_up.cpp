#include "start_up.h"

#include "crash.h"
#include "engine/engine.h"
#include "l10n/tr.h"
#include "ui/state/state.h"
#include "ui/shell/tavo_app.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>

namespace tavo {

namespace {

std::unique_ptr<CrashReporter>& reporterSlot() {
  static std::unique_ptr<CrashReporter> reporter;
  return reporter;
}

QCoro::Task<> runApp(QPointer<Engine> engine) {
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
  engine->runApp(root);
}

}  // namespace

CrashReporter* crashReporter() { return reporterSlot().get(); }

QCoro::Task<QWidget*> startUp(StartUpServices services) {
  // 1. The UI.
  theme::loadFonts(*services.assets);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);

  // 2. The store: the handle is given; its file opens at the first query.
  std::shared_ptr<TavoDb> db = services.db;

  // 3. The crash reporter; reports of earlier runs are sent alongside what follows.
  reporterSlot() = std::make_unique<CrashReporter>(db);
  reporterSlot()->install();
  (void)reporterSlot()->flush();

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
    co_return new TavoApp(std::move(container));
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
  const Tr english = Tr::load(*services.assets, QStringLiteral("en"));
  co_return makeStartFailedPage(english(trKey("start_failed")));
}

void startApp(Engine& engine) { (void)runApp(QPointer<Engine>(&engine)); }

}  // namespace tavo
