// The account page against tavo-cloud: turning the backup on by signing in,
// a shop that belongs to another account, a claim cut off after the code was
// accepted, the add-a-device section with its QR code, and a joined device.
#include "ui/keys.h"
#include "ui/account/account_screen.h"

#include "domain/join_codes.h"
#include "ui/account/account_fixture.h"
#include "ui/account/account_widgets.h"
#include "ui/account/restore_or_join_screen.h"
#include "ui/account/sign_in_form.h"
#include "ui/shell/lock_screen.h"

#include "ui/kit/widgets.h"
#include "ui/kit/sync_conflicts_notice.h"
#include "ui/kit/sync_pill.h"
#include "ui/state/sync_status.h"
#include "domain/money.h"
#include "engine/asset_bundle.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>

namespace tavo {
namespace {

using namespace testing_support;

// The join page base put in the environment for each test. The QR test compares the scanned link
// with joinLink built from this same base.
const char* kJoinBase = "https://join.example.test/tavo/join/";

// Gives each test its own TestCloud, which must have started without an error message. The join
// page base is set in SetUp and removed in TearDown, so a test that unsets it early, or the next
// test, does not see it left over.
struct AccountCase : ::testing::Test {
    TestCloud cloud;
    void SetUp() override {
        ASSERT_TRUE(cloud.error().isEmpty()) << cloud.error().toStdString();
        qputenv("TAVO_JOIN_PAGE_BASE", kJoinBase);
    }
    void TearDown() override { qunsetenv("TAVO_JOIN_PAGE_BASE"); }
};

// The translated text for a key with its arguments. It is read through the device's current state
// container, so it follows the language that container was made with.
QString text(CloudDevice& d, const char* key, const QList<TrArg>& args = {}) {
    return d.state->read(trProvider)(key, args);
}

// Pushes a new account page and waits until backedUp() holds a value. Callers then check a page
// whose backup state has been read, not one still loading.
AccountScreen* openLoaded(CloudDevice& d) {
    auto* page = d.open(new AccountScreen(*d.state));
    EXPECT_TRUE(eventually([&] { return page->backedUp().has_value(); }));
    return page;
}

/// One sync run of the device, to its end.
void syncOnce(CloudDevice& d) {
    // run() hands back a future at once. Waiting on it, up to 30 seconds, lets a push and pull
    // against the test cloud finish.
    QFuture<void> run = d.state->notifier(syncProvider).run();
    EXPECT_TRUE(eventually([&] { return run.isFinished(); }, 30000));
}

/// Syncs until the device's changes are all sent (a run asked for while the
/// schedule's own run is going ends at once).
void sendAll(CloudDevice& d) {
    // Repeats single runs until the outbox table is empty. One run alone may end at once without
    // sending, when it overlaps a run the schedule started.
    EXPECT_TRUE(eventually(
        [&] {
            syncOnce(d);
            return d.rowsIn(QStringLiteral("sync_outbox")) == 0;
        },
        30000));
}

/// What zbarimg reads from a picture of the widget.
QString scan(QWidget* widget) {
    // The widget's picture is saved in a temporary folder and read by the external zbarimg tool in
    // raw, quiet mode. The test therefore needs that tool installed. Its trimmed standard output
    // is the decoded text, or empty when nothing was read.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qr.png"));
    EXPECT_TRUE(widget->grab().save(file));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    EXPECT_TRUE(zbar.waitForFinished(10000)) << "zbarimg (package zbar-tools) did not run";
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// The first-time flow. The page opens with no backup and the focus on the contact field. Signing
// in by e-mail claims the shop and pushes everything. The owner then shows a join code by
// keyboard. The address is typed in mixed case and shown lower-cased in the signed-in line.
TEST_F(AccountCase, SigningInTurnsTheBackupOnAndTheOwnerCanShowAJoinCode) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Mama Nkechi Stores"));
    AccountScreen* page = openLoaded(a);
    EXPECT_EQ(page->backedUp(), false);
    EXPECT_EQ(visibleChild<InfoBanner>(page, QStringLiteral("acctWhy"))->text(), text(a, "acct_why"));
    // On failure, the class and object name of whatever holds the focus are printed, or "no
    // focus".
    EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == fieldEdit(page, QStringLiteral("contact")); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");

    signInByEmail(page, cloud, QStringLiteral("Nkechi@Shop.ng"));
    // The toast and the labels are set when the sign-in's completion runs, so the wait is for
    // backed up and no longer busy, not for backed up alone.
    ASSERT_TRUE(eventually([&] { return page->backedUp() == true && !page->isBusy(); }))
        << toastText(page).toStdString();
    EXPECT_EQ(toastText(page), text(a, "backup_on_now"));
    EXPECT_EQ(visibleChild<QLabel>(page, QStringLiteral("signedInAs"))->text(),
              text(a, "signed_in_as", {{QStringLiteral("phone"), QStringLiteral("nkechi@shop.ng")}}));
    const SyncStatus status = a.state->read(syncProvider);
    EXPECT_EQ(status.state, SyncState::synced);
    ASSERT_TRUE(status.lastSyncedAt.has_value());
    // The expected last-synced text is built from the same timestamp the sync status holds,
    // formatted as hours and minutes, so it matches whatever minute the run ended in.
    const QString time = QDateTime::fromMSecsSinceEpoch(*status.lastSyncedAt).toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(visibleChild<QLabel>(page, QStringLiteral("lastSynced"))->text(),
              text(a, "last_synced", {{QStringLiteral("time"), time}}));
    EXPECT_EQ(a.setting(QStringLiteral("sync_business_id")), a.businessId());
    EXPECT_EQ(a.rowsIn(QStringLiteral("sync_outbox")), 0);  // the first push sent everything
    EXPECT_TRUE(visibleChild(page, QStringLiteral("syncPill")));

    // Add a device, by keyboard: the code, and its join link as a QR code that reads back.
    auto* showQr = visibleChild<QPushButton>(page, QStringLiteral("showQr"));
    // After sign-in the focus is expected to land on the show-QR button. Space on a focused push
    // button presses it, so the join code is asked for by keyboard alone.
    ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == showQr; }, 10000));
    tavo::keyClick(showQr, Qt::Key_Space);
    // The join code arrives from the cloud after the press. The wait covers both the code being
    // set and the page no longer being busy.
    ASSERT_TRUE(eventually([&] { return !page->joinCode().isEmpty() && !page->isBusy(); }));
    // Once the code is shown the button is gone. The code label is selectable so it can be copied,
    // and the focus moves to it.
    EXPECT_EQ(visibleChild(page, QStringLiteral("showQr")), nullptr);
    auto* code = visibleChild<QLabel>(page, QStringLiteral("joinCode"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), page->joinCode());
    EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto* qr = visibleChild<QrCodeView>(page, QStringLiteral("qrCode"));
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->size(), QSize(220, 220));
    // The 220 by 220 QR view must decode to exactly the join link for this code under kJoinBase,
    // so any drift between the drawn code and joinLink fails here.
    EXPECT_EQ(scan(qr), *joinLink(page->joinCode(), QString::fromLatin1(kJoinBase)));
    EXPECT_EQ(QApplication::focusWidget(), code);

    // Sync now starts a run without waiting for it; the banner follows it.
    a.putCustomer();
    // One new customer row queues a change. Sync now returns without waiting, so the button is
    // still enabled right after the click. The outbox empties only when the run it started ends.
    ASSERT_TRUE(click(page, QStringLiteral("syncNow")));
    EXPECT_TRUE(visibleChild<QPushButton>(page, QStringLiteral("syncNow"))->isEnabled());
    ASSERT_TRUE(eventually([&] { return a.rowsIn(QStringLiteral("sync_outbox")) == 0; }));

    // A sales user sees the backup but not the add-a-device section.
    a.loginNew(QStringLiteral("Tunde"), Role::sales);
    QTest::qWait(20);
    EXPECT_EQ(visibleChild(page, QStringLiteral("addDevice")), nullptr);
    EXPECT_TRUE(visibleChild(page, QStringLiteral("signedInAs")));
}

// With TAVO_JOIN_PAGE_BASE unset for this test there is no link to encode. The page shows the code
// with a note and no QR view. Sign-in and claim go through the repository, so the page opens
// already backed up.
TEST_F(AccountCase, WithoutAJoinPageTheCodeIsShownToType) {
    qunsetenv("TAVO_JOIN_PAGE_BASE");
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    AccountScreen* page = openLoaded(a);
    ASSERT_TRUE(click(page, QStringLiteral("showQr")));
    ASSERT_TRUE(eventually([&] { return !page->joinCode().isEmpty(); }));
    EXPECT_EQ(visibleChild(page, QStringLiteral("qrCode")), nullptr);
    EXPECT_TRUE(visibleChild(page, QStringLiteral("noJoinLink")));
    EXPECT_TRUE(visibleChild(page, QStringLiteral("joinCode")));
}

// A second device signs in with another address and claims the first shop's id. It is destroyed at
// the end of its block, before the first device's page opens. Then the first device's claim is
// refused: the toast names the other account, the form stays, and no sync business id is saved,
// which the fixture reads as its placeholder.
TEST_F(AccountCase, AShopOfAnotherAccountIsRefusedAndTheFormStays) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Mama Nkechi Stores"));
    {
        // Someone else's account claimed this shop's id first.
        CloudDevice x(cloud, QStringLiteral("dev-x"));
        x.signIn(cloud, QStringLiteral("other@shop.ng"));
        finish(x.repo->claim(a.businessId()));
    }
    AccountScreen* page = openLoaded(a);
    signInByEmail(page, cloud, QStringLiteral("nkechi@shop.ng"));
    ASSERT_TRUE(eventually([&] { return !toastText(page).isEmpty() && !page->isBusy(); }));
    EXPECT_EQ(toastText(page), text(a, "acct_owned_by_other"));
    EXPECT_EQ(page->backedUp(), false);
    EXPECT_TRUE(visibleChild(page, QStringLiteral("signInForm")));
    EXPECT_EQ(a.setting(QStringLiteral("sync_business_id")), QStringLiteral("<none>"));
}

// The code check succeeds but the claim hangs on a locked shops table until its shortened
// deadline. The page says it needs internet while the repository is already signed in. After the
// table is released, pressing the sign-in button again claims the shop without a new code. The
// counters show one OTP request and one verify request in all.
TEST_F(AccountCase, AClaimCutOffAfterTheCodeCheckSucceedsOnTheNextPressWithoutANewCode) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Mama Nkechi Stores"));
    std::atomic<int> otps{0}, verifies{0};
    // The callback sees each request line the cloud receives and may run off the test's thread, so
    // the counters are atomic.
    cloud.onRequest([&](const QString& line) {
        otps += line.contains(QLatin1String("/auth/v1/otp"));
        verifies += line.contains(QLatin1String("/auth/v1/verify"));
    });
    AccountScreen* page = openLoaded(a);
    // The claim hangs on the server until the client gives up. The code is
    // asked for with the usual deadline (a loaded machine may be slow to send
    // it); what follows it gets a short one.
    cloud.lockTable(QStringLiteral("shops"));
    ASSERT_TRUE(click(page, QStringLiteral("chip_email")));
    typeAndEnter(page, QStringLiteral("contact"), QStringLiteral("nkechi@shop.ng"));
    ASSERT_TRUE(eventually([&] { return visibleChild(page, QStringLiteral("code")) != nullptr; }))
        << toastText(page).toStdString();
    ASSERT_FALSE(cloud.code(QStringLiteral("nkechi@shop.ng")).isEmpty());
    // Deadlines are cut to a fifth only after the code has arrived. The code request keeps its
    // usual time and only what follows the code check times out sooner.
    a.repo->setDeadlineScale(0.2);
    typeAndEnter(page, QStringLiteral("code"), cloud.code(QStringLiteral("nkechi@shop.ng")));
    ASSERT_TRUE(eventually([&] { return !toastText(page).isEmpty() && !page->isBusy(); }));
    EXPECT_EQ(toastText(page), text(a, "needs_internet"));
    EXPECT_EQ(page->backedUp(), false);
    // The repository counts as signed in even though the claim failed. That is why the next press
    // needs no code.
    EXPECT_TRUE(finish(a.repo->signedIn()));
    cloud.releaseTables();
    // The scale returns to 1 so the retried claim gets the usual deadline.
    a.repo->setDeadlineScale(1);

    ASSERT_TRUE(click(page, QStringLiteral("signInGo")));
    ASSERT_TRUE(eventually([&] { return page->backedUp() == true && !page->isBusy(); }))
        << toastText(page).toStdString();
    EXPECT_EQ(toastText(page), text(a, "backup_on_now"));
    EXPECT_EQ(otps.load(), 1);
    EXPECT_EQ(verifies.load(), 1);
    // The callback captures counters on this test's stack, so it is cleared before they go out of
    // scope.
    cloud.onRequest({});
}

// The second device joins with the code the first device made and never signs in itself. Its page
// loads already backed up. The signed-in line shows the this-device text where a contact would be.
TEST_F(AccountCase, AJoinedDeviceIsSignedInAsThisDevice) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    const QString code = finish(a.repo->joinCode(a.businessId()));

    CloudDevice b(cloud, QStringLiteral("dev-b"));
    finish(b.repo->join(code));
    AccountScreen* page = openLoaded(b);
    EXPECT_EQ(page->backedUp(), true);
    EXPECT_EQ(visibleChild<QLabel>(page, QStringLiteral("signedInAs"))->text(),
              text(b, "signed_in_as", {{QStringLiteral("phone"), text(b, "this_device")}}));
}

// The backup refuses a product name holding a NUL character. Sync still ends as synced, not
// offline. The row is listed as held under its name without the NUL, and the pill counts one held
// row. The customer queued beside it is sent, and the held product stays in the local store.
TEST_F(AccountCase, ARowTheBackupRefusesIsListedAndThePillCountsIt) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // A name with a NUL character, as an older copy could store it, then a sale's customer.
    await(a.f.db->run([](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type) "
                           "VALUES ('p-bad', 1, 1, 'd', 'u', 'Rice' || char(0) || ' 50kg', 'count')"));
    }));
    a.putCustomer();
    AccountScreen* page = openLoaded(a);
    ASSERT_EQ(page->backedUp(), true);
    ASSERT_TRUE(click(page, QStringLiteral("syncNow")));
    ASSERT_TRUE(eventually([&] { return visibleChild(page, QStringLiteral("heldRows")) != nullptr; }));
    EXPECT_EQ(a.state->read(syncProvider).state, SyncState::synced);  // not offline
    EXPECT_EQ(visibleChild<QLabel>(page, QStringLiteral("heldList"))->text(),
              text(a, "sync_held_bad_text", {{QStringLiteral("name"), QStringLiteral("Rice 50kg")}}));
    EXPECT_EQ(visibleChild<InfoBanner>(page, QStringLiteral("syncPill"))->text(),
              text(a, "sync_some_held", {{QStringLiteral("n"), QStringLiteral("1")}}));
    EXPECT_EQ(a.rowsIn(QStringLiteral("sync_outbox")), 0);  // the customer went out
    EXPECT_EQ(a.rowsIn(QStringLiteral("products")), 1);     // the held row stays on this device
}

// The first device sends a sale whose totals are just under the 64-bit limit, with a payment of
// 875000 kobo. The joined device keeps both out and lists them in the shop's words. The sale is
// too large and is named by its number. The payment waits for its parent and shows ₦8,750, which
// is 875000 / 100, with a thousands separator.
TEST_F(AccountCase, RowsFromAnotherDeviceKeptOutAreListedApartInTheShopsWords) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // A sale with a figure past its bound, as an older copy could store it, with its payment.
    await(a.f.db->run([](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                           "subtotal_kobo, total_kobo, cost_kobo) VALUES ('s-old', 1, 1, 'dev-a', 'u', "
                           "'AB0-261216-006', 'loc', 9223372036854775000, 9223372036854775000, 0)"));
        d.execute(
            QStringLiteral("INSERT INTO payments (id, created_at, updated_at, device_id, user_id, sale_id, method, "
                           "amount_kobo) VALUES ('1dd40988-bc0d-4a9c', 1, 1, 'dev-a', 'u', 's-old', 'cash', 875000)"));
    }));
    sendAll(a);
    const QString code = finish(a.repo->joinCode(a.businessId()));

    CloudDevice b(cloud, QStringLiteral("dev-b"));
    finish(b.repo->join(code));
    AccountScreen* page = openLoaded(b);
    ASSERT_TRUE(click(page, QStringLiteral("syncNow")));
    // The kept list appears only after the joined device's own sync pulled the rows.
    ASSERT_TRUE(eventually([&] { return visibleChild(page, QStringLiteral("keptRows")) != nullptr; }));
    const QString sale = text(b, "kept_sale", {{QStringLiteral("number"), QStringLiteral("AB0-261216-006")}});
    const QString payment = text(b, "kept_payment_for_sale",
                                 {{QStringLiteral("amount"), QStringLiteral("₦8,750")},
                                  {QStringLiteral("number"), QStringLiteral("AB0-261216-006")}});
    EXPECT_EQ(visibleChild<QLabel>(page, QStringLiteral("keptList"))->text(),
              text(b, "kept_too_large", {{QStringLiteral("what"), sale}}) + u'\n' +
                  text(b, "kept_waits_for_parent", {{QStringLiteral("what"), payment}}));
    EXPECT_TRUE(payment.contains(QStringLiteral("8,750")));
    // Nothing of this device's own waits: no "not backed up" list, and the pill says all is saved.
    EXPECT_EQ(visibleChild(page, QStringLiteral("heldRows")), nullptr);
    EXPECT_EQ(visibleChild<InfoBanner>(page, QStringLiteral("syncPill"))->text(), text(b, "sync_all_saved"));
}

// A clerk added on the first device after the join must appear on the second device's lock screen
// after a restart, before anyone logs in. This holds only if the restarted container's pull reads
// the clerk and the lock screen reloads on it.
TEST_F(AccountCase, AJoinedDeviceListsStaffAddedAfterTheJoinBeforeAnyoneLogsIn) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"), QStringLiteral("Nkechi"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    sendAll(a);
    const QString code = finish(a.repo->joinCode(a.businessId()));
    CloudDevice b(cloud, QStringLiteral("dev-b"));
    finish(b.repo->join(code));
    // One run on the second device pulls everything sent so far. The later restart then has only
    // the new clerk left to pull.
    syncOnce(b);
    // That run of the program ends here. Left alive, its own schedule (a run 2 s after the pull's tick)
    // could pull the clerk below into the store after the restarted lock screen has read it, and leave
    // nothing new for the restarted run to pull: no tick, no second read.
    b.state.reset();
    // A clerk added on the first device after the join.
    await(SetupRepo(*a.f.ctx).addUser(QStringLiteral("Tunde"), QStringLiteral("5678"), Role::sales));
    // The clerk is sent before the second device restarts, so its first run finds the clerk on the
    // server.
    sendAll(a);

    // A restart of the second device: its lock screen, nobody logged in.
    b.state = b.makeState();
    auto* lock = b.open(new LockScreen(*b.state));
    // Polls for up to 60 seconds for any visible chip whose text holds the clerk's name. On
    // failure it prints the user count and the sync state.
    EXPECT_TRUE(eventually(
        [&] {
            for (QPushButton* chip : lock->findChildren<QPushButton*>())
                if (chip->isVisible() && chip->text().contains(QStringLiteral("Tunde"))) return true;
            return false;
        },
        60000))
        << "users " << b.rowsIn(QStringLiteral("users")) << " state " << int(b.state->read(syncProvider).state);
}

// Three stock movements on one product, opening +1000 and two sales of -1000 in thousandths, leave
// -1000. That is listed as a below-zero conflict with quantity -1. The account page and the home
// notice name it until the owner marks it looked at, and a restarted run does not bring it back.
TEST_F(AccountCase, WhatTwoDevicesContradictIsNamedUntilLookedAt) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // The last pair of earbuds sold on two devices: one in, two out.
    await(a.f.db->run([](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type) "
                           "VALUES ('p-pods', 1, 1, 'dev-a', 'u', 'FreePods', 'count')"));
        const QString movement = QStringLiteral(
            "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, location_id, type, "
            "qty_milli) VALUES (?, 1, 1, 'dev-a', 'u', 'p-pods', 'loc', ?, ?)");
        d.execute(movement, {QStringLiteral("m1"), QStringLiteral("opening"), 1000});
        d.execute(movement, {QStringLiteral("m2"), QStringLiteral("sold"), -1000});
        d.execute(movement, {QStringLiteral("m3"), QStringLiteral("sold"), -1000});
    }));
    AccountScreen* page = openLoaded(a);
    ASSERT_TRUE(click(page, QStringLiteral("syncNow")));
    ASSERT_TRUE(eventually([&] { return visibleChild(page, QStringLiteral("conflicts")) != nullptr; }));
    const QString named =
        text(a, "conflict_below_zero",
             {{QStringLiteral("item"), QStringLiteral("FreePods")}, {QStringLiteral("qty"), QStringLiteral("-1")}});
    bool listed = false;
    for (QLabel* l : visibleChild(page, QStringLiteral("conflicts"))->findChildren<QLabel*>())
        listed = listed || l->text() == named;
    EXPECT_TRUE(listed) << named.toStdString();
    EXPECT_NE(visibleChild(page, QStringLiteral("openConflictItem")), nullptr);
    // Home carries the notice too, until looked at.
    auto* notice = new SyncConflictsNotice(*a.state);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), text(a, "conflicts_notice_one", {{QStringLiteral("n"), QStringLiteral("1")}}));
    EXPECT_NE(notice->findChild<QPushButton*>(QStringLiteral("seeConflicts")), nullptr);
    // A manager, who cannot open the account page, is told who can look,
    // with no way that leads nowhere.
    const std::optional<User> owner = a.state->read(sessionProvider);
    // The owner is kept so it can log back in. Logging in a manager switches the notice to the
    // staff wording and takes away the button, because that role cannot open the account page.
    a.state->notifier(sessionProvider).login(a.f.user(QStringLiteral("Emeka"), QStringLiteral("manager")));
    EXPECT_TRUE(eventually([&] {
        return notice->text() == text(a, "conflicts_notice_staff_one", {{QStringLiteral("n"), QStringLiteral("1")}});
    }));
    const QPushButton* see = notice->findChild<QPushButton*>(QStringLiteral("seeConflicts"));
    // The check passes whether the button is removed or only hidden.
    EXPECT_TRUE(see == nullptr || see->isHidden());
    ASSERT_TRUE(owner.has_value());
    a.state->notifier(sessionProvider).login(*owner);
    // Marking the conflicts looked at must clear both the page's list and the notice.
    ASSERT_TRUE(click(page, QStringLiteral("conflictsLookedAt")));
    EXPECT_TRUE(
        eventually([&] { return visibleChild(page, QStringLiteral("conflicts")) == nullptr && notice->isHidden(); }));
    delete notice;
    // And a new run of the program does not bring it back.
    while (a.navigator.depth() > 0) a.navigator.pop();
    QTest::qWait(20);
    a.state = a.makeState();
    syncOnce(a);
    EXPECT_TRUE(eventually([&] { return a.state->read(syncProvider).state == SyncState::synced; }));
    // The run after the restart ends synced with no conflicts. The look was recorded where a new
    // container reads it.
    EXPECT_TRUE(a.state->read(syncProvider).conflicts.isEmpty());
}

// One bag is sold once and returned at two devices for its full refund. The conflict names the
// product and the sale number. It offers a button to open that sale beside the one to open the
// item.
TEST_F(AccountCase, ALineReturnedTwiceIsListedWithAWayToItsSale) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // One bag sold, taken back at two counters.
    await(a.f.db->run([](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type) "
                           "VALUES ('p-rice', 1, 1, 'dev-a', 'u', 'Rice', 'count')"));
        d.execute(
            QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                           "subtotal_kobo, total_kobo, cost_kobo) VALUES ('s-1', 1, 1, 'dev-a', 'u', 'AB0-261217-001', "
                           "'loc', 5000000, 5000000, 0)"));
        d.execute(QStringLiteral(
            "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id, "
            "product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, "
            "line_total_kobo, cost_kobo) VALUES ('l-1', 1, 1, 'dev-a', 'u', 's-1', 'p-rice', 'Rice', "
            "'bag', 1000, 1000, 1000, 5000000, 5000000, 0)"));
        const QString back = QStringLiteral(
            "INSERT INTO sale_returns (id, created_at, updated_at, device_id, user_id, sale_id, sale_line_id, product_id, "
            "base_qty_milli, refund_kobo, cost_kobo, method) VALUES (?, 2, 2, ?, 'u', 's-1', 'l-1', 'p-rice', 1000, "
            "5000000, 0, 'cash')");
        d.execute(back, {QStringLiteral("r-1"), QStringLiteral("dev-a")});
        d.execute(back, {QStringLiteral("r-2"), QStringLiteral("dev-b")});
    }));
    AccountScreen* page = openLoaded(a);
    ASSERT_TRUE(click(page, QStringLiteral("syncNow")));
    ASSERT_TRUE(eventually([&] { return visibleChild(page, QStringLiteral("conflicts")) != nullptr; }));
    QStringList labels;
    for (QLabel* l : visibleChild(page, QStringLiteral("conflicts"))->findChildren<QLabel*>()) labels << l->text();
    // Every label under the conflicts section is joined and searched, so the check does not depend
    // on which label carries the sentence.
    EXPECT_TRUE(labels.join(u'\n').contains(QStringLiteral("Rice on sale AB0-261217-001 was returned on two devices")))
        << labels.join(u'\n').toStdString();
    auto* sale = qobject_cast<QPushButton*>(visibleChild(page, QStringLiteral("openConflictSale")));
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(sale->text(),
              text(a, "conflicts_open_sale", {{QStringLiteral("sale"), QStringLiteral("AB0-261217-001")}}));
    EXPECT_NE(visibleChild(page, QStringLiteral("openConflictItem")), nullptr);
}

// Builds one conflict of each kind and checks its text in five languages. Each text must carry its
// item, places, serials, sale numbers and figures, keep no brace placeholder, and show no ₦0.
// Figures go through the same conversions as elsewhere: 120000 kobo reads ₦1,200, 10000000 reads
// ₦100,000, 3000 thousandths reads 3, and two unit ids read 2 with their places joined by a comma.
TEST(ConflictText, EachConflictIsNamedWithItsFiguresInEveryLanguage) {
    // Every kind in every language: the item, the sales and the figures it
    // carries, no placeholder left and no price read as nought.
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    SyncConflict sold{.kind = QStringLiteral("serial_sold_twice"),
                      .productId = QStringLiteral("p"),
                      .productName = QStringLiteral("Tecno Spark 20"),
                      .serial = QStringLiteral("356938035643031"),
                      .sales = {QStringLiteral("AB0-261216-004"), QStringLiteral("AB1-261216-002")}};
    SyncConflict below{.kind = QStringLiteral("below_zero"),
                       .productId = QStringLiteral("p"),
                       .productName = QStringLiteral("FreePods"),
                       .stockMilli = -1000};
    SyncConflict apart{.kind = QStringLiteral("serials_disagree"),
                       .productId = QStringLiteral("p"),
                       .productName = QStringLiteral("Tecno Spark 20"),
                       .stockMilli = 2000,
                       .serialsMilli = 1000};
    SyncConflict price{.kind = QStringLiteral("price_twice"),
                       .productId = QStringLiteral("p"),
                       .productName = QStringLiteral("Rice"),
                       .keptKobo = 120000,
                       .otherKobo = 110000};
    SyncConflict cost = price;
    cost.kind = QStringLiteral("cost_twice");
    SyncConflict back{.kind = QStringLiteral("returned_twice"),
                      .productId = QStringLiteral("p"),
                      .productName = QStringLiteral("Rice"),
                      .sales = {QStringLiteral("AB0-261216-006")},
                      .saleIds = {QStringLiteral("s")},
                      .soldMilli = 2000,
                      .returnedMilli = 3000,
                      .returns = {{10000000, QStringLiteral("Ada")}, {5000000, QString()}}};
    SyncConflict sentSold{.kind = QStringLiteral("sent_and_sold"),
                          .productId = QStringLiteral("p"),
                          .productName = QStringLiteral("Tecno Spark 20"),
                          .locationId = QStringLiteral("l1"),
                          .locationName = QStringLiteral("Main shop"),
                          .toLocationId = QStringLiteral("l2"),
                          .toLocationName = QStringLiteral("Annex"),
                          .transferId = QStringLiteral("t"),
                          .serial = QStringLiteral("356938035643031"),
                          .sales = {QStringLiteral("AB1-261216-002")},
                          .saleIds = {QStringLiteral("s")}};
    SyncConflict sentSoldArrived = sentSold;
    sentSoldArrived.arrived = true;
    SyncConflict sentTwice{.kind = QStringLiteral("sent_twice"),
                           .productId = QStringLiteral("p"),
                           .productName = QStringLiteral("Tecno Spark 20"),
                           .locationId = QStringLiteral("l1"),
                           .locationName = QStringLiteral("Main shop"),
                           .toLocationId = QStringLiteral("l2"),
                           .toLocationName = QStringLiteral("Annex"),
                           .transferId = QStringLiteral("t"),
                           .otherTransferId = QStringLiteral("t2"),
                           .serial = QStringLiteral("356938035643031")};
    SyncConflict arrivedTwice{.kind = QStringLiteral("arrived_twice"),
                              .locationId = QStringLiteral("l1"),
                              .locationName = QStringLiteral("Main shop"),
                              .toLocationId = QStringLiteral("l2"),
                              .toLocationName = QStringLiteral("Annex"),
                              .transferId = QStringLiteral("t")};
    SyncConflict receivedTwice{.kind = QStringLiteral("received_twice"),
                               .productId = QStringLiteral("p"),
                               .productName = QStringLiteral("Tecno Spark 20"),
                               .serial = QStringLiteral("356938035643049"),
                               .unitIds = {QStringLiteral("u1"), QStringLiteral("u2")},
                               .unitPlaces = {QStringLiteral("Main shop"), QStringLiteral("Annex")}};
    SyncConflict belowThere = below;
    belowThere.locationId = QStringLiteral("l2");
    belowThere.locationName = QStringLiteral("Annex");
    // Each case pairs a conflict with the parts its text must contain, whatever the language's
    // word order.
    const struct {
        SyncConflict conflict;
        QStringList shows;
    } cases[] = {
        {sold, {"Tecno Spark 20", "356938035643031", "AB0-261216-004", "AB1-261216-002"}},
        {sentSold, {"Tecno Spark 20", "356938035643031", "Main shop", "Annex", "AB1-261216-002"}},
        {sentSoldArrived, {"Tecno Spark 20", "356938035643031", "Main shop", "Annex", "AB1-261216-002"}},
        {sentTwice, {"Tecno Spark 20", "356938035643031", "Main shop", "Annex"}},
        {arrivedTwice, {"Main shop", "Annex"}},
        {receivedTwice, {"Tecno Spark 20", "356938035643049", "2", "Main shop, Annex"}},
        {belowThere, {"Annex", "FreePods", "-1"}},
        {below, {"FreePods", "-1"}},
        {apart, {"Tecno Spark 20", "2", "1"}},
        {price, {"Rice", "₦1,200", "₦1,100"}},
        {cost, {"Rice", "₦1,200", "₦1,100"}},
        {back, {"Rice", "AB0-261216-006", "3", "2", "₦100,000", "Ada", "₦50,000"}},
    };
    for (const char* code : {"en", "yo", "ha", "ig", "pcm"}) {
        SCOPED_TRACE(code);
        const Tr tr = Tr::load(assets, QString::fromLatin1(code));
        QSet<QString> texts;
        for (const auto& c : cases) {
            const QString named = syncConflictText(tr, c.conflict);
            for (const QString& part : c.shows) EXPECT_TRUE(named.contains(part)) << named.toStdString();
            EXPECT_FALSE(named.contains(u'{')) << named.toStdString();
            EXPECT_FALSE(named.contains(QStringLiteral("₦0"))) << named.toStdString();
            texts.insert(named);
        }
        // The set must hold as many texts as there are cases, so no two kinds may share a message
        // in any language.
        EXPECT_EQ(texts.size(), qsizetype(std::size(cases)));
    }
}

// The repository has no server address. It is replaced before the shop is set up, and each
// language gets a new container, since makeState puts the fixture's current repository into its
// overrides. The account page and both the restore and join pages show the no-server banner with
// none of the words in forAProgrammer. None of them has a sign-in or code field.
TEST_F(AccountCase, WithoutABackupServerTheAccountRestoreAndJoinPagesSaySoInTheShopsWords) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.repo = std::make_shared<AccountRepo>(a.f.ctx, QString(), TestCloud::apiKey());
    a.setUpShop(QStringLiteral("Shop"));
    // What the shop cannot act on: the setting's name, the read-me, the server program.
    static const QRegularExpression forAProgrammer(QStringLiteral("README|TAVO_|tavo-cloud|BACKEND|URL"));
    for (const char* code : {"en", "ha", "ig", "pcm", "yo"}) {
        SCOPED_TRACE(code);
        a.state = a.makeState(QString::fromLatin1(code));
        a.state->notifier(sessionProvider).login(await(SetupRepo(*a.f.ctx).users()).front());
        AccountScreen* page = openLoaded(a);
        auto* banner = visibleChild<InfoBanner>(page, QStringLiteral("noBackupServer"));
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text(), text(a, "backup_no_server"));
        EXPECT_FALSE(banner->text().contains(forAProgrammer)) << banner->text().toStdString();
        // It names whom to ask: whoever put Tavo on this computer.
        if (QLatin1String(code) == QLatin1String("en")) {
            EXPECT_TRUE(banner->text().contains(QStringLiteral("installed Tavo")));
        }
        EXPECT_EQ(visibleChild(page, QStringLiteral("contact")), nullptr);  // no sign-in form
        // The account page is popped before each other page is pushed, so only one page is on the
        // navigator at a time.
        a.navigator.pop();
        for (const bool join : {false, true}) {
            auto* other = a.open(new RestoreOrJoinScreen(*a.state, join));
            auto* said = visibleChild<InfoBanner>(other, QStringLiteral("noBackupServer"));
            ASSERT_TRUE(said) << join;
            EXPECT_EQ(said->text(), text(a, "backup_no_server"));
            EXPECT_EQ(visibleChild(other, QStringLiteral("joinCode")), nullptr);
            EXPECT_EQ(visibleChild(other, QStringLiteral("contact")), nullptr);
            a.navigator.pop();
        }
        QTest::qWait(20);  // the pages are gone before their container
    }
}

// A backed-up shop started without its server set (the environment not
// given) is not offline: the pill and the account page say no server is set
// here and what to do, in every language, never the network's words.
TEST_F(AccountCase, ABackedUpShopStartedWithoutItsServerSaysNoServerIsSetNotOffline) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // Started again without a server: the same store, no URL.
    a.repo = std::make_shared<AccountRepo>(a.f.ctx, QString(), TestCloud::apiKey());
    static const QRegularExpression forAProgrammer(QStringLiteral("README|TAVO_|tavo-cloud|BACKEND|URL"));
    // Each language gets a new container over the store that was claimed while the server was set.
    // The page still reports backed up, but a sync run must end in the noServer state, not
    // offline.
    for (const char* code : {"en", "ha", "ig", "pcm", "yo"}) {
        SCOPED_TRACE(code);
        a.state = a.makeState(QString::fromLatin1(code));
        a.state->notifier(sessionProvider).login(await(SetupRepo(*a.f.ctx).users()).front());
        AccountScreen* page = openLoaded(a);
        EXPECT_EQ(page->backedUp(), true);
        auto* banner = visibleChild<InfoBanner>(page, QStringLiteral("noBackupServer"));
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->text(), text(a, "backup_no_server_backed_up"));
        EXPECT_FALSE(banner->text().contains(forAProgrammer)) << banner->text().toStdString();
        syncOnce(a);
        ASSERT_TRUE(eventually([&] { return a.state->read(syncProvider).state == SyncState::noServer; }));
        auto* pill = page->findChild<SyncPill*>();
        ASSERT_NE(pill, nullptr);
        // The pending count from the sync status fills the expected pill text, so the check holds
        // however many changes wait.
        const std::int64_t waiting = a.state->read(syncProvider).pending;
        // The pill redraws on a later turn of the event loop than the change.
        const QString noServer = text(a, "sync_no_server", {{QStringLiteral("n"), QString::number(waiting)}});
        EXPECT_TRUE(eventually([&] { return pill->text() == noServer; })) << pill->text().toStdString();
        // The pill must not contain the offline wording for the same count, so the two states
        // cannot be confused.
        EXPECT_FALSE(pill->text().contains(text(a, "sync_offline", {{QStringLiteral("n"), QString::number(waiting)}})));
        EXPECT_FALSE(pill->text().contains(forAProgrammer)) << pill->text().toStdString();
        if (QLatin1String(code) == QLatin1String("en")) {
            EXPECT_TRUE(pill->text().startsWith(QStringLiteral("No backup server is set on this computer")));
            EXPECT_FALSE(pill->text().contains(QStringLiteral("Offline")));
        }
        // The page is popped and events are run before the next language replaces the container.
        a.navigator.pop();
        QTest::qWait(20);
    }
}

// Conflicts are made and synced before the page opens, so the page starts with them. Opened with
// its third argument true, the page must put the focus on the first conflict's button. In an 800
// by 600 window the list's heading must be in sight with the place named, and Tab from the back
// arrow must run down the page.
TEST_F(AccountCase, OpenedToSeeTheConflictsTheListShowsWithTheKeyboardOnItAndTabGoesDownThePage) {
    CloudDevice a(cloud, QStringLiteral("dev-a"));
    a.setUpShop(QStringLiteral("Shop"));
    a.signIn(cloud, QStringLiteral("o@shop.ng"));
    finish(a.repo->claim(a.businessId()));
    // The last pair of earbuds sold on two devices, at a place the shop knows.
    await(a.f.db->run([](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO locations (id, created_at, updated_at, device_id, user_id, name) "
                           "VALUES ('loc-annex', 1, 1, 'dev-a', 'u', 'Annex')"));
        d.execute(
            QStringLiteral("INSERT INTO products (id, created_at, updated_at, device_id, user_id, name, measure_type) "
                           "VALUES ('p-pods', 1, 1, 'dev-a', 'u', 'FreePods', 'count')"));
        const QString movement = QStringLiteral(
            "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, location_id, type, "
            "qty_milli) VALUES (?, 1, 1, 'dev-a', 'u', 'p-pods', 'loc-annex', ?, ?)");
        d.execute(movement, {QStringLiteral("m1"), QStringLiteral("opening"), 1000});
        d.execute(movement, {QStringLiteral("m2"), QStringLiteral("sold"), -1000});
        d.execute(movement, {QStringLiteral("m3"), QStringLiteral("sold"), -1000});
    }));
    // One run turns the three movements into a conflict, and the wait holds until the status lists
    // it.
    syncOnce(a);
    ASSERT_TRUE(eventually([&] { return !a.state->read(syncProvider).conflicts.isEmpty(); }));
    // The smallest window the shop may use: the list is below the sync and
    // device sections' first lines.
    a.navigator.resize(800, 600);
    auto* page = a.open(new AccountScreen(*a.state, nullptr, true));
    ASSERT_TRUE(eventually([&] { return page->backedUp() == true; }));
    QWidget* first = nullptr;
    // The lambda assigns first as it checks, so the widget found is kept for later use.
    ASSERT_TRUE(eventually([&] {
        return (first = visibleChild(page, QStringLiteral("openConflictItem"))) && QApplication::focusWidget() == first;
    }));
    // The heading and the conflict it names are in sight, the place named.
    auto* conflicts = visibleChild(page, QStringLiteral("conflicts"));
    auto* scroll = page->findChild<QScrollArea*>();
    // The viewport's rectangle is taken in global coordinates. Only the top 24 pixels of the
    // conflicts section count as its heading.
    const QRect shownArea(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    const QRect heading(conflicts->mapToGlobal(QPoint(0, 0)), QSize(conflicts->width(), 24));
    EXPECT_TRUE(shownArea.contains(heading)) << "the list's heading is out of sight";
    QStringList labels;
    for (QLabel* l : conflicts->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(
        labels.join(u'\n').startsWith(text(a, "conflicts_title") + u'\n' + QStringLiteral("At Annex — FreePods")))
        << labels.join(u'\n').toStdString();
    // Tab from the back arrow runs down the page: the conflict, "I have
    // looked at these", "Sync now", then the QR code button.
    page->bar()->backButton()->setFocus();
    QStringList order;
    // Four Tab presses from the back arrow, each recording the name of the widget that takes the
    // focus.
    for (int i = 0; i < 4; ++i) {
        tavo::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order, (QStringList{"openConflictItem", "conflictsLookedAt", "syncNow", "showQr"}));
}

// Each held row is named by what the shop knows: a name, a sale number, or a generic phrase. The
// row's id and the needs_fix text never appear. A payment whose amount is past its bound is named
// without the figure. A kept-out payment of 25000 kobo within bounds reads ₦250.
TEST(SyncRowNames, ARowIsNamedAsTheShopKnowsItNeverByIdOrAFigurePastItsBound) {
    DirAssetBundle assets{QStringLiteral(TAVO_SOURCE_DIR "/app")};
    const Tr tr = Tr::load(assets, QStringLiteral("en"));
    // Just under the largest signed 64-bit value, the same figure the kept-out sale test stores.
    const std::int64_t pastBound = 9223372036854775000;
    const struct {
        HeldRow row;
        QString named;
    } cases[] = {
        {{"payments", "1dd40988-bc0d", {}, "too_large", "AB0-261216-006", pastBound},
         "A payment for sale AB0-261216-006"},
        {{"payments", "1dd40988-bc0d", {}, "too_large", {}, pastBound}, "A payment"},
        {{"payments", "1dd40988-bc0d", {}, "parent_kept_out", "AB0-261216-006", 25000},
         "Payment of ₦250 for sale AB0-261216-006"},
        {{"stock_movements", "7c1e", {}, "waits_for_cause", "AB0-261216-007", std::nullopt},
         "A stock change for sale AB0-261216-007"},
        {{"sales", "5f2a", {}, "too_large", {}, std::nullopt}, "A sale without a number"},
        {{"debt_entries", "9b3c-d4e5", {}, "bad_value", {}, std::nullopt}, "A record without a name"},
        {{"customers", "9b3c-d4e5", "Mama Ngozi", "bad_text", {}, std::nullopt}, "Mama Ngozi"},
    };
    // Each case must match exactly, and each must also leave out the row's id and the needs_fix
    // text.
    for (const auto& c : cases) {
        const QString named = syncRowName(tr, c.row);
        EXPECT_EQ(named, c.named);
        EXPECT_FALSE(named.contains(c.row.id));
        EXPECT_FALSE(named.contains(tr("needs_fix")));
    }
}

}  // namespace
}  // namespace tavo
