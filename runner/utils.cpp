#include "runner/utils.h"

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
      if (i + 1 >= length) return {};
      const std::uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return {};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return {};
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

namespace {
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t n = s.size();

  // The program's name: no escapes, only the first pair of quotation marks counts.
  std::u16string program;
  if (n > 0 && s[0] == u'"') {
    for (i = 1; i < n && s[i] != u'"'; ++i) program += s[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !isBlank(s[i]); ++i) program += s[i];
  }
  args.push_back(std::move(program));
  while (i < n && isBlank(s[i])) ++i;
  if (i >= n) return args;

  std::u16string current;
  int quotes = 0;     // 1 inside a quoted part, 0 outside
  int backslashes = 0;  // backslashes right before the current character
  while (i < n) {
    const char16_t c = s[i];
    if (isBlank(c) && quotes == 0) {
      args.push_back(std::move(current));
      current.clear();
      while (i < n && isBlank(s[i])) ++i;
      backslashes = 0;
      if (i >= n) return args;
    } else if (c == u'\\') {
      current += c;
      ++backslashes;
      ++i;
    } else if (c == u'"') {
      if (backslashes % 2 == 0) {
        // 2n backslashes and a quotation mark: n backslashes, the mark toggles quoting.
        current.erase(current.size() - backslashes / 2);
        ++quotes;
      } else {
        // 2n+1 backslashes and a quotation mark: n backslashes and a literal mark.
        current.erase(current.size() - backslashes / 2 - 1);
        current += u'"';
      }
      ++i;
      backslashes = 0;
      // A run of quotation marks: every third one is a literal mark.
      while (i < n && s[i] == u'"') {
        if (++quotes == 3) {
          current += u'"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
    } else {
      current += c;
      backslashes = 0;
      ++i;
    }
  }
  args.push_back(std::move(current));
  return args;
}

WindowRect scaleWindowRect(int x, int y, int width, int height, unsigned dpi) {
  const double scale = dpi / 96.0;
  return WindowRect{static_cast<int>(x * scale), static_cast<int>(y * scale), static_cast<int>(width * scale),
                    static_cast<int>(height * scale)};
}

std::optional<bool> titleBarDark(std::optional<std::uint32_t> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

}  // namespace tavo::runner
