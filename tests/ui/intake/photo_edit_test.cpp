#include "ui/intake/photo_edit.h"
#include "ui/intake/photo_edit_screen.h"

#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/screen_driver.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::click;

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
QImage decode(const QByteArray& bytes) { return QImage::fromData(bytes); }
QImage solid(int w, int h, QColor c = QColor(40, 90, 160)) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  return image;
}

TEST(PhotoEdit, TurnsCropsScalesAndEncodesAsJpeg) {
  const PhotoEdit start;  // no turn, crop 0.03..0.97
  const PhotoEdit whole{0, 0, 0, 0, 1, 1};
  const double rad = 10 * M_PI / 180;
  const struct {
    const char* name;
    QImage image;
    PhotoEdit edit;
    QSize want;
  } cases[] = {
      {"one turn of 3000x2000, start crop", solid(3000, 2000), PhotoEdit{1, 0, 0.03, 0.03, 0.97, 0.97}, {1333, 2000}},
      {"no change", solid(1000, 800), start, {940, 752}},
      {"10 degrees on its canvas", solid(1000, 600), PhotoEdit{0, 10, 0, 0, 1, 1},
       {int(std::lround(1000 * std::cos(rad) + 600 * std::sin(rad))),
        int(std::lround(1000 * std::sin(rad) + 600 * std::cos(rad)))}},
      {"a 10 px crop is skipped", solid(100, 100), PhotoEdit{0, 0, 0, 0, 0.1, 1}, {100, 100}},
      {"an 11 px crop is made", solid(100, 100), PhotoEdit{0, 0, 0, 0, 0.11, 1}, {11, 100}},
      {"wide picture scaled to 2000 wide", solid(4000, 1000), whole, {2000, 500}},
      {"three turns", solid(300, 200), PhotoEdit{3, 0, 0, 0, 1, 1}, {200, 300}},
  };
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
  EXPECT_GT(qGray(tilted.pixel(1, 1)), 240);
  EXPECT_LT(qGray(tilted.pixel(tilted.width() / 2, tilted.height() / 2)), 20);

  const QByteArray junk = "not a picture at all";
  EXPECT_EQ(applyPhotoEdit(junk, start), junk);
  EXPECT_EQ(applyPhotoEditInBackground(junk, start).result(), junk);
}

TEST(PhotoEdit, AnOrientationTaggedJpegComesOutUpright) {
  // A 300x200 picture whose tag says "turn a quarter clockwise" (orientation 6).
  QImage image = solid(300, 200);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));  // red top-left before turning
  // An EXIF block holding only the orientation, right after the start marker.
  const QByteArray exif = QByteArray("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08" "\0\x01"
                                     "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36);
  QByteArray tagged = encode(image, "jpeg");
  tagged.insert(2, exif);
  QBuffer probe;
  probe.setData(tagged);
  QImageReader reader(&probe);
  ASSERT_EQ(reader.transformation(), QImageIOHandler::TransformationRotate90);
  const QImage got = decode(applyPhotoEdit(tagged, PhotoEdit{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(got.size(), QSize(200, 300));
  EXPECT_GT(qRed(got.pixel(got.width() - 5, 5)), 200);  // the red corner is now top-right
}

struct EditPage {
  AppFixture f;
  std::unique_ptr<ProviderContainer> container = f.makeContainer();
  Navigator navigator;
  PhotoEditScreen* page = nullptr;
  QString file;
  QFuture<Navigator::Result> popped;

  explicit EditPage(QByteArray bytes) {
    QStandardPaths::setTestModeEnabled(true);
    file = f.dir.filePath(QStringLiteral("page1.png"));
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

TEST(PhotoEditScreen, TurnsWrapCornersClampAndTinyCropsAreRefused) {
  EditPage p(encode(solid(3000, 2000)));
  EXPECT_DOUBLE_EQ(p.page->aspect(), 1.5);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(click(p.page, QStringLiteral("turnRight")));
  EXPECT_EQ(p.page->quarterTurns(), 0);
  ASSERT_TRUE(click(p.page, QStringLiteral("turnLeft")));
  EXPECT_EQ(p.page->quarterTurns(), 3);
  EXPECT_DOUBLE_EQ(p.page->aspect(), 2000.0 / 3000.0);
  EXPECT_EQ(p.page->crop(), QRectF(QPointF(0.03, 0.03), QPointF(0.97, 0.97)));  // turning keeps the crop

  p.page->drag(0, {-500, -500}, {400, 300});  // beyond the edge: stops at 0
  EXPECT_EQ(p.page->crop().topLeft(), QPointF(0, 0));
  p.page->drag(3, {-400 * 0.95, 0}, {400, 300});  // would leave it under 0.1 wide: ignored
  EXPECT_DOUBLE_EQ(p.page->crop().right(), 0.97);
  p.page->drag(3, {-40, -30}, {400, 300});
  EXPECT_NEAR(p.page->crop().right(), 0.87, 1e-9);
  EXPECT_NEAR(p.page->crop().bottom(), 0.87, 1e-9);

  auto* slider = p.page->findChild<QSlider*>(QStringLiteral("straighten"));
  EXPECT_EQ(slider->minimum(), -30);
  EXPECT_EQ(slider->maximum(), 30);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(p.page->angle(), 0.5);
}

TEST(PhotoEditScreen, UsePhotoWritesTheEditedJpegAndReturnsItsPath) {
  EditPage p(encode(solid(3000, 2000)));
  ASSERT_TRUE(click(p.page, QStringLiteral("turnRight")));
  ASSERT_TRUE(click(p.page, QStringLiteral("usePhoto")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.popped.isFinished(); }, 10000));
  const QString path = p.popped.result().value_or(QVariant()).toString();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("page1.png.edited.jpg"));
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(photoEditFolder()).absoluteFilePath());
  const QImage got(path);
  EXPECT_NEAR(got.width(), 1333, 1);
  EXPECT_EQ(got.height(), 2000);
  QFile::remove(path);
}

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
