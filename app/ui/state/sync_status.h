// How the shop's backup stands, as the sync pill and the account page show it,
// the update notice, and whether this device is signed in to the backup.
//
// Until the cloud sync is built in, syncProvider keeps its initial status
// (notSignedIn, 0 waiting, no time) and updateProvider gives none. The sync
// engine fills SyncNotifier in (its schedule in onAttach(), its work in run(),
// new statuses through publish()) without changing what readers see: they
// watch syncProvider for a SyncStatus and read updateProvider.
#pragma once

#include "ui/state/provider.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>

namespace tavo {

class TavoDb;

/// Where the backup stands, in this order.
enum class SyncState { synced, saving, offline, notSignedIn };

struct SyncStatus {
  SyncState state = SyncState::notSignedIn;
  /// Changes waiting to be sent, as counted at the last change of status.
  std::int64_t pending = 0;
  /// Epoch milliseconds of the end of the last successful sync of this run.
  std::optional<std::int64_t> lastSyncedAt;
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

/// Holds the backup status for the whole run; starts as (notSignedIn, 0, none).
class SyncNotifier : public Notifier<SyncStatus> {
 public:
  SyncNotifier() : Notifier(SyncStatus{}) {}
  /// One sync run (the account page's sync button awaits it). Nothing to run
  /// yet: it ends at once and leaves the status as it is.
  QFuture<void> run();

 protected:
  /// Makes `status` the published one (an equal one changes nothing).
  void publish(SyncStatus status) { setState(std::move(status)); }
};

/// The backup status, kept for the whole run.
extern const NotifierProvider<SyncNotifier> syncProvider;

/// The version text of a newer release, or none (also when the check fails);
/// made once per run. Gives none until the update check is built in.
extern const FutureProvider<std::optional<QString>> updateProvider;

/// Whether this device is signed in to the backup: the local setting
/// "auth_refresh" exists. Reads nothing else.
QFuture<bool> isSignedIn(TavoDb& db);

}  // namespace tavo
