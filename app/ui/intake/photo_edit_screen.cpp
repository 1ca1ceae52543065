/*
 * Runs the photo editor page and writes its result. PhotoEditScreen holds the edit state: quarter
 * turns, a straightening angle and a crop rectangle in shares of the turned picture. It also holds
 * a preview decoded once in the constructor. PhotoArea, a friend of the screen, paints from that
 * state and routes mouse drags and arrow keys into drag. The turn buttons and the slider change
 * the state directly and repaint the area. done copies the state into a PhotoEdit, runs
 * applyPhotoEditInBackground on the file's bytes, saves the result under a fresh name from
 * editedPhotoPath and pops the page with that path.
 */
#include "ui/intake/photo_edit_screen.h"

#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSlider>
#include <QStandardPaths>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace tavo {

namespace {
// The diameter, in pixels, both of a corner handle's drawn circle and of the circle that a press
// or a hover must fall in.
constexpr int kHandle = 36;
// The gap kept between the widget's edge and the picture rectangle, so that handles on the
// picture's edge still lie inside the widget.
constexpr int kMargin = 24;
// Keyboard steps of a crop corner, as shares of the picture's width or height.
constexpr double kSmallStep = 0.01;
constexpr double kLargeStep = 0.1;
constexpr char16_t kRotateLeft = 0xe419;
constexpr char16_t kRotateRight = 0xe41a;
}  // namespace

QString photoEditFolder() {
    // AppLocalDataLocation is a per-user, per-application folder. mkpath also succeeds when the
    // folder already exists, and a failure becomes a runtime_error that done catches.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString path = QDir(base).filePath(QStringLiteral("photo_edits"));
    if (!QDir().mkpath(path)) throw std::runtime_error("cannot make the photo folder");
    // Leaves the folder readable, writable and listable by its owner only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString editedPhotoPath(const QString& folder, const QString& source) {
    // The source's name without its extensions and without the mark an earlier
    // edit gave it, then a mark of its own: every edit is a file of its own, also
    // two crops of one picture and pictures of one name from two folders.
    static const QRegularExpression earlier(QStringLiteral("-[0-9a-f]{32}$"));
    // Example: "shelf.front.png" gives "shelf". An earlier edit "shelf-<32 hex digits>.jpg" also
    // gives "shelf", so marks never pile up. The stem is cut to 60 characters.
    QString stem = QFileInfo(source).fileName().section(u'.', 0, 0).remove(earlier).left(60);
    if (stem.isEmpty()) stem = QStringLiteral("photo");
    const QDir dir(folder);
    // QUuid's Id128 form is 32 lowercase hex digits, the same shape the expression strips. The
    // loop repeats only while a name is already taken.
    for (;;) {
        const QString path =
            dir.filePath(stem + u'-' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".jpg"));
        if (!QFileInfo::exists(path)) return path;
    }
}

/// The picture (turned and straightened), the shade outside the crop and the
/// four corner handles; dragging a handle moves its corner.
class PhotoArea : public QWidget {
public:
    explicit PhotoArea(PhotoEditScreen* screen) : QWidget(screen), _screen(screen) {
        setObjectName(QStringLiteral("photoArea"));
        setMinimumSize(200, 160);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    /// The handle the keyboard moves (0 to 3), ringed while the area has focus.
    int focusedHandle() const { return _focused; }
    /// The picture rectangle inside the widget, centred with a margin.
    QRectF pictureRect() const {
        const QRectF room = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
        const double a = _screen->aspect();
        // Fits the aspect inside the room. In a 600x448 widget the room is 552x400; with aspect
        // 0.75 the width-first height of 736 is too tall, so the picture becomes 300x400, centred.
        double w = room.width(), h = w / a;
        if (h > room.height()) {
            h = room.height();
            w = h * a;
        }
        return QRectF(room.center().x() - w / 2, room.center().y() - h / 2, w, h);
    }
    QPointF corner(int c) const {
        const QRectF r = pictureRect();
        const QRectF& k = _screen->_crop;
        // Odd corners take the right edge and corners 2 and 3 the bottom edge, matching drag's
        // numbering: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
        return {r.left() + (c % 2 ? k.right() : k.left()) * r.width(),
                r.top() + (c / 2 ? k.bottom() : k.top()) * r.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = pictureRect();
        if (!_screen->_picture.isNull()) {
            p.save();
            // The picture is rotated about the area's centre by the quarter turns plus the
            // straightening angle.
            p.translate(area.center());
            p.rotate(_screen->_turns * 90.0 + _screen->_angle);
            const bool odd = _screen->_turns % 2;
            // For an odd number of quarter turns the picture is drawn with the area's sides
            // swapped. After the turn it then fills the area, whose proportions come from the
            // turned aspect.
            const QSizeF before = odd ? QSizeF(area.height(), area.width()) : area.size();
            p.drawImage(QRectF(QPointF(-before.width() / 2, -before.height() / 2), before), _screen->_picture);
            p.restore();
        } else {
            // With no decoded picture, the area is filled with a flat colour.
            p.fillRect(area, QColor(0xFF2A2A3A));
        }
        // The shade: everything outside the crop darkened, the crop outlined.
        const QRectF& k = _screen->_crop;
        const QRectF crop(area.left() + k.left() * area.width(), area.top() + k.top() * area.height(),
                          k.width() * area.width(), k.height() * area.height());
        QPainterPath outside;
        outside.addRect(area);
        outside.addRect(crop);
        // Under the odd-even rule the crop rectangle is a hole in the outer one, so only the part
        // outside the crop darkens.
        outside.setFillRule(Qt::OddEvenFill);
        p.fillPath(outside, QColor(0, 0, 0, 0x99));
        p.setPen(QPen(QColor(theme::kPrimary), 2));
        p.drawRect(crop);
        for (int c = 0; c < 4; ++c) {
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(QColor(theme::kPrimary));
            p.drawEllipse(corner(c), kHandle / 2.0 - 1.5, kHandle / 2.0 - 1.5);
            // The dashed ring marks the handle the arrow keys move, and only while the area has
            // keyboard focus.
            if (c == _focused && hasFocus()) {
                p.setPen(QPen(Qt::white, 2, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(corner(c), kHandle / 2.0 + 4, kHandle / 2.0 + 4);
            }
        }
    }
    // The keyboard: Tab and Shift+Tab go through the four handles before leaving
    // the area, the arrows move the focused one (with Shift in larger steps).
    bool focusNextPrevChild(bool next) override {
        // While the area has focus, Tab from handles 0 to 2 and Shift+Tab from handles 1 to 3 stay
        // inside the area. Past the last handle in either direction, the usual focus chain takes
        // over.
        if (hasFocus() && (next ? _focused < 3 : _focused > 0)) {
            _focused += next ? 1 : -1;
            update();
            return true;
        }
        return QWidget::focusNextPrevChild(next);
    }
    void focusInEvent(QFocusEvent* e) override {
        // Entering by Tab starts at the first handle and entering by Shift+Tab at the last. A
        // click or any other focus reason keeps the handle used last.
        if (e->reason() == Qt::TabFocusReason) _focused = 0;
        if (e->reason() == Qt::BacktabFocusReason) _focused = 3;
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The step is a share of the picture rectangle turned into pixels, which drag turns back
        // into a share. So Shift+Right on handle 1 moves the right edge by exactly 0.1.
        const QSizeF area = pictureRect().size();
        const double step = e->modifiers() & Qt::ShiftModifier ? kLargeStep : kSmallStep;
        QPointF by;
        switch (e->key()) {
        case Qt::Key_Left: by = {-step * area.width(), 0}; break;
        case Qt::Key_Right: by = {step * area.width(), 0}; break;
        case Qt::Key_Up: by = {0, -step * area.height()}; break;
        case Qt::Key_Down: by = {0, step * area.height()}; break;
        // Any other key goes to the base handler unconsumed.
        default: QWidget::keyPressEvent(e); return;
        }
        guarded(_screen, [this, &by, &area] { _screen->drag(_focused, by, area); });
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        _dragging = -1;
        // Every corner is tested, and where handles overlap the last one under the press wins. A
        // press beside all of them leaves _dragging at -1, so later moves only change the cursor.
        for (int c = 0; c < 4; ++c) {
            const QPointF d = e->position() - corner(c);
            if (std::hypot(d.x(), d.y()) <= kHandle / 2.0) _dragging = c;
        }
        if (_dragging >= 0) _focused = _dragging;
        // _last is kept even without a handle; moves compare against it only while a handle is
        // being dragged.
        _last = e->position();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QRectF r = pictureRect();
        if (_dragging >= 0 && (e->buttons() & Qt::LeftButton)) {
            // The movement is the change since the previous move event, so drag adds small steps
            // and checks each one against the 0.1 minimum on its own.
            guarded(_screen, [this, e, &r] { _screen->drag(_dragging, e->position() - _last, r.size()); });
            _last = e->position();
            return;
        }
        bool over = false;
        for (int c = 0; c < 4; ++c) {
            const QPointF d = e->position() - corner(c);
            over = over || std::hypot(d.x(), d.y()) <= kHandle / 2.0;
        }
        // Over any handle the cursor takes the move shape, and elsewhere the arrow.
        setCursor(over ? Qt::SizeAllCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent*) override { _dragging = -1; }

private:
    PhotoEditScreen* _screen;
    int _dragging = -1;
    int _focused = 0;
    QPointF _last;
};

PhotoEditScreen::PhotoEditScreen(ProviderContainer& container, QString file, QWidget* parent)
    : BarPage(container, parent), _file(std::move(file)) {
    setObjectName(QStringLiteral("photoEditScreen"));
    // The bar's text action is the use-photo button; its text is set in retranslate.
    _use = bar()->addTextAction(QString(), QStringLiteral("usePhoto"));

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("photoBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("#photoBody { background: #16161f; } QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 12);
    _area = new PhotoArea(this);
    layout->addWidget(_area, 1);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(24, 0, 24, 0);
    controls->setSpacing(12);
    _left = makeIconButton(kRotateLeft, QString(), body);
    _left->setObjectName(QStringLiteral("turnLeft"));
    _right = makeIconButton(kRotateRight, QString(), body);
    _right->setObjectName(QStringLiteral("turnRight"));
    // White icons on the dark picture background, at the kit's icon size.
    for (QAbstractButton* b : {_left, _right})
        b->setStyleSheet(
            QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: 26px; color: white;"
                           " padding: 0; min-width: 44px; border-radius: 22px; }"
                           "QPushButton:hover, QPushButton:focus { background: rgba(255,255,255,0.14); }"));
    _straighten = makeLabel(theme::kBodyMedium, 600, 0xFFFFFFFF, body);
    _straighten->setWordWrap(false);
    _slider = new QSlider(Qt::Horizontal, body);
    _slider->setObjectName(QStringLiteral("straighten"));
    _slider->setRange(-30, 30);  // half degrees: -15 to 15 in 60 steps
    _slider->setSingleStep(1);
    _slider->setPageStep(2);
    controls->addWidget(_left);
    controls->addWidget(_right);
    controls->addSpacing(12);
    controls->addWidget(_straighten);
    controls->addWidget(_slider, 1);
    layout->addLayout(controls);
    setContent(body);

    // Three clockwise quarter turns make one turn to the left, and turn keeps the count within 0
    // to 3.
    connect(_left, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { turn(3); }); });
    connect(_right, &QAbstractButton::clicked, this, [this] { guarded(this, [this] { turn(1); }); });
    connect(_slider, &QSlider::valueChanged, this, [this](int v) {
        // The slider counts in half degrees: a value of 7 gives 3.5 degrees.
        _angle = v / 2.0;
        _area->update();
    });
    onClickAsync(_use, this, [this]() -> QCoro::Task<> { return done(); });

    // The picture is decoded once, for its proportions and the preview: no
    // larger than the edited picture can be, so a 48-megapixel photo shows too.
    QFile picture(_file);
    // The preview is decoded at most to the edit's bound, with the whole picture kept.
    // _pictureSize receives the picture's own upright size, which sets the proportions.
    if (picture.open(QIODevice::ReadOnly)) _picture = readPictureBounded(&picture, kPhotoMaxSide, 1.0, &_pictureSize);
    // When the size cannot be read, the decoded picture's size is used instead. If nothing
    // decoded, both are null and aspect falls back to 0.75.
    if (_picture.isNull() || !_pictureSize.isValid()) _pictureSize = _picture.size();
    retranslate();
    // The slider takes the first keyboard focus.
    _slider->setFocus();
}

double PhotoEditScreen::aspect() const {
    // With no usable size, portrait 3:4 proportions are assumed.
    if (_picture.isNull() || _pictureSize.height() <= 0 || _pictureSize.width() <= 0) return 0.75;
    const double w = _pictureSize.width(), h = _pictureSize.height();
    // Example: a 4000x3000 picture gives 1.333, and after one quarter turn 0.75.
    return _turns % 2 ? h / w : w / h;
}

void PhotoEditScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("photo_fix"));
    _use->setText(_busy ? tr("saving") : tr("use_photo"));
    _left->setToolTip(tr("turn_left"));
    _right->setToolTip(tr("turn_right"));
    _straighten->setText(tr("straighten"));
}

void PhotoEditScreen::turn(int by) {
    // The buttons pass 1 or 3, so the count stays within 0 to 3 and never goes negative.
    _turns = (_turns + by) % 4;
    _area->update();
}

void PhotoEditScreen::drag(int corner, QPointF movement, QSizeF area) {
    // An empty area would divide by zero, so the move is dropped.
    if (area.width() <= 0 || area.height() <= 0) return;
    const double dx = movement.x() / area.width(), dy = movement.y() / area.height();
    double l = _crop.left(), t = _crop.top(), r = _crop.right(), b = _crop.bottom();
    // Corners 0 and 2 move the left edge and 1 and 3 the right edge. Corners 0 and 1 move the top
    // edge and 2 and 3 the bottom edge.
    if (corner == 0 || corner == 2) l += dx;
    else r += dx;
    if (corner == 0 || corner == 1) t += dy;
    else b += dy;
    // The size check runs before clamping, so a move that crosses or squeezes the edges is dropped
    // whole. A move past the picture's edge is kept and clamped: corner 3 moved 30 px right over a
    // 300 px wide area gives a right edge of 1.07, which then clamps to 1.
    if (r - l < 0.1 || b - t < 0.1) return;
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    _crop = QRectF(QPointF(clamp01(l), clamp01(t)), QPointF(clamp01(r), clamp01(b)));
    _area->update();
}

QCoro::Task<> PhotoEditScreen::done() {
    // The coroutine may resume after the page has been closed, and the guard pointer tells this
    // after the await.
    QPointer<PhotoEditScreen> self(this);
    _busy = true;
    retranslate();
    // The edit and the path are copied before the await, so the background work never reads page
    // state that may change or vanish.
    const PhotoEdit edit{_turns, _angle, _crop.left(), _crop.top(), _crop.right(), _crop.bottom()};
    const QString source = _file;
    QString target;
    bool ok = false;
    try {
        // The folder and the name are made first. A folder that cannot be made throws, is caught
        // below and ends in the failure toast.
        target = editedPhotoPath(photoEditFolder(), source);
        QFile in(source);
        if (in.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = in.readAll();
            in.close();
            const QByteArray out = co_await applyPhotoEditInBackground(bytes, edit);
            QSaveFile file(target);
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // partial write never leaves a half JPEG under the new name. ok also needs the full
            // byte count to have been written.
            ok = file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.commit();
        }
    } catch (const std::runtime_error&) {
        ok = false;
    }
    // Once the page is closed, nothing here may touch its members.
    if (!self) co_return;
    _busy = false;
    retranslate();
    if (!ok) {
        toast(this, t()("photo_failed"), true);
        co_return;
    }
    // The page pops only while it is still the top page, so another page pushed meanwhile is not
    // closed. The target path is the result the pushing page receives.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this) navigator->pop(target);
}

}  // namespace tavo
