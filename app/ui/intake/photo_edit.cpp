/*
 * Turns, straightens, crops, bounds and re-encodes a picture held as bytes. applyPhotoEdit first
 * probes the picture's size to work out how much of it the crop keeps. It then decodes the picture
 * through readPictureBounded only as large as that share needs, flattens it to opaque RGB32, turns
 * it once with rotated, crops and scales it, and writes JPEG. A failed decode or a failed write
 * returns the input bytes. applyPhotoEditInBackground runs the same work through QtConcurrent.
 */
#include "ui/intake/photo_edit.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace tavo {

namespace {

// Turns by any angle. A multiple of a quarter turn keeps the picture's own pixels, and any other
// angle grows the canvas to the turned bounding box. Example: 400x300 at 10 degrees gives
// 400·0.985+300·0.174 ≈ 446 by 400·0.174+300·0.985 ≈ 365.
QImage rotated(const QImage& image, double degrees) {
    const double whole = std::fmod(degrees, 360.0);
    // fmod keeps the sign, so -360 and 720 also land here and return the picture untouched.
    if (whole == 0) return image;
    if (std::fmod(whole, 90.0) == 0) return image.transformed(QTransform().rotate(whole));  // exact pixel turn
    const double rad = degrees * M_PI / 180.0;
    const double c = std::abs(std::cos(rad)), s = std::abs(std::sin(rad));
    const int w = image.width(), h = image.height();
    const int cw = int(std::lround(w * c + h * s)), ch = int(std::lround(w * s + h * c));
    QImage canvas(cw, ch, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing around the canvas centre keeps the turned picture centred, and the white fill shows
    // in the corners it leaves uncovered.
    p.translate(cw / 2.0, ch / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-w / 2.0, -h / 2.0), image);
    p.end();
    return canvas;
}

}  // namespace

QImage readPictureBounded(QIODevice* device, int longestSide, double keptShare, QSize* fullSize) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();  // before the orientation tag is applied
    if (fullSize) {
        *fullSize = stored;
        // A 90-degree orientation tag swaps width and height, so the reported size matches the
        // upright picture.
        if (stored.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
            fullSize->transpose();
    }
    if (stored.isValid() && longestSide > 0) {
        // The clamp caps the decode at twice the bound. With longestSide 2000 and keptShare 0.5
        // the target is 4000, so an 8000x6000 picture decodes at 4000x3000, while a picture
        // already under the target decodes at its own size.
        const double share = std::clamp(keptShare, 0.5, 1.0);
        const double want = longestSide / share;
        const int longer = std::max(stored.width(), stored.height());
        if (longer > want) {
            const double scale = want / longer;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                       std::max(1, int(std::lround(stored.height() * scale)))));
        }
    }
    return reader.read();
}

QByteArray applyPhotoEdit(const QByteArray& bytes, const PhotoEdit& edit) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    // The share of the turned picture's longer side that the crop keeps: the
    // picture is decoded only as large as that part needs to reach the bound.
    double kept = 1.0;
    {
        QImageReader probe(&in);
        probe.setAutoTransform(true);
        QSize size = probe.size();
        const bool tagTurns = probe.transformation() & QImageIOHandler::TransformationRotate90;
        if (size.isValid()) {
            // The turned picture's sides swap when exactly one of the tag and the edit's quarter
            // turns turns it by an odd quarter. The double modulo keeps negative turn counts
            // within 0 to 3.
            if (tagTurns != (((edit.quarterTurns % 4) + 4) % 2 == 1)) size.transpose();
            const double w = (edit.right - edit.left) * size.width(), h = (edit.bottom - edit.top) * size.height();
            const double longer = std::max(size.width(), size.height());
            // Example: a 4000x3000 turned picture with the default crop 0.03 to 0.97 keeps 3760 of
            // 4000, so kept is 0.94 and the decode target becomes about 2128. An empty or inverted
            // crop leaves kept at 1.
            if (w > 0 && h > 0) kept = std::max(w, h) / longer;
        }
    }
    // The probe has already read from the buffer, so it is rewound before the real decode.
    in.seek(0);
    QImage image = readPictureBounded(&in, kPhotoMaxSide, kept);
    if (image.isNull()) return bytes;
    if (image.hasAlphaChannel()) {  // flatten onto white: JPEG has no transparency
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        image = flat;
    } else {
        image = image.convertToFormat(QImage::Format_RGB32);
    }

    // The quarter turns and the straightening angle are applied as one rotation, so the picture is
    // resampled only once.
    const int turns = ((edit.quarterTurns % 4) + 4) % 4;
    image = rotated(image, turns * 90.0 + edit.angle);

    const int W = image.width(), H = image.height();
    // The crop fractions apply to the rotated canvas, which for a non-square angle is larger than
    // the picture itself.
    const long x = std::lround(W * edit.left), y = std::lround(H * edit.top);
    const long cw = std::lround((edit.right - edit.left) * W), ch = std::lround((edit.bottom - edit.top) * H);
    // A crop covering the whole canvas is skipped. The intersection keeps a crop that runs past an
    // edge inside the image.
    if (cw > 10 && ch > 10 && (cw < W || ch < H)) {
        const QRect crop = QRect(int(x), int(y), int(cw), int(ch)).intersected(image.rect());
        if (crop.width() > 10 && crop.height() > 10) image = image.copy(crop);
    }

    if (image.width() > kPhotoMaxSide || image.height() > kPhotoMaxSide) {
        // Scales the longer side to the bound: a 3760x2820 crop becomes 2000x1500.
        image = image.width() < image.height() ? image.scaledToHeight(kPhotoMaxSide, Qt::SmoothTransformation)
                                               : image.scaledToWidth(kPhotoMaxSide, Qt::SmoothTransformation);
    }

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kPhotoJpegQuality);
    // On a failed encode the original bytes come back, as they do for a failed decode.
    if (!writer.write(image)) return bytes;
    return out;
}

QFuture<QByteArray> applyPhotoEditInBackground(const QByteArray& bytes, const PhotoEdit& edit) {
    // The lambda captures bytes and edit by value, so the work does not depend on the caller's
    // objects staying alive.
    return QtConcurrent::run([bytes, edit] { return applyPhotoEdit(bytes, edit); });
}

}  // namespace tavo
