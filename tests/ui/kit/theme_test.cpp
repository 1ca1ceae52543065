/*
 * Checks the pixels the application theme paints, not just its property values. Each test applies
 * the theme through AppStyleSheet, shows real widgets, waits until the window is exposed or
 * active, grabs them to images and counts pixels near theme colours. Small helpers measure ink
 * against a background, find the rows that hold ink, count pixels near a colour, and count
 * focus-ring pixels in an image's outer band. Where focus matters, a test first moves it to
 * another widget, so an unfocused picture of a control can be compared with a focused one.
 */
#include "ui/keys.h"
#include "ui/kit/theme.h"

#include "ui/kit/choice_chips.h"
#include "ui/kit/icons.h"
#include "ui/kit/rows.h"
#include "ui/kit/tab_pane.h"
#include "ui/kit/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace tavo {
namespace {

/// The application's theme for the length of a test; the style, palette, font
/// and style sheet before are restored after.
struct AppStyleSheet {
    // Captured in member initialisers, which run before the constructor body applies the theme, so
    // these fields hold the application's state from before.
    QString style = QApplication::style()->name();
    QPalette palette = QApplication::palette();
    QFont font = QApplication::font();
    QString sheet = qApp->styleSheet();
    // The font registration below runs only on the first construction, through a function-local
    // static, so repeated tests do not add the same fonts again. The theme itself is applied on
    // every construction.
    AppStyleSheet() {
        // The fonts the asset bundle carries, as the build copies them into it.
        static const bool loaded = [] {
            for (const char* file :
                 {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                  "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"})
                QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            return true;
        }();
        (void)loaded;
        theme::apply(*qApp);
    }
    // Puts back the saved sheet, style, palette and font so a later test starts from the
    // application's own look.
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
    // The top-left pixel is taken as the background, so callers must pass images whose corner is
    // background.
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Ink is anything more than 60 gray levels darker than that background. On white (gray
            // 255), for example, a pixel counts only below 195.
            if (qGray(image.pixel(x, y)) + 60 < qGray(background)) {
                // Uniting with an empty QRect gives the pixel itself, so bounds start at the first
                // ink pixel found.
                ink.bounds |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

TEST(Theme, AnIconButtonDrawsItsGlyphUnderTheApplicationStyleSheet) {
    AppStyleSheet sheet;
    // Both variants are checked, one with an outline and one without; the 20-pixel cut below keeps
    // the outline out of the count.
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
        // The font must resolve to the registered icon family rather than a fallback, or the
        // glyph's shape would not match the reference.
        EXPECT_EQ(QFontInfo(button->font()).family(), QStringLiteral("Material Icons"));
        EXPECT_EQ(button->font().pixelSize(), 20);

        QImage drawn = window.grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        // The reference is the same glyph in the same 20-pixel icon font, drawn in black and
        // centred on a canvas filled with the button's corner colour, so both images share one
        // background.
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
        // Both images are measured over the same inner rectangle.
        const Ink want = inkOf(glyph.copy(inside));
        const Ink got = inkOf(drawn.copy(inside));
        // A blank reference would mean the icon font drew nothing, leaving nothing to compare.
        ASSERT_GT(want.pixels, 0);
        // The bounds must match within 2 pixels each way and the ink count within a quarter. A
        // reference of 200 ink pixels, for example, accepts 150 to 250 on the button.
        EXPECT_NEAR(got.bounds.width(), want.bounds.width(), 2);
        EXPECT_NEAR(got.bounds.height(), want.bounds.height(), 2);
        EXPECT_NEAR(got.pixels, want.pixels, want.pixels / 4);
    }
}

/// The rows of `image` inside `columns` that hold ink, as one band from the first to the last.
std::pair<int, int> inkRows(const QImage& image, const QRect& columns, QRgb background) {
    // -1 marks that no ink row was found. Both values stay -1 when the columns hold no ink, which
    // callers check through top.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = columns.left(); x <= columns.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            // A summed channel distance over 120 counts as ink, so coloured ink on a coloured
            // background is found too, unlike inkOf's gray-only test.
            if (std::abs(qRed(px) - qRed(background)) + std::abs(qGreen(px) - qGreen(background)) +
                    std::abs(qBlue(px) - qBlue(background)) >
                120) {
                if (top < 0) top = y;
                bottom = y;
                // One ink pixel is enough to mark this row, so the scan moves to the next row.
                break;
            }
        }
    }
    return {top, bottom};
}

TEST(Theme, ABannersIconSitsBesideItsTextAndItsActionShowsTheFocus) {
    AppStyleSheet sheet;
    QWidget window;
    window.resize(640, 200);
    auto* banner = new InfoBanner(
        QStringLiteral("Your changes are not backed up yet."), BannerKind::warning, QStringLiteral("Back up now"),
        [] {}, &window);
    auto* other = new QPushButton(QStringLiteral("Elsewhere"), &window);
    banner->setGeometry(0, 0, 640, 64);
    other->setGeometry(0, 120, 200, 52);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The icon's middle and the middle of the text's line are level.
    const QImage drawn = banner->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Sampled 4 pixels in from the left at mid height, a spot the test takes to be the banner's
    // own fill rather than its icon or text.
    const QRgb background = drawn.pixel(4, drawn.height() / 2);
    // Relies on the icon label being the banner's first QLabel child and the text the second; the
    // next assertion catches a change in the text's position.
    const auto* icon = banner->findChildren<QLabel*>().at(0);
    const auto* text = banner->findChildren<QLabel*>().at(1);
    ASSERT_EQ(text->text(), QStringLiteral("Your changes are not backed up yet."));
    // Label geometries are in banner coordinates, which match the grab of the whole banner.
    const auto [iconTop, iconBottom] = inkRows(drawn, icon->geometry(), background);
    const auto [textTop, textBottom] = inkRows(drawn, text->geometry(), background);
    ASSERT_GE(iconTop, 0);
    ASSERT_GE(textTop, 0);
    // The midpoints of the two ink bands must lie within 3 pixels of each other.
    EXPECT_NEAR((iconTop + iconBottom) / 2.0, (textTop + textBottom) / 2.0, 3.0);

    // The action button, focused, looks different from itself unfocused.
    QPushButton* action = banner->actionButton();
    ASSERT_NE(action, nullptr);
    // Focus moves away first so the "plain" grab shows the action unfocused.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10000));
    const QImage plain = banner->grab(action->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    action->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return action->hasFocus(); }, 10000));
    const QImage focused = banner->grab(action->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(plain.size(), focused.size());
    int changed = 0;
    // Counts pixels that are more than 60 gray levels darker with focus; the bool adds as 0 or 1.
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) changed += qGray(plain.pixel(x, y)) - qGray(focused.pixel(x, y)) > 60;
    EXPECT_GT(changed, plain.width());  // a ring around it, not a faint tint
}

/// How many pixels of `image` inside `area` are within `tolerance` of `colour`, channel by channel.
int pixelsOf(const QImage& image, const QRect& area, QRgb colour, int tolerance = 24) {
    int n = 0;
    // Clips the area to the image, so an enlarged rectangle such as an expanded indicator never
    // reads outside it.
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            // A pixel counts only when all three channels are within tolerance.
            n += std::abs(qRed(px) - qRed(colour)) <= tolerance && std::abs(qGreen(px) - qGreen(colour)) <= tolerance &&
                 std::abs(qBlue(px) - qBlue(colour)) <= tolerance;
        }
    }
    return n;
}

/// How many pixels of the theme's focus ring colour lie in the outer band of
/// `image` (the `depth` pixels along its edges).
int ringPixels(const QImage& image, int depth = 5) {
    const QColor ring = theme::color(theme::kFocusRing);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Skips the interior, so only pixels within depth of an edge are checked. With depth
            // 5, a 100×40 image checks 4000 - 90×30 = 1300 pixels.
            if (x >= depth && y >= depth && x < image.width() - depth && y < image.height() - depth) continue;
            // A pixel counts as ring when its summed channel distance from the focus-ring colour
            // is under 60.
            const QColor px = image.pixelColor(x, y);
            n += std::abs(px.red() - ring.red()) + std::abs(px.green() - ring.green()) +
                     std::abs(px.blue() - ring.blue()) <
                 60;
        }
    }
    return n;
}

/// The rows of a list, as a cashier sees them: the theme's row font and height,
/// white rows, and the chosen row in the brand's tint with its text in the brand colour.
void expectThemedRows(QAbstractItemView* view) {
    // A completer's popup shows only after the key event is processed, so the test waits for it
    // instead of assuming it is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 10000));
    const QModelIndex first = view->model()->index(0, 0);
    const QModelIndex second = view->model()->index(1, 0);
    // Makes the first row the chosen one that the tint applies to.
    view->setCurrentIndex(first);
    EXPECT_EQ(view->font().pixelSize(), 16);
    EXPECT_EQ(view->font().family(), QStringLiteral("Roboto"));
    // At least the theme's row height, since rows may be taller.
    EXPECT_GE(view->visualRect(first).height(), theme::kListRowHeight);
    EXPECT_GE(view->visualRect(second).height(), theme::kListRowHeight);
    const QImage drawn = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect chosen = view->visualRect(first);
    const QRect other = view->visualRect(second);
    // Most of the chosen row is the tint, most of the other row is white.
    EXPECT_GT(pixelsOf(drawn, chosen, theme::kPrimaryTint, 6), chosen.width() * chosen.height() / 2);
    EXPECT_GT(pixelsOf(drawn, other, theme::kSurface, 6), other.width() * other.height() / 2);
    // The chosen row's words are in the brand colour.
    EXPECT_GT(pixelsOf(drawn, chosen, theme::kPrimary, 40), 10);
    // Zero: the unchosen row's text must not show the brand colour at all.
    EXPECT_EQ(pixelsOf(drawn, other, theme::kPrimary, 40), 0);
}

TEST(Theme, ChoiceListsAndCompleterPopupsShowTheThemesRows) {
    AppStyleSheet sheet;
    {
        SCOPED_TRACE("a choice list");
        QWidget window;
        window.resize(420, 300);
        auto* list = new QListWidget(&window);
        // Three rows give a chosen row and at least one other.
        list->addItems(
            {QStringLiteral("356938035643809"), QStringLiteral("356938035643817"), QStringLiteral("356938035643825")});
        theme::setVariant(list, theme::kList);
        list->setGeometry(10, 10, 400, 280);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        expectThemedRows(list);
    }
    {
        SCOPED_TRACE("a completer's popup");
        QWidget window;
        window.resize(420, 120);
        auto* field = new QLineEdit(&window);
        field->setGeometry(10, 10, 300, 48);
        auto* completer = new QCompleter(QStringList{"bag", "bale", "bottle", "box"}, field);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        field->setCompleter(completer);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // Typing "b" matches all four words and opens the popup list.
        tavo::keyClicks(field, QStringLiteral("b"));
        expectThemedRows(completer->popup());
    }
}

TEST(Theme, ACheckBoxIsDrawnInTheThemesColoursWithAFocusRing) {
    AppStyleSheet sheet;
    QWidget window;
    window.resize(300, 140);
    auto* box = new QCheckBox(QStringLiteral("Add VAT"), &window);
    auto* other = new QLineEdit(&window);
    box->setGeometry(10, 10, 200, 48);
    other->setGeometry(10, 80, 200, 48);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStyleOptionButton option;
    option.initFrom(box);
    // The indicator rectangle comes from the style the check box draws with and is in the box's
    // coordinates, matching box->grab().
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    EXPECT_GE(indicator.width(), 20);
    EXPECT_GE(indicator.height(), 20);
    auto draw = [&] { return box->grab().toImage().convertToFormat(QImage::Format_RGB32); };

    // Focus goes elsewhere first so the unchecked and checked pictures carry no focus ring.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10000));
    box->setChecked(false);
    const QImage off = draw();
    // Unchecked: a white box with an outline, no brand colour.
    EXPECT_EQ(pixelsOf(off, indicator, theme::kPrimary, 40), 0);
    // An 8-pixel inset leaves only the box's middle, away from its outline. A 24×24 indicator, for
    // example, leaves 8×8, and more than 48 of those pixels must be surface.
    const QRect inside = indicator.adjusted(8, 8, -8, -8);
    EXPECT_GT(pixelsOf(off, inside, theme::kSurface, 6), inside.width() * inside.height() * 3 / 4);
    // The outline must be drawn in the muted text colour, with more pixels than twice the
    // indicator's width.
    EXPECT_GT(pixelsOf(off, indicator, theme::kMutedText, 40), indicator.width() * 2);
    // Checked: a box filled with the brand colour, a white tick inside it.
    box->setChecked(true);
    const QImage on = draw();
    const int filled = pixelsOf(on, indicator, theme::kPrimary, 40);
    EXPECT_GT(filled, indicator.width() * indicator.height() / 3);
    // The white tick is sought inside a 5-pixel inset, away from the box's border.
    EXPECT_GT(pixelsOf(on, indicator.adjusted(5, 5, -5, -5), 0xFFFFFFFF, 40), 6);

    // Focused: a ring in the brand colour around the box, not a faint tint.
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 10000));
    // Unchecked again so brand-coloured pixels can come only from the ring, since the unchecked
    // box showed none.
    box->setChecked(false);
    const QImage focused = draw();
    // The area grows by 4 pixels on each side to take in a ring drawn outside the indicator.
    const int ring = pixelsOf(focused, indicator.adjusted(-4, -4, 4, 4), theme::kPrimary, 40);
    EXPECT_GT(ring, indicator.width() * 2);
}

TEST(Theme, EveryFocusableControlShowsTheFocusRingAroundIt) {
    AppStyleSheet sheet;
    QWidget window;
    window.resize(700, 700);
    auto* away = new QPushButton(QStringLiteral("Elsewhere"), &window);
    away->setGeometry(500, 640, 180, 52);
    struct Control {
        const char* name;
        QWidget* widget;  // what takes the focus
        QWidget* drawn;   // where the ring shows
    };
    std::vector<Control> controls;
    int y = 10;
    // Stacks widgets down the left column with a 12-pixel gap and returns the widget, so the sizes
    // come from each widget's hint.
    const auto place = [&](QWidget* w, int width, int height) {
        w->setGeometry(10, y, width, height);
        y += height + 12;
        return w;
    };
    // Each button variant gets its own entry, named after the variant for the trace.
    for (const char* variant : {theme::kFilled, theme::kOutlined, theme::kText, theme::kChip}) {
        QPushButton* b = makeButton(QStringLiteral("Save"), variant, &window);
        place(b, 180, b->sizeHint().height());
        controls.push_back({variant, b, b});
    }
    QPushButton* chosen = makeButton(QStringLiteral("Drinks"), theme::kChip, &window);
    chosen->setCheckable(true);
    chosen->setChecked(true);
    place(chosen, 160, chosen->sizeHint().height());
    controls.push_back({"chosen chip", chosen, chosen});
    auto* chips = new ChoiceChips({QStringLiteral("a"), QStringLiteral("b")}, &window);
    chips->setLabels({QStringLiteral("Today"), QStringLiteral("This week")});
    place(chips, 400, chips->sizeHint().height());
    // The container takes the focus, but the ring is looked for on its first chip.
    controls.push_back({"choice chips", chips, chips->chip(0)});
    auto* row = new ListRow(0, QStringLiteral("Business name"), {}, &window);
    place(row, 400, row->sizeHint().height());
    controls.push_back({"list row", row, row});
    auto* banner = new InfoBanner(
        QStringLiteral("Backup is not on."), BannerKind::problem, QStringLiteral("Back up now"), [] {}, &window);
    place(banner, 460, 64);
    // The banner's action button both takes the focus and shows the ring.
    controls.push_back({"banner action", banner->actionButton(), banner->actionButton()});
    auto* drop = new DropDown(&window);
    drop->addItems({QStringLiteral("English"), QStringLiteral("Yoruba")});
    place(drop, 220, drop->sizeHint().height());
    controls.push_back({"drop-down", drop, drop});
    auto* check = new QCheckBox(QStringLiteral("Add VAT"), &window);
    place(check, 160, check->sizeHint().height() + 6);
    controls.push_back({"check box", check, check});
    // Placed by hand to the right of the stack rather than through place.
    auto* more = new QToolButton(&window);  // a cart line's menu
    more->setText(icons::glyph(0xe5d4));
    more->setFont(theme::iconFont(22));
    more->setAutoRaise(true);
    more->setGeometry(520, 10, 48, 48);
    controls.push_back({"tool button", more, more});
    auto* tabs = new TabPane(&window);
    tabs->addTab(new QWidget, QStringLiteral("Customers"));
    tabs->addTab(new QWidget, QStringLiteral("Suppliers"));
    tabs->setGeometry(240, 70, 440, 120);
    controls.push_back({"tab bar", tabs->tabBar(), tabs->tabBar()});
    window.show();
    // Focus lands only in an active window, so the window is activated and awaited before any
    // setFocus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        away->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return away->hasFocus(); }, 10000));
        const QImage plain = c.drawn->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // TabFocusReason gives focus as the Tab key would.
        c.widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.widget->hasFocus(); }, 10000));
        const QImage focused = c.drawn->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A ring all around: at least the length of the edges once over, where
        // the unfocused control shows none of its colour.
        const int around = focused.width() + focused.height();
        // A 180×40 button, for example, gives around = 220: focused it needs at least 220
        // ring-coloured pixels in its 5-pixel band, and plain it must have fewer than 55.
        EXPECT_GE(ringPixels(focused), around) << "plain " << ringPixels(plain);
        EXPECT_LT(ringPixels(plain), around / 4);
    }
}

}  // namespace
}  // namespace tavo
