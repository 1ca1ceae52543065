/*
 * Turns each sync conflict into one translated sentence and keeps a warning banner that counts
 * them. conflictWhat picks a message key from the conflict's kind string and fills in the item,
 * serials, places, sales and figures; syncConflictText then puts the location in front for
 * conflicts that belong to one place. SyncConflictsNotice rebuilds itself whenever its Watcher
 * calls back, reading the language, the sync status and, only while conflicts exist, the user's
 * manageSettings permission. It is hidden when there are no conflicts. Users with that permission
 * get a button to the account page's conflicts list; everyone else gets only the sentence.
 */
#include "ui/kit/sync_conflicts_notice.h"

#include "domain/money.h"
#include "ui/kit/destinations.h"
#include "ui/kit/guarded.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QPushButton>

namespace tavo {

namespace {

/// A location as the owner knows it; "?" for one not in this store.
QString placeText(const QString& name) { return name.isEmpty() ? QStringLiteral("?") : name; }

/// What happened, without where (a price is the shop's, wherever it is).
QString conflictWhat(const Tr& tr, const SyncConflict& c) {
    // The product name is used as given; unlike a place, an empty name is not replaced by "?".
    const QString item = c.productName;
    if (c.kind == QLatin1String("serial_sold_twice"))
        return tr("conflict_serial_sold_twice", {{QStringLiteral("item"), item},
                                                 {QStringLiteral("serial"), c.serial},
                                                 {QStringLiteral("sales"), c.sales.join(QStringLiteral(", "))}});
    if (c.kind == QLatin1String("sent_twice"))
        return tr("conflict_sent_twice", {{QStringLiteral("item"), item},
                                          {QStringLiteral("serial"), c.serial},
                                          {QStringLiteral("from"), placeText(c.locationName)},
                                          {QStringLiteral("to"), placeText(c.toLocationName)}});
    if (c.kind == QLatin1String("received_twice")) {
        // Places go through placeText before the duplicate check, so two unnamed places show a
        // single "?". For example, unitPlaces {"Shop A", "", "Shop A", ""} gives "Shop A, ?",
        // while n still counts every unit id.
        QStringList where;
        for (const QString& place : c.unitPlaces)
            if (!where.contains(placeText(place))) where << placeText(place);
        return tr("conflict_received_twice", {{QStringLiteral("item"), item},
                                              {QStringLiteral("serial"), c.serial},
                                              {QStringLiteral("n"), QString::number(c.unitIds.size())},
                                              {QStringLiteral("places"), where.join(QStringLiteral(", "))}});
    }
    if (c.kind == QLatin1String("arrived_twice"))
        return tr("conflict_arrived_twice", {{QStringLiteral("from"), placeText(c.locationName)},
                                             {QStringLiteral("to"), placeText(c.toLocationName)}});
    // Once its arrival was confirmed the unit is on the way no more: the sale's
    // return, or a count where it was to arrive, mends it.
    if (c.kind == QLatin1String("sent_and_sold"))
        return tr(c.arrived ? "conflict_sent_and_sold_arrived" : "conflict_sent_and_sold",
                  {{QStringLiteral("item"), item},
                   {QStringLiteral("serial"), c.serial},
                   {QStringLiteral("from"), placeText(c.locationName)},
                   {QStringLiteral("to"), placeText(c.toLocationName)},
                   {QStringLiteral("sales"), c.sales.join(QStringLiteral(", "))}});
    // The Bound argument differs by figure: movement for stock changes, quantity for the amount
    // sold, amount for money given back and price for prices.
    if (c.kind == QLatin1String("below_zero"))
        return tr("conflict_below_zero",
                  {{QStringLiteral("item"), item},
                   {QStringLiteral("qty"), figureText(c.stockMilli, tr("needs_fix"), Bound::movement)}});
    if (c.kind == QLatin1String("serials_disagree"))
        return tr("conflict_serials_disagree",
                  {{QStringLiteral("item"), item},
                   {QStringLiteral("qty"), figureText(c.stockMilli, tr("needs_fix"), Bound::movement)},
                   {QStringLiteral("units"), figureText(c.serialsMilli, tr("needs_fix"), Bound::movement)}});
    // The sale is the first in c.sales, or an empty string when the list is empty, since
    // QStringList::value gives a default there.
    if (c.kind == QLatin1String("returned_twice")) {
        QStringList returns;
        for (const ReturnTaken& r : c.returns) {
            const QString amount = figureText(r.givenKobo, tr("needs_fix"), Bound::amount);
            // A return with no name shows its amount alone; otherwise conflict_return_by joins the
            // amount and the name.
            returns << (r.by.isEmpty() ? amount
                                       : tr("conflict_return_by",
                                            {{QStringLiteral("amount"), amount}, {QStringLiteral("name"), r.by}}));
        }
        return tr("conflict_returned_twice",
                  {{QStringLiteral("item"), item},
                   {QStringLiteral("sale"), c.sales.value(0)},
                   {QStringLiteral("returned"), figureText(c.returnedMilli, tr("needs_fix"), Bound::movement)},
                   {QStringLiteral("sold"), figureText(c.soldMilli, tr("needs_fix"), Bound::quantity)},
                   {QStringLiteral("returns"), returns.join(QStringLiteral(", "))}});
    }
    // Any kind not matched above ends here. cost_twice gets its own key, and every other kind,
    // including ones this code does not know, is worded as a price conflict.
    const QList<TrArg> prices{{QStringLiteral("item"), item},
                              {QStringLiteral("kept"), figureText(c.keptKobo, tr("needs_fix"), Bound::price)},
                              {QStringLiteral("other"), figureText(c.otherKobo, tr("needs_fix"), Bound::price)}};
    if (c.kind == QLatin1String("cost_twice")) return tr("conflict_cost_twice", prices);
    return tr("conflict_price_twice", prices);
}

}  // namespace

// Wraps conflictWhat's sentence in conflict_at_place unless the conflict is a transfer (it has a
// destination id, or is sent_and_sold) or has no location name.
QString syncConflictText(const Tr& tr, const SyncConflict& c) {
    const QString what = conflictWhat(tr, c);
    // Stock is kept by location: a stock conflict says where (a transfer says
    // both ends in its own words).
    if (c.locationName.isEmpty() || !c.toLocationId.isEmpty() || c.kind == QLatin1String("sent_and_sold")) return what;
    // For example, a below_zero conflict at "Shop A" reads as conflict_at_place with place "Shop
    // A" and what set to the below-zero sentence.
    return tr("conflict_at_place",
              {{QStringLiteral("place"), placeText(c.locationName)}, {QStringLiteral("what"), what}});
}

// The banner starts empty with the warning kind. The Watcher calls rebuild() on each change, and
// the call in the body fills the banner the first time.
SyncConflictsNotice::SyncConflictsNotice(ProviderContainer& container, QWidget* parent)
    : InfoBanner(QString(), BannerKind::warning, {}, {}, parent),
      _watcher(new Watcher(container, this, [this] { rebuild(); })) {
    setObjectName(QStringLiteral("syncConflictsNotice"));
    rebuild();
}

void SyncConflictsNotice::rebuild() {
    // Clears before watching again; in a pass with no conflicts the permission is never watched.
    _watcher->clear();
    const Tr& t = _watcher->watch(trProvider);
    const SyncStatus& status = _watcher->watch(syncProvider);
    const auto n = status.conflicts.size();
    // With zero conflicts the banner hides and keeps its old text and button until the count rises
    // again.
    setVisible(n > 0);
    if (n == 0) return;
    // Only a role that may open the account page gets the way to it; anyone
    // else is told who can look.
    if (!_watcher->watch(canProvider(Permission::manageSettings))) {
        // n == 1 picks the singular key; n is still passed, so either sentence can show the
        // number.
        setText(n == 1 ? t("conflicts_notice_staff_one", {{QStringLiteral("n"), QString::number(n)}})
                       : t("conflicts_notice_staff", {{QStringLiteral("n"), QString::number(n)}}));
        // Empties the action, so a button set in an earlier pass for a user who had the permission
        // does not stay.
        setAction({}, {});
        return;
    }
    setText(n == 1 ? t("conflicts_notice_one", {{QStringLiteral("n"), QString::number(n)}})
                   : t("conflicts_notice", {{QStringLiteral("n"), QString::number(n)}}));
    // The account page opens on the list, the keyboard on its first button.
    setAction(t("conflicts_see"), [this] {
        // The click goes through guarded() and opens the account destination on its conflicts
        // list.
        guarded(this, [this] { openDestination(this, QStringLiteral("account"), QStringLiteral("conflicts")); });
    });
    // The object name is set only when the banner actually has a button.
    if (QPushButton* button = actionButton()) button->setObjectName(QStringLiteral("seeConflicts"));
}

}  // namespace tavo
