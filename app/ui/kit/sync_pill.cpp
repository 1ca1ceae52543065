/*
 * Shows the backup state as one banner whose kind, text and optional button are all recomputed on
 * each rebuild. The Watcher calls rebuild() when the language, the sync status or (only in the
 * notSignedIn state) the user's permission changes.
 */
#include "ui/kit/sync_pill.h"

#include "ui/kit/guarded.h"
#include "ui/kit/destinations.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QPushButton>

namespace tavo {

// The banner starts empty with the problem kind, and the constructor's rebuild() sets the real
// kind at once.
SyncPill::SyncPill(ProviderContainer& container, QWidget* parent)
    : InfoBanner(QString(), BannerKind::problem, {}, {}, parent),
      _container(container),
      _watcher(new Watcher(container, this, [this] { rebuild(); })) {
    setObjectName(QStringLiteral("syncPill"));
    rebuild();
}

void SyncPill::rebuild() {
    _watcher->clear();
    const Tr& t = _watcher->watch(trProvider);
    const SyncStatus& status = _watcher->watch(syncProvider);
    // label and action stay empty in every state except notSignedIn for a permitted user, so
    // setAction below removes any earlier button.
    QString label;
    std::function<void()> action;
    switch (status.state) {
    case SyncState::synced:
        // Rows the backend refused are not an outage: the rest is backed up,
        // and the account page lists them.
        if (status.held.isEmpty()) {
            setKind(BannerKind::ok);
            setText(t("sync_all_saved"));
        } else {
            setKind(BannerKind::warning);
            // The count is the number of held rows; pending changes are not counted here.
            setText(t("sync_some_held", {{QStringLiteral("n"), QString::number(status.held.size())}}));
        }
        break;
    case SyncState::saving:
        setKind(BannerKind::info);
        setText(t("sync_saving"));
        break;
    case SyncState::offline:
        setKind(BannerKind::warning);
        // Offline and noServer both report status.pending, the number of changes still waiting.
        setText(t("sync_offline", {{QStringLiteral("n"), QString::number(status.pending)}}));
        break;
    case SyncState::noServer:
        setKind(BannerKind::problem);
        setText(t("sync_no_server", {{QStringLiteral("n"), QString::number(status.pending)}}));
        break;
    case SyncState::notSignedIn:
        // The role is asked only here, so a change of user relabels the pill.
        if (_watcher->watch(canProvider(Permission::manageSettings))) {
            setKind(BannerKind::problem);
            setText(t("backup_not_on"));
            label = t("back_up_now");
            action = [this] { guarded(this, [this] { openDestination(this, QStringLiteral("account")); }); };
        } else {
            setKind(BannerKind::warning);
            setText(t("backup_not_on_staff"));
        }
        break;
    }
    // Called on every pass, so the button is replaced or removed each time the state changes.
    setAction(label, std::move(action));
    if (QPushButton* button = actionButton()) button->setObjectName(QStringLiteral("backUpNow"));
}

}  // namespace tavo
