/*
 * Queues photographed pages for reading and sends them to the account service, which returns rows
 * that are matched against known products. Page pictures are copied into a snaps folder, and the
 * queue is a JSON array stored under the setting "snap_queue"; every change to it is a read,
 * change and write inside one transaction. process finds a queued entry, needs the shop's sync
 * business id, lists the live product names, base64-encodes the pages off-thread, posts a
 * hand-built JSON body, and maps failures to AccountError codes. Each reply row becomes a SnapRow,
 * whose unit price may be derived from a total. Its product id comes from matchItem, which
 * compares word sets and requires the pack sizes to be equal.
 */
#include "data/snap_repo.h"

#include "data/db.h"
#include "domain/money.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace tavo {

namespace {

const QString kQueueKey = QStringLiteral("snap_queue");

// A missing setting, invalid JSON, or JSON that is not an array all give an empty queue, so a
// damaged setting reads as no queued snaps.
QJsonArray parseQueue(const std::optional<QString>& text) {
    if (!text) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

QString queueText(const QJsonArray& queue) {
    return QString::fromUtf8(QJsonDocument(queue).toJson(QJsonDocument::Compact));
}

/// A JSON string literal of the text, quotes included.
QByteArray jsonString(const QString& text) {
    // The compact array form of a string s is ["s"], so removing the first and last bytes leaves
    // the escaped string with its quotes: a"b becomes "a\"b".
    QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

/// A member of a reply row as text: none when missing or null.
std::optional<QString> member(const QJsonObject& row, const char* name) {
    // Arrays and objects fall through to the throw, so a reply whose field is nested counts as a
    // failed account call.
    const QJsonValue v = row.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        // A number that is exactly whole prints without a fraction: 3.0 gives "3". Anything else
        // uses up to 15 significant digits: 2.5 gives "2.5".
        if (const std::optional<std::int64_t> whole = jsonWhole(v); whole && double(*whole) == v.toDouble())
            return QString::number(*whole);
        return QString::number(v.toDouble(), 'g', 15);
    }
    throw AccountError(QStringLiteral("acct_failed"));
}

// Lower-cases the text and splits it on anything that is not an ASCII letter or digit.
// One-character pieces are dropped: "Coca-Cola 5 L" gives {coca, cola}.
QSet<QString> wordsOf(const QString& text) {
    QSet<QString> words;
    QString word;
    const QString lower = text.toLower();
    auto flush = [&] {
        if (word.size() >= 2) words.insert(word);
        word.clear();
    };
    for (const QChar c : lower) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            word.append(c);
        else flush();
    }
    flush();
    return words;
}

/// Whether the path lies inside the folder (after resolving links and dots).
bool inside(const QString& folder, const QString& path) {
    // canonicalFilePath is empty for a path that does not exist, so a missing folder or file never
    // counts as inside. The added "/" stops "/a/snaps2" from matching the folder "/a/snaps".
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

}  // namespace

SnapRow SnapRow::fromJson(const QJsonObject& row) {
    SnapRow r;
    r.quantity = member(row, "quantity").value_or(QString()).trimmed();
    r.unitPrice = member(row, "unit_price_naira").value_or(QString()).trimmed();
    const QString total = member(row, "total_naira").value_or(QString()).trimmed();
    // The unit price is derived only when none was sent and a total was. kobo × 1000 ÷
    // quantity-in-milli, rounded: a total of 150000 kobo over a quantity of 3000 milli gives
    // 50000.
    if (r.unitPrice.isEmpty() && !total.isEmpty()) {
        const std::optional<std::int64_t> kobo = readTypedKobo(total).number();
        const std::optional<std::int64_t> qty = readTypedMilli(r.quantity).number();
        if (kobo && qty && *qty > 0) {
            try {
                r.unitPrice = fieldText(mulDivRound(*kobo, 1000, *qty), Bound::price);
            } catch (const std::exception&) {
                r.unitPrice.clear();  // beyond 64 bits: no price
            }
        }
    }
    r.name = member(row, "name").value_or(QString());
    r.unit = member(row, "unit").value_or(QString()).toLower();
    // A missing confidence counts as "low", which makes the row low under SnapRow::low.
    r.confidence = member(row, "confidence").value_or(QStringLiteral("low"));
    r.note = member(row, "note").value_or(QString());
    return r;
}

// A row needs checking unless the confidence is exactly "high", the quantity parses, and the name
// is not blank.
bool SnapRow::low() const {
    return !(confidence == QLatin1String("high") && readTypedMilli(quantity).number().has_value() &&
             !name.trimmed().isEmpty());
}

namespace {

// The numbers of a name with the letters that follow each ("1l", "500g", "1.5kg",
// "40x"), sorted: two names that differ here are different sizes or packs.
QStringList sizesOf(const QString& text) {
    QStringList sizes;
    const QString lower = text.toLower();
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    const auto letter = [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); };
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i < n;) {
        if (!digit(lower[i])) {
            ++i;
            continue;
        }
        QString size;
        while (i < n && digit(lower[i])) size += lower[i++];
        // A decimal mark between digits: "1.5" and "1,5" are one size.
        if (i + 1 < n && (lower[i] == QLatin1Char('.') || lower[i] == QLatin1Char(',')) && digit(lower[i + 1])) {
            size += QLatin1Char('.');
            ++i;
            while (i < n && digit(lower[i])) size += lower[i++];
        }
        // Spaces are skipped only to look for a unit. If letters follow, i moves past them.
        // Otherwise i stays at the spaces, which the outer loop steps over. For example, "1.5 kg"
        // gives "1.5kg".
        qsizetype j = i;
        while (j < n && lower[j] == QLatin1Char(' ')) ++j;
        while (j < n && letter(lower[j])) size += lower[j++];
        if (j > i && letter(lower[j - 1])) i = j;
        sizes << size;
    }
    // Sorting makes the order of sizes in a name irrelevant when two names' lists are compared.
    sizes.sort();
    return sizes;
}

}  // namespace

std::optional<QString> matchItem(const QString& name, const QList<QPair<QString, QString>>& known) {
    const QSet<QString> words = wordsOf(name);
    // A name with no words of two or more characters never matches anything.
    if (words.isEmpty()) return std::nullopt;
    const QStringList sizes = sizesOf(name);
    std::optional<QString> best;
    // Scores compared as fractions shared / all, exactly.
    qint64 bestShared = 0, bestAll = 1;
    for (const auto& [id, itemName] : known) {
        const QSet<QString> theirs = wordsOf(itemName);
        // Items whose sizes differ are skipped entirely: "Coke 35cl" never matches "Coke 50cl",
        // whatever their words share.
        if (theirs.isEmpty() || sizesOf(itemName) != sizes) continue;
        qint64 shared = 0;
        for (const QString& w : words) shared += theirs.contains(w);
        // all is the size of the union of the two word sets, so shared/all is their overlap ratio;
        // {coke, 50cl} against {coke, zero, 50cl} gives 2/3.
        const qint64 all = words.size() + theirs.size() - shared;
        if (!best || shared * bestAll > bestShared * all) {
            best = id;
            bestShared = shared;
            bestAll = all;
        }
    }
    // At least half the union must be shared: 1/3 is rejected because 2 < 3, while 2/4 is accepted
    // because 4 is not less than 4.
    if (!best || bestShared * 2 < bestAll) return std::nullopt;
    return best;
}

SnapRepo::SnapRepo(std::shared_ptr<Ctx> ctx, std::shared_ptr<AccountRepo> account, QString folder)
    : ctx_(std::move(ctx)), account_(std::move(account)), folder_(std::move(folder)) {
    // An empty folder argument selects "snaps" under the application's data location. The folder
    // is not created until folder() is called.
    if (folder_.isEmpty())
        folder_ =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("snaps"));
}

QString SnapRepo::folder() const {
    // The folder is created on each call if it is missing, so callers that write files always go
    // through this method.
    if (!QDir().mkpath(folder_)) throw std::runtime_error("cannot make the snaps folder");
    return folder_;
}

QCoro::Task<bool> SnapRepo::hasBackup() {
    auto reading = account_->syncBusinessId();
    const std::optional<QString> id = co_await reading;
    co_return id.has_value();
}

QCoro::Task<QJsonArray> SnapRepo::queue() {
    auto reading = ctx_->db->getSetting(kQueueKey);
    co_return parseQueue(co_await reading);
}

// The pages are copied into the snaps folder before the queue entry is written. If either step
// fails, the copies already made are deleted, leaving no files behind.
QCoro::Task<QString> SnapRepo::enqueue(QStringList pages, QString kind) {
    const QString dir = folder();
    const QString id = newId();
    // The worker answers none rather than throwing (QtConcurrent would wrap the exception).
    auto copying = QtConcurrent::run([dir, id, pages]() -> std::optional<QStringList> {
        QStringList copies;
        for (int i = 0; i < pages.size(); ++i) {
            const QString target =
                QDir(dir).filePath(id + QLatin1Char('-') + QString::number(i) + QStringLiteral(".jpg"));
            // QFile::copy refuses to overwrite an existing file, so a leftover file with the same
            // target name is removed first.
            QFile::remove(target);
            if (!QFile::copy(pages[i], target)) {
                for (const QString& c : copies) QFile::remove(c);
                return std::nullopt;
            }
            copies << target;
        }
        return copies;
    });
    const std::optional<QStringList> copied = co_await copying;
    if (!copied) throw std::runtime_error("a page picture could not be copied");
    const QStringList copies = *copied;
    QJsonObject entry;
    entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("kind"), kind);
    entry.insert(QStringLiteral("paths"), QJsonArray::fromStringList(copies));
    entry.insert(QStringLiteral("at"), double(ctx_->now()));
    // Read, change and write back in one transaction: queue changes never interleave.
    auto appending = ctx_->db->transaction([entry](Db& db) {
        QJsonArray q = parseQueue(db.getSetting(kQueueKey));
        q.append(entry);
        db.setSetting(kQueueKey, queueText(q));
    });
    // If the queue write fails, the copied pictures would belong to no entry, so they are deleted
    // before the error is passed on.
    try {
        co_await appending;
    } catch (...) {
        for (const QString& c : copies) QFile::remove(c);
        throw;
    }
    co_return id;
}

QCoro::Task<> SnapRepo::remove(QString id) {
    // Every entry with the id is dropped, but only the first one's paths are collected. The queue
    // is rewritten even when no entry matched.
    auto removing = ctx_->db->transaction([id](Db& db) {
        const QJsonArray q = parseQueue(db.getSetting(kQueueKey));
        QJsonArray kept;
        QStringList paths;
        bool first = true;
        for (const QJsonValue& v : q) {
            const QJsonObject e = v.toObject();
            if (e.value(QStringLiteral("id")).toString() != id) {
                kept.append(v);
                continue;
            }
            if (first) {
                for (const QJsonValue& p : e.value(QStringLiteral("paths")).toArray())
                    if (p.isString()) paths << p.toString();
                first = false;
            }
        }
        db.setSetting(kQueueKey, queueText(kept));
        return paths;
    });
    const QStringList paths = co_await removing;
    // Only copies inside our own folder are deleted, whatever the queue says.
    for (const QString& p : paths)
        if (inside(folder_, p)) QFile::remove(p);
}

// The JSON is assembled by hand. Text values go through jsonString, and the image data is inserted
// raw, since base64 uses only characters that need no escaping.
QByteArray SnapRepo::requestBody(const QString& businessId, const QString& kind,
                                 const QList<QPair<QString, QByteArray>>& images, const QStringList& knownItems) {
    QByteArray out;
    out += "{\"business_id\":" + jsonString(businessId);
    out += ",\"kind\":" + jsonString(kind);
    out += ",\"images\":[";
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (i) out += ',';
        out += "{\"media_type\":" + jsonString(images[i].first) + ",\"data\":\"" + images[i].second + "\"}";
    }
    out += "],\"known_items\":[";
    for (qsizetype i = 0; i < knownItems.size(); ++i) {
        if (i) out += ',';
        out += jsonString(knownItems[i]);
    }
    out += "]}";
    return out;
}

QCoro::Task<std::vector<SnapRow>> SnapRepo::process(QString id) {
    const QJsonArray q = co_await queue();
    QJsonObject entry;
    bool found = false;
    for (const QJsonValue& v : q) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id) {
            entry = v.toObject();
            found = true;
            break;
        }
    }
    if (!found) throw SnapGone();

    const std::optional<QString> business = co_await account_->syncBusinessId();
    if (!business) throw AccountError(QStringLiteral("snap_needs_account"));

    // Product names are sorted by name, then id, which gives known_items a stable order; the same
    // list later feeds matchItem.
    auto listing = ctx_->db->run([](Db& db) {
        QList<QPair<QString, QString>> known;
        for (const ResultRow& r :
             db.query(QStringLiteral("SELECT id, name FROM products WHERE deleted = 0 ORDER BY name, id")))
            known.append({r.text(QStringLiteral("id")), r.text(QStringLiteral("name"))});
        return known;
    });
    const QList<QPair<QString, QString>> known = co_await listing;

    QStringList paths;
    for (const QJsonValue& p : entry.value(QStringLiteral("paths")).toArray()) paths << p.toString();
    auto encoding = QtConcurrent::run([paths]() -> std::optional<QList<QPair<QString, QByteArray>>> {
        QList<QPair<QString, QByteArray>> images;
        for (const QString& path : paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
            const QByteArray bytes = file.readAll();
            if (file.error() != QFile::NoError) return std::nullopt;
            // The media type comes only from the file extension: ".png" in any case is sent as
            // PNG, and anything else is sent as JPEG.
            const QString type = path.toLower().endsWith(QLatin1String(".png")) ? QStringLiteral("image/png")
                                                                                : QStringLiteral("image/jpeg");
            images.append({type, bytes.toBase64()});
        }
        return images;
    });
    const std::optional<QList<QPair<QString, QByteArray>>> encoded = co_await encoding;
    if (!encoded) throw std::runtime_error("a queued page picture cannot be read");
    const QList<QPair<QString, QByteArray>>& images = *encoded;
    QStringList names;
    for (const auto& k : known) names << k.second;
    const QByteArray body = requestBody(*business, entry.value(QStringLiteral("kind")).toString(), images, names);

    HttpReply reply;
    // Any exception while getting the token or sending, including the deadline abort, is reported
    // as needs_internet, and the original error is not kept.
    try {
        const QString token = co_await account_->token();
        const QByteArray method("POST");
        const QString path = QString::fromLatin1(kPath);
        // The request's whole life is bounded (the deadline aborts it), not just its idle time.
        auto sending = account_->send(method, path, body, token, kReadTimeoutMs);
        reply = co_await sending;
    } catch (...) {
        throw AccountError(QStringLiteral("needs_internet"));
    }
    // The status checks run in order: unreached, then 422, then 429 with the page-limit error,
    // then anything that is not 200. A 429 with any other error body is reported as acct_failed.
    if (!reply.reached) throw AccountError(QStringLiteral("needs_internet"));
    if (reply.status == 422) throw AccountError(QStringLiteral("snap_could_not_read"));
    // The shop has sent as many pages as the server reads for it in an hour.
    if (reply.status == 429 && QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toString() ==
                                   QLatin1String("over_snap_page_limit"))
        throw AccountError(QStringLiteral("snap_page_limit"));
    if (reply.status != 200) throw AccountError(QStringLiteral("acct_failed"));

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    const QJsonValue rows = doc.isObject() ? doc.object().value(QStringLiteral("rows")) : QJsonValue();
    // The body must parse and hold a "rows" array. An object with no rows, or rows that are not an
    // array, is acct_failed.
    if (error.error != QJsonParseError::NoError || !rows.isArray()) throw AccountError(QStringLiteral("acct_failed"));
    std::vector<SnapRow> out;
    for (const QJsonValue& v : rows.toArray()) {
        // One row that is not an object fails the whole reply, so no partial list of rows is
        // returned.
        if (!v.isObject()) throw AccountError(QStringLiteral("acct_failed"));
        SnapRow row = SnapRow::fromJson(v.toObject());
        row.productId = matchItem(row.name, known);
        out.push_back(std::move(row));
    }
    co_return out;
}

}  // namespace tavo
