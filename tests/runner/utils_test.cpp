/*
 * Checks four runner helpers by their returned values. They convert zero-terminated UTF-16 text to
 * UTF-8, scale a window rectangle by a DPI value, fit a window frame inside an available screen
 * area, and choose a dark or light title bar from an optional value. Most tests are tables of
 * cases run through one loop of expectations.
 */
#include "runner/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo::runner {
namespace {

// A valid string converts to its UTF-8 bytes, and a character beyond the BMP (a surrogate pair)
// becomes a single four-byte sequence. An unpaired surrogate anywhere, even between ordinary
// letters, makes the whole result empty rather than a partial text. A null pointer also gives the
// empty string.
TEST(RunnerWideToUtf8, ConvertsValidTextAndRefusesLoneSurrogates) {
    struct Case {
        std::u16string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"₦500 Ọjà",
         "\xE2\x82\xA6"
         "500 \xE1\xBB\x8C"
         "j\xC3\xA0"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // beyond the BMP: four bytes
        {u"a\U0001D11Eb",
         "a\xF0\x9D\x84\x9E"
         "b"},
        {std::u16string(1, char16_t(0xD83D)), ""},  // lone high surrogate
        {std::u16string(1, char16_t(0xDE00)), ""},  // lone low surrogate
        {std::u16string{u'a', char16_t(0xD83D), u'b'}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(wideToUtf8(c.input.c_str()), c.expected);
    EXPECT_EQ(wideToUtf8(nullptr), "");
}

// The input is read only up to its first zero unit, so anything after an embedded zero is never
// seen. Text longer than kMaxWideLength is cut to that many units, which for plain ASCII is also
// that many bytes.
TEST(RunnerWideToUtf8, StopsAtZeroAndAtTheLengthLimit) {
    const std::u16string withZero{u'a', u'b', 0, u'c'};
    EXPECT_EQ(wideToUtf8(withZero.c_str()), "ab");

    const std::u16string longText(kMaxWideLength + 10, u'x');
    EXPECT_EQ(wideToUtf8(longText.c_str()).size(), kMaxWideLength);
}

// The scale is dpi over 96 with the fraction dropped. At 120 dpi, 10 * 120 / 96 = 12.5 gives 12
// and 1280 gives 1600. At 144 dpi, 10 gives 15. The negative left of -10 gives -12, not -13, so
// the fraction is dropped toward zero.
TEST(RunnerScaleWindowRect, ScalesByDpiAndTruncates) {
    EXPECT_EQ(scaleWindowRect(10, 10, 1280, 720, 96), (WindowRect{10, 10, 1280, 720}));
    EXPECT_EQ(scaleWindowRect(10, 10, 1280, 720, 144), (WindowRect{15, 15, 1920, 1080}));
    EXPECT_EQ(scaleWindowRect(10, 10, 1280, 720, 120), (WindowRect{12, 12, 1600, 900}));
    EXPECT_EQ(scaleWindowRect(-10, 10, 1280, 720, 120), (WindowRect{-12, 12, 1600, 900}));
}

// The frame is the client size grown by the margins (1280 + 1 + 1 = 1282 wide, 720 + 30 + 1 = 751
// high), with its corner at the client's origin, then moved back inside the area and shrunk to it
// when larger. In the third case, 1000 + 1282 passes 1920, so left becomes 1920 - 1282 = 638.
// Likewise 600 + 751 passes 1050, so top becomes 1050 - 751 = 299.
TEST(RunnerFrameInside, TheWholeFrameShowsOnTheAvailableArea) {
    const FrameMargins titled{1, 30, 1, 1};
    const WindowRect screen{0, 0, 1920, 1050};  // a panel takes the bottom 30 pixels
    struct Case {
        const char* name;
        WindowRect client;
        FrameMargins margins;
        WindowRect area;
        WindowRect frame;
    };
    const Case cases[] = {
        {"fits: the origin is the frame's corner", {10, 10, 1280, 720}, titled, screen, {10, 10, 1282, 751}},
        {"no frame known yet", {10, 10, 1280, 720}, {}, screen, {10, 10, 1280, 720}},
        {"past the right and the bottom", {1000, 600, 1280, 720}, titled, screen, {638, 299, 1282, 751}},
        {"above and left of the area", {-50, -20, 800, 600}, titled, {0, 28, 1920, 1052}, {0, 28, 802, 631}},
        {"taller than the area: fitted to its height",
         {10, 10, 1280, 720},
         titled,
         {0, 0, 1300, 740},
         {10, 0, 1282, 740}},
        {"a 1280 x 720 screen: fitted to it", {10, 10, 1280, 720}, titled, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {"a 1280 x 720 screen with a panel", {10, 10, 1280, 720}, titled, {0, 0, 1280, 690}, {0, 0, 1280, 690}},
        {"an 800 x 600 screen", {10, 10, 1280, 720}, titled, {0, 0, 800, 600}, {0, 0, 800, 600}},
        {"an 800 x 600 screen without a frame known", {10, 10, 1280, 720}, {}, {0, 0, 800, 600}, {0, 0, 800, 600}},
        {"a second screen on the left", {-1900, 10, 1280, 720}, titled, {-1920, 0, 1920, 1080}, {-1900, 10, 1282, 751}},
    };
    // Each case checks the exact frame and also that every edge lies within the area. Any case
    // added to the table must therefore keep the frame on the available area.
    for (const Case& c : cases) {
        const WindowRect frame = frameInside(c.client, c.margins, c.area);
        EXPECT_EQ(frame, c.frame) << c.name;
        EXPECT_GE(frame.left, c.area.left) << c.name;
        EXPECT_GE(frame.top, c.area.top) << c.name;
        EXPECT_LE(frame.left + frame.width, c.area.left + c.area.width) << c.name;
        EXPECT_LE(frame.top + frame.height, c.area.top + c.area.height) << c.name;
    }
}

// Only a value of zero asks for a dark title bar, and any other value gives false. With no value
// the result is empty, which the test name reads as leaving the title bar untouched.
TEST(RunnerTitleBar, DarkOnlyForZeroAndUntouchedWithoutValue) {
    EXPECT_EQ(titleBarDark(0u), true);
    EXPECT_EQ(titleBarDark(1u), false);
    EXPECT_EQ(titleBarDark(7u), false);
    EXPECT_EQ(titleBarDark(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavo::runner
