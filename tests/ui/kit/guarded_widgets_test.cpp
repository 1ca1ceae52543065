// The kit's widgets that run a page's code on a click or a key (a banner's
// action, a page's way back) run it guarded: a failure shows the error toast
// and the page stays.
#include "ui/keys.h"
#include "ui/app_fixture.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::toastText;

// This is the generic toast for a failure that the page does not expect. Each way is checked
// against this text.
const QString kNothingSaved = QStringLiteral("That did not work, so nothing was saved. Please try again.");

/// A page whose banner action and whose way back both fail.
class FailingPage : public BarPage {
public:
    explicit FailingPage(ProviderContainer& c) : BarPage(c) {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        // The banner's action throws when it is clicked.
        banner = new InfoBanner(
            QStringLiteral("Note"), BannerKind::info, QStringLiteral("Do it"),
            [] { throw std::runtime_error("banner action failed"); }, body);
        v->addWidget(banner);
        v->addStretch(1);
        setContent(body);
    }
    // Public so that the test's ways can reach the banner's action button.
    InfoBanner* banner;

protected:
    // Throws on every attempt to leave the page. The back arrow, Escape and Alt+Left all reach it,
    // so each of them meets the failure.
    std::optional<LeaveQuestion> workToLose() override { throw std::runtime_error("leaving failed"); }
};

TEST(GuardedWidgets, AFailingBannerActionOrWayBackShowsTheErrorAndThePageStays) {
    AppFixture f;
    std::unique_ptr<ProviderContainer> container = f.makeContainer();
    Navigator navigator;
    navigator.resize(800, 600);
    navigator.setRoot(new QWidget);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    auto* page = new FailingPage(*container);
    (void)navigator.push(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }, 10000));

    struct Way {
        const char* name;
        void (*act)(FailingPage*);
    };
    // Two ways are mouse clicks on buttons, and two are keys sent to the page.
    const Way ways[] = {
        {"the banner's action", [](FailingPage* p) { QTest::mouseClick(p->banner->actionButton(), Qt::LeftButton); }},
        {"the back arrow",
         [](FailingPage* p) {
             QTest::mouseClick(p->bar()->findChild<QAbstractButton*>(QStringLiteral("back")), Qt::LeftButton);
         }},
        {"Escape", [](FailingPage* p) { tavo::keyClick(p, Qt::Key_Escape); }},
        {"Alt+Left", [](FailingPage* p) { tavo::keyClick(p, Qt::Key_Left, Qt::AltModifier); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The toast is hidden first, so the wait below only passes on the toast that this way
        // raised.
        hideToast(page);
        // Gives the page the keyboard focus, so that Escape and Alt+Left reach it.
        page->setFocus();
        way.act(page);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toastText(page).isEmpty(); }, 10000));
        EXPECT_EQ(toastText(page), kNothingSaved);
        // The page is still the navigator's top page after the failure.
        EXPECT_EQ(navigator.top(), page);
    }
}

}  // namespace
}  // namespace tavo
