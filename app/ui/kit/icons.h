// Icons: characters of the Material Icons font (theme::iconFont).
#pragma once

#include <QChar>
#include <QString>

namespace tavo::icons {

// Wraps one UTF-16 unit as a one-character string; every constant below is under 0x10000, so none
// needs a surrogate pair.
inline QString glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

// These are code points of the icon font; text built from them shows these icons only where it is
// drawn in that font.
inline constexpr char16_t kBackspace = 0xe14a;
inline constexpr char16_t kCheckCircle = 0xe86c;
inline constexpr char16_t kInfo = 0xe88e;         // filled information mark
inline constexpr char16_t kInfoOutline = 0xe88f;  // outlined information mark
inline constexpr char16_t kError = 0xe000;
inline constexpr char16_t kLock = 0xe897;
inline constexpr char16_t kStorefront = 0xea12;
inline constexpr char16_t kSmartphone = 0xe32c;
inline constexpr char16_t kCheckroom = 0xf19e;  // clothes hanger
inline constexpr char16_t kRiceBowl = 0xf1f5;
inline constexpr char16_t kLocalDrink = 0xe544;
inline constexpr char16_t kConstruction = 0xea3c;
inline constexpr char16_t kSpa = 0xeb4c;
inline constexpr char16_t kCategory = 0xe574;
inline constexpr char16_t kRestore = 0xe8b3;
inline constexpr char16_t kQrCodeScanner = 0xf206;
inline constexpr char16_t kExpandMore = 0xe5cf;
inline constexpr char16_t kExpandLess = 0xe5ce;
inline constexpr char16_t kArrowBack = 0xe5c4;
inline constexpr char16_t kChevronRight = 0xe5cc;
// The home screen's tiles and rows, and the pages they open.
inline constexpr char16_t kPointOfSale = 0xf17e;
inline constexpr char16_t kAddBox = 0xe146;
inline constexpr char16_t kPayments = 0xef63;
inline constexpr char16_t kTrendingUp = 0xe8e5;
inline constexpr char16_t kCallReceived = 0xe0b5;
inline constexpr char16_t kCallMade = 0xe0b2;
inline constexpr char16_t kInventory = 0xe179;
inline constexpr char16_t kCalculate = 0xea5f;
inline constexpr char16_t kInsights = 0xf092;
inline constexpr char16_t kReceipt = 0xe8b0;
inline constexpr char16_t kChecklist = 0xe6b1;
inline constexpr char16_t kLocalShipping = 0xe558;
inline constexpr char16_t kSchedule = 0xe8b5;
inline constexpr char16_t kBadge = 0xea67;
inline constexpr char16_t kCloudSync = 0xeb5a;
inline constexpr char16_t kSettings = 0xe8b8;
inline constexpr char16_t kHelp = 0xe887;
inline constexpr char16_t kNewItem = 0xe148;  // a plus in a circle
inline constexpr char16_t kUploadFile = 0xe9fc;
inline constexpr char16_t kPersonAdd = 0xe7fe;
inline constexpr char16_t kPhotoCamera = 0xe412;

}  // namespace tavo::icons
