// The application's one visual theme (light only): colours, text sizes, the
// style of buttons, fields and cards, and the icon font.
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>

class QApplication;
class QWidget;

namespace tavo {

class AssetBundle;

namespace theme {

inline constexpr QRgb kPrimary = 0xFF3D3BF3;
inline constexpr QRgb kGradientEnd = 0xFFA62CE6;  // the brand gradient runs from kPrimary to this
inline constexpr QRgb kDarkText = 0xFF0D0D2B;
inline constexpr QRgb kMutedText = 0xFF64647A;
inline constexpr QRgb kLine = 0xFFE3E3EC;
inline constexpr QRgb kError = 0xFF9B1C1C;
inline constexpr QRgb kSuccess = 0xFF15803D;
inline constexpr QRgb kPageBackground = 0xFFF5F5F9;
inline constexpr QRgb kSurface = 0xFFFFFFFF;
inline constexpr QRgb kPrimaryTint = 0xFFEEEDFE;  // light brand-tinted background
inline constexpr QRgb kFocusRing = kDarkText;     // the ring around the control that has the keyboard
inline constexpr int kFocusRingWidth = 3;

/// Text sizes in pixels.
inline constexpr int kBodyLarge = 17;
inline constexpr int kBodyMedium = 16;

/// Values of the "variant" property that the style sheet knows on QPushButton.
inline constexpr char kFilled[] = "filled";
inline constexpr char kOutlined[] = "outlined";
inline constexpr char kText[] = "text";
inline constexpr char kChip[] = "chip";  // checkable: a choice chip
/// The "variant" of a list (any item view) drawn as the theme's rows: the row
/// font, colours, height and selection. Popup lists (a completer's) get it
/// on their own.
inline constexpr char kList[] = "list";

/// The height of a row in a themed list, in pixels.
inline constexpr int kListRowHeight = 44;

QColor color(QRgb rgb);

/// The pen of the focus ring that painted controls (rows, tiles, cards) draw.
QPen focusPen();

/// A font of the application's family at `pixelSize` and `weight` (100 .. 900).
QFont font(int pixelSize, int weight = 400);

/// The icon font at `pixelSize`; icons are single characters of it (ui/icons.h).
QFont iconFont(int pixelSize);

/// The style sheet of the whole application.
QString styleSheet();

/// Loads the fonts of the asset bundle ("assets/fonts/*.ttf") once.
void loadFonts(const AssetBundle& bundle);

/// Applies the theme to the application: style, palette, font, style sheet
/// and the focus rules (ui/kit/focus_rules.h).
void apply(QApplication& app);

/// The style sheet of a row of tabs (a QTabBar's own): the labels on white,
/// the chosen one underlined in the brand colour, the focused one in the ring.
QString tabBarStyleSheet();

/// Sets the "variant" of a button (or of a list: kList) and refreshes its style.
void setVariant(QWidget* button, const char* variant);

}  // namespace theme
}  // namespace tavo
