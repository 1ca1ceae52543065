// How the shop's backup stands, as the sync pill and the account page show it,
// the update notice, and whether this device is signed in to the backup.
//
// Once first read, SyncNotifier syncs at once, every 60 seconds and 2 seconds
// after Tick changes; runs never overlap. Readers watch syncProvider for a
// SyncStatus and read updateProvider.
#pragma once

#include "data/sync.h"
#include "ui/state/provider.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavo {

class AccountRepo;
class TavoDb;

/// Where the backup stands, in this order.
/// noServer: the store belongs to a backed-up shop, but no backup server is
/// set on this computer (neither the build nor the environment names one).
enum class SyncState { synced, saving, offline, notSignedIn, noServer };

struct SyncStatus {
    SyncState state = SyncState::notSignedIn;
    /// Changes waiting to be sent, as counted at the last change of status.
    std::int64_t pending = 0;
    /// Epoch milliseconds of the end of the last successful sync of this run.
    std::optional<std::int64_t> lastSyncedAt;
    /// Rows the backend refused to store, held aside on this device, as read
    /// at the end of the last run that reached it.
    QList<HeldRow> held;
    /// Rows pulled from the backend (written on another device) that were not
    /// taken in, as read at the end of the last run that reached it.
    QList<HeldRow> keptOut;
    /// What two devices did that contradicts itself, not yet looked at.
    QList<SyncConflict> conflicts;
    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

/// The timers of the sync schedule: Qt's own by default; tests give timers
/// that follow a clock they move by hand.
class SyncTimers {
public:
    virtual ~SyncTimers() = default;
    /// Calls `fire` once, `ms` from now, unless `context` is gone by then.
    virtual void after(int ms, QObject* context, std::function<void()> fire);
    /// Calls `fire` every `ms` from now on, while `context` lives.
    virtual void every(int ms, QObject* context, std::function<void()> fire);
};

/// Holds the backup status for the whole run; starts as (notSignedIn, 0, none).
class SyncNotifier : public Notifier<SyncStatus> {
public:
    /// Runs every this many milliseconds.
    static constexpr int kEveryMs = 60 * 1000;
    /// and this long after each change of Tick.
    static constexpr int kAfterChangeMs = 2000;

    explicit SyncNotifier(std::shared_ptr<SyncTimers> timers = nullptr);
    ~SyncNotifier() override;
    /// One sync run (the account page's sync button awaits it). A run asked for
    /// while another is going ends at once and changes nothing.
    QFuture<void> run();
    /// Marks these conflicts (SyncConflict::key) as looked at: they leave the
    /// status at once and show again only when they change.
    void lookedAt(QStringList keys);

protected:
    /// Starts the schedule and queues the first run.
    void onAttach() override;
    /// Makes `status` the published one (an equal one changes nothing).
    void publish(SyncStatus status) { setState(std::move(status)); }
    /// The work of one run: sync through the account's engine and publish how
    /// it went. Never called while another run's work is going.
    virtual QCoro::Task<> syncOnce(std::shared_ptr<bool> alive);

private:
    QCoro::Task<> runGuarded(std::shared_ptr<QPromise<void>> done, std::shared_ptr<bool> alive);
    std::shared_ptr<SyncTimers> _timers;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _busy = false;
    bool _conflictsRead = false;
    std::unique_ptr<QObject> _context;
    std::unique_ptr<class Watcher> _tick;
    std::int64_t _lastTick = 0;
};

/// The one backend client of the run, on the shared context, with the build's
/// backend URL and key (config.h).
extern const Provider<std::shared_ptr<AccountRepo>> accountRepoProvider;

/// The backup status, kept for the whole run.
extern const NotifierProvider<SyncNotifier> syncProvider;

/// The version text of a newer release, or none (also when the check fails);
/// made once per run. None without a backend key (a build without a backend).
extern const FutureProvider<std::optional<QString>> updateProvider;

/// Whether this device is signed in to the backup: the local setting
/// "auth_refresh" exists. Reads nothing else.
QFuture<bool> isSignedIn(TavoDb& db);

}  // namespace tavo
