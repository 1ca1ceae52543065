/*
 * Talks to the backend over HTTP and keeps the sign-in session in device settings. send is the
 * transport: it adds the key and bearer headers, aborts at a deadline and reports whether any HTTP
 * reply came. post builds on send, parses the JSON object and turns refusals into AccountError
 * carrying a translation key. Sign-in runs sendCode, then verifyCode, then saveSession, and token
 * refreshes through refreshOnce when under a minute remains, with overlapping callers sharing one
 * refresh through refreshing_. Shop actions fetch a token, post to the account function and may
 * store a shop id, which engine needs to build a SyncEngine.
 */
#include "data/account_repo.h"

#include "data/sync.h"
#include "domain/join_codes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo {

namespace {

// Device-setting keys: saveSession writes the auth_* session values, verifyCode writes the
// contact, and useShop writes the shop id that engine reads.
const QString kAccess = QStringLiteral("auth_access");
const QString kRefresh = QStringLiteral("auth_refresh");
const QString kExpires = QStringLiteral("auth_expires");
const QString kPhone = QStringLiteral("auth_phone");
const QString kContact = QStringLiteral("auth_contact");
const QString kBusiness = QStringLiteral("sync_business_id");

// Takes the number after the first "dur=" up to a comma: "app;dur=12.5, db;dur=3" gives 12.5. A
// header without "dur=", or text that does not parse as a number, gives 0.
double serverTiming(const QByteArray& header) {
    // "app;dur=12.5"
    const int at = header.indexOf("dur=");
    if (at < 0) return 0;
    bool ok = false;
    const double v = header.mid(at + 4).split(',').value(0).toDouble(&ok);
    return ok ? v : 0;
}

}  // namespace

std::optional<std::int64_t> jsonWhole(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = v.toInteger(sentinel);
    if (exact != sentinel) return exact;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(d));
}

// Shared state of one running refresh. The outcome holds either the token or the exception, so
// every waiter rethrows the same error the starter got.
struct AccountRepo::Refresh {
    struct Outcome {
        QString token;
        std::exception_ptr error;
    };
    QPromise<Outcome> promise;
};

// Trailing slashes are removed so that paths, which start with "/", join without a doubled slash.
AccountRepo::AccountRepo(std::shared_ptr<Ctx> ctx, QString baseUrl, QString apiKey)
    : ctx_(std::move(ctx)),
      client_(std::make_unique<QNetworkAccessManager>()),
      baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)) {
    while (baseUrl_.endsWith(QLatin1Char('/'))) baseUrl_.chop(1);
}

QCoro::Task<HttpReply> AccountRepo::send(QByteArray method, QString path, QByteArray body, std::optional<QString> token,
                                         int timeoutMs, QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    // Without a backend address no request leaves the machine: as unreached.
    if (baseUrl_.isEmpty()) co_return HttpReply{};
    QNetworkRequest req(QUrl(baseUrl_ + path));
    req.setRawHeader("content-type", "application/json");
    req.setRawHeader("apikey", apiKey_.toUtf8());
    if (token) req.setRawHeader("authorization", "Bearer " + token->toUtf8());
    for (const auto& [name, value] : extraHeaders) req.setRawHeader(name, value);
    // Redirects are not followed, so a 3xx comes back as a reached reply with its own status.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = method == "GET" ? client_->get(req) : client_->sendCustomRequest(req, method, body);
    // The reply is deleted later on every way out of the coroutine, including early returns and
    // exceptions.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting makes finished fire with OperationCanceledError, which is reported below as
    // unreached.
    QObject::connect(&deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
    // The scaled deadline is at least 1 ms: 15000 at scale 0.001 gives 15 ms, and at 0.00001 it
    // truncates to 0 and becomes 1.
    deadline.start(std::max(1, int(timeoutMs * deadlineScale_)));
    // A reply that already finished has emitted finished, so waiting for that signal would never
    // resume.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    deadline.stop();
    HttpReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP reply arrived, and cancellation means the deadline passed.
    // Any real status, including 4xx and 5xx, counts as reached.
    if (!status.isValid() || reply->error() == QNetworkReply::OperationCanceledError) co_return out;
    out.reached = true;
    out.status = status.toInt();
    out.body = reply->readAll();
    out.serverMs = serverTiming(reply->rawHeader("server-timing"));
    co_return out;
}

// Several backend codes share one key. An unknown or empty code gives "acct_failed".
QString AccountRepo::errorKey(const QString& code) {
    static const QList<QPair<QString, QString>> table = {
        {"owned_by_other", "acct_owned_by_other"},      {"device_limit", "acct_device_limit"},
        {"code_invalid", "acct_code_invalid"},          {"otp_expired", "acct_wrong_otp"},
        {"invalid_credentials", "acct_wrong_otp"},      {"phone_provider_disabled", "acct_phone_not_ready"},
        {"sms_send_failed", "acct_phone_not_ready"},    {"over_email_send_rate_limit", "acct_try_later"},
        {"over_sms_send_rate_limit", "acct_try_later"}, {"over_request_rate_limit", "acct_try_later"},
    };
    for (const auto& [c, key] : table)
        if (c == code) return key;
    return QStringLiteral("acct_failed");
}

QCoro::Task<QJsonObject> AccountRepo::post(QString path, QJsonObject body, std::optional<QString> token) {
    const QByteArray method("POST");
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    auto sending = send(method, path, payload, token, kPostTimeoutMs);
    const HttpReply r = co_await sending;
    // A request that got no reply becomes "needs_internet", so the page can tell offline apart
    // from a refusal.
    if (!r.reached) throw AccountError(QStringLiteral("needs_internet"));
    QJsonObject obj;
    // An empty body gives an empty object. A body that is not a JSON object fails only for a
    // status below 300.
    if (!r.body.trimmed().isEmpty()) {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.body, &e);
        if (e.error == QJsonParseError::NoError && doc.isObject()) {
            obj = doc.object();
        } else if (r.status < 300) {
            throw BadReply("the backend's reply is not a JSON object");
        }
        // An error page that is not JSON (a proxy's, say) is a refusal without a code.
    }
    // Below 300 is success; 3xx replies, which are not followed, count as refusals.
    if (r.status < 300) co_return obj;
    QString code;
    // The first of these fields that is present and not null gives the code, and numbers become
    // text. {"error_code":"otp_expired"} maps to "acct_wrong_otp"; a refusal with none of the
    // fields maps to "acct_failed".
    for (const char* field : {"error", "error_code", "msg"}) {
        const QJsonValue v = obj.value(QLatin1String(field));
        if (!v.isUndefined() && !v.isNull()) {
            code = v.toVariant().toString();
            break;
        }
    }
    throw AccountError(errorKey(code));
}

// Keeps only digits and '+'. "0801 234 5678" becomes "08012345678", then "+2348012345678"; a
// leading "234" gains a '+', and a number that already starts with '+' is kept as it is.
QString AccountRepo::normalisePhone(const QString& text) {
    QString s;
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')) s.append(c);
    if (s.startsWith(QLatin1Char('0'))) s = QStringLiteral("+234") + s.mid(1);
    if (s.startsWith(QLatin1String("234"))) s.prepend(QLatin1Char('+'));
    return s;
}

// Takes the first http or https URL in the trimmed text and reads "token", or else "token_hash". A
// type other than signup or invite, or no type at all, becomes magiclink; a URL that fails strict
// parsing gives none.
std::optional<QPair<QString, QString>> AccountRepo::linkToken(const QString& text) {
    static const QRegularExpression re(QStringLiteral(R"(https?://\S+)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QUrl url(m.captured(0), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QUrlQuery q(url);
    QString hash = q.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (hash.isEmpty()) hash = q.queryItemValue(QStringLiteral("token_hash"), QUrl::FullyDecoded);
    if (hash.isEmpty()) return std::nullopt;
    QString type =
        q.hasQueryItem(QStringLiteral("type")) ? q.queryItemValue(QStringLiteral("type")) : QStringLiteral("magiclink");
    if (type != QLatin1String("signup") && type != QLatin1String("invite")) type = QStringLiteral("magiclink");
    return QPair<QString, QString>{hash, type};
}

QCoro::Task<std::optional<QString>> AccountRepo::setting(QString key) {
    auto reading = ctx_->db->getSetting(key);
    co_return co_await reading;
}

// An empty contact is refused before any request. Text with '@' is sent as a lowercased email with
// create_user, and anything else as a normalised phone.
QCoro::Task<> AccountRepo::sendCode(QString contact) {
    contact = contact.trimmed();
    if (contact.isEmpty()) throw AccountError(QStringLiteral("acct_need_contact"));
    QJsonObject body;
    if (isEmail(contact)) {
        body.insert(QStringLiteral("email"), contact.toLower());
        body.insert(QStringLiteral("create_user"), true);
    } else {
        body.insert(QStringLiteral("phone"), normalisePhone(contact));
    }
    const QString path = QStringLiteral("/auth/v1/otp");
    co_await post(path, body);
}

QCoro::Task<> AccountRepo::verifyCode(QString contact, QString code) {
    contact = contact.trimmed();
    const bool email = isEmail(contact);
    // For email contacts a pasted sign-in link takes precedence over a typed code; phone contacts
    // never use links.
    const std::optional<QPair<QString, QString>> link = email ? linkToken(code) : std::nullopt;
    QJsonObject body;
    if (link) {
        body.insert(QStringLiteral("type"), link->second);
        body.insert(QStringLiteral("token_hash"), link->first);
    } else if (email) {
        body.insert(QStringLiteral("type"), QStringLiteral("email"));
        body.insert(QStringLiteral("email"), contact.toLower());
        body.insert(QStringLiteral("token"), code.trimmed());
    } else {
        body.insert(QStringLiteral("type"), QStringLiteral("sms"));
        body.insert(QStringLiteral("phone"), normalisePhone(contact));
        body.insert(QStringLiteral("token"), code.trimmed());
    }
    const QString path = QStringLiteral("/auth/v1/verify");
    const QJsonObject reply = co_await post(path, body);
    co_await saveSession(reply);
    // The contact is stored in the same form it was sent in. If saveSession throws, it is not
    // stored.
    const QString stored = email ? contact.toLower() : normalisePhone(contact);
    auto writing = ctx_->db->setSetting(kContact, stored);
    co_await writing;
}

QCoro::Task<> AccountRepo::saveSession(QJsonObject reply) {
    const QJsonValue access = reply.value(QStringLiteral("access_token"));
    const QJsonValue refresh = reply.value(QStringLiteral("refresh_token"));
    if (!access.isString()) throw BadReply("the session reply has no access token");
    const QJsonValue expiresIn = reply.value(QStringLiteral("expires_in"));
    // A missing or non-numeric expires_in counts as 3600 s. With now at 1,000,000 ms and 3600 s,
    // the expiry is stored as 4,600,000.
    const std::int64_t seconds = jsonWhole(expiresIn).value_or(3600);
    const std::int64_t expires = ctx_->now() + seconds * 1000;
    QString phone;
    const QJsonValue user = reply.value(QStringLiteral("user"));
    if (user.isObject() && user.toObject().value(QStringLiteral("phone")).isString())
        phone = user.toObject().value(QStringLiteral("phone")).toString();
    // One transaction: a new access token is never stored beside a refresh
    // token that the backend has already replaced.
    const QString a = access.toString();
    const bool hasRefresh = refresh.isString();
    // A missing refresh token leaves the stored one in place. The phone is written only when the
    // reply's user carries it as a string.
    const QString r = hasRefresh ? refresh.toString() : QString();
    auto body = [a, r, hasRefresh, expires, phone](Db& db) {
        db.setSetting(kAccess, a);
        if (hasRefresh) db.setSetting(kRefresh, r);
        db.setSetting(kExpires, QString::number(expires));
        if (!phone.isEmpty()) db.setSetting(kPhone, phone);
    };
    auto writing = ctx_->db->transaction(body);
    co_await writing;
    // This check comes after the write, so a reply without a refresh token still stores its access
    // token before failing.
    if (!refresh.isString()) throw BadReply("the session reply has no refresh token");
}

QCoro::Task<QString> AccountRepo::refreshOnce() {
    const std::optional<QString> refresh = co_await setting(kRefresh);
    // Without a stored refresh token no request is made.
    if (!refresh) throw AccountError(QStringLiteral("acct_sign_in_first"));
    QJsonObject body;
    body.insert(QStringLiteral("refresh_token"), *refresh);
    const QString path = QStringLiteral("/auth/v1/token?grant_type=refresh_token");
    const QJsonObject reply = co_await post(path, body);
    co_await saveSession(reply);
    const std::optional<QString> access = co_await setting(kAccess);
    // The token is read back from the store that saveSession just wrote.
    co_return access.value_or(QString());
}

QCoro::Task<QString> AccountRepo::token() {
    const std::optional<QString> access = co_await setting(kAccess);
    const std::optional<QString> expiresText = co_await setting(kExpires);
    bool ok = false;
    std::int64_t expires = expiresText ? expiresText->toLongLong(&ok) : 0;
    // A missing or unreadable expiry counts as 0, which forces a refresh.
    if (!ok) expires = 0;
    // The stored token is used only with more than 60000 ms left; one that expires exactly a
    // minute from now is refreshed.
    if (access && !access->isEmpty() && expires - ctx_->now() > 60000) co_return *access;

    if (refreshing_) {  // another caller is refreshing: wait for its outcome
        // This copy keeps the shared state alive after the starter clears refreshing_.
        auto running = refreshing_;
        auto waiting = running->promise.future();
        const Refresh::Outcome o = co_await waiting;
        if (o.error) std::rethrow_exception(o.error);
        co_return o.token;
    }
    auto mine = std::make_shared<Refresh>();
    mine->promise.start();
    // Set before the first suspension, so callers arriving during the refresh find it and wait.
    refreshing_ = mine;
    Refresh::Outcome outcome;
    try {
        outcome.token = co_await refreshOnce();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // Cleared before the outcome is published, so a later caller with an expired token starts a
    // new refresh instead of reusing this finished one.
    refreshing_.reset();
    mine->promise.addResult(outcome);
    mine->promise.finish();
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return outcome.token;
}

QCoro::Task<> AccountRepo::signInDevice() {
    QJsonObject data;
    data.insert(QStringLiteral("device_id"), ctx_->deviceId);
    QJsonObject body;
    body.insert(QStringLiteral("data"), data);
    // Signs up with only the device id as user data and stores the session that the reply carries.
    const QString path = QStringLiteral("/auth/v1/signup");
    const QJsonObject reply = co_await post(path, body);
    co_await saveSession(reply);
}

QCoro::Task<bool> AccountRepo::signedIn() {
    const std::optional<QString> refresh = co_await setting(kRefresh);
    // Only the presence of a stored refresh token is checked, not whether the backend still
    // accepts it.
    co_return refresh.has_value();
}

QCoro::Task<std::optional<QString>> AccountRepo::contact() {
    std::optional<QString> c = co_await setting(kContact);
    // A verified contact takes precedence; otherwise the phone from the session's user is used.
    if (!c) c = co_await setting(kPhone);
    co_return c;
}

// --- shop actions -------------------------------------------------------------

QCoro::Task<> AccountRepo::claim(QString businessId) {
    QJsonObject body;
    body.insert(QStringLiteral("action"), QStringLiteral("claim"));
    body.insert(QStringLiteral("business_id"), businessId);
    body.insert(QStringLiteral("device_id"), ctx_->deviceId);
    const QString t = co_await token();
    const QString path = QStringLiteral("/functions/v1/account");
    // The shop becomes the sync shop only if the backend accepts the claim, since post throws on a
    // refusal.
    co_await post(path, body, t);
    co_await useShop(businessId);
}

QCoro::Task<QString> AccountRepo::joinCode(QString businessId) {
    QJsonObject body;
    body.insert(QStringLiteral("action"), QStringLiteral("join_code"));
    body.insert(QStringLiteral("business_id"), businessId);
    const QString t = co_await token();
    const QString path = QStringLiteral("/functions/v1/account");
    const QJsonObject reply = co_await post(path, body, t);
    if (!reply.value(QStringLiteral("code")).isString()) throw BadReply("no code in the reply");
    co_return reply.value(QStringLiteral("code")).toString();
}

QCoro::Task<QList<ShopRef>> AccountRepo::myShops() {
    QJsonObject body;
    body.insert(QStringLiteral("action"), QStringLiteral("mine"));
    const QString t = co_await token();
    const QString path = QStringLiteral("/functions/v1/account");
    const QJsonObject reply = co_await post(path, body, t);
    const QJsonValue shops = reply.value(QStringLiteral("shops"));
    if (!shops.isArray()) throw BadReply("no shops in the reply");
    QList<ShopRef> out;
    for (const QJsonValue& v : shops.toArray()) {
        const QJsonObject o = v.toObject();
        // A single malformed entry fails the whole list. A missing name or role becomes an empty
        // string.
        if (!v.isObject() || !o.value(QStringLiteral("business_id")).isString()) throw BadReply("a shop without id");
        out.append({o.value(QStringLiteral("business_id")).toString(), o.value(QStringLiteral("name")).toString(),
                    o.value(QStringLiteral("role")).toString()});
    }
    co_return out;
}

QCoro::Task<QString> AccountRepo::join(QString typed) {
    const std::optional<QString> code = normaliseJoinCode(typed);
    // A code that does not normalise is refused before any request.
    if (!code) throw AccountError(QStringLiteral("acct_code_invalid"));
    // Joining points this store at another shop: never over a shop that is set
    // up here (a live business row and no unfinished download), or the next
    // sync would send this shop's rows to the other one.
    auto checking = ctx_->db->run([](Db& db) {
        const auto& b = db.businesses();
        return db.select(b).where(b.deleted == false).first().has_value() &&
               !db.getSetting(QStringLiteral("download_shop_id"));
    });
    if (co_await checking) throw std::logic_error("the shop is already set up");
    // A device without a session signs up first, so that token() has something to return.
    if (!co_await signedIn()) co_await signInDevice();
    QJsonObject body;
    body.insert(QStringLiteral("action"), QStringLiteral("join"));
    body.insert(QStringLiteral("code"), *code);
    body.insert(QStringLiteral("device_id"), ctx_->deviceId);
    const QString t = co_await token();
    const QString path = QStringLiteral("/functions/v1/account");
    const QJsonObject reply = co_await post(path, body, t);
    if (!reply.value(QStringLiteral("business_id")).isString()) throw BadReply("no shop in the reply");
    const QString id = reply.value(QStringLiteral("business_id")).toString();
    co_await useShop(id);
    co_return id;
}

QCoro::Task<> AccountRepo::useShop(QString businessId) {
    auto writing = ctx_->db->setSetting(kBusiness, businessId);
    co_await writing;
}

QCoro::Task<std::optional<QString>> AccountRepo::syncBusinessId() {
    const std::optional<QString> id = co_await setting(kBusiness);
    co_return id;
}

QCoro::Task<std::unique_ptr<SyncEngine>> AccountRepo::engine() {
    const std::optional<QString> id = co_await syncBusinessId();
    if (!id) co_return std::unique_ptr<SyncEngine>();
    // A SyncEngine is built only when both a shop id and a refresh token are stored; its remote is
    // built on this repo.
    if (!co_await signedIn()) co_return std::unique_ptr<SyncEngine>();
    auto remote = std::make_shared<SupabaseRemote>(this);
    co_return std::make_unique<SyncEngine>(ctx_->db, remote, *id, ctx_->clock);
}

}  // namespace tavo
