// Join codes that share a backed-up shop with another device, and the web
// link that carries one.
#pragma once

#include <QString>

#include <optional>

namespace tavo {

/// The join page's default base address; a build may pass its own to joinLink.
inline constexpr auto kJoinPageBase = "https://tavo.app/tavo/join/";

/// base + "?code=" + the code encoded as an HTML form query component (a blank
/// becomes "+", reserved characters are percent-encoded as UTF-8).
QString joinLink(const QString& code, const QString& base = QString::fromLatin1(kJoinPageBase));

/// A typed code cleaned for sending: everything but ASCII letters and digits
/// removed, upper-cased; eight characters get a "-" after the fourth. None when
/// nothing is left or more than 12 characters are.
std::optional<QString> normaliseJoinCode(const QString& typed);

}  // namespace tavo
