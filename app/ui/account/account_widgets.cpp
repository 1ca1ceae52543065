/*
 * Helpers for the account page. glyphIcon draws one icon-font glyph into a QIcon at 1x and 2x.
 * accountErrors turns an AccountError into its translated message for guarded actions. QrCodeView
 * encodes text with libqrencode into a grid of dark and light modules, then paints it with every
 * module the same whole number of device pixels inside a quiet zone.
 */
#include "ui/account/account_widgets.h"

#include "data/account_repo.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace tavo {

QIcon glyphIcon(char16_t codePoint, QRgb color, int size) {
    QIcon icon;
    // Both pixmaps share one logical size, so Qt picks the sharper one on a high-density screen.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setFont(theme::iconFont(size));
        p.setPen(theme::color(color));
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, icons::glyph(codePoint));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

ExpectedErrors accountErrors(const Tr& tr) {
    // tr is captured by copy, so the handler keeps the language it was made with.
    return [tr](std::exception_ptr error) -> std::optional<QString> {
        try {
            std::rethrow_exception(error);
        } catch (const AccountError& e) {
            return tr(e.key);
        } catch (...) {
            // Any other error gives no message, so it is not treated as one of this page's
            // expected errors.
            return std::nullopt;
        }
    };
}

QrCodeView::QrCodeView(int side, QWidget* parent) : QWidget(parent), _side(side) {
    setFixedSize(side, side);
    setObjectName(QStringLiteral("qrCode"));
}

bool QrCodeView::setText(const QString& text) {
    _text = text;
    _width = 0;
    _dots.clear();
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits, at error correction level M.
    // The unique_ptr frees the code with QRcode_free on either return.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    // When encoding fails, _width stays 0 and the view paints plain white.
    if (!code) {
        update();
        return false;
    }
    _width = code->width;
    _dots.resize(qsizetype(_width) * _width);
    // Only the lowest bit of each byte says whether a module is dark.
    for (int i = 0; i < _width * _width; ++i) _dots[i] = char(code->data[i] & 1);
    update();
    return true;
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (_width == 0) return;
    // Work in device pixels: every module is the same whole number of pixels,
    // and the symbol with its quiet zone sits centred in the square.
    const qreal ratio = devicePixelRatioF();
    // For example, a side of 220 at ratio 2 gives 440 device pixels. A symbol 25 modules wide plus
    // 8 for the quiet zone gives 33, so each module is 13 pixels. The offset is (440 - 429) / 2 +
    // 52 = 57.
    const int device = int(std::floor(_side * ratio));
    const int total = _width + 8;
    const int module = std::max(1, device / total);
    const int offset = (device - module * total) / 2 + 4 * module;
    QImage image(device, device, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < _width; ++y) {
        for (int x = 0; x < _width; ++x) {
            if (!_dots[qsizetype(y) * _width + x]) continue;
            for (int dy = 0; dy < module; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(offset + y * module + dy));
                for (int dx = 0; dx < module; ++dx) line[offset + x * module + dx] = qRgb(0, 0, 0);
            }
        }
    }
    image.setDevicePixelRatio(ratio);
    p.drawImage(QPointF(0, 0), image);
}

}  // namespace tavo
