/*
 * Pure computations for the native program: UTF-16 to UTF-8 conversion of command-line arguments,
 * DPI scaling of the window rectangle, placing a frame inside a screen area, and the title-bar
 * choice from the theme value.
 */
#include "runner/utils.h"

#include <algorithm>

namespace tavo::runner {

std::string wideToUtf8(const char16_t* text) {
    if (!text) return {};
    std::size_t length = 0;
    while (length < kMaxWideLength && text[length] != 0) ++length;

    std::string out;
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate at the end, or before a unit that is not a low surrogate, empties
            // the whole result.
            if (i + 1 >= length) return {};
            const std::uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return {};
            // Example: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
            // as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return {};
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Example: 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

WindowRect scaleWindowRect(int x, int y, int width, int height, unsigned dpi) {
    const double scale = dpi / 96.0;
    // At 144 dpi the scale is 1.5, so (10, 10, 1280, 720) becomes (15, 15, 1920, 1080).
    return WindowRect{static_cast<int>(x * scale), static_cast<int>(y * scale), static_cast<int>(width * scale),
                      static_cast<int>(height * scale)};
}

WindowRect frameInside(const WindowRect& client, const FrameMargins& margins, const WindowRect& area) {
    WindowRect frame{client.left, client.top, std::min(client.width + margins.left + margins.right, area.width),
                     std::min(client.height + margins.top + margins.bottom, area.height)};
    // Pulled back from the right and the bottom first, then onto the left and
    // the top edges.
    frame.left = std::min(frame.left, area.left + area.width - frame.width);
    frame.top = std::min(frame.top, area.top + area.height - frame.height);
    // Done last, so a corner left of or above the area moves onto its edge.
    frame.left = std::max(frame.left, area.left);
    frame.top = std::max(frame.top, area.top);
    return frame;
}

std::optional<bool> titleBarDark(std::optional<std::uint32_t> appsUseLightTheme) {
    if (!appsUseLightTheme) return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace tavo::runner
