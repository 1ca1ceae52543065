// Pieces the account pages share: their icons, the QR code view, and the
// mapping of an AccountError to its translated text.
#pragma once

#include "l10n/tr.h"
#include "ui/kit/guarded.h"

#include <QIcon>
#include <QString>
#include <QWidget>

namespace tavo {

namespace account_icons {
inline constexpr char16_t kPhone = 0xe0cd;
inline constexpr char16_t kEmail = 0xe0be;
inline constexpr char16_t kQrCode = 0xef6b;
inline constexpr char16_t kSync = 0xe627;
inline constexpr char16_t kVerified = 0xef76;
inline constexpr char16_t kDownload = 0xf090;
inline constexpr char16_t kStorefront = 0xea12;
}  // namespace account_icons

/// An icon of the icon font's character in `color`, for buttons.
QIcon glyphIcon(char16_t codePoint, QRgb color, int size = 20);

/// AccountError shows as the text of its key; every other error goes on.
ExpectedErrors accountErrors(const Tr& tr);

/// A QR code of a text: the symbol's modules in black on white with a quiet
/// zone of four modules, drawn in whole device pixels so it stays sharp at any
/// scale. `side` is its logical size (square).
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(int side = 220, QWidget* parent = nullptr);
    /// Encodes `text`; false (and an empty view) when it cannot be encoded.
    bool setText(const QString& text);
    QString text() const { return _text; }
    /// Modules per side of the symbol, without the quiet zone; 0 when empty.
    int modules() const { return _width; }
    QSize sizeHint() const override { return {_side, _side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _side;
    QString _text;
    int _width = 0;
    QByteArray _dots;  ///< one byte per module, row by row: 1 dark, 0 light
};

}  // namespace tavo
