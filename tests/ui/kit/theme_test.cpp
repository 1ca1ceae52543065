#include "ui/kit/theme.h"

#include "ui/kit/icons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace tavo {
namespace {

/// The application's theme for the length of a test; the style, palette, font
/// and style sheet before are restored after.
struct AppStyleSheet {
  QString style = QApplication::style()->name();
  QPalette palette = QApplication::palette();
  QFont font = QApplication::font();
  QString sheet = qApp->styleSheet();
  AppStyleSheet() {
    // The fonts the asset bundle carries, as the build copies them into it.
    static const bool loaded = [] {
      for (const char* file : {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                               "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
      return true;
    }();
    (void)loaded;
    theme::apply(*qApp);
  }
  ~AppStyleSheet() {
    qApp->setStyleSheet(sheet);
    QApplication::setStyle(style);
    QApplication::setPalette(palette);
    QApplication::setFont(font);
  }
};

/// The bounds and the amount of ink (pixels darker than the background) in `image`.
struct Ink {
  QRect bounds;
  int pixels = 0;
};

Ink inkOf(const QImage& image) {
  Ink ink;
  const QRgb background = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) + 60 < qGray(background)) {
        ink.bounds |= QRect(x, y, 1, 1);
        ++ink.pixels;
      }
    }
  }
  return ink;
}

TEST(Theme, AnIconButtonDrawsItsGlyphUnderTheApplicationStyleSheet) {
  AppStyleSheet sheet;
  for (const char* variant : {theme::kText, theme::kOutlined}) {
    SCOPED_TRACE(variant);
    QWidget window;
    window.resize(120, 120);
    auto* button = new QPushButton(icons::glyph(0xe5cd), &window);  // a cross
    theme::setVariant(button, variant);
    button->setFont(theme::iconFont(20));
    button->setGeometry(10, 10, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(QFontInfo(button->font()).family(), QStringLiteral("Material Icons"));
    EXPECT_EQ(button->font().pixelSize(), 20);

    QImage drawn = window.grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage glyph(drawn.size(), QImage::Format_RGB32);
    glyph.fill(drawn.pixel(0, 0));
    {
      QPainter p(&glyph);
      p.setFont(theme::iconFont(20));
      p.setPen(Qt::black);
      p.drawText(glyph.rect(), Qt::AlignCenter, icons::glyph(0xe5cd));
    }
    // Cut at the button's inside, away from an outline's border.
    const QRect inside = drawn.rect().adjusted(20, 20, -20, -20);
    const Ink want = inkOf(glyph.copy(inside));
    const Ink got = inkOf(drawn.copy(inside));
    ASSERT_GT(want.pixels, 0);
    EXPECT_NEAR(got.bounds.width(), want.bounds.width(), 2);
    EXPECT_NEAR(got.bounds.height(), want.bounds.height(), 2);
    EXPECT_NEAR(got.pixels, want.pixels, want.pixels / 4);
  }
}

}  // namespace
}  // namespace tavo
