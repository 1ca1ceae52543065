#include "domain/join_codes.h"

#include <QUrl>

namespace tavo {

std::optional<QString> joinLink(const QString& code, const QString& base) {
    if (base.isEmpty()) return std::nullopt;
    // Percent-encode everything outside the unreserved set (a space as %20),
    // then write the space the form way. A literal "%20" in the code has
    // become "%2520" and is left alone.
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(code));
    encoded.replace(QStringLiteral("%20"), QStringLiteral("+"));
    return base + QStringLiteral("?code=") + encoded;
}

std::optional<QString> normaliseJoinCode(const QString& typed) {
    QString s;
    for (QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            s += QChar(u >= u'a' && u <= u'z' ? char16_t(u - u'a' + u'A') : u);
    }
    if (s.isEmpty() || s.size() > 12) return std::nullopt;
    if (s.size() == 8) return s.left(4) + u'-' + s.mid(4);
    return s;
}

}  // namespace tavo
