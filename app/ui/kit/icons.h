// Icons: characters of the Material Icons font (theme::iconFont).
#pragma once

#include <QChar>
#include <QString>

namespace tavo::icons {

inline QString glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

inline constexpr char16_t kBackspace = 0xe14a;
inline constexpr char16_t kCheckCircle = 0xe86c;
inline constexpr char16_t kInfo = 0xe88e;          // filled information mark
inline constexpr char16_t kInfoOutline = 0xe88f;   // outlined information mark
inline constexpr char16_t kError = 0xe000;
inline constexpr char16_t kLock = 0xe897;
inline constexpr char16_t kStorefront = 0xea12;
inline constexpr char16_t kSmartphone = 0xe32c;
inline constexpr char16_t kCheckroom = 0xf19e;      // clothes hanger
inline constexpr char16_t kRiceBowl = 0xf1f5;
inline constexpr char16_t kLocalDrink = 0xe544;
inline constexpr char16_t kConstruction = 0xea3c;
inline constexpr char16_t kSpa = 0xeb4c;
inline constexpr char16_t kCategory = 0xe574;
inline constexpr char16_t kRestore = 0xe8b3;
inline constexpr char16_t kQrCodeScanner = 0xf206;
inline constexpr char16_t kExpandMore = 0xe5cf;

}  // namespace tavo::icons
