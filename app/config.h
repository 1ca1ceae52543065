// Settings of the build, never typed by the user.
#pragma once

#include <QString>

// The backend that backs shops up: its base URL and publishable key. Builds
// set them with -DTAVO_BACKEND_URL=... and -DTAVO_BACKEND_KEY=... (CMake cache
// settings); a self-hosted tavo-cloud or a script points a built program
// elsewhere with the environment variables of the same names. Empty by
// default: a copy that names no backend sends nothing anywhere (no sign-in,
// no backup, no crash upload, no update check).
#ifndef TAVO_BACKEND_URL
#define TAVO_BACKEND_URL ""
#endif
#ifndef TAVO_BACKEND_KEY
#define TAVO_BACKEND_KEY ""
#endif

namespace tavo::config {

/// The environment variable `name` when it holds more than white space, else
/// the build's value; either without the spaces around it. A variable set to
/// spaces (a script's slip) names nothing, as an empty one does.
inline QString settingOr(const char* name, const char* built) {
    const QString env = qEnvironmentVariable(name).trimmed();
    return env.isEmpty() ? QString::fromUtf8(built).trimmed() : env;
}

inline constexpr char kBackendUrl[] = TAVO_BACKEND_URL;
inline constexpr char kBackendKey[] = TAVO_BACKEND_KEY;

/// The backend base URL: $TAVO_BACKEND_URL when set, else the build's; empty
/// when neither names one.
inline QString backendUrl() { return settingOr("TAVO_BACKEND_URL", kBackendUrl); }

/// The backend's publishable key: $TAVO_BACKEND_KEY when set, else the build's.
inline QString backendKey() { return settingOr("TAVO_BACKEND_KEY", kBackendKey); }

/// The application's version, as crash reports and the update check give it.
inline constexpr char kAppVersion[] = "1.1.3";

/// The system the application runs on, as crash reports give it.
#if defined(_WIN32)
inline constexpr char kPlatform[] = "windows";
#elif defined(__APPLE__)
inline constexpr char kPlatform[] = "macos";
#else
inline constexpr char kPlatform[] = "linux";
#endif

// Addresses of services outside the program. A build gives its own with
// -DTAVO_JOIN_PAGE_BASE="...", -DTAVO_WHATSAPP_BASE="..." and the like in its compiler flags.

/// The web page that opens a join link ("?code=" and the code follow). Empty
/// by default: the project runs no such page, so join links and their QR codes
/// are unavailable until a build names one.
#ifndef TAVO_JOIN_PAGE_BASE
#define TAVO_JOIN_PAGE_BASE ""
#endif
inline constexpr char kJoinPageBase[] = TAVO_JOIN_PAGE_BASE;

/// The join page: $TAVO_JOIN_PAGE_BASE when set (a self-hosted shop, a test),
/// else the build's; empty means no join links.
inline QString joinPageBase() { return settingOr("TAVO_JOIN_PAGE_BASE", kJoinPageBase); }

/// The WhatsApp click-to-chat address: scheme and host, without a trailing "/".
#ifndef TAVO_WHATSAPP_BASE
#define TAVO_WHATSAPP_BASE "https://wa.me"
#endif
inline constexpr char kWhatsAppBase[] = TAVO_WHATSAPP_BASE;

/// The WhatsApp number of the support line, in international form (country
/// code first, digits only, no "+"). Empty by default: the help page's chat
/// button stays off until a build names one with -DTAVO_SUPPORT_NUMBER="...".
#ifndef TAVO_SUPPORT_NUMBER
#define TAVO_SUPPORT_NUMBER ""
#endif
inline constexpr char kSupportNumber[] = TAVO_SUPPORT_NUMBER;

/// The product's web page, where a newer release is offered. Empty by default:
/// the update notice's button stays off until a build names one with
/// -DTAVO_PRODUCT_PAGE="...".
#ifndef TAVO_PRODUCT_PAGE
#define TAVO_PRODUCT_PAGE ""
#endif
inline constexpr char kProductPage[] = TAVO_PRODUCT_PAGE;

/// How many crash reports wait at most for sending.
inline constexpr int kCrashQueueLimit = 20;

}  // namespace tavo::config
