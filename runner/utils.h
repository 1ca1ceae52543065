// Pure helpers of the native program: text conversion, the DPI-scaled window
// rectangle, the frame's place on the screen and the title-bar decision. No system calls, so every build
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

/// The widths of a window's frame around its client area: the title bar is
/// mostly `top`.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// The frame of a window whose client area is `client`, its frame's top-left
/// corner at the client's asked corner (as a Windows origin names the
/// frame's corner), moved the least into `area`, the screen's available
/// area. A frame wider or taller than the area is fitted to it (the client
/// shrinks by as much), so that every control, and the title bar, is on the
/// screen.
WindowRect frameInside(const WindowRect& client, const FrameMargins& margins, const WindowRect& area);

/// Whether the title bar should be dark, from the user's "AppsUseLightTheme"
/// value: 0 is dark, any other value light, no value leaves the title bar alone.
std::optional<bool> titleBarDark(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace tavo::runner
