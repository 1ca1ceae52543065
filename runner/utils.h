// Pure helpers of the native program: text conversion, the DPI-scaled window
// rectangle and the title-bar decision. No system calls, so every build
// machine tests them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo::runner {

/// The longest UTF-16 text that wideToUtf8 reads, in code units.
inline constexpr std::size_t kMaxWideLength = 32767;

/// UTF-16 text, up to its first zero unit and at most kMaxWideLength units, as
/// UTF-8. None, and any text that is not valid UTF-16 (a lone surrogate), give
/// the empty text.
std::string wideToUtf8(const char16_t* text);

struct WindowRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

/// The window rectangle in physical pixels for a logical origin and size on a
/// monitor of `dpi` dots per inch: each value times dpi / 96, truncated.
WindowRect scaleWindowRect(int x, int y, int width, int height, unsigned dpi);

/// Whether the title bar should be dark, from the user's "AppsUseLightTheme"
/// value: 0 is dark, any other value light, no value leaves the title bar alone.
std::optional<bool> titleBarDark(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace tavo::runner
