// Links that leave the program: WhatsApp click-to-chat links and the URL opener.
//
// The click-to-chat address is the build's config::kWhatsAppBase. A prepared
// text is encoded as one URI component: its UTF-8 bytes, every byte other than
// A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ) as "%" and two upper-case hex digits
// (a space is %20, a line break %0A, the naira sign %E2%82%A6).
#pragma once

#include <QFuture>
#include <QString>

namespace tavo {

class ProviderContainer;

/// `text` encoded as one URI component (see above).
QString encodeUriComponent(const QString& text);

/// A chat with `number`, no text: base + "/" + number (help).
QString whatsAppChatLink(const QString& number);
/// A prepared text, the chat picked in WhatsApp: base + "/?text=" + text
/// (receipt, report summary, restock order).
QString whatsAppTextLink(const QString& text);
/// A prepared text to `number`: base + "/" + number + "?text=" + text (debt reminders).
QString whatsAppMessageLink(const QString& number, const QString& text);

/// Asks the system to open `url` through the "tavo/url_opener" channel. The
/// opener's answer is not used; a failed call reaches the future as an error.
QFuture<void> openUrl(ProviderContainer& container, const QString& url);

}  // namespace tavo
