/*
 * Tests the photo editing path from two sides: applyPhotoEdit, which turns, straightens, crops and
 * bounds picture bytes and re-encodes them as JPEG, and PhotoEditScreen, which holds the turn,
 * angle and crop the user sets and, on "usePhoto", writes the edited JPEG and pops with its path.
 * The helpers build in-memory pictures of known size, so each expected size can be worked out by
 * hand. An 8000x6000 JPEG, built once, shows that pictures too big for Qt to decode whole are
 * still read, bounded and saved. EditPage shows a screen on a navigator over a file written to the
 * fixture folder, and tests read its result only once the popped future has finished.
 */
#include "ui/keys.h"
#include "ui/intake/photo_edit.h"
#include "ui/intake/photo_edit_screen.h"

#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/screen_driver.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::click;

// Writes the image into a byte array through QImageWriter, with the chosen format and EXIF-style
// transformation; a failed write fails the test through EXPECT_TRUE but still returns whatever
// bytes were written, possibly none.
QByteArray encode(const QImage& image, const char* format = "png",
                  QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transform);
    EXPECT_TRUE(writer.write(image));
    return out;
}
// Gives a null QImage for bytes that are not a picture or that Qt will not decode at full size;
// bigPhoto's guard relies on the second case.
QImage decode(const QByteArray& bytes) { return QImage::fromData(bytes); }
// RGB32 is fully opaque, so every pixel is exactly the fill colour before any encoding.
QImage solid(int w, int h, QColor c = QColor(40, 90, 160)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// Expected sizes follow a 2000 px bound on the longer side. For one turn of 3000x2000, the turn
// gives 2000x3000, the start crop keeps 0.94 of each side (1880x2820), and bounding 2820 to 2000
// scales 1880 to 1333. For 4000x1000 uncropped, 4000 becomes 2000 and 1000 becomes 500. For
// 1000x800, 940x752 is under the bound and stays as is.
TEST(PhotoEdit, TurnsCropsScalesAndEncodesAsJpeg) {
    const PhotoEdit start;  // no turn, crop 0.03..0.97
    const PhotoEdit whole{0, 0, 0, 0, 1, 1};
    // Ten degrees in radians. A turned w x h picture needs a canvas of w cos + h sin by w sin + h
    // cos, so 1000x600 comes out about 1089x765.
    const double rad = 10 * M_PI / 180;
    const struct {
        const char* name;
        QImage image;
        PhotoEdit edit;
        QSize want;
    } cases[] = {
        {"one turn of 3000x2000, start crop", solid(3000, 2000), PhotoEdit{1, 0, 0.03, 0.03, 0.97, 0.97}, {1333, 2000}},
        {"no change", solid(1000, 800), start, {940, 752}},
        {"10 degrees on its canvas",
         solid(1000, 600),
         PhotoEdit{0, 10, 0, 0, 1, 1},
         {int(std::lround(1000 * std::cos(rad) + 600 * std::sin(rad))),
          int(std::lround(1000 * std::sin(rad) + 600 * std::cos(rad)))}},
        {"a 10 px crop is skipped", solid(100, 100), PhotoEdit{0, 0, 0, 0, 0.1, 1}, {100, 100}},
        {"an 11 px crop is made", solid(100, 100), PhotoEdit{0, 0, 0, 0, 0.11, 1}, {11, 100}},
        {"wide picture scaled to 2000 wide", solid(4000, 1000), whole, {2000, 500}},
        {"three turns", solid(300, 200), PhotoEdit{3, 0, 0, 0, 1, 1}, {200, 300}},
    };
    // Every case starts from PNG bytes, so the JPEG check also shows that the output format does
    // not follow the input; the 1 px tolerance absorbs rounding in the scaling.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = applyPhotoEdit(encode(c.image), c.edit);
        ASSERT_TRUE(out.startsWith("\xFF\xD8"));  // JPEG
        const QImage got = decode(out);
        EXPECT_NEAR(got.width(), c.want.width(), 1);
        EXPECT_NEAR(got.height(), c.want.height(), 1);
    }

    // Uncovered corners of a straightened picture are white.
    const QImage tilted = decode(applyPhotoEdit(encode(solid(400, 300, Qt::black)), PhotoEdit{0, 10, 0, 0, 1, 1}));
    // Pixel (1,1) lies in a corner that a 10-degree turn leaves uncovered, while the centre is
    // still taken from the black picture.
    EXPECT_GT(qGray(tilted.pixel(1, 1)), 240);
    EXPECT_LT(qGray(tilted.pixel(tilted.width() / 2, tilted.height() / 2)), 20);

    // Bytes that do not decode come back unchanged, both directly and from the background form,
    // whose result() blocks until the work is done.
    const QByteArray junk = "not a picture at all";
    EXPECT_EQ(applyPhotoEdit(junk, start), junk);
    EXPECT_EQ(applyPhotoEditInBackground(junk, start).result(), junk);
}

// The reader assertion checks that Qt sees the inserted tag before editing, so the size swap below
// can only come from applyPhotoEdit honouring the tag, since the edit itself asks for no turn.
TEST(PhotoEdit, AnOrientationTaggedJpegComesOutUpright) {
    // A 300x200 picture whose tag says "turn a quarter clockwise" (orientation 6).
    QImage image = solid(300, 200);
    // A 20x20 red square marks the top-left corner, so the direction of the turn can be checked
    // afterwards.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));  // red top-left before turning
    // An EXIF block holding only the orientation, right after the start marker.
    const QByteArray exif = QByteArray(
        "\xFF\xE1\x00\x22"
        "Exif\0\0"
        "MM\0\x2A\0\0\0\x08"
        "\0\x01"
        "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
        "\0\0\0\0",
        36);
    // The block goes in at offset 2, straight after the two-byte start marker, where the reader
    // looks for it.
    QByteArray tagged = encode(image, "jpeg");
    tagged.insert(2, exif);
    QBuffer probe;
    probe.setData(tagged);
    QImageReader reader(&probe);
    ASSERT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
    // The tagged 300x200 picture, given no turn of its own, must come back 200x300.
    const QImage got = decode(applyPhotoEdit(tagged, PhotoEdit{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(got.size(), QSize(200, 300));
    EXPECT_GT(qRed(got.pixel(got.width() - 5, 5)), 200);  // the red corner is now top-right
}

// A 48-megapixel phone photo, 8000x6000: red on the left half, blue on the
// right. Made once; Qt refuses to decode it at full size (128 MB limit).
const QByteArray& bigPhoto() {
    // A function-local static, built on first use and shared by both big-photo tests, so the
    // costly 48-megapixel encode runs once per process.
    static const QByteArray bytes = [] {
        QImage image(8000, 6000, QImage::Format_RGB888);
        image.fill(QColor(200, 30, 30));
        QPainter p(&image);
        // The right half, from x = 4000, is painted blue; the left half keeps the red fill.
        p.fillRect(QRect(4000, 0, 4000, 6000), QColor(30, 30, 200));
        p.end();
        return encode(image, "jpeg");
    }();
    return bytes;
}
// Loose thresholds allow for JPEG colour bleed and the smoothing of downscaling.
bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 90; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 90; }

// Expected sizes: whole, 8000x6000 bounded to 2000x1500; left half, 4000x6000 to 1333x2000; a
// quarter turn gives 6000x8000 with the blue right half at the bottom, so its bottom half,
// 6000x4000, is all blue at 2000x1333. The small crop covers 800x1200 source pixels straddling x =
// 4000, and it is expected at 400x600, half that size, red on the left and blue on the right.
TEST(PhotoEdit, A48MegapixelJpegIsDecodedScaledThenTurnedAndCropped) {
    ASSERT_TRUE(decode(bigPhoto()).isNull()) << "Qt decodes it whole: the test no longer shows the limit";
    const struct {
        const char* name;
        PhotoEdit edit;
        QSize want;
        bool (*left)(QRgb);
        bool (*right)(QRgb);
    } cases[] = {
        {"whole", PhotoEdit{0, 0, 0, 0, 1, 1}, {2000, 1500}, reddish, bluish},
        {"left half", PhotoEdit{0, 0, 0, 0, 0.5, 1}, {1333, 2000}, reddish, reddish},
        {"a quarter turn, bottom half", PhotoEdit{1, 0, 0, 0.5, 1, 1}, {2000, 1333}, bluish, bluish},
        {"a small crop, decoded at twice the bound",
         PhotoEdit{0, 0, 0.45, 0.4, 0.55, 0.6},
         {400, 600},
         reddish,
         bluish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray out = applyPhotoEdit(bigPhoto(), c.edit);
        ASSERT_TRUE(out.startsWith("\xFF\xD8"));
        // Undecodable input comes back unchanged, so this inequality shows the big picture was
        // actually decoded and edited.
        ASSERT_NE(out, bigPhoto());
        const QImage got = decode(out);
        // A 2 px tolerance here, against 1 above, leaves room for the extra rounding of the scaled
        // decode.
        EXPECT_NEAR(got.width(), c.want.width(), 2);
        EXPECT_NEAR(got.height(), c.want.height(), 2);
        // Samples sit 5 px in from each side at mid-height, away from the edges where JPEG blocks
        // blur the colours.
        EXPECT_TRUE(c.left(got.pixel(5, got.height() / 2)));
        EXPECT_TRUE(c.right(got.pixel(got.width() - 5, got.height() / 2)));
    }
}

// The members are built in order: the fixture first, since the container is made from it. The
// navigator is then shown and made active, so clicks and keyboard focus reach the screen, and
// popped resolves when the screen leaves the navigator.
struct EditPage {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Navigator navigator;
    PhotoEditScreen* page = nullptr;
    QString file;
    QFuture<Navigator::Result> popped;

    explicit EditPage(QByteArray bytes, const QString& name = QStringLiteral("page1.png")) {
        // In test mode, QStandardPaths resolves standard locations to Qt's test directories
        // instead of the user's own.
        QStandardPaths::setTestModeEnabled(true);
        file = f.dir.filePath(name);
        // The folder is made first so that names holding a sub-folder, such as
        // "other/photo-book.jpg", can be written.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        page = new PhotoEditScreen(*container, file);
        popped = navigator.push(page);
    }
};

// A 3000x2000 picture gives an aspect of 1.5. Four right turns wrap back to 0, and a left turn
// from 0 gives 3; an odd turn count inverts the aspect to 2000/3000.
TEST(PhotoEditScreen, TurnsWrapCornersClampAndTinyCropsAreRefused) {
    EditPage p(encode(solid(3000, 2000)));
    EXPECT_DOUBLE_EQ(p.page->aspect(), 1.5);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(click(p.page, QStringLiteral("turnRight")));
    EXPECT_EQ(p.page->quarterTurns(), 0);
    ASSERT_TRUE(click(p.page, QStringLiteral("turnLeft")));
    EXPECT_EQ(p.page->quarterTurns(), 3);
    EXPECT_DOUBLE_EQ(p.page->aspect(), 2000.0 / 3000.0);
    EXPECT_EQ(p.page->crop(), QRectF(QPointF(0.03, 0.03), QPointF(0.97, 0.97)));  // turning keeps the crop

    // drag takes a handle index, a move in pixels and the view size, so on 400x300 a move of (-40,
    // -30) is 0.1 of each side. Handle 0 is top-left and handle 3 is bottom-right.
    p.page->drag(0, {-500, -500}, {400, 300});  // beyond the edge: stops at 0
    EXPECT_EQ(p.page->crop().topLeft(), QPointF(0, 0));
    // -380 of 400 is -0.95, which would put the right edge at 0.02 with the left at 0, a width of
    // 0.02. The whole move is refused instead of clamped, and the right edge stays at 0.97.
    p.page->drag(3, {-400 * 0.95, 0}, {400, 300});  // would leave it under 0.1 wide: ignored
    EXPECT_DOUBLE_EQ(p.page->crop().right(), 0.97);
    p.page->drag(3, {-40, -30}, {400, 300});
    EXPECT_NEAR(p.page->crop().right(), 0.87, 1e-9);
    EXPECT_NEAR(p.page->crop().bottom(), 0.87, 1e-9);

    auto* slider = p.page->findChild<QSlider*>(QStringLiteral("straighten"));
    EXPECT_EQ(slider->minimum(), -30);
    EXPECT_EQ(slider->maximum(), 30);
    slider->setFocus();
    // One arrow press on the slider, whose range is -30 to 30, changes the angle by 0.5.
    tavo::keyClick(slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(p.page->angle(), 0.5);
}

// Each row of the table checks the crop after one key. Plain arrows move the focused handle by
// 0.01, and Shift moves it by 0.1, clamped at the edges: 0.02 less 0.1 stops at 0. Tab walks the
// handles in the order top-left, top-right, bottom-left, bottom-right, and Backtab goes back one.
TEST(PhotoEditScreen, TheKeyboardMovesTheFocusedHandle) {
    EditPage p(encode(solid(3000, 2000)));
    auto* area = p.page->findChild<QWidget*>(QStringLiteral("photoArea"));
    ASSERT_TRUE(area);
    area->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(area->hasFocus());
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QRectF want;  // left, top, right, bottom after the key
    } steps[] = {
        {Qt::Key_Left, Qt::NoModifier, QRectF(QPointF(0.02, 0.03), QPointF(0.97, 0.97))},
        {Qt::Key_Left, Qt::ShiftModifier, QRectF(QPointF(0, 0.03), QPointF(0.97, 0.97))},  // stops at the edge
        {Qt::Key_Down, Qt::NoModifier, QRectF(QPointF(0, 0.04), QPointF(0.97, 0.97))},
        {Qt::Key_Tab, Qt::NoModifier, QRectF(QPointF(0, 0.04), QPointF(0.97, 0.97))},  // to the top-right handle
        {Qt::Key_Left, Qt::ShiftModifier, QRectF(QPointF(0, 0.04), QPointF(0.87, 0.97))},
        {Qt::Key_Tab, Qt::NoModifier, QRectF(QPointF(0, 0.04), QPointF(0.87, 0.97))},
        {Qt::Key_Tab, Qt::NoModifier, QRectF(QPointF(0, 0.04), QPointF(0.87, 0.97))},  // bottom-right
        {Qt::Key_Up, Qt::ShiftModifier, QRectF(QPointF(0, 0.04), QPointF(0.87, 0.87))},
        {Qt::Key_Backtab, Qt::ShiftModifier, QRectF(QPointF(0, 0.04), QPointF(0.87, 0.87))},  // bottom-left
        {Qt::Key_Right, Qt::NoModifier, QRectF(QPointF(0.01, 0.04), QPointF(0.87, 0.87))},
    };
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        // Keys go to whichever widget has focus, and the focus assertion after each key shows the
        // area itself takes Tab and Backtab while a handle is left to visit.
        tavo::keyClick(QApplication::focusWidget(), s.key, s.mods);
        ASSERT_TRUE(area->hasFocus());
        EXPECT_NEAR(p.page->crop().left(), s.want.left(), 1e-9);
        EXPECT_NEAR(p.page->crop().top(), s.want.top(), 1e-9);
        EXPECT_NEAR(p.page->crop().right(), s.want.right(), 1e-9);
        EXPECT_NEAR(p.page->crop().bottom(), s.want.bottom(), 1e-9);
    }
    // Past the last handle Tab leaves the area.
    tavo::keyClick(area, Qt::Key_Tab);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(area->hasFocus());
}

// The turned 3000x2000 picture is 2000x3000; the start crop keeps 1880x2820, and bounding it gives
// 1333x2000. The file is named after the source's base name plus 32 hex digits and is written into
// photoEditFolder().
TEST(PhotoEditScreen, UsePhotoWritesTheEditedJpegAndReturnsItsPath) {
    EditPage p(encode(solid(3000, 2000)));
    ASSERT_TRUE(click(p.page, QStringLiteral("turnRight")));
    ASSERT_TRUE(click(p.page, QStringLiteral("usePhoto")));
    // Turning and encoding 6 megapixels is real work: the limit only ends a run that hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 60000));
    // value_or turns a pop that carries no value into an empty path, so the checks below fail
    // instead of reading an empty optional.
    const QString path = p.popped.result().value_or(QVariant()).toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^page1-[0-9a-f]{32}\\.jpg$")).match(QFileInfo(path).fileName()).hasMatch())
        << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(photoEditFolder()).absoluteFilePath());
    const QImage got(path);
    EXPECT_NEAR(got.width(), 1333, 1);
    EXPECT_EQ(got.height(), 2000);
    // The edited file is written to photoEditFolder(), not to the fixture folder, so the test
    // removes it itself.
    QFile::remove(path);
}

TEST(PhotoEditScreen, A48MegapixelPhotoShowsAndIsSavedCroppedAndBounded) {
    EditPage p(bigPhoto(), QStringLiteral("big.jpg"));
    EXPECT_DOUBLE_EQ(p.page->aspect(), 4.0 / 3.0);
    p.page->drag(3, {-200, 0}, {400, 300});  // right edge from 0.97 to 0.47: the red half
    ASSERT_TRUE(click(p.page, QStringLiteral("usePhoto")));
    // Decoding, cropping and encoding 48 megapixels is real work: the limit only ends a run that hangs
    // (it takes over 10 s on a loaded machine, more under the sanitizers).
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 120000));
    const QString path = p.popped.result().value_or(QVariant()).toString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Staying under a megabyte shows that the saved file was bounded rather than kept at source
    // resolution.
    EXPECT_LT(saved.size(), 1'000'000);
    const QImage got = QImage::fromData(saved.readAll());
    // The crop is 0.44 x 0.94 of 8000 x 6000: 3520 x 5640, bounded to 2000 high.
    EXPECT_NEAR(got.width(), 1248, 2);
    EXPECT_EQ(got.height(), 2000);
    // The right edge at 0.47 of the width is still left of the middle, so the right side of the
    // saved picture is red.
    EXPECT_TRUE(reddish(got.pixel(got.width() - 5, got.height() / 2)));
    saved.remove();
}

// Each edit is a file of its own: two crops of one picture, and pictures of
// one name from two folders, never overwrite each other.
TEST(PhotoEditScreen, EveryEditGetsAFileOfItsOwn) {
    QStringList paths;
    const struct {
        QString name;
        double right;
    } edits[] = {{QStringLiteral("photo-book.jpg"), 0.5},
                 {QStringLiteral("photo-book.jpg"), 0.97},
                 {QStringLiteral("other/photo-book.jpg"), 0.3}};
    for (const auto& e : edits) {
        EditPage p(encode(solid(1000, 800), "jpeg"), e.name);
        p.page->drag(3, {(e.right - 0.97) * 400, 0}, {400, 300});
        ASSERT_TRUE(click(p.page, QStringLiteral("usePhoto")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
        paths << p.popped.result().value_or(QVariant()).toString();
    }
    // Three distinct paths show that neither the same picture edited twice nor the same name from
    // two folders collides.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 3);
    const int widths[] = {470, 940, 270};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(QImage(paths[i]).width(), widths[i], 2);
        QFile::remove(paths[i]);
    }
    // Editing an edited picture does not grow its name.
    const QString again = editedPhotoPath(QStringLiteral("/x"), paths[0]);
    EXPECT_EQ(QFileInfo(again).fileName().size(), QFileInfo(paths[0]).fileName().size());
    EXPECT_NE(again, paths[0]);
}

// A file that does not decode falls back to an aspect of 0.75, and using it saves a copy with the
// original bytes.
TEST(PhotoEditScreen, AnUndecodableFileKeepsThreeToFourAndIsWrittenUnchanged) {
    EditPage p("not a picture");
    EXPECT_DOUBLE_EQ(p.page->aspect(), 0.75);
    ASSERT_TRUE(click(p.page, QStringLiteral("usePhoto")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
    QFile got(p.popped.result().value_or(QVariant()).toString());
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), QByteArray("not a picture"));
    got.remove();
}

}  // namespace
}  // namespace tavo
