/*
 * Tests SetupRepo's first-run flow against a test database. completeSetup writes the owner, the
 * business and a main location. It fills the shared context's userId and locationId, and it stores
 * the chosen location and the suggested units as settings. Each test starts from a fixture whose
 * context has no user and no location. The tests check that bad PINs, a failing insert or a second
 * concurrent setup leave the watched setup tables unchanged, that downloads are refused over a
 * set-up shop, and how business, location and user lists are read and updated.
 */
#include "data/setup_repo.h"
#include "shop_test_util.h"

#include <gtest/gtest.h>

using namespace tavo;
using namespace tavo::test;

namespace {

class SetupTest : public ShopTest {
protected:
    // Clearing both ids here gives the failure tests their baseline: after a refused setup, both
    // must still be empty.
    SetupTest() {
        // Before setup nobody is logged in and no location is chosen.
        ctx.userId.clear();
        ctx.locationId.clear();
    }

    SetupRepo repo{ctx};

    // Every text field carries leading or trailing spaces or a tab, so the tests can check that
    // completeSetup trims them. Only the PIN varies between calls.
    SetupInput input(const QString& pin = QStringLiteral("0427")) {
        return {.businessName = "  Ade Provisions ",
                .phone = " 0803 123 4567  ",
                .ownerName = "\tAde Bello ",
                .pin = pin,
                .businessTypes = {BusinessType::foodstuff, BusinessType::clothes}};
    }

    // Sums the rows of all five tables the setup tests watch, so one comparison shows that a
    // refused or failed call wrote nothing in any of them.
    std::int64_t setupRows() {
        return rowsIn("users") + rowsIn("businesses") + rowsIn("locations") + rowsIn("local_settings") +
               rowsIn("activity_log");
    }
};

TEST_F(SetupTest, BeforeSetupThereIsNoBusiness) {
    EXPECT_EQ(await(repo.business()), std::nullopt);
    EXPECT_FALSE(await(repo.isSetUp()));
    // Changing the options before setup writes nothing and does not fail.
    BusinessesCompanion vat;
    vat.vatBasisPoints = 750;
    await(repo.updateBusiness(vat));
    EXPECT_EQ(rowsIn("businesses"), 0);
    EXPECT_TRUE(await(repo.locations()).empty());
    EXPECT_TRUE(await(repo.activeUsers()).empty());
}

TEST_F(SetupTest, CompleteSetupWritesTheShopInOneGo) {
    await(repo.completeSetup(input()));

    const std::optional<Business> shop = await(repo.business());
    ASSERT_TRUE(shop);
    EXPECT_TRUE(await(repo.isSetUp()));
    EXPECT_EQ(shop->name, "Ade Provisions");
    EXPECT_EQ(shop->phone, "0803 123 4567");
    EXPECT_EQ(shop->businessTypes, "foodstuff,clothes");
    // The measure types are not passed in. They follow from the chosen business types, while no
    // types at all give a single bare value.
    EXPECT_EQ(shop->measureTypes, "count,measure,pack,variant");
    EXPECT_EQ(shop->currency, "NGN");
    EXPECT_FALSE(shop->allowNegativeStock);
    EXPECT_EQ(shop->maxDiscountBasisPoints, 1000);
    EXPECT_EQ(shop->vatBasisPoints, 0);
    EXPECT_TRUE(shop->vatInclusive);

    const std::vector<User> users = await(repo.activeUsers());
    ASSERT_EQ(users.size(), 1u);
    const User& owner = users[0];
    EXPECT_EQ(owner.name, "Ade Bello");
    EXPECT_EQ(owner.phone, "0803 123 4567");
    EXPECT_EQ(owner.role, "owner");
    // The salt is 36 characters long. The stored hash must equal hashPin of the plain PIN with
    // that salt.
    EXPECT_EQ(owner.pinSalt.size(), 36);
    EXPECT_EQ(owner.pinHash, hashPin("0427", owner.pinSalt));
    // On a match, checkPin returns the whole user row, so equality with owner checks every field.
    EXPECT_EQ(await(repo.checkPin(owner.id, "0427")), owner);

    const std::vector<Location> locations = await(repo.locations());
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].name, "Main shop");
    EXPECT_EQ(locations[0].kind, "shop");

    // Every row is the owner's, made at the same moment on this device.
    for (const auto& [who, created, updated, device] :
         {std::tuple{shop->userId, shop->createdAt, shop->updatedAt, shop->deviceId},
          std::tuple{owner.userId, owner.createdAt, owner.updatedAt, owner.deviceId},
          std::tuple{locations[0].userId, locations[0].createdAt, locations[0].updatedAt, locations[0].deviceId}}) {
        // Each of the three rows must name the owner as its user, carry the fixture's start time
        // in both stamps and carry the test device id.
        EXPECT_EQ(who, owner.id);
        EXPECT_EQ(created, kStart);
        EXPECT_EQ(updated, kStart);
        EXPECT_EQ(device, "device-1");
    }

    // The new location's id is kept as the device's location setting. It is the same id the
    // context receives below.
    EXPECT_EQ(wait(db->getSetting("location_id")), locations[0].id);
    const QString units = choicesFor({BusinessType::foodstuff, BusinessType::clothes}).units.join(",");
    // Guards against both sides being empty, which would let the next comparison pass without
    // testing anything.
    EXPECT_FALSE(units.isEmpty());
    EXPECT_EQ(wait(db->getSetting("suggested_units")), units);

    EXPECT_EQ(ctx.userId, owner.id);
    EXPECT_EQ(ctx.locationId, locations[0].id);
    // Setup itself writes no activity row, unlike addLocation and addUser in later tests.
    EXPECT_EQ(rowsIn("activity_log"), 0);
}

TEST_F(SetupTest, NoBusinessTypesTakeTheBareChoices) {
    SetupInput in = input();
    in.businessTypes.clear();
    await(repo.completeSetup(in));
    const Business shop = *await(repo.business());
    // With no types chosen, the shop falls back to one measure type and one suggested unit.
    EXPECT_EQ(shop.businessTypes, "");
    EXPECT_EQ(shop.measureTypes, "count");
    EXPECT_EQ(wait(db->getSetting("suggested_units")), "piece");
}

TEST_F(SetupTest, AnInvalidPinWritesNothing) {
    // Too short, a letter, too long, empty, a leading space, and digits from a non-Latin script
    // are each refused with the same message.
    for (const char* pin : {"123", "12a4", "12345", "", " 123", "١٢٣٤"}) {
        EXPECT_EQ(failureOf<std::invalid_argument>(repo.completeSetup(input(QString::fromUtf8(pin)))),
                  "PIN must be 4 digits")
            << pin;
    }
    // The PIN is checked before any write, so every watched table stays empty and the context is
    // not filled.
    EXPECT_EQ(setupRows(), 0);
    EXPECT_FALSE(await(repo.isSetUp()));
    EXPECT_EQ(ctx.userId, "");
    EXPECT_EQ(ctx.locationId, "");
}

TEST_F(SetupTest, AFailureInsideSetupLeavesNothingBehind) {
    // The location insert fails after the owner and the business were written.
    onDb(*db, [](Db& d) {
        d.execute(
            "CREATE TRIGGER refuse_location BEFORE INSERT ON locations BEGIN SELECT RAISE(ABORT, 'no room'); END");
    });
    // The DbError message carries the trigger's own text.
    EXPECT_EQ(failureOf<DbError>(repo.completeSetup(input())).find("no room") != std::string::npos, true);
    EXPECT_EQ(setupRows(), 0);
    EXPECT_EQ(ctx.userId, "");
    EXPECT_EQ(ctx.locationId, "");
}

TEST_F(SetupTest, ASecondSetupOfTheSameStoreIsRefusedAndWritesNothing) {
    // Two setups started before either finished: both passed the screen's
    // check, the second must still find the shop set up.
    QFuture<void> first = repo.completeSetup(input());
    // Both calls start before either is awaited, so an isSetUp check made before them cannot tell
    // them apart. The repository must refuse the second call on its own.
    QFuture<void> second = repo.completeSetup(input(QStringLiteral("9999")));
    await(first);
    const QString owner = ctx.userId;
    const std::int64_t rows = setupRows();
    EXPECT_EQ(failureOf<SetupAlreadyDone>(second), "the shop is already set up");
    // The refused setup adds no rows and leaves the first owner in the context, so the 9999 PIN is
    // never stored.
    EXPECT_EQ(setupRows(), rows);
    EXPECT_EQ(rowsIn("businesses"), 1);
    EXPECT_EQ(rowsIn("users"), 1);
    EXPECT_EQ(rowsIn("locations"), 1);
    EXPECT_EQ(ctx.userId, owner);
}

TEST_F(SetupTest, NoShopIsDownloadedOverOneThatIsSetUp) {
    await(repo.completeSetup(input()));
    const std::int64_t rows = setupRows();
    EXPECT_EQ(failureOf<SetupAlreadyDone>(repo.beginDownload(QStringLiteral("other-shop"))),
              "the shop is already set up");
    // Ending a download that never began is refused the same way.
    EXPECT_EQ(failureOf<SetupAlreadyDone>(repo.finishDownload()), "the shop is already set up");
    EXPECT_EQ(setupRows(), rows);
    // A refused call writes neither download setting.
    EXPECT_EQ(await(ctx.db->getSetting(QStringLiteral("sync_business_id"))), std::nullopt);
    EXPECT_EQ(await(ctx.db->getSetting(QString::fromLatin1(kDownloadMarker))), std::nullopt);
    EXPECT_TRUE(await(repo.isSetUp()));
}

TEST_F(SetupTest, AnUnfinishedDownloadGoesOnEvenOnceItsBusinessRowArrived) {
    // Beginning a download records which business id the pull will fetch.
    await(repo.beginDownload(QStringLiteral("shop-a")));
    // The pull has written the shop's business row, then the program closed.
    await(ctx.db->run([](Db& db) {
        db.execute(
            QStringLiteral("INSERT INTO businesses (id, created_at, updated_at, device_id, user_id, deleted, "
                           "name) VALUES ('shop-a', 1, 1, 'd', 'u', 0, 'Shop A')"));
    }));
    // Beginning again with the same id is accepted even though that business row now exists.
    // Finishing then returns no value and leaves the shop set up.
    await(repo.beginDownload(QStringLiteral("shop-a")));
    EXPECT_EQ(await(repo.finishDownload()), std::nullopt);
    EXPECT_TRUE(await(repo.isSetUp()));
}

TEST_F(SetupTest, UpdateBusinessWritesOnlyTheGivenOptions) {
    await(repo.completeSetup(input()));
    const Business before = *await(repo.business());
    // Moving the clock shows that updateBusiness stamps updatedAt. Every field that was not given
    // must equal the row read before.
    setTime(kStart + 5000);
    BusinessesCompanion changes;
    changes.vatBasisPoints = 750;
    changes.vatInclusive = false;
    await(repo.updateBusiness(changes));
    Business expected = before;
    expected.vatBasisPoints = 750;
    expected.vatInclusive = false;
    expected.updatedAt = kStart + 5000;
    EXPECT_EQ(*await(repo.business()), expected);
    EXPECT_EQ(rowsIn("activity_log"), 0);
}

TEST_F(SetupTest, LocationsListTheMainShopFirst) {
    await(repo.completeSetup(input()));
    // The clock advances between adds, so each location is created later than the one before it.
    advance(1000);
    const QString store = await(repo.addLocation("Store room", "warehouse"));
    advance(1000);
    const QString branch = await(repo.addLocation("Ikeja", "branch"));
    const std::vector<Location> all = await(repo.locations());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Main shop");
    EXPECT_EQ(all[1].id, store);
    EXPECT_EQ(all[1].kind, "warehouse");
    EXPECT_EQ(all[2].id, branch);
    EXPECT_EQ(all[2].userId, ctx.userId);

    const std::vector<ActivityRow> log = activityRows();
    // There are two entries, one per addLocation, because setup logs nothing; the second entry is
    // the branch.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].action, "add_location");
    EXPECT_EQ(log[1].entity, "location");
    EXPECT_EQ(log[1].entityId, branch);
    EXPECT_EQ(log[1].detail, "Ikeja");
}

TEST_F(SetupTest, UsersListsEveryoneSwitchedOffIncluded) {
    await(repo.completeSetup(input()));
    const QString musa = await(repo.addUser("Musa", "1111", Role::sales));
    const QString ada = await(repo.addUser("Ada", "2222", Role::manager));
    // users() returns every user in the order added, including disabled ones. activeUsers() drops
    // Musa and leaves 2.
    await(repo.setUserActive(musa, false));

    const std::vector<User> all = await(repo.users());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Ade Bello");
    EXPECT_EQ(all[1].id, musa);
    EXPECT_FALSE(all[1].active);
    EXPECT_EQ(all[2].id, ada);
    EXPECT_EQ(await(repo.activeUsers()).size(), 2u);
}

}  // namespace
