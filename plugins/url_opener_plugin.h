// URL opener plugin. Channel "tavo/url_opener", methods:
//   "canLaunch" {"url": text} -> true when the text is a complete URL with a scheme
//   "launch"    {"url": text} -> true when the system opened it
#pragma once

#include "engine/engine.h"

#include <QString>

namespace tavo {

inline constexpr char kUrlOpenerChannel[] = "tavo/url_opener";

void urlOpenerPluginRegister(PluginRegistrar* registrar);

/// Whether `text` is a URL the opener accepts: valid, with a scheme.
bool isLaunchableUrl(const QString& text);

}  // namespace tavo
