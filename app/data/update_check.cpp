/*
 * Fetches the backend's published version manifest and hands back its "version" only when it names
 * a later version than this build's. isNewer reduces each version text to three numbers with
 * pieces and compares them in order. checkForUpdate trims the base URL, asks once with a timer
 * that aborts the reply after 8 seconds, and turns a non-200 status, bad JSON, a missing text
 * version or a version not newer into none.
 */
#include "data/update_check.h"

#include "config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include <array>
#include <memory>

namespace tavo {

namespace {

std::array<qint64, 3> pieces(const QString& v) {
    std::array<qint64, 3> out{0, 0, 0};
    // Only the text before a "+" counts: "1.1.4+7" gives {1,1,4}, "2" gives {2,0,0}, "1.x" gives
    // {1,0,0}.
    const QStringList parts = v.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const qint64 n = parts.at(i).toLongLong(&ok);
        out[std::size_t(i)] = ok && n >= 0 ? n : 0;
    }
    return out;
}

}  // namespace

bool isNewer(const QString& version, const QString& current) {
    const auto a = pieces(version);
    const auto b = pieces(current.isEmpty() ? QString::fromLatin1(config::kAppVersion) : current);
    // The first differing piece decides; equal versions fall through and are not newer.
    for (std::size_t i = 0; i < 3; ++i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

QCoro::Task<std::optional<QString>> checkForUpdate(QString baseUrl) {
    while (baseUrl.endsWith(QLatin1Char('/'))) baseUrl.chop(1);
    if (baseUrl.isEmpty()) co_return std::nullopt;  // no backend: nobody is asked
    QNetworkAccessManager client;
    const QUrl url(baseUrl + QStringLiteral("/storage/v1/object/public/downloads/version.json"));
    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    QTimer deadline;
    deadline.setSingleShot(true);
    // An aborted reply finishes without an HTTP status, so the 200 check below turns a timeout
    // into none.
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(8000);
    // A reply already finished would never emit finished again, so awaiting it then would hang.
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) co_return std::nullopt;
    const QJsonValue v = doc.object().value(QStringLiteral("version"));
    if (!v.isString() || !isNewer(v.toString())) co_return std::nullopt;
    co_return v.toString();
}

}  // namespace tavo
