// A shell page whose store fails in a way no screen expects: the action that
// met the failure says so in a toast, and the page (and the program) go on.
#include "ui/shell/settings_screen.h"

#include "data/setup_repo.h"
#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <stdexcept>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;
using testing_support::toastText;
using testing_support::visibleChild;

TEST(ShellStoreFailure, ASettingsSwitchWhoseStoreThrowsShowsTheErrorAndThePageStays) {
    AppFixture f;
    SetupRepo setup(*f.ctx);
    await(setup.completeSetup({QStringLiteral("Mama Ada Stores"),
                               QStringLiteral("0803"),
                               QStringLiteral("Ada"),
                               QStringLiteral("1234"),
                               {BusinessType::provisions}}));
    f.ctx->userId = await(setup.activeUsers()).front().id;
    f.ctx->locationId = await(setup.locations()).front().id;
    const Business business = *await(setup.business());
    const std::vector<Location> locations = await(setup.locations());

    // The page shows what was read before; the store is gone by the time a switch is flipped.
    std::vector<Override> overrides =
        appOverrides(f.ctx, Tr::load(f.assets, QStringLiteral("en")), &f.assets, &f.channels);
    overrides.push_back(businessProvider.overrideWith(
        [business](Ref&) { return QtFuture::makeReadyFuture(std::optional<Business>(business)); }));
    overrides.push_back(
        locationsProvider.overrideWith([locations](Ref&) { return QtFuture::makeReadyFuture(locations); }));
    overrides.push_back(setupRepoProvider.overrideWith(
        [](Ref&) -> std::shared_ptr<SetupRepo> { throw std::runtime_error("the store went away"); }));
    ProviderContainer container(std::move(overrides));

    Navigator navigator;
    navigator.resize(1280, 720);
    navigator.setRoot(new QWidget);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    (void)navigator.push(new SettingsScreen(container));
    QWidget* page = navigator.top();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QAbstractButton>(page, QStringLiteral("vatOn")); }, 10000));

    for (const char* name : {"allowNegativeStock", "vatOn"}) {
        SCOPED_TRACE(name);
        auto* button = visibleChild<QAbstractButton>(page, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !toastText(page).isEmpty(); }, 10000));
        EXPECT_EQ(toastText(page), QStringLiteral("That did not work, so nothing was saved. Please try again."));
        EXPECT_EQ(navigator.top(), page);
        hideToast(page);
    }
    // Nothing of it reached the store.
    EXPECT_EQ(await(setup.business())->allowNegativeStock, business.allowNegativeStock);
    EXPECT_EQ(await(setup.business())->vatBasisPoints, business.vatBasisPoints);
}

}  // namespace
}  // namespace tavo
