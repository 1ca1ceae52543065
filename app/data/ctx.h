// The shared context of every business operation (database, device, current
// user and location, clock, activity log), row ids and staff PIN hashing.
#pragma once

#include "data/tavo_db.h"
#include "domain/roles.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tavo {

/// An action the current user's role does not hold (domain/roles.h), refused
/// by the repository whatever the page offered.
class NotAllowed : public std::logic_error {
public:
    explicit NotAllowed(Permission p)
        : std::logic_error("not allowed for this role: " + nameOf(p).toStdString()), permission_(p) {}
    Permission permission() const { return permission_; }

private:
    Permission permission_;
};

/// A time source in milliseconds since the Unix epoch. It is also called on
/// the database worker (through CtxSnapshot), so it must be safe to call there.
using Clock = std::function<std::int64_t()>;

/// The system clock in epoch milliseconds.
std::int64_t systemClockMs();

/// A copy of the context's values, taken on the app's thread and carried into a
/// transaction body, where the live Ctx must not be read.
struct CtxSnapshot {
    QString deviceId;
    QString userId;
    QString locationId;
    Clock clock;

    std::int64_t now() const { return clock(); }
    /// Appends one activity_log row through db (inside the body's transaction):
    /// a new id, created_at = updated_at = now(), this device and user.
    void log(Db& db, const QString& action, const QString& entity, const QString& entityId,
             const QString& detail = QString()) const;
    /// Throws NotAllowed unless the user's stored role (users.role of userId,
    /// a live and active row) holds the permission. Run inside the body of an
    /// operation that needs it, so that every path to the operation passes it.
    void require(Db& db, Permission permission) const;
};

/// The one context of the process. userId and locationId change by plain
/// assignment on the app's thread (login, setup, the location switch).
class Ctx {
public:
    /// An empty clock means the system clock.
    Ctx(std::shared_ptr<TavoDb> db, QString deviceId, QString userId = QString(), QString locationId = QString(),
        Clock clock = Clock());

    std::shared_ptr<TavoDb> db;
    QString deviceId;
    QString userId;
    QString locationId;
    Clock clock;

    /// The clock's reading, in epoch milliseconds.
    std::int64_t now() const { return clock(); }
    /// Appends one activity_log row; completes when it is written. Called from a
    /// transaction body on the worker, the row joins that transaction.
    QFuture<void> log(const QString& action, const QString& entity, const QString& entityId,
                      const QString& detail = QString()) const;
    /// The values to carry into a transaction body.
    CtxSnapshot snapshot() const { return {deviceId, userId, locationId, clock}; }
};

/// A random version-4 UUID from the system's secure source, as 36 lower-case
/// characters in groups of 8-4-4-4-12.
QString newId();

/// Base64 of SHA-256 applied 5000 times, first to the UTF-8 of salt + ":" + pin.
QString hashPin(const QString& pin, const QString& salt);

/// True exactly when the text is four ASCII digits.
bool isValidPin(const QString& text);

}  // namespace tavo
