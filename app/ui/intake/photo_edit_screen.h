// The photo editor page: quarter turns, a straightening slider and a crop
// rectangle with four corner handles over the picture. "Use photo" writes the
// edited picture as JPEG under a new name into the program's private folder
// and closes the page with that file's path; leaving the page returns nothing.
#pragma once

#include "ui/intake/photo_edit.h"
#include "ui/kit/bar_page.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPushButton;
class QSlider;
class QLabel;
class QAbstractButton;

namespace tavo {

class PhotoArea;

/// The folder the edited pictures go to (made when missing).
QString photoEditFolder();
/// A new file name in `folder` for an edit of `source`, used by no file yet.
QString editedPhotoPath(const QString& folder, const QString& source);

class PhotoEditScreen : public BarPage {
    Q_OBJECT
public:
    PhotoEditScreen(ProviderContainer& container, QString file, QWidget* parent = nullptr);

    int quarterTurns() const { return _turns; }
    double angle() const { return _angle; }
    QRectF crop() const { return _crop; }
    /// Moves crop corner `corner` (0 top-left, 1 top-right, 2 bottom-left, 3
    /// bottom-right) by `movement` pixels over an area of `area` pixels. A
    /// rectangle narrower or lower than 0.1 is refused; edges stop at 0 and 1.
    void drag(int corner, QPointF movement, QSizeF area);
    /// The proportions (width / height) of the turned picture; 0.75 until decoded.
    double aspect() const;

protected:
    void retranslate() override;

private:
    QCoro::Task<> done();
    void turn(int by);

    QString _file;
    QImage _picture;     // decoded no larger than the edit needs, for the preview
    QSize _pictureSize;  // the picture's own size, for its proportions
    int _turns = 0;
    double _angle = 0;
    QRectF _crop{QPointF(0.03, 0.03), QPointF(0.97, 0.97)};
    bool _busy = false;

    QPushButton* _use;
    PhotoArea* _area;
    QAbstractButton* _left;
    QAbstractButton* _right;
    QLabel* _straighten;
    QSlider* _slider;
    friend class PhotoArea;
};

}  // namespace tavo
