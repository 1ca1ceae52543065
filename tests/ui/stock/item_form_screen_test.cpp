// The item form as a user fills it: the start type from the business, the
// pack case end to end (the business growing to count,pack), a typo refused,
// and serial problems shown with nothing stored.
#include "ui/keys.h"
#include "ui/stock/item_form_screen.h"
#include "ui/kit/dialog_frame.h"

#include "ui/stock/stock_fixture.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

// Wraps StockFixture with a handle on the open item form and helpers that write and read the
// businesses table's measure_types column, which decides the form's start type and grows when a
// save uses a new type.
struct FormFixture : StockFixture {
    using StockFixture::StockFixture;
    ItemFormScreen* screen = nullptr;
    // Pushes a fresh form onto the navigator and waits up to 10 seconds for it to load. It uses
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value,
    // so the screen comes back even when the load timed out.
    ItemFormScreen* show() {
        screen = open(new ItemFormScreen(*container));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->loaded(); }, 10000));
        return screen;
    }
    // Has no WHERE clause, so every businesses row gets the same types.
    void setTypes(const QString& types) { exec(QStringLiteral("UPDATE businesses SET measure_types = ?"), {types}); }
    // Reads the first row only and turns a NULL into an empty string, so a test can compare the
    // result against a plain string.
    QString types() {
        return await(db->run(
            [](Db& d) { return d.queryOne("SELECT measure_types FROM businesses").at(0).toText().value_or(""); }));
    }
};

TEST(ItemForm, StartsOnTheBusinessTypeAndMarksTheOthers) {
    FormFixture f;
    f.setTypes(QStringLiteral("count,pack"));
    f.show();
    // The business allows count and pack, and the form opens on pack rather than count.
    EXPECT_EQ(f.screen->state().type, MeasureType::pack);
    // Each type the business lacks is marked with the addsType property, because saving with it
    // would add that type to the business.
    for (const char* name : {"variant", "measure", "serial"})
        EXPECT_TRUE(f.screen->findChild<QPushButton*>(QStringLiteral("type_") + name)->property("addsType").toBool());
    EXPECT_FALSE(f.screen->findChild<QPushButton*>(QStringLiteral("type_pack"))->property("addsType").toBool());
}

// With "1,200" as the pack cost, 2 packs of 12 and 5 loose pieces, the saved stock is
// (2×12+5)×1000 = 29000 milli, and the cost of one piece is 120000 kobo / 12 = 10000 kobo.
TEST(ItemForm, PackItemSavedByClicksGrowsTheBusinessTypes) {
    FormFixture f;
    f.setTypes(QStringLiteral("count"));
    f.show();
    EXPECT_EQ(f.screen->state().type, MeasureType::count);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_pack")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Coke 50cl")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("packSize"), QStringLiteral("12")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("packCost"), QStringLiteral("1,200")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("packs"), QStringLiteral("2")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("qty"), QStringLiteral("5")));
    // "1.5.0" is a typo in the selling price, so the first Save must be refused.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("sell"), QStringLiteral("1.5.0")));
    // Captures the footprint before Save; an equal footprint afterwards shows the refused save
    // stored nothing.
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    // Gives any late write a moment to land before the footprint is compared.
    QTest::qWait(50);
    EXPECT_EQ(f.footprint(), before);
    EXPECT_FALSE(toastText(f.screen).isEmpty());
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("sell"), QStringLiteral("150")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    // A navigator depth of 0 means the form closed, which happens only after a successful save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    const std::vector<ItemView> all = await(f.items->items());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].stockMilli, 29000);
    EXPECT_EQ(all[0].product.costPriceKobo, 10000);
    // No pack name was chosen, so the form's own pack unit name is what gets stored.
    EXPECT_EQ(all[0].product.buyUnit, "carton");
    // The business had only "count", so saving a pack item appends pack to its types.
    EXPECT_EQ(f.types(), "count,pack");
}

TEST(ItemForm, PacksTooManyToHoldAreRefusedAndTheFormStays) {
    FormFixture f;
    f.setTypes(QStringLiteral("count,pack"));
    f.show();
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Coke 50cl")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("packSize"), QStringLiteral("12")));
    // This pack count times 12 pieces is more than the store can hold. The toast names the field
    // by its label, "cartons in stock", rather than by a key.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("packs"), QStringLiteral("861234567890123")));
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.screen).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(f.screen), QStringLiteral("cartons in stock: that is too large. Check it and try again."));
    EXPECT_EQ(f.footprint(), before);
    // The form is still on top of the navigator, so the user's input is kept.
    EXPECT_EQ(f.nav->top(), f.screen);
}

TEST(ItemForm, ATypoInAFieldTheTypeHidesDoesNotStopTheSave) {
    FormFixture f;
    f.setTypes(QStringLiteral("count,variant"));
    f.show();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_count")));
    // This "5.." goes into the low-stock field, which count shows.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("low"), QStringLiteral("5..")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_variant")));
    // After the switch to variant, the low-stock field is hidden, and the save below succeeds even
    // though it still holds the typo.
    EXPECT_EQ(visibleChild(f.screen, QStringLiteral("low")), nullptr);
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Shirt")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    // If the form stays open, the failure message prints the toast text so the reason can be seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000)) << toastText(f.screen).toStdString();
    ASSERT_EQ(await(f.items->items()).size(), 1u);
}

TEST(ItemForm, ACodeAnotherItemHoldsIsNotedButTheItemStillSaves) {
    FormFixture f;
    ItemInput omo;
    omo.name = QStringLiteral("Omo 1kg");
    omo.barcode = QStringLiteral("6150002");
    await(f.items->addItem(omo));
    f.show();
    // Returns the "held barcode" label only while it is visible, and nullptr otherwise.
    const auto note = [&] { return visibleChild<QLabel>(f.screen, QStringLiteral("barcodeHeld")); };
    EXPECT_EQ(note(), nullptr);
    // Each typed value replaces the last one. A padded copy of the held code counts as held, so
    // the text is trimmed before the lookup. A prefix of the held code does not count, so the
    // match is exact. The padded match is followed by the prefix to show the note goes away again.
    for (const auto& [typed, held] :
         {std::pair{"6150003", false}, {" 6150002 ", true}, {"615000", false}, {"6150002", true}}) {
        ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("barcode"), QString::fromLatin1(typed)));
        // Held codes get up to 5 seconds for the note to appear. Free codes get only 50 ms, which
        // checks that the note stays away.
        EXPECT_EQ(QTest::qWaitFor([&] { return note() != nullptr; }, held ? 5000 : 50), held) << typed;
    }
    EXPECT_EQ(note()->text(), QStringLiteral("Another item in the shop already has this barcode"));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Omo 500g")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("sell"), QStringLiteral("300")));
    // The note only warns: the item saves with the same barcode, and there are then two items.
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000)) << toastText(f.screen).toStdString();
    EXPECT_EQ(await(f.items->items()).size(), 2u);
}

TEST(ItemForm, TheBarcodeTakesEachScanWholeAndTheNameNone) {
    FormFixture f;
    f.show();
    QLineEdit* barcode = shown<TextField>(f.screen, QStringLiteral("barcode"))->lineEdit();
    QLineEdit* name = shown<TextField>(f.screen, QStringLiteral("name"))->lineEdit();
    // The fake key clock makes scan() send its characters as a quick burst, the way a scanner
    // types.
    FakeKeyClock scanner(5);
    barcode->setFocus();
    scanner.scan(QStringLiteral("AB-9876Y"));
    EXPECT_EQ(barcode->text(), QStringLiteral("AB-9876Y"));
    // The second scan replaces the first one completely instead of being added to it.
    scanner.scan(QStringLiteral("6151000000012"));
    EXPECT_EQ(barcode->text(), QStringLiteral("6151000000012"));
    // A scan into the name is refused whole: the name stays, nothing is saved.
    name->setFocus();
    name->setText(QStringLiteral("Omo"));
    scanner.scan(QStringLiteral("6151000000029"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return toastText(f.screen) ==
                   QStringLiteral("Nothing here takes a code. Scan on Sell items, or into a code field.");
        },
        10000));
    EXPECT_EQ(name->text(), QStringLiteral("Omo"));
    // The refused scan does not spill into the barcode field either.
    EXPECT_EQ(barcode->text(), QStringLiteral("6151000000012"));
    EXPECT_EQ(f.nav->top(), f.screen);
    EXPECT_TRUE(await(f.items->items()).empty());
}

TEST(ItemForm, UnitNameSuggestionsIgnoreCase) {
    FormFixture f;
    f.setTypes(QStringLiteral("count,measure"));
    await(
        f.db->run([](Db& d) { d.setSetting(QStringLiteral("suggested_units"), QStringLiteral("piece,carton,bag")); }));
    f.show();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_measure")));
    QLineEdit* name = shown<TextField>(f.screen, QStringLiteral("unitName_0"))->lineEdit();
    name->setFocus();
    // An uppercase "P" still matches the stored lowercase "piece", while "carton" and "bag" are
    // left out.
    tavo::keyClicks(name, QStringLiteral("P"));
    QCompleter* completer = name->completer();
    ASSERT_NE(completer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 10000));
    QStringList offered;
    // Reads what the completer actually offers from its completion model, not from the list it was
    // given.
    for (int r = 0; r < completer->completionModel()->rowCount(); ++r)
        offered << completer->completionModel()->index(r, 0).data().toString();
    EXPECT_EQ(offered, QStringList{"piece"});
}

TEST(ItemForm, LeavingAfterTypingAsksWithKeepEditingFocused) {
    FormFixture f;
    f.show();
    // An empty form closes on Escape without asking.
    tavo::keyClick(shown<TextField>(f.screen, QStringLiteral("name"))->lineEdit(),
                   Qt::Key_Escape);  // nothing typed: leaves at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));

    f.show();
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("sell"), QStringLiteral("150")));
    // Presses Escape and waits for the confirm dialog. It uses EXPECT because ASSERT cannot be
    // used in a lambda that returns a value; a missing dialog comes back as nullptr, which the
    // caller then asserts on.
    const auto ask = [&]() -> QDialog* {
        tavo::keyClick(shown<TextField>(f.screen, QStringLiteral("sell"))->lineEdit(), Qt::Key_Escape);
        QDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = frontDialog()) != nullptr; }, 10000));
        return dialog;
    };
    QDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    auto* keep = dialog->findChild<QPushButton*>(QStringLiteral("confirmCancel"));
    EXPECT_EQ(keep->text(), QStringLiteral("Keep editing"));
    // "Keep editing" gets the focus, so a stray Enter keeps the form open instead of throwing away
    // what was typed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keep->hasFocus(); }, 10000));
    tavo::keyClick(keep, Qt::Key_Return);  // Enter keeps the form
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontDialog() == nullptr; }, 10000));
    EXPECT_EQ(f.nav->top(), f.screen);
    // The typed price is still there after the dialog closes.
    EXPECT_EQ(f.screen->state().sell, QStringLiteral("150"));
    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    // Confirming the dialog leaves the form even though there is unsaved input.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmOk")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
}

TEST(ItemForm, TypeChosenBeforeTheLoadStays) {
    FormFixture f;
    f.setTypes(QStringLiteral("count,pack"));
    // The form is opened directly instead of through show(), so that a type can be clicked before
    // loading finishes.
    auto* screen = f.open(new ItemFormScreen(*f.container));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("type_serial")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loaded(); }, 10000));
    // Loading would otherwise set the start type to pack; the user's earlier choice of serial wins
    // over it.
    EXPECT_EQ(screen->state().type, MeasureType::serial);
}

TEST(ItemForm, SerialsByScannerAndAProblemStoresNothing) {
    FormFixture f;
    // A1 is already in stock under an older item. The new form's "a1" differs from it only in
    // case, and the store still refuses it and names it as A1.
    ItemInput old;
    old.name = QStringLiteral("Old phone");
    old.measureType = MeasureType::serial;
    old.serials = QStringList{QStringLiteral("A1")};
    await(f.items->addItem(old));
    f.setTypes(QStringLiteral("count"));
    f.show();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_serial")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Tecno")));
    // Commas split the entry into B2 and a1. The trailing comma adds nothing, and pressing Return
    // clears the entry.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("serialEntry"), QStringLiteral("B2, a1,")));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(f.screen->findChild<TextField*>(QStringLiteral("serialEntry"))->text().isEmpty());
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("C3"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // An IMEI typed in groups is one phone.
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("35 209900 176148 1"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // A scanner's IMEI is one more phone, the entry left empty for the next.
    {
        // This block ends the fake clock's lifetime before the checks that follow.
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("490154203237518"));
    }
    EXPECT_TRUE(f.screen->findChild<TextField*>(QStringLiteral("serialEntry"))->text().isEmpty());
    EXPECT_EQ(f.screen->state().serials, (QStringList{"B2", "a1", "C3", "352099001761481", "490154203237518"}));
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.screen).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(f.screen).toStdString(), "These serials cannot be added: A1 (already in stock)");
    EXPECT_EQ(f.footprint(), before);
    // After a refusal Save stays enabled, so the user can fix the problem and try again.
    EXPECT_TRUE(f.screen->findChild<QPushButton*>(QStringLiteral("saveItem"))->isEnabled());
    // Removes the serial at index 1, a1, the one the store refused. That leaves four new serials,
    // which together with the old A1 makes the five rows counted below.
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("removeSerial_1")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items")), 5);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial = '352099001761481'")), 1);
    EXPECT_EQ(f.types(), "count,serial");
}

// A serial the store refuses leads to the unit the phone already is: the
// toast's "Show it" opens that unit's story, and back on the form nothing
// was stored and its serials wait as they were.
TEST(ItemForm, ARefusedSerialLeadsToTheUnitItAlreadyIs) {
    FormFixture f;
    ItemInput old;
    old.name = QStringLiteral("Infinix Hot");
    old.measureType = MeasureType::serial;
    old.serials = QStringList{QStringLiteral("356932100010002")};
    await(f.items->addItem(old));
    f.show();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_serial")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Tecno")));
    // The dashes are removed, giving 356932100010002, which is the phone already in stock.
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("serialEntry"), QStringLiteral("35-693210-001000-2")));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(f.screen->state().serials, QStringList{QStringLiteral("356932100010002")});
    const QStringList before = f.footprint();
    // If the save wrongly succeeded, the form would be deleted. This QPointer then becomes null,
    // so the wait ends and the next line reports the save instead of touching a deleted widget.
    const QPointer<ItemFormScreen> form(f.screen);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    // Reads the toast from the navigator, because its "Show it" action is found on the navigator
    // further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form || !toastText(f.nav.get()).isEmpty(); }, 10000));
    ASSERT_TRUE(form) << "the item was saved";
    EXPECT_EQ(toastText(f.screen), QStringLiteral("These serials cannot be added: 356932100010002 (already in stock)"));
    EXPECT_EQ(f.footprint(), before);
    auto* open = shown<QPushButton>(f.nav.get(), QStringLiteral("toastAction"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Show it"));
    QTest::mouseClick(open, Qt::LeftButton);
    // Depth 2 means the unit's story opened on top of the form, which is still kept underneath.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 2; }, 10000));
    QWidget* story = f.nav->top();
    EXPECT_EQ(story->objectName(), QStringLiteral("imeiSearch"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(story, QStringLiteral("Infinix Hot")); }, 10000));
    EXPECT_EQ(f.footprint(), before);
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape goes back to depth 1 with the form visible again, and its serial list unchanged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 1 && f.screen->isVisible(); }, 10000));
    EXPECT_EQ(f.screen->state().serials, QStringList{QStringLiteral("356932100010002")});
    EXPECT_EQ(f.footprint(), before);
    // Lets queued events run before the fixture is torn down.
    QTest::qWait(50);
}

// Only the serials the form shows are stored: a serial typed in the entry
// and not entered stops Save, named, with the keyboard back in the entry.
TEST(ItemForm, ASerialTypedButNotEnteredStopsSaveNamed) {
    FormFixture f;
    f.setTypes(QStringLiteral("count"));
    f.show();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_serial")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Tecno")));
    ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("serialEntry"), QStringLiteral("B2")));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // After Return the focus stays in the serial entry, so this is the entry widget.
    QWidget* entry = QApplication::focusWidget();
    tavo::keyClicks(entry, QStringLiteral("35-209900-176148-1"));
    const QStringList before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.screen).isEmpty(); }, 10000));
    // The toast quotes the text exactly as typed, dashes included.
    EXPECT_EQ(toastText(f.screen), QStringLiteral("35-209900-176148-1 is typed but not entered: enter it or clear it"));
    EXPECT_EQ(f.footprint(), before);
    // The focus goes back to the entry so the user can press Return or clear it straight away.
    EXPECT_EQ(QApplication::focusWidget(), entry);
    tavo::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000)) << toastText(f.screen).toStdString();
    // Once entered, the dashed text is stored as 352099001761481.
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial IN ('B2', '352099001761481')")),
              2);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items")), 2);
}

// One phone is one unit, whatever reached the form: each row on a fresh shop
// whose phone 356932100010002 is in stock (or sold), judged by what Save says
// and by the live units of that phone.
TEST(ItemForm, OnePhoneIsOneUnitWhateverTheFormWasGiven) {
    // Describes one case. heldAs is the status given to the old phone's row, and empty means there
    // is no old phone. said is the toast expected after Save. liveUnits counts unsold, undeleted
    // rows that contain the phone's digits, and units counts all unsold, undeleted rows.
    struct Row {
        const char* name;
        const char* heldAs;
        std::function<void(FormFixture&, FakeKeyClock&)> play;
        QString said;  // "" when the form saved and closed
        int liveUnits;
        int units;
    };
    const auto entry = [](FormFixture& f) {
        return f.screen->findChild<TextField*>(QStringLiteral("serialEntry"))->lineEdit();
    };
    // insert() puts the whole text in as one edit instead of key events, so the key clock cannot
    // mistake it for a scan; Return then enters it.
    const auto paste = [&](FormFixture& f, const QString& text) {
        entry(f)->setFocus();
        entry(f)->insert(text);
        tavo::keyClick(entry(f), Qt::Key_Return);
    };
    // Moves the fake clock 250 ahead before each character, so the text counts as typed by hand
    // and not as a scan.
    const auto typeSlowly = [&](FormFixture& f, FakeKeyClock& keys, const QString& text) {
        entry(f)->setFocus();
        for (QChar c : text) {
            keys.now += 250;
            tavo::keyClicks(entry(f), QString(c));
        }
    };
    const QString refused = QStringLiteral("These serials cannot be added: 356932100010002 (already in stock)");
    const Row rows[] = {
        {"a fragment, then a scan", "",
         [&](FormFixture& f, FakeKeyClock& keys) {
             typeSlowly(f, keys, QStringLiteral("3520"));
             // The scan comes after a hand-typed fragment. The fragment is still reported as typed
             // but not entered, and nothing is stored.
             keys.scan(QStringLiteral("352099001761572"), 900);
         },
         QStringLiteral("3520 is typed but not entered: enter it or clear it"), 0, 0},
        {"Edit, then a scan", "",
         [&](FormFixture& f, FakeKeyClock& keys) {
             // The "IMEI" label makes the line unsure. mendSerial sends it back to the entry, and
             // the scan that follows replaces it instead of adding to it.
             paste(f, QStringLiteral("IMEI 352099001761572"));
             ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("mendSerial")));
             ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == entry(f); }, 10000));
             keys.scan(QStringLiteral("352099001761572"), 900);
             EXPECT_EQ(entry(f)->text(), QString()) << "the old text went with its mend";
             EXPECT_EQ(f.screen->state().serials, QStringList{QStringLiteral("352099001761572")});
         },
         QString(), 0, 1},
        {"Keep of an in-stock serial with a label", "in_stock",
         [&](FormFixture& f, FakeKeyClock&) {
             // Keep accepts the labelled line as it is. The store still sees the same phone in
             // stock and refuses it.
             paste(f, QStringLiteral("IMEI 356932100010002"));
             ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("keepSerial")));
         },
         refused, 1, 1},
        {"full-width digits of an in-stock serial", "in_stock",
         [&](FormFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("３５６９３２１０００１０００２")); }, refused, 1,
         1},
        {"Arabic-Indic digits of an in-stock serial", "in_stock",
         [&](FormFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("٣٥٦٩٣٢١٠٠٠١٠٠٠٢")); }, refused, 1, 1},
        {"a sold phone as a new item's serial", "sold",
         [&](FormFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("356932100010002")); }, QString(), 1, 1},
    };
    for (const Row& row : rows) {
        // Each failure message names the row it came from.
        SCOPED_TRACE(row.name);
        // Each row gets a fresh fixture, so no row sees what an earlier row stored.
        FormFixture f;
        if (*row.heldAs) {
            ItemInput old;
            old.name = QStringLiteral("Old phone");
            old.measureType = MeasureType::serial;
            old.serials = QStringList{QStringLiteral("356932100010002")};
            await(f.items->addItem(old));
            f.exec(QStringLiteral("UPDATE serial_items SET status = ?"), {QString::fromLatin1(row.heldAs)});
        }
        f.setTypes(QStringLiteral("count"));
        f.show();
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("type_serial")));
        ASSERT_TRUE(typeSoon(f.screen, QStringLiteral("name"), QStringLiteral("Tecno")));
        FakeKeyClock keys(5);
        // ASSERTs inside row.play only return from the lambda. This line stops the row when one of
        // them fails.
        ASSERT_NO_FATAL_FAILURE(row.play(f, keys));
        keys.stop();
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveItem")));
        if (row.said.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000))
                << toastText(f.screen).toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(f.screen) == row.said; }, 10000))
                << toastText(f.screen).toStdString();
        }
        EXPECT_EQ(
            f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold' AND "
                                    "serial LIKE '%356932100010002%'")),
            row.liveUnits);
        EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold'")),
                  row.units);
    }
}

}  // namespace
}  // namespace tavo
