// Characters of the icon font that the stock pages use.
#pragma once

namespace tavo::stock_icons {

// Each value is one UTF-16 code unit inside Unicode's Private Use Area. It draws as a glyph only
// in a widget whose font is the icon font.
inline constexpr char16_t kSearch = 0xe8b6;
inline constexpr char16_t kMoreVert = 0xe5d4;
inline constexpr char16_t kAdd = 0xe145;
inline constexpr char16_t kDelete = 0xe872;
inline constexpr char16_t kEdit = 0xe3c9;
inline constexpr char16_t kStore = 0xe8d1;
inline constexpr char16_t kTune = 0xe429;
inline constexpr char16_t kClose = 0xe5cd;
inline constexpr char16_t kScanner = 0xf206;
inline constexpr char16_t kTruck = 0xe558;
inline constexpr char16_t kPointOfSale = 0xf17e;
inline constexpr char16_t kUndo = 0xe166;
inline constexpr char16_t kReport = 0xe160;
inline constexpr char16_t kSwap = 0xe8d4;
inline constexpr char16_t kInventory = 0xe179;

}  // namespace tavo::stock_icons
