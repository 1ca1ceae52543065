/*
 * Answers the URL opener channel: both methods read the "url" argument and judge it with
 * isLaunchableUrl, which parses in strict mode.
 */
#include "plugins/url_opener_plugin.h"

#include <QDesktopServices>
#include <QUrl>

namespace tavo {

bool isLaunchableUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A text with no scheme, such as a bare host name, gives false.
    return url.isValid() && !url.scheme().isEmpty() && !url.isRelative();
}

void urlOpenerPluginRegister(PluginRegistrar* registrar) {
    registrar->channels().setHandler(
        QString::fromLatin1(kUrlOpenerChannel), [](const MethodCall& call, MethodReply reply) {
            const QString url = call.args.value(QStringLiteral("url")).toString();
            if (call.method == QLatin1String("canLaunch")) {
                reply.success(isLaunchableUrl(url));
            } else if (call.method == QLatin1String("launch")) {
                // The && keeps openUrl from running for a rejected text, so the reply is true only
                // when the system reports the URL opened.
                reply.success(isLaunchableUrl(url) && QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)));
            } else {
                reply.notImplemented();
            }
        });
}

}  // namespace tavo
