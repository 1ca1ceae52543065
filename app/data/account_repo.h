// The app's one client of the backend: one-time-code sign-in, the session in
// the device settings, the account function's shop actions and the HTTP
// transport that the sync engine, the crash upload and the reading service use.
#pragma once

#include "data/ctx.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavo {

class SyncEngine;

/// A refusal the account pages show: the translation key of its text.
class AccountError : public std::runtime_error {
public:
    explicit AccountError(QString key)
        : std::runtime_error("AccountError(" + key.toStdString() + ")"), key(std::move(key)) {}
    QString key;
};

/// A reply body that is not what the request promised (never an AccountError).
class BadReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One HTTP exchange. `reached` is false when no reply came (no connection,
/// a transport error, the deadline passed).
struct HttpReply {
    bool reached = false;
    int status = 0;
    QByteArray body;
    double serverMs = 0;  ///< the server's own time for the request, from "server-timing"
};

/// A shop of the signed-in account.
struct ShopRef {
    QString id;
    QString name;
    QString role;
};

class AccountRepo {
public:
    AccountRepo(std::shared_ptr<Ctx> ctx, QString baseUrl, QString apiKey);

    static constexpr int kPostTimeoutMs = 15000;
    /// Tests shorten every deadline by this factor (1 in the app).
    void setDeadlineScale(double scale) { deadlineScale_ = scale; }
    double deadlineScale() const { return deadlineScale_; }

    QNetworkAccessManager& client() { return *client_; }
    const QString& baseUrl() const { return baseUrl_; }
    const QString& apiKey() const { return apiKey_; }
    const std::shared_ptr<Ctx>& ctx() const { return ctx_; }

    /// Sends one request with a deadline that aborts it.
    QCoro::Task<HttpReply> send(QByteArray method, QString path, QByteArray body, std::optional<QString> token,
                                int timeoutMs, QList<QPair<QByteArray, QByteArray>> extraHeaders = {});

    /// POST of a JSON object; the reply object, or AccountError.
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, std::optional<QString> token = std::nullopt);
    static QString errorKey(const QString& code);

    QCoro::Task<> sendCode(QString contact);
    QCoro::Task<> verifyCode(QString contact, QString code);
    static bool isEmail(const QString& text) { return text.contains(QLatin1Char('@')); }
    static QString normalisePhone(const QString& text);
    /// The token hash and type of a sign-in link in the text, or none.
    static std::optional<QPair<QString, QString>> linkToken(const QString& text);

    /// Stores a session reply in one transaction.
    QCoro::Task<> saveSession(QJsonObject reply);
    /// The access token, refreshed when less than a minute of it is left.
    /// Refreshes that overlap share one request.
    QCoro::Task<QString> token();
    QCoro::Task<> signInDevice();
    QCoro::Task<bool> signedIn();
    QCoro::Task<std::optional<QString>> contact();

    QCoro::Task<> claim(QString businessId);
    QCoro::Task<QString> joinCode(QString businessId);
    QCoro::Task<QList<ShopRef>> myShops();
    QCoro::Task<QString> join(QString typed);
    QCoro::Task<> useShop(QString businessId);
    QCoro::Task<std::optional<QString>> syncBusinessId();
    /// A sync engine for the stored shop, or none without a shop or a session.
    QCoro::Task<std::unique_ptr<SyncEngine>> engine();

private:
    QCoro::Task<QString> refreshOnce();
    QCoro::Task<std::optional<QString>> setting(QString key);

    std::shared_ptr<Ctx> ctx_;
    std::unique_ptr<QNetworkAccessManager> client_;
    QString baseUrl_;
    QString apiKey_;
    struct Refresh;
    std::shared_ptr<Refresh> refreshing_;
    double deadlineScale_ = 1.0;
};

/// Reads a JSON number as a whole number: integers exactly, a fraction cut
/// to its whole part; none for anything else or beyond 64 bits.
std::optional<std::int64_t> jsonWhole(const class QJsonValue& v);

}  // namespace tavo
