// Join codes that share a backed-up shop with another device, and the web
// link that carries one.
#pragma once

#include "config.h"

#include <QString>

#include <optional>

namespace tavo {

/// base + "?code=" + the code encoded as an HTML form query component (a blank
/// becomes "+", reserved characters are percent-encoded as UTF-8). The base is
/// the build's join page (config::kJoinPageBase) unless one is given; none when
/// the base is empty: the build names no join page, so there is no link (and
/// no QR code) to offer, and the page says so.
std::optional<QString> joinLink(const QString& code, const QString& base = QString::fromUtf8(config::kJoinPageBase));

/// A typed code cleaned for sending: everything but ASCII letters and digits
/// removed, upper-cased; eight characters get a "-" after the fourth. None when
/// nothing is left or more than 12 characters are.
std::optional<QString> normaliseJoinCode(const QString& typed);

}  // namespace tavo
