#include "ui/state/sync_status.h"

#include "data/tavo_db.h"

#include <QFuture>

namespace tavo {

QFuture<void> SyncNotifier::run() { return QtFuture::makeReadyFuture(); }

const NotifierProvider<SyncNotifier> syncProvider{"sync", [] { return std::make_unique<SyncNotifier>(); }};

const FutureProvider<std::optional<QString>> updateProvider{
    "update", [](Ref&) { return QtFuture::makeReadyFuture(std::optional<QString>()); }};

QFuture<bool> isSignedIn(TavoDb& db) {
  return db.getSetting(QStringLiteral("auth_refresh")).then([](const std::optional<QString>& refresh) {
    return refresh.has_value();
  });
}

}  // namespace tavo
