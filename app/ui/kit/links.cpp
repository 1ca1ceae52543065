#include "ui/kit/links.h"

#include "config.h"
#include "engine/channels.h"
#include "ui/state/state.h"

#include <QUrl>

namespace tavo {

namespace {

QString base() { return QString::fromUtf8(config::kWhatsAppBase); }

}  // namespace

QString encodeUriComponent(const QString& text) {
    // Qt leaves A-Z a-z 0-9 - . _ ~ alone and writes upper-case hex digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// The number is encoded too, so that whatever a caller passes stays inside the
// path and cannot add a query or another path (digits pass unchanged).
QString whatsAppChatLink(const QString& number) { return base() + u'/' + encodeUriComponent(number); }

QString whatsAppTextLink(const QString& text) { return base() + QStringLiteral("/?text=") + encodeUriComponent(text); }

QString whatsAppMessageLink(const QString& number, const QString& text) {
    return whatsAppChatLink(number) + QStringLiteral("?text=") + encodeUriComponent(text);
}

QFuture<void> openUrl(ProviderContainer& container, const QString& url) {
    ChannelRegistry* channels = container.read(channelsProvider);
    return channels->invoke(QStringLiteral("tavo/url_opener"), QStringLiteral("launch"), {{QStringLiteral("url"), url}})
        .then([](const QVariant&) {});
}

}  // namespace tavo
