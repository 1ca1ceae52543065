/*
 * Handles the shop's own records: the single live business row, its locations, staff users with
 * salted PIN hashes, first-run setup, and the start and end of downloading a backed-up shop. Each
 * public operation hands a lambda to the context's database worker, using run for reads and
 * transaction for writes, so a thrown guard error reaches the returned future with nothing
 * written. Writes capture a snapshot of the context on the calling thread, so the clock, device
 * and acting user come from the moment of the call. The settings "download_shop_id",
 * "sync_business_id" and "location_id" tie setup and download together, and clearPartialDownload
 * undoes an unfinished download.
 */
#include "data/setup_repo.h"

#include "data/sync_triggers.h"

#include <QCoreApplication>
#include <QStringList>

#include <stdexcept>

namespace tavo {

namespace {

// Runs inside each writing lambda, so a bad PIN becomes a failed future before anything is
// inserted or updated.
void requireValidPin(const QString& pin) {
    if (!isValidPin(pin)) throw std::invalid_argument("PIN must be 4 digits");
}

// When several undeleted business rows exist, the one created first counts as the shop; none means
// the store is not set up.
std::optional<Business> liveBusiness(Db& db) {
    const auto& b = db.businesses();
    return db.select(b).where(b.deleted == false).orderBy(b.createdAt.asc()).first();
}

// The names of the values, each once, in the order first given, joined by ",".
template <class E>
QString joinNames(const std::vector<E>& values) {
    // Order-preserving de-duplication: the values [a, b, a] give the text "a,b". An empty vector
    // gives an empty string.
    QStringList names;
    for (E v : values) {
        const QString n = nameOf(v);
        if (!names.contains(n)) names.append(n);
    }
    return names.join(u',');
}

// Carries the new owner and location ids out of the setup transaction, so the context can be
// updated on the application's thread after the commit.
struct SetupIds {
    QString ownerId;
    QString locationId;
};

}  // namespace

QFuture<std::optional<Business>> SetupRepo::business() const {
    return ctx_.db->run([](Db& db) { return liveBusiness(db); });
}

// A store with a live business is still not set up while the download marker exists, so an
// interrupted download brings the setup screens back.
QFuture<bool> SetupRepo::isSetUp() const {
    return ctx_.db->run(
        [](Db& db) { return liveBusiness(db).has_value() && !db.getSetting(QString::fromLatin1(kDownloadMarker)); });
}

// syncedTables lists parents before children, which is why the deletes walk the list backwards.
// Afterwards the cursors are removed, so a later download pulls every table from the start.
void clearPartialDownload(Db& db) {
    const QStringList& tables = syncedTables();
    // Children before parents.
    for (auto it = tables.crbegin(); it != tables.crend(); ++it) db.execute(QStringLiteral("DELETE FROM ") + *it);
    for (const QString& table : tables) db.removeSetting(QStringLiteral("sync_cursor_") + table);
    db.removeSetting(QStringLiteral("sync_business_id"));
    db.removeSetting(QString::fromLatin1(kDownloadMarker));
}

// Three cases, all decided inside one transaction. With no marker and a live business, the call
// refuses. With a marker naming another shop, that shop's rows are cleared first. With a marker
// naming the same shop, the rows and cursors stay, so the download resumes.
QFuture<void> SetupRepo::beginDownload(const QString& shopId) const {
    return ctx_.db->transaction([shopId](Db& db) {
        const std::optional<QString> earlier = db.getSetting(QString::fromLatin1(kDownloadMarker));
        if (!earlier && liveBusiness(db)) throw SetupAlreadyDone();
        if (earlier && *earlier != shopId) clearPartialDownload(db);
        db.setSetting(QStringLiteral("sync_business_id"), shopId);
        db.setSetting(QString::fromLatin1(kDownloadMarker), shopId);
    });
}

// The marker is required. Without it, either no download was begun or it has already finished.
QFuture<std::optional<QString>> SetupRepo::finishDownload() const {
    return ctx_.db->transaction([](Db& db) -> std::optional<QString> {
        if (!db.getSetting(QString::fromLatin1(kDownloadMarker))) throw SetupAlreadyDone();
        const auto& l = db.locations();
        // The oldest live location is taken. If the shop has none, "location_id" keeps its earlier
        // value, and only the marker is removed.
        const std::optional<Location> first = db.select(l).where(l.deleted == false).orderBy(l.createdAt.asc()).first();
        if (first) db.setSetting(QStringLiteral("location_id"), first->id);
        db.removeSetting(QString::fromLatin1(kDownloadMarker));
        if (!first) return std::nullopt;
        return first->id;
    });
}

// The snapshot is taken when the call is made, so updatedAt is the caller's time and not the
// worker's. copyWith replaces any updatedAt already present in changes.
QFuture<void> SetupRepo::updateBusiness(const BusinessesCompanion& changes) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), changes](Db& db) {
        const std::optional<Business> shop = liveBusiness(db);
        if (!shop) return;
        const auto& b = db.businesses();
        db.update(b).where(b.id == shop->id).write(changes.copyWith({.updatedAt = c.now()}));
    });
}

QFuture<std::vector<Location>> SetupRepo::locations() const {
    return ctx_.db->run([](Db& db) {
        const auto& l = db.locations();
        return db.select(l).where(l.deleted == false).orderBy(l.createdAt.asc()).get();
    });
}

// The kind is stored as given, and nothing here checks it against the allowed names. The row's
// userId is the acting user from the snapshot.
QFuture<QString> SetupRepo::addLocation(const QString& name, const QString& kind) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), name, kind](Db& db) {
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.locations(), LocationsCompanion::insert({.id = id,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .name = name,
                                                              .kind = kind}));
        c.log(db, "add_location", "location", id, name);
        return id;
    });
}

// No ordering is requested, so the rows come back in whatever order the store returns them.
QFuture<std::vector<User>> SetupRepo::activeUsers() const {
    return ctx_.db->run([](Db& db) {
        const auto& u = db.users();
        return db.select(u).where(u.deleted == false && u.active == true).get();
    });
}

QFuture<std::vector<User>> SetupRepo::users() const {
    return ctx_.db->run([](Db& db) { return db.select(db.users()).get(); });
}

// Each user gets a new salt, drawn from the id generator, so the same PIN gives different hashes
// for different users.
QFuture<QString> SetupRepo::addUser(const QString& name, const QString& pin, Role role) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), name, pin, role](Db& db) {
        requireValidPin(pin);
        const std::int64_t now = c.now();
        const QString id = newId();
        const QString salt = newId();
        db.insert(db.users(), UsersCompanion::insert({.id = id,
                                                      .createdAt = now,
                                                      .updatedAt = now,
                                                      .deviceId = c.deviceId,
                                                      .userId = c.userId,
                                                      .name = name.trimmed(),
                                                      .phone = QString(),
                                                      .role = nameOf(role),
                                                      .pinHash = hashPin(pin, salt),
                                                      .pinSalt = salt}));
        c.log(db, "add_staff", "user", id, name + " (" + nameOf(role) + ")");
        return id;
    });
}

QFuture<void> SetupRepo::resetPin(const QString& userId, const QString& pin) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), userId, pin](Db& db) {
        requireValidPin(pin);
        // A fresh salt is drawn on every reset, so the new hash never matches the old one, even
        // when the PIN is the same.
        const QString salt = newId();
        const auto& u = db.users();
        UsersCompanion changes;
        changes.updatedAt = c.now();
        changes.pinHash = hashPin(pin, salt);
        changes.pinSalt = salt;
        // Only the three fields set on changes are written; the user's other columns are left as
        // they are.
        db.update(u).where(u.id == userId).write(changes);
        c.log(db, "reset_pin", "user", userId);
    });
}

QFuture<void> SetupRepo::setUserActive(const QString& userId, bool active) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), userId, active](Db& db) {
        const auto& u = db.users();
        UsersCompanion changes;
        changes.updatedAt = c.now();
        changes.active = active;
        db.update(u).where(u.id == userId).write(changes);
        c.log(db, active ? "enable_staff" : "disable_staff", "user", userId);
    });
}

// Runs as a plain read, not a transaction, and writes no activity log for either success or
// failure.
QFuture<std::optional<User>> SetupRepo::checkPin(const QString& userId, const QString& pin) const {
    return ctx_.db->run([userId, pin](Db& db) -> std::optional<User> {
        const auto& u = db.users();
        std::optional<User> user =
            db.select(u).where(u.id == userId).getSingleOrNull();  // a deleted user signs in no more
        if (!user || !user->active) return std::nullopt;
        // The typed PIN is hashed with the salt stored on the row and compared to the stored hash.
        // A malformed PIN simply fails to match.
        if (hashPin(pin, user->pinSalt) != user->pinHash) return std::nullopt;
        return user;
    });
}

QFuture<void> SetupRepo::completeSetup(const SetupInput& input) const {
    // The snapshot is copied into the lambda, and the lambda is mutable so that copy's userId can
    // be changed without touching the live context.
    CtxSnapshot c = ctx_.snapshot();
    QFuture<SetupIds> done = ctx_.db->transaction([c, input](Db& db) mutable {
        requireValidPin(input.pin);
        // An unfinished download is not a shop: its rows go, or two shops would mix.
        if (db.getSetting(QString::fromLatin1(kDownloadMarker))) clearPartialDownload(db);
        // Checked inside the transaction, so two setups can never both write.
        if (liveBusiness(db)) throw SetupAlreadyDone();
        // One timestamp is shared by the owner, business and location rows, so they all carry the
        // same createdAt and updatedAt.
        const std::int64_t now = c.now();
        const QString ownerId = newId();
        // The chosen business types decide both the measure types stored on the business and the
        // units saved as "suggested_units".
        const SetupChoices choices = choicesFor(input.businessTypes);
        // Every row of setup belongs to the new owner.
        c.userId = ownerId;

        const QString phone = input.phone.trimmed();
        const QString salt = newId();
        db.insert(db.users(), UsersCompanion::insert({.id = ownerId,
                                                      .createdAt = now,
                                                      .updatedAt = now,
                                                      .deviceId = c.deviceId,
                                                      .userId = ownerId,
                                                      .name = input.ownerName.trimmed(),
                                                      .phone = phone,
                                                      .role = nameOf(Role::owner),
                                                      .pinHash = hashPin(input.pin, salt),
                                                      .pinSalt = salt}));
        db.insert(db.businesses(), BusinessesCompanion::insert({.id = newId(),
                                                                .createdAt = now,
                                                                .updatedAt = now,
                                                                .deviceId = c.deviceId,
                                                                .userId = ownerId,
                                                                .name = input.businessName.trimmed(),
                                                                .phone = phone,
                                                                .businessTypes = joinNames(input.businessTypes),
                                                                .measureTypes = joinNames(choices.measureTypes)}));
        // The location's id is kept so it can go into "location_id" and be returned in SetupIds.
        const QString locationId = newId();
        db.insert(db.locations(), LocationsCompanion::insert({.id = locationId,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = ownerId,
                                                              .name = QStringLiteral("Main shop")}));
        db.setSetting("location_id", locationId);
        db.setSetting("suggested_units", choices.units.join(u','));
        return SetupIds{ownerId, locationId};
    });

    // The context belongs to the application's thread: it changes there, and
    // only once the transaction has committed.
    Ctx* ctx = &ctx_;
    // Applied only when the transaction has succeeded. A failed future skips this continuation,
    // and Ctx stays unchanged.
    auto apply = [ctx](const SetupIds& ids) {
        ctx->userId = ids.ownerId;
        ctx->locationId = ids.locationId;
    };
    // With an application object, the continuation is queued to the application's thread. Without
    // one, it runs synchronously on whichever thread finishes the future.
    if (QCoreApplication* app = QCoreApplication::instance()) return done.then(app, apply);
    return done.then(QtFuture::Launch::Sync, apply);
}

}  // namespace tavo
