// SetupRepo: the shop itself. The one business row with the shop-wide options,
// the shop's locations, the staff users with their PINs, and first-run setup.
//
// Every operation runs on the database worker and answers through a QFuture;
// a failure (a guard error or a database error) reaches the future and nothing
// of the operation is written. The current user, device, location and clock
// are read from the Ctx on the calling thread when the operation is called.
#pragma once

#include "data/ctx.h"
#include "domain/roles.h"
#include "domain/units.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tavo {

/// completeSetup or beginDownload found the store already set up (another
/// copy, or an earlier run, finished setup first; or a shop would be
/// downloaded over the one set up here); nothing was written.
class SetupAlreadyDone : public std::logic_error {
public:
    SetupAlreadyDone() : std::logic_error("the shop is already set up") {}
};

/// What the owner types and picks on the first-run setup screen.
struct SetupInput {
    QString businessName;                     ///< as typed; stored trimmed
    QString phone;                            ///< as typed; stored trimmed on the shop and the owner
    QString ownerName;                        ///< as typed; stored trimmed
    QString pin;                              ///< exactly four decimal digits
    std::vector<BusinessType> businessTypes;  ///< in the order chosen

    bool operator==(const SetupInput&) const = default;
};

/// The setting that names the shop whose download has begun and not ended.
inline constexpr char kDownloadMarker[] = "download_shop_id";

/// Deletes what an unfinished download left: every row of the synchronised
/// tables, their pull cursors, "sync_business_id" and the download marker.
/// Runs inside the caller's transaction.
void clearPartialDownload(Db& db);

class SetupRepo {
public:
    /// The repository works on the process's one context, which must outlive it.
    explicit SetupRepo(Ctx& ctx) : ctx_(ctx) {}

    /// The live business row, or none before setup.
    QFuture<std::optional<Business>> business() const;
    /// True once a live business row exists and no download is unfinished.
    QFuture<bool> isSetUp() const;
    /// Writes the present fields of `changes` to the live business row, with
    /// updated_at now. Does nothing (and does not fail) before setup.
    QFuture<void> updateBusiness(const BusinessesCompanion& changes) const;

    /// Live locations, oldest first: the main shop made at setup comes first.
    QFuture<std::vector<Location>> locations() const;
    /// Adds a location (name as given, kind "shop", "branch" or "warehouse");
    /// logs "add_location". Answers the new id.
    QFuture<QString> addLocation(const QString& name, const QString& kind) const;

    /// Live users who may log in (active), in the store's order: the lock
    /// screen's choice of users.
    QFuture<std::vector<User>> activeUsers() const;
    /// Every user row, switched-off ones included, in the store's order: the
    /// staff page's list and the names of the activity list.
    QFuture<std::vector<User>> users() const;
    /// Adds a staff user with the trimmed name, an empty phone, the role and a
    /// freshly salted hash of the PIN; logs "add_staff". Answers the new id.
    /// A PIN that is not four digits fails with std::invalid_argument
    /// ("PIN must be 4 digits").
    QFuture<QString> addUser(const QString& name, const QString& pin, Role role) const;
    /// Sets a new PIN with a fresh salt; logs "reset_pin". Guarded like addUser.
    QFuture<void> resetPin(const QString& userId, const QString& pin) const;
    /// Switches a user on or off; logs "enable_staff" or "disable_staff".
    QFuture<void> setUserActive(const QString& userId, bool active) const;
    /// The user's row when the PIN is right and the user is active; none for a
    /// wrong or malformed PIN, an unknown id or a switched-off user. Logs nothing.
    QFuture<std::optional<User>> checkPin(const QString& userId, const QString& pin) const;

    /// First-run setup in one transaction (an unfinished download's rows are
    /// deleted first, so two shops never mix): the owner's user, the business row
    /// with the measure types that suit the chosen business types, the location
    /// "Main shop", and the settings "location_id" and "suggested_units". Once
    /// it has committed, Ctx's current user and location become the new owner
    /// and location (set on the application's thread, so a QCoreApplication
    /// must exist); a failure writes nothing and leaves Ctx unchanged. A PIN
    /// that is not four digits fails with std::invalid_argument
    /// ("PIN must be 4 digits"); a store that is already set up (a live
    /// business row, checked inside the transaction) refuses with SetupAlreadyDone.
    QFuture<void> completeSetup(const SetupInput& input) const;

    /// Starts or resumes the download of a backed-up shop in one transaction:
    /// rows of another shop's unfinished download are deleted first
    /// (clearPartialDownload), then "sync_business_id" and the marker
    /// "download_shop_id" name this shop. While the marker exists the store
    /// does not count as set up, so a download cut off by a crash or a closed
    /// program brings setup back, and choosing the same shop again goes on
    /// from the pulled tables' cursors. A store that is set up (a live
    /// business row and no unfinished download) refuses with SetupAlreadyDone
    /// and nothing is written: no shop is ever downloaded over this one.
    QFuture<void> beginDownload(const QString& shopId) const;
    /// Ends a download in one transaction: the first live location becomes
    /// the setting "location_id", and the marker goes. Answers that location's
    /// id (the caller makes it the context's), or none when the shop has none.
    /// Without a download begun (no marker) it refuses with SetupAlreadyDone.
    QFuture<std::optional<QString>> finishDownload() const;

private:
    Ctx& ctx_;
};

}  // namespace tavo
