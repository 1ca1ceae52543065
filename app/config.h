// Settings of the build, never typed by the user.
#pragma once

namespace tavo::config {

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

/// How many crash reports wait at most for sending.
inline constexpr int kCrashQueueLimit = 20;

}  // namespace tavo::config
