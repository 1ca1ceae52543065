/*
 * Drives the settings page of a set-up shop through its dialogs and rows and checks what reaches
 * the store, not only what the page shows. The Settings fixture completes setup, makes the
 * container, pushes a SettingsScreen and waits until its first row has loaded. answer() clicks a
 * row, clears and fills the dialog's field and closes it one of three ways; expectTaken() then
 * checks that the dialog closed, or that it shows its problem and is dismissed through the discard
 * confirmation. Writes land after the dialog closes, so each check polls business() or the tick
 * counter with qWaitFor rather than reading once.
 */
#include "ui/keys.h"
#include "ui/shell/settings_screen.h"

#include "ui/app_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/widgets.h"
#include "ui/screen_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace tavo {
namespace {

using testing_support::AppFixture;
using testing_support::await;
using testing_support::toastText;

/// The settings page of a set-up shop (owner logged in, main shop chosen), over a home root.
struct Settings {
    // Members are destroyed in reverse order, so the navigator and its pages go first, then the
    // container the page was built on, then the fixture whose ctx the container was made from.
    AppFixture f;
    std::unique_ptr<ProviderContainer> container;
    Navigator navigator;
    // Id of the location chosen at setup; later checks compare ctx->locationId and the stored
    // setting against it.
    QString mainShop;

    Settings() {
        SetupRepo setup(*f.ctx);
        await(setup.completeSetup({QStringLiteral("Mama Ada Stores"),
                                   QStringLiteral("0803"),
                                   QStringLiteral("Ada"),
                                   QStringLiteral("1234"),
                                   {BusinessType::provisions}}));
        // The first active user and first location are written into ctx before makeContainer(), so
        // the container is made from a context that already has them.
        f.ctx->userId = await(setup.activeUsers()).front().id;
        mainShop = f.ctx->locationId = await(setup.locations()).front().id;
        container = f.makeContainer();
        navigator.resize(1280, 720);
        navigator.setRoot(new QWidget);
        navigator.show();
        // The window must be active before keyboard input and focus checks can reach its widgets.
        QApplication::setActiveWindow(&navigator);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&navigator));
        (void)navigator.push(new SettingsScreen(*container));
        // The page loads the business asynchronously; the businessName row appearing marks that
        // load as done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("businessName")) != nullptr; }, 10000));
    }

    // Returns nullptr when no visible button has that name, which the VAT checks use to tell
    // whether the rate row is shown.
    QAbstractButton* row(const QString& name) const {
        return testing_support::visibleChild<QAbstractButton>(navigator.top(), name);
    }
    // Dereferences the optional business unchecked, so it is only called once setup has stored
    // one.
    Business business() { return *await(container->read(setupRepoProvider)->business()); }
    // A counter in the container; the tests expect it to rise by exactly one for each change that
    // is stored, and to stay put otherwise.
    std::int64_t tick() const { return container->read(tickProvider); }

    /// Clicks `name`, then answers its dialog: types `text` and saves, or
    /// (none) cancels with the button or (escape) closes it with Escape.
    enum class Close { save, cancel, escape };
    void answer(const QString& name, const QString& text, Close close = Close::save) {
        QAbstractButton* button = row(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QDialog* dialog = nullptr;
        // The lambda assigns dialog as it polls, so the pointer is kept once a dialog appears.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()); }, 10000));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("dialogText"));
        QApplication::setActiveWindow(dialog);
        // Typing before the field has focus would send the keys elsewhere.
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));  // where the owner types
        edit->selectAll();
        // Selecting all and deleting clears the value the dialog opened with, so `text` replaces
        // it; an empty `text` leaves the field empty.
        tavo::keyClick(edit, Qt::Key_Delete);
        tavo::keyClicks(edit, text);
        switch (close) {
        case Close::save: tavo::keyClick(edit, Qt::Key_Return); break;
        case Close::cancel:
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(QStringLiteral("dialogCancel")), Qt::LeftButton);
            break;
        case Close::escape:
            tavo::keyClick(edit, Qt::Key_Escape);
            // Text has been typed, so Escape brings up a confirmation instead of closing at once;
            // discardTyped() answers it.
            discardTyped();
            break;
        }
        // A short wait lets the close and whatever follows it run before the caller checks the
        // page or the store.
        QTest::qWait(80);
    }
    /// Escape over typed text asks first, on keeping it: Discard, on purpose.
    void discardTyped() {
        QDialog* asked = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (asked = frontDialog()) && asked->objectName() == QStringLiteral("confirmDialog"); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked->focusWidget() != nullptr; }, 10000));
        // Focus starts on the confirmation's cancel button, which is checked here, so the test
        // discards only by clicking confirmOk.
        EXPECT_EQ(asked->focusWidget()->objectName(), QStringLiteral("confirmCancel"));
        QTest::mouseClick(asked->findChild<QAbstractButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    }
    /// After a saved answer: the dialog has closed (`taken`), or it stays open
    /// saying `problem` under the field, and Escape then closes it.
    void expectTaken(bool taken, const QString& problem) {
        if (taken) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return frontDialog() == nullptr; }, 10000));
            return;
        }
        QDialog* dialog = frontDialog();
        ASSERT_NE(dialog, nullptr);
        auto* said = dialog->findChild<QLabel*>(QStringLiteral("dialogProblem"));
        ASSERT_NE(said, nullptr);
        EXPECT_TRUE(said->isVisible());
        EXPECT_EQ(said->text(), problem);
        // The field still holds the rejected text, so Escape again asks about discarding it.
        tavo::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("dialogText")), Qt::Key_Escape);
        discardTyped();
        EXPECT_TRUE(QTest::qWaitFor([&] { return frontDialog() == nullptr; }, 10000));
    }
    // Reads a label on the top page; it dereferences the child unchecked, so the label must exist.
    QString shown(const QString& name) const { return navigator.top()->findChild<QLabel*>(name)->text(); }
};

TEST(SettingsScreen, TheNumberDialogsStoreOnlyWhatTheyAccept) {
    Settings s;
    // Staff discount: a whole number from 0 to 100.
    struct Discount {
        const char* typed;
        // Stored in basis points, the percent times 100: "100" gives 10000 and " 25 " is trimmed
        // to 2500, while "7.5", "ten" and "" are refused.
        std::int64_t stored;  // -1: unchanged
    };
    for (const Discount& c : {Discount{"100", 10000},
                              {"0", 0},
                              {"101", -1},
                              {"-1", -1},
                              {"7.5", -1},
                              {"ten", -1},
                              {"", -1},
                              {" 25 ", 2500}}) {
        const Business before = s.business();
        s.answer(QStringLiteral("maxStaffDiscount"), QString::fromLatin1(c.typed));
        s.expectTaken(c.stored >= 0, QStringLiteral("Type a whole number from 0 to 100."));
        // A taken answer is written after its dialog closes: wait for the store, never for luck.
        const std::int64_t want = c.stored < 0 ? before.maxDiscountBasisPoints : c.stored;
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.business().maxDiscountBasisPoints == want; }, 10000)) << c.typed;
    }
    // The last taken answer was " 25 ", so the row shows 25%.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.shown(QStringLiteral("maxStaffDiscountValue")) == QStringLiteral("25%"); }, 10000));

    // VAT: on gives 7.5 % added to prices; then the rate dialog.
    QTest::mouseClick(s.row(QStringLiteral("vatOn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(QStringLiteral("vatRate")) != nullptr; }, 10000));
    // Switching VAT on stores 750 basis points, 7.5%, added to prices rather than included.
    EXPECT_EQ(s.business().vatBasisPoints, 750);
    EXPECT_FALSE(s.business().vatInclusive);
    struct Rate {
        const char* typed;
        std::int64_t stored;
    };
    // The rate takes up to two decimals and an optional % sign, with or without a space: "12.25"
    // gives 1225 and "50" gives 5000, while 0 and anything over 50 are refused.
    for (const Rate& c : {Rate{"50", 5000},
                          {"7.5", 750},
                          {"7.5 %", 750},
                          {"7.5%", 750},
                          {"50.5", -1},
                          {"0", -1},
                          {"1000", -1},
                          {"abc", -1},
                          {"12.25", 1225}}) {
        const Business before = s.business();
        s.answer(QStringLiteral("vatRate"), QString::fromLatin1(c.typed));
        s.expectTaken(c.stored >= 0, QStringLiteral("Type a rate above 0% and no more than 50%."));
        const std::int64_t want = c.stored < 0 ? before.vatBasisPoints : c.stored;
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.business().vatBasisPoints == want; }, 10000)) << c.typed;
    }
    // The mode is kept by a new rate; switching off and on again gives 7.5 % added.
    QTest::mouseClick(s.row(QStringLiteral("vatInclusive")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.business().vatInclusive; }, 10000));
    // Lets the inclusive toggle's write settle before VAT is switched off.
    QTest::qWait(50);
    QTest::mouseClick(s.row(QStringLiteral("vatOn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(QStringLiteral("vatRate")) == nullptr; }, 10000));
    // Switching off stores a rate of 0 and clears inclusive, so switching on again starts from
    // 7.5% added, not the last typed 12.25.
    EXPECT_EQ(s.business().vatBasisPoints, 0);
    EXPECT_FALSE(s.business().vatInclusive);
    QTest::mouseClick(s.row(QStringLiteral("vatOn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(QStringLiteral("vatRate")) != nullptr; }, 10000));
    EXPECT_EQ(s.business().vatBasisPoints, 750);
    EXPECT_FALSE(s.business().vatInclusive);
    EXPECT_EQ(s.shown(QStringLiteral("vatRateValue")), QStringLiteral("7.5%"));
}

// The page's copy can lag the store (the reload after a save is still on its way): an answer equal to
// what the page showed is no "unchanged" when the store holds something else by then. It is written.
TEST(SettingsScreen, AnAnswerIsComparedWithTheStoreNotWithThePagesCopy) {
    Settings s;
    QTest::mouseClick(s.row(QStringLiteral("vatOn")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(QStringLiteral("vatRate")) != nullptr; }, 10000));
    const Business shown = s.business();
    ASSERT_EQ(shown.vatBasisPoints, 750);
    struct Case {
        const char* row;
        const char* column;
        // Written straight into the table, so the page still shows its older copy.
        SqlValue behind;  // what the store holds meanwhile, unknown to the page
        QString typed;    // what the page shows
        std::function<bool(const Business&)> written;
    };
    const Case cases[] = {
        {"businessName", "name", QStringLiteral("Other"), shown.name,
         [&](const Business& b) { return b.name == shown.name; }},
        {"businessPhone", "phone", QStringLiteral("0809"), shown.phone,
         [&](const Business& b) { return b.phone == shown.phone; }},
        {"maxStaffDiscount", "max_discount_basis_points", 5000, QString::number(shown.maxDiscountBasisPoints / 100),
         [&](const Business& b) { return b.maxDiscountBasisPoints == shown.maxDiscountBasisPoints; }},
        {"vatRate", "vat_basis_points", 5000, QStringLiteral("7.5"),
         [&](const Business& b) { return b.vatBasisPoints == 750; }},
    };
    for (const Case& c : cases) {
        // Each case changes one column behind the page's back before the same value the page shows
        // is typed back.
        s.f.exec(QStringLiteral("UPDATE businesses SET %1 = ?").arg(QLatin1String(c.column)), {c.behind});
        const std::int64_t before = s.tick();
        s.answer(QString::fromLatin1(c.row), c.typed);
        s.expectTaken(true, {});
        // One tick means the answer was treated as a change and written, not skipped as equal to
        // the page's copy.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.tick() == before + 1; }, 10000)) << c.row;
        // The store again holds what the page showed, overwriting the value put there behind it.
        EXPECT_TRUE(c.written(s.business())) << c.row;
    }
}

TEST(SettingsScreen, NameAndPhoneAndEveryWayOfNotSaving) {
    Settings s;
    using Close = Settings::Close;
    struct Case {
        const char* row;
        const char* typed;
        Close close;
        QString name;
        QString phone;
        bool bumps;
    };
    // The cases run in order on one page, so each row's expected name and phone carry over what
    // earlier rows stored.
    const Case cases[] = {
        {"businessName", "   ", Close::save, "Mama Ada Stores", "0803", false},       // blank name kept
        {"businessName", "  Ada & Sons  ", Close::save, "Ada & Sons", "0803", true},  // trimmed
        {"businessName", "Other", Close::cancel, "Ada & Sons", "0803", false},
        {"businessPhone", "0809", Close::escape, "Ada & Sons", "0803", false},
        {"maxStaffDiscount", "50", Close::cancel, "Ada & Sons", "0803", false},
        {"businessPhone", "", Close::save, "Ada & Sons", "", true},  // an empty phone is stored
    };
    for (const Case& c : cases) {
        const std::int64_t before = s.tick();
        s.answer(QString::fromLatin1(c.row), QString::fromLatin1(c.typed), c.close);
        // A saved change is written after its dialog closes, then bumps the tick once.
        if (c.bumps) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.tick() == before + 1; }, 10000)) << c.row << " " << c.typed;
        }
        EXPECT_EQ(s.business().name, c.name) << c.row << " " << c.typed;
        EXPECT_EQ(s.business().phone, c.phone) << c.row << " " << c.typed;
        // Cancel, Escape with discard and a blank name must store nothing, so the tick stays where
        // it was.
        EXPECT_EQ(s.tick(), before + (c.bumps ? 1 : 0)) << c.row << " " << c.typed;
    }
    // The only discount case was cancelled, so the value stored at setup remains.
    EXPECT_EQ(s.business().maxDiscountBasisPoints, 1000);
    auto* name = s.navigator.top()->findChild<ListRow*>(QStringLiteral("businessName"));
    // The row's subtitle follows the stored name once the page reloads.
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->subtitle() == QStringLiteral("Ada & Sons"); }, 10000));
}

TEST(SettingsScreen, LocationsAreAddedAndChosenForThisDevice) {
    Settings s;
    // A dismissed kind chooser still adds the location, as a branch.
    QTest::mouseClick(s.row(QStringLiteral("addLocation")), Qt::LeftButton);
    auto* dialog = frontDialog();
    ASSERT_NE(dialog, nullptr);
    // The spaces around the name are trimmed: the row below is titled Annex.
    tavo::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("dialogText")), QStringLiteral(" Annex "));
    tavo::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("dialogText")), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* d = frontDialog();
            return d && d->objectName() == QStringLiteral("kindDialog");
        },
        10000));
    // Escape dismisses the kind chooser without a choice; the location is still added, and is
    // listed as a Branch.
    tavo::keyClick(frontDialog(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.navigator.top()->findChildren<ListRow*>(QStringLiteral("locationRow")).size() == 2; }, 10000));
    // The next add clicks this row, so the test waits until it is enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.row(QStringLiteral("addLocation"))->isEnabled(); }, 10000));
    // Then one chosen as a warehouse.
    s.answer(QStringLiteral("addLocation"), QStringLiteral("Store room"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* d = frontDialog();
            return d && d->objectName() == QStringLiteral("kindDialog");
        },
        10000));
    QTest::mouseClick(frontDialog()->findChild<QAbstractButton*>(QStringLiteral("kind_warehouse")), Qt::LeftButton);
    QList<ListRow*> rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rows = s.navigator.top()->findChildren<ListRow*>(QStringLiteral("locationRow"));
            return rows.size() == 3;
        },
        10000));
    // Rows follow the order locations were added, with the setup shop first.
    EXPECT_EQ(rows[1]->title(), QStringLiteral("Annex"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("Branch"));
    EXPECT_EQ(rows[2]->subtitle(), QStringLiteral("Warehouse"));
    // "this device" marks the location held in ctx->locationId.
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Shop · this device"));
    EXPECT_EQ(s.f.ctx->locationId, s.mainShop);  // a new location is not chosen

    // Choosing one marks it and is kept for the next start.
    const QString annex = rows[1]->property("locationId").toString();
    rows[1]->setFocus();
    // Return on a focused row chooses it, the same as a click.
    tavo::keyClick(rows[1], Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rows = s.navigator.top()->findChildren<ListRow*>(QStringLiteral("locationRow"));
            return rows.size() == 3 && rows[1]->subtitle() == QStringLiteral("Branch · this device");
        },
        10000));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Shop"));
    EXPECT_EQ(s.f.ctx->locationId, annex);
    // Reopening the database file shows the choice was stored under location_id, not only held in
    // ctx.
    auto reopened = TavoDb::open(s.f.dir.filePath(QStringLiteral("tavo.sqlite")));
    EXPECT_EQ(await(reopened->getSetting(QStringLiteral("location_id"))), annex);
}

TEST(SettingsScreen, AFailedWriteShowsAnErrorAndTheStoredValues) {
    Settings s;
    // The trigger aborts every update to businesses, so any business write from the page fails.
    s.f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON businesses BEGIN SELECT RAISE(ABORT, 'no'); END"));
    auto* negative = s.row(QStringLiteral("allowNegativeStock"));
    QTest::mouseClick(negative, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toastText(&s.navigator).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(&s.navigator), QStringLiteral("The change could not be saved. Try again."));
    // The switch goes back to the stored value rather than keeping the refused one.
    EXPECT_FALSE(negative->isChecked());
    EXPECT_FALSE(s.business().allowNegativeStock);

    // The location is not changed when it cannot be stored for the next start.
    for (const char* when : {"INSERT", "UPDATE"}) {
        // Triggers on both INSERT and UPDATE make the location_id write fail whether or not the
        // key is already stored.
        s.f.exec(QStringLiteral("CREATE TRIGGER refuse_place_%1 BEFORE %1 ON local_settings "
                                "WHEN NEW.key = 'location_id' BEGIN SELECT RAISE(ABORT, 'no'); END")
                     .arg(QLatin1String(when)));
    }
    SetupRepo setup(*s.f.ctx);
    await(setup.addLocation(QStringLiteral("Annex"), QStringLiteral("branch")));
    // Annex was added outside the page; bumping the tick makes the page reload and list it.
    s.container->notifier(tickProvider).bump();
    QList<ListRow*> rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            rows = s.navigator.top()->findChildren<ListRow*>(QStringLiteral("locationRow"));
            return rows.size() == 2;
        },
        10000));
    const std::int64_t before = s.tick();
    QTest::mouseClick(rows[1], Qt::LeftButton);
    // The refused write has ended once the store has run what was queued before this; its answer then
    // reaches the page on the next turn of the loop.
    await(s.f.db->run([](Db&) {}));
    QTest::qWait(100);
    // The refused write leaves the device's location, the tick and the stored setting as they
    // were.
    EXPECT_EQ(s.f.ctx->locationId, s.mainShop);
    EXPECT_EQ(s.tick(), before);
    EXPECT_EQ(await(s.f.db->getSetting(QStringLiteral("location_id"))), s.mainShop);
}

// Without a business the page shows only its loading state: no bar and no rows.
TEST(SettingsScreen, ShowsOnlyProgressWithoutABusinessAndTheFooterAfter) {
    AppFixture f;
    auto container = f.makeContainer();
    Navigator navigator;
    navigator.resize(1280, 720);
    navigator.setRoot(new QWidget);
    navigator.show();
    (void)navigator.push(new SettingsScreen(*container));
    QTest::qWait(50);
    auto* page = static_cast<SettingsScreen*>(navigator.top());
    EXPECT_FALSE(page->bar()->isVisible());
    EXPECT_TRUE(navigator.top()->findChild<QWidget*>(QStringLiteral("settingsLoading"))->isVisible());
    EXPECT_EQ(testing_support::visibleChild<QAbstractButton>(page, QStringLiteral("businessName")), nullptr);

    f.addBusiness(QStringLiteral("Shop"));
    // Adding the business and bumping the tick makes the page load it and show its bar and footer.
    container->notifier(tickProvider).bump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->bar()->isVisible(); }, 10000));
    EXPECT_EQ(navigator.top()->findChild<QLabel*>(QStringLiteral("settingsFooter"))->text(),
              QStringLiteral("Tavo 1.1.3 · device device-1"));
}

TEST(SettingsScreen, TypingOnTheClosedLanguageListChangesNothing) {
    Settings s;
    auto* list = s.navigator.top()->findChild<QComboBox*>(QStringLiteral("languageChoice"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000));
    const int before = list->currentIndex();
    // "y" would pick Yoruba, "h" Hausa, "i" Igbo.
    tavo::keyClicks(list, QStringLiteral("yhi"));
    EXPECT_EQ(list->currentIndex(), before);
    EXPECT_EQ(s.container->read(trProvider).code(), QStringLiteral("en"));
    // No language setting has been stored, so the read gives nullopt.
    EXPECT_EQ(await(s.f.db->getSetting(QStringLiteral("language"))), std::nullopt);
}

}  // namespace
}  // namespace tavo
