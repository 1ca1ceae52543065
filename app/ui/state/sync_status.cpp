#include "ui/state/sync_status.h"

#include "config.h"
#include "data/account_repo.h"
#include "data/sync.h"
#include "data/tavo_db.h"
#include "data/update_check.h"
#include "ui/state/state.h"

#include <QFuture>
#include <QPromise>

namespace tavo {

void SyncTimers::after(int ms, QObject* context, std::function<void()> fire) {
    QTimer::singleShot(ms, context, std::move(fire));
}

void SyncTimers::every(int ms, QObject* context, std::function<void()> fire) {
    auto* timer = new QTimer(context);  // ends with the context
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, context, std::move(fire));
    timer->start();
}

SyncNotifier::SyncNotifier(std::shared_ptr<SyncTimers> timers)
    : Notifier(SyncStatus{}), _timers(timers ? std::move(timers) : std::make_shared<SyncTimers>()) {}

SyncNotifier::~SyncNotifier() { *_alive = false; }

void SyncNotifier::onAttach() {
    // The timers live as long as the context, which ends with the notifier.
    _context = std::make_unique<QObject>();
    _timers->every(kEveryMs, _context.get(), [this] { (void)run(); });
    // Every change of Tick asks for a run of its own 2 seconds later.
    _lastTick = container().read(tickProvider);
    _tick = std::make_unique<Watcher>(container(), _context.get(), [this] {
        const std::int64_t now = _tick->watch(tickProvider);
        if (now == _lastTick) return;
        _lastTick = now;
        _timers->after(kAfterChangeMs, _context.get(), [this] { (void)run(); });
    });
    (void)_tick->watch(tickProvider);
    _timers->after(0, _context.get(), [this] { (void)run(); });
}

QFuture<void> SyncNotifier::run() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    if (_busy) {
        done->finish();
        return future;
    }
    _busy = true;
    runGuarded(done, _alive);
    return future;
}

QCoro::Task<> SyncNotifier::runGuarded(std::shared_ptr<QPromise<void>> done, std::shared_ptr<bool> alive) {
    std::exception_ptr failure;
    try {
        auto working = syncOnce(alive);
        co_await working;
    } catch (...) {
        failure = std::current_exception();
    }
    if (*alive) _busy = false;
    done->finish();
    // A failure other than the network's leaves the status at saving; the
    // schedule has no caller, so it goes to the crash reporter.
    if (failure) reportUncaughtError(failure);
}

void SyncNotifier::lookedAt(QStringList keys) {
    SyncStatus status = state();
    status.conflicts.removeIf([&](const SyncConflict& c) { return keys.contains(c.key()); });
    publish(std::move(status));
    container().read(ctxProvider)->db->run([keys](Db& db) { markConflictsSeen(db, keys); });
}

QCoro::Task<> SyncNotifier::syncOnce(std::shared_ptr<bool> alive) {
    const std::shared_ptr<AccountRepo> repo = container().read(accountRepoProvider);
    const std::shared_ptr<Ctx> ctx = container().read(ctxProvider);
    auto making = repo->engine();
    std::unique_ptr<SyncEngine> engine = co_await making;
    if (!*alive) co_return;
    if (!engine) {
        publish(SyncStatus{});
        co_return;
    }
    auto counting = engine->pending();
    const int waiting = co_await counting;
    if (!*alive) co_return;
    // A backed-up shop started without its server: no run can reach anything,
    // and the network is not what is wrong.
    if (repo->baseUrl().isEmpty()) {
        publish(SyncStatus{SyncState::noServer, waiting, state().lastSyncedAt, state().held, state().keptOut,
                           state().conflicts});
        co_return;
    }
    publish(
        SyncStatus{SyncState::saving, waiting, state().lastSyncedAt, state().held, state().keptOut, state().conflicts});
    bool offline = false;
    SyncResult result;
    try {
        auto syncing = engine->syncNow();
        result = co_await syncing;
    } catch (const SyncOffline&) {
        offline = true;
    }
    if (!*alive) co_return;
    if (offline) {
        auto recount = engine->pending();
        const int left = co_await recount;
        if (!*alive) co_return;
        auto holding = engine->held();
        QList<HeldRow> held = co_await holding;
        if (!*alive) co_return;
        auto keeping = engine->keptOut();
        QList<HeldRow> kept = co_await keeping;
        if (!*alive) co_return;
        publish(SyncStatus{SyncState::offline, left, state().lastSyncedAt, std::move(held), std::move(kept),
                           state().conflicts});
        co_return;
    }
    // Rows the backend refused are no failure of the run: the rest were sent.
    // What the pull contradicts is read again only when rows of other devices
    // came in (more than this device's own came back), and once per run of the
    // program: the reading goes over every sale line and stock movement.
    QList<SyncConflict> conflicts = state().conflicts;
    if (result.pulled > result.sent || !_conflictsRead) {
        auto finding = engine->conflicts();
        conflicts = co_await finding;
        if (!*alive) co_return;
        _conflictsRead = true;
    }
    publish(SyncStatus{SyncState::synced, 0, ctx->now(), result.held, result.keptOut, std::move(conflicts)});
    if (result.pulled > 0) container().notifier(tickProvider).bump();
}

namespace {

QCoro::Task<> fillUpdate(std::shared_ptr<QPromise<std::optional<QString>>> promise) {
    std::optional<QString> newer;
    try {
        const QString url = config::backendUrl();
        auto checking = checkForUpdate(url);
        newer = co_await checking;
    } catch (...) {
    }
    promise->addResult(newer);
    promise->finish();
}

}  // namespace

const NotifierProvider<SyncNotifier> syncProvider{"sync", [] { return std::make_unique<SyncNotifier>(); }};

const Provider<std::shared_ptr<AccountRepo>> accountRepoProvider{
    "accountRepo", [](Ref& ref) {
        return std::make_shared<AccountRepo>(ref.read(ctxProvider), config::backendUrl(), config::backendKey());
    }};

const FutureProvider<std::optional<QString>> updateProvider{
    "update", [](Ref&) {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        QFuture<std::optional<QString>> future = promise->future();
        if (config::backendKey().isEmpty()) {  // a build without a backend asks nobody
            promise->addResult(std::nullopt);
            promise->finish();
            return future;
        }
        fillUpdate(promise);
        return future;
    }};

QFuture<bool> isSignedIn(TavoDb& db) {
    return db.getSetting(QStringLiteral("auth_refresh")).then([](const std::optional<QString>& refresh) {
        return refresh.has_value();
    });
}

}  // namespace tavo
