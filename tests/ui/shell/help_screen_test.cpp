/*
 * Drives the help screen inside a real navigator window and checks its three expandable topic
 * cards, the support chat button and the animated picture each card plays. The Help fixture builds
 * a provider container from the app overrides plus a support number, and records every call the
 * page makes on the URL opener channel. It then shows the navigator at 1280 by 720, makes it the
 * active window and pushes the help screen over a blank root, so each test starts with that screen
 * on top and able to take keys. Picture checks go through plays(), which inspects the card's child
 * named helpAnimation. One test reads the bundled GIF files directly, without any screen.
 */
#include "ui/keys.h"
#include "ui/shell/help_screen.h"

#include "engine/asset_bundle.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPushButton>
#include <QTest>

namespace tavo {
namespace {

using testing_support::AppFixture;

struct Help {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container;
    // Members are destroyed in reverse order of declaration, so the navigator goes before the
    // container its page was built from.
    Navigator navigator;
    // Every call made on the URL opener channel, in order; a test reads the url argument of each.
    QList<MethodCall> opened;

    // When assets is given it replaces the fixture's bundle, so a test can supply missing or
    // broken pictures; number becomes the value of supportNumberProvider, and an empty one yields
    // a disabled chat button.
    explicit Help(const QString& number, const AssetBundle* assets = nullptr) {
        std::vector<Override> overrides =
            appOverrides(f.ctx, Tr::load(f.assets, QStringLiteral("en")), assets ? assets : &f.assets, &f.channels);
        overrides.push_back(supportNumberProvider.overrideWithValue(number));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        // Every open is answered with an error, so the chat test can also check that a failed open
        // shows no toast.
        f.channels.setHandler(QStringLiteral("tavo/url_opener"), [this](const MethodCall& call, MethodReply reply) {
            opened.append(call);
            reply.error(QStringLiteral("no_browser"), QStringLiteral("none"));  // ignored by the page
        });
        navigator.resize(1280, 720);
        // The help screen is pushed over a plain root rather than set as the root, so it is what
        // navigator.top() returns.
        navigator.setRoot(new QWidget);
        navigator.show();
        // Key tests need the window active; the first card's header only gets keyboard focus once
        // it is.
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        (void)navigator.push(new HelpScreen(*container));
    }
    // Cards come back in findChildren order, which the first test expects to be sell, add item,
    // report.
    QList<ExpandableCard*> cards() const { return navigator.top()->findChildren<ExpandableCard*>(); }
    /// Whether the card's animation shows a picture that plays.
    static bool plays(const ExpandableCard* card) {
        // A card counts as playing only when this child exists, is visible, has a nonzero hinted
        // width and a laid-out height; the tests rely on a closed card, or one with no readable
        // picture, failing at least one of these.
        const QWidget* animation = card->findChild<QWidget*>(QStringLiteral("helpAnimation"));
        return animation && animation->isVisible() && animation->sizeHint().width() > 0 && animation->height() > 0;
    }
};

// Enter on the first header and a click on the third must both leave their cards open and playing
// while the middle one stays shut, so opening one card does not close another.
TEST(HelpScreen, ThreeClosedCardsInOrderThatOpenOnTheirOwn) {
    Help help(QStringLiteral("2348012345678"));
    const QList<ExpandableCard*> cards = help.cards();
    ASSERT_EQ(cards.size(), 3);
    const QStringList names{"help_sell", "help_add_item", "help_report"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->objectName(), names[i]);
        EXPECT_FALSE(cards[i]->isExpanded());
    }
    EXPECT_EQ(help.navigator.top()->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Help"));
    // The first card has the keyboard; Enter opens it, and a second stays open beside it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cards[0]->header()->hasFocus(); }, 10000));
    // tavo::keyClick sends Return to the header that holds focus.
    tavo::keyClick(cards[0]->header(), Qt::Key_Return);
    QTest::mouseClick(cards[2]->header(), Qt::LeftButton);
    // A short turn of the event loop lets both expansions land before their states are read.
    QTest::qWait(20);
    EXPECT_TRUE(cards[0]->isExpanded());
    EXPECT_FALSE(cards[1]->isExpanded());
    EXPECT_TRUE(cards[2]->isExpanded());
    EXPECT_TRUE(Help::plays(cards[0]));
    EXPECT_TRUE(Help::plays(cards[2]));
}

TEST(HelpScreen, TheChatButtonOpensTheSupportChatWithoutText) {
    Help help(QStringLiteral("2348012345678"));
    auto* chat = help.navigator.top()->findChild<QPushButton*>(QStringLiteral("whatsappHelp"));
    EXPECT_TRUE(chat->isEnabled());
    QTest::mouseClick(chat, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return help.opened.size() == 1; }, 10000));
    // The link is built from the support number alone, with no message text attached.
    EXPECT_EQ(help.opened[0].args.value(QStringLiteral("url")).toString(),
              QStringLiteral("https://wa.me/2348012345678"));
    QTest::qWait(20);
    EXPECT_TRUE(testing_support::toastText(&help.navigator).isEmpty());  // a failed open says nothing

    // An empty number gives a disabled chat button whose tooltip says why.
    Help unset{QString()};
    auto* off = unset.navigator.top()->findChild<QPushButton*>(QStringLiteral("whatsappHelp"));
    EXPECT_FALSE(off->isEnabled());
    EXPECT_EQ(off->toolTip(), QStringLiteral("No support number is set in this build."));
}

// The bundle holds the real sell picture, no add-item picture at all, and bytes that are no GIF
// for report; cards map to those files in order, so only the first can play, and the chat button
// shows the rest of the page still works.
TEST(HelpScreen, AMissingAnimationLeavesItsCardWithoutAPicture) {
    MemoryAssetBundle assets;
    const DirAssetBundle real{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    assets.add(QStringLiteral("assets/help/sell.gif"), *real.load(QStringLiteral("assets/help/sell.gif")));
    assets.add(QStringLiteral("assets/help/report.gif"), QByteArray("not a picture"));
    Help help(QStringLiteral("234"), &assets);
    const QList<ExpandableCard*> cards = help.cards();
    // Expanded directly rather than by click, so all three open at once.
    for (ExpandableCard* card : cards) card->setExpanded(true);
    QTest::qWait(20);
    EXPECT_TRUE(Help::plays(cards[0]));
    EXPECT_FALSE(Help::plays(cards[1]));  // missing
    EXPECT_FALSE(Help::plays(cards[2]));  // unreadable
    EXPECT_TRUE(help.navigator.top()->findChild<QPushButton*>(QStringLiteral("whatsappHelp"))->isEnabled());
}

// Reads each bundled GIF frame by frame through QImageReader on an in-memory buffer; every topic
// needs at least four frames, each at least 480 pixels wide.
TEST(HelpScreen, EachAnimationShowsSeveralFramesOfARealPage) {
    const DirAssetBundle real{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    for (const char* topic : {"sell", "add_item", "report"}) {
        SCOPED_TRACE(topic);
        std::optional<QByteArray> bytes = real.load(QStringLiteral("assets/help/%1.gif").arg(QLatin1String(topic)));
        ASSERT_TRUE(bytes.has_value());
        QBuffer buffer(&*bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QImageReader reader(&buffer, "gif");
        int frames = 0;
        QImage frame;
        while (reader.read(&frame)) {
            ++frames;
            SCOPED_TRACE(frames);
            EXPECT_GE(frame.width(), 480);
            // A page with its content, not an empty page: no one colour covers four fifths of it
            // (a real page shows at most two thirds of its white or its background).
            QHash<QRgb, int> counts;
            // Converting to RGB32 gives one comparable QRgb per colour whatever format the GIF
            // frame decoded to.
            const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
            int most = 0;
            for (int y = 0; y < rgb.height(); ++y)
                for (int x = 0; x < rgb.width(); ++x) most = std::max(most, ++counts[rgb.pixel(x, y)]);
            // Integer arithmetic: a 480 by 270 frame has 129600 pixels, so one colour must cover
            // fewer than 129600 * 4 / 5 = 103680 of them.
            EXPECT_LT(most, rgb.width() * rgb.height() * 4 / 5);
        }
        EXPECT_GE(frames, 4);
    }
}

// At 1280 by 720 the picture keeps its hinted size and fits inside the window; after a resize to
// 800 by 600 it narrows, and its height follows the hinted aspect ratio.
TEST(HelpScreen, AnAnimationShowsAtItsOwnSizeAt1280By720AndNarrowerAt800By600) {
    Help help(QStringLiteral("234"));
    ExpandableCard* card = help.cards().at(0);
    card->setExpanded(true);
    auto* animation = card->findChild<QWidget*>(QStringLiteral("helpAnimation"));
    ASSERT_NE(animation, nullptr);
    const QSize own = animation->sizeHint();
    ASSERT_GE(own.width(), 480);
    // The card opens to the picture's own height, with the room for its own width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Help::plays(card) && animation->height() == own.height(); }, 10000));
    EXPECT_GE(animation->width(), own.width());
    // The picture's right edge, mapped into window coordinates, must lie within the 1280-pixel
    // window.
    EXPECT_LE(animation->mapTo(help.navigator.window(), QPoint(animation->width(), 0)).x(), 1280);

    help.navigator.resize(800, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation->width() < own.width(); }, 10000));
    EXPECT_LE(animation->mapTo(help.navigator.window(), QPoint(animation->width(), 0)).x(), 800);
    // Expected height is own.height() * width / own.width() in integer math; a 480 by 270 picture
    // shown 400 wide gives 270 * 400 / 480 = 225, and up to 2 pixels of rounding are allowed.
    EXPECT_NEAR(animation->height(), own.height() * animation->width() / own.width(), 2);
}

}  // namespace
}  // namespace tavo
