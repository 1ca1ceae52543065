/*
 * Holds the operation context and its thread hand-off. `Ctx` holds the live values; `snapshot()`
 * copies them into a `CtxSnapshot` that a database body can use. `Ctx::log` takes one clock
 * reading on the caller's thread and hands the write to `db->run`. There `CtxSnapshot::log`
 * inserts the row, and `require` checks the user's role against the store. `newId`, `hashPin` and
 * `isValidPin` are free helpers for row ids and PINs.
 */
#include "data/ctx.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <array>

namespace tavo {

std::int64_t systemClockMs() { return QDateTime::currentMSecsSinceEpoch(); }

void CtxSnapshot::require(Db& db, Permission permission) const {
    const auto& u = db.users();
    // Only a row matching both the id and `active` counts, so an unknown or deactivated user gets
    // no row and is refused below.
    const std::optional<User> user = db.select(u).where(u.id == userId && u.active == true).first();
    if (!user || !can(parseRole(user->role), permission)) throw NotAllowed(permission);
}

void CtxSnapshot::log(Db& db, const QString& action, const QString& entity, const QString& entityId,
                      const QString& detail) const {
    // One reading serves both timestamps, so `createdAt` and `updatedAt` of the new row are always
    // equal.
    const std::int64_t at = now();
    db.insert(db.activityLog(), ActivityLogCompanion::insert({.id = newId(),
                                                              .createdAt = at,
                                                              .updatedAt = at,
                                                              .deviceId = deviceId,
                                                              .userId = userId,
                                                              .action = action,
                                                              .entity = entity,
                                                              .entityId = entityId,
                                                              .detail = detail}));
}

Ctx::Ctx(std::shared_ptr<TavoDb> db, QString deviceId, QString userId, QString locationId, Clock clock)
    : db(std::move(db)),
      deviceId(std::move(deviceId)),
      userId(std::move(userId)),
      locationId(std::move(locationId)),
      clock(clock ? std::move(clock) : Clock(systemClockMs)) {}

QFuture<void> Ctx::log(const QString& action, const QString& entity, const QString& entityId,
                       const QString& detail) const {
    // The clock is read here, on the calling thread, like every other field.
    CtxSnapshot s = snapshot();
    const std::int64_t at = now();
    // The copied clock is swapped for a fixed reading, so the row's time is that of this call, not
    // of when the worker runs the body.
    s.clock = [at] { return at; };
    return db->run([s, action, entity, entityId, detail](Db& d) { s.log(d, action, entity, entityId, detail); });
}

QString newId() {
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> b;
    // Byte i takes bits 8*(i%4) of `words[i/4]`, low byte first; byte 5, for example, is bits 8 to
    // 15 of `words[1]`.
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    // Sets the version nibble to 4 and the top two bits of byte 8 to 10, as a version-4 UUID
    // requires.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give hex groups of 8, 4, 4, 4 and 12 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
        out += QLatin1Char(hex[b[i] >> 4]);
        out += QLatin1Char(hex[b[i] & 0x0F]);
    }
    return out;
}

QString hashPin(const QString& pin, const QString& salt) {
    QByteArray digest = QCryptographicHash::hash((salt + ":" + pin).toUtf8(), QCryptographicHash::Sha256);
    // Starts at 1 because the hash above is the first of the 5000 rounds.
    for (int i = 1; i < 5000; ++i) digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64());
}

bool isValidPin(const QString& text) {
    if (text.size() != 4) return false;
    for (QChar c : text) {
        // UTF-16 units are compared, so digits outside ASCII fail.
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

}  // namespace tavo
