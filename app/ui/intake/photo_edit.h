// The image work of the photo editor: turn, straighten, crop, bound the size
// and encode as JPEG. Pure functions of bytes; the background form runs on a
// worker thread so that the page stays responsive.
#pragma once

#include <QByteArray>
#include <QFuture>

class QIODevice;
class QImage;
class QSize;

namespace tavo {

/// One edit of a picture: clockwise quarter turns (0 to 3), a straightening
/// angle in degrees (-15 to 15, clockwise positive) and the crop as fractions
/// of the turned picture's width and height.
struct PhotoEdit {
    int quarterTurns = 0;
    double angle = 0;
    double left = 0.03;
    double top = 0.03;
    double right = 0.97;
    double bottom = 0.97;
};

/// The longest side of an edited picture, in pixels, and its JPEG quality.
inline constexpr int kPhotoMaxSide = 2000;
inline constexpr int kPhotoJpegQuality = 80;

/// Decodes a picture (its orientation tag applied) no larger than a result
/// whose longer side is `longestSide` needs: a bigger picture is scaled down by
/// the decoder itself, so that a 48-megapixel photo never needs its full-size
/// pixels in memory (Qt refuses such an allocation). `keptShare` is the share of
/// the picture's longer side that the edit keeps: a crop needs more pixels to
/// still reach the bound, up to twice the bound. A null image when the data
/// cannot be decoded. `fullSize`, when given, receives the picture's own size
/// (its orientation tag applied), or an invalid size when it is not known.
QImage readPictureBounded(QIODevice* device, int longestSide, double keptShare = 1.0, QSize* fullSize = nullptr);

/// Decodes `bytes` (its orientation tag applied), turns it by the quarter turns
/// plus the angle (a non-square angle onto a larger canvas whose uncovered
/// corners are white, with smooth interpolation), crops it (a crop of 10 px or
/// less in either direction is skipped), scales it to at most 2000 px on its
/// longer side and encodes it as JPEG at quality 80. Bytes that cannot be
/// decoded come back unchanged.
QByteArray applyPhotoEdit(const QByteArray& bytes, const PhotoEdit& edit);

/// applyPhotoEdit on a one-off worker thread.
QFuture<QByteArray> applyPhotoEditInBackground(const QByteArray& bytes, const PhotoEdit& edit);

}  // namespace tavo
