// Receiving: a scanner's barcode plus Enter adds a line, the carton cost is
// prefilled, serials by scanner and by the scan sheet, saving, and typos
// refused with nothing written.
#include "ui/keys.h"
#include "ui/stock/receive_screen.h"

#include "data/setup_repo.h"
#include "data/grow_repo.h"

#include "ui/kit/dialog_frame.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

struct ReceiveFixture : StockFixture {
    using StockFixture::StockFixture;
    ReceiveScreen* screen = nullptr;
    ReceiveScreen* show() {
        screen = open(new ReceiveScreen(*container));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->suppliersLoaded() && !screen->searching(); }, 10000));
        return screen;
    }
    QLineEdit* search() const { return screen->findChild<QLineEdit*>(QStringLiteral("search")); }
    /// Types a code as a scanner does: the digits, then Enter, without waiting.
    void scan(const QString& code) {
        search()->setFocus();
        tavo::keyClicks(search(), code);
        tavo::keyClick(search(), Qt::Key_Return);
    }
    /// A phone item (Tecno Spark, cost 85,000) as the page's one line; its id.
    QString phoneLine() {
        ItemInput phone;
        phone.name = QStringLiteral("Tecno Spark");
        phone.measureType = MeasureType::serial;
        phone.costPriceKobo = 8500000;
        const QString id = await(items->addItem(phone));
        show();
        scan(QStringLiteral("Tecno"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->lines().size() == 1; }, 10000));
        return id;
    }
    QLineEdit* serialField(int line) const {
        QWidget* card = shown(screen, QStringLiteral("line_%1").arg(line));
        return card->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    }
    QString lineField(int line, const char* name) const {
        QWidget* card = shown(screen, QStringLiteral("line_%1").arg(line));
        return card ? card->findChild<TextField*>(QString::fromLatin1(name))->text() : QStringLiteral("<none>");
    }
};

TEST(ReceiveScreen, ScannedBarcodeAddsACartonLineWithItsCost) {
    ReceiveFixture f;
    ItemInput in;
    in.name = QStringLiteral("Peak Milk");
    in.barcode = QStringLiteral("6151");
    in.costPriceKobo = 25000;
    in.buyUnit = QStringLiteral("carton");
    in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 12000, {}, {}});
    const QString id = await(f.items->addItem(in));
    f.addItem(QStringLiteral("Peak Yoghurt"), 100);
    f.show();
    f.scan(QStringLiteral("6151"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    EXPECT_TRUE(f.search()->text().isEmpty());
    EXPECT_TRUE(f.search()->hasFocus());
    EXPECT_EQ(f.screen->lines()[0].unit.unit, "carton");
    EXPECT_EQ(f.lineField(0, "lineCost"), "3,000");
    EXPECT_EQ(f.lineField(0, "lineQty"), "1");
    f.scan(QStringLiteral("6151"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 2; }, 10000));
    ASSERT_TRUE(typeSoon(shown(f.screen, "line_1"), QStringLiteral("lineQty"), QStringLiteral("2")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 36000);
}

TEST(ReceiveScreen, ABurstOfCodesFromAScannerAddsEveryItemInOrder) {
    ReceiveFixture f;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        ItemInput in;
        in.name = QStringLiteral("Item %1").arg(i);
        in.barcode = QStringLiteral("615100%1").arg(i);
        in.costPriceKobo = 1000;
        await(f.items->addItem(in));
        names << in.name;
    }
    f.show();
    // Each code and its Return 5 ms a key, all typed before any is looked up.
    FakeKeyClock scanner;
    f.search()->setFocus();
    for (const int i : {0, 1, 2, 3, 1}) scanner.scan(QStringLiteral("615100%1").arg(i));
    scanner.stop();
    QTest::qWaitFor([&] { return f.screen->lines().size() == 5; }, 10000);
    ASSERT_EQ(f.screen->lines().size(), 5u) << f.search()->text().toStdString();
    QStringList added;
    for (const ReceiveDraft& line : f.screen->lines()) added << line.item.product.name;
    EXPECT_EQ(added, (QStringList{names[0], names[1], names[2], names[3], names[1]}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.search()->text().isEmpty(); }, 10000))
        << f.search()->text().toStdString();
}

TEST(ReceiveScreen, AScanWhileLeaveThisDeliveryShowsIsReceivedAndAnswersNothing) {
    ReceiveFixture f;
    for (const char* code : {"6151001", "6151002"}) {
        ItemInput in;
        in.name = QString::fromLatin1(code);
        in.barcode = QString::fromLatin1(code);
        in.costPriceKobo = 1000;
        await(f.items->addItem(in));
    }
    f.show();
    FakeKeyClock scanner;
    auto scan = [&](const QString& code) { scanner.scan(code, 2000); };
    f.search()->setFocus();
    scan(QStringLiteral("6151001"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    f.screen->goBack();
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (dialog = frontDialog()) && dialog->isAncestorOf(QApplication::focusWidget()); }, 10000));
    // The scan's Return is neither Stay nor Leave: the code is received.
    scan(QStringLiteral("6151002"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 2; }, 10000));
    QTest::qWait(100);
    scanner.stop();
    EXPECT_EQ(frontDialog(), dialog);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(f.nav->depth(), 1);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontDialog(); }, 10000));
    ASSERT_EQ(f.screen->lines().size(), 2u);
    EXPECT_EQ(f.screen->lines()[1].item.product.name, QStringLiteral("6151002"));
    EXPECT_TRUE(f.search()->text().isEmpty());
    EXPECT_TRUE(f.search()->hasFocus());
}

TEST(ReceiveScreen, AnImeiScannedIntoALinesSerialFieldIsThatLinesSerial) {
    ReceiveFixture f;
    ItemInput phone;
    phone.name = QStringLiteral("Tecno Spark");
    phone.barcode = QStringLiteral("6151009");
    phone.measureType = MeasureType::serial;
    await(f.items->addItem(phone));
    f.show();
    FakeKeyClock scanner;
    auto scan = [&](const QString& code) { scanner.scan(code, 2000); };
    f.search()->setFocus();
    scan(QStringLiteral("6151009"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    QLineEdit* serial = shown(f.screen, "line_0")->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    serial->setFocus();
    // A scan into the field is the line's serial, not a code for the search.
    scan(QStringLiteral("352099001761481"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 1; }, 10000));
    // The next scan follows in the field made afresh; what a person typed
    // there before it stays, apart from the code.
    QWidget* typedInto = QApplication::focusWidget();
    for (const char* key : {"3", "5"}) {
        scanner.now += 300;
        tavo::keyClicks(typedInto, QString::fromLatin1(key));
    }
    QTest::qWait(200);
    scan(QStringLiteral("490154203237518"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 2; }, 10000));
    QTest::qWait(100);
    scanner.stop();
    EXPECT_EQ(f.screen->lines()[0].serials, (QStringList{"352099001761481", "490154203237518"}));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("35"));
    EXPECT_EQ(f.screen->lines().size(), 1u);
    EXPECT_TRUE(f.search()->text().isEmpty());
}

TEST(ReceiveScreen, AQuantityTypedQuicklyIsStoredAsTypedAndAScanThereIsTheSearchs) {
    ReceiveFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 0, 5000);
    ItemInput in;
    in.name = QStringLiteral("Beans");
    in.barcode = QStringLiteral("6151000000012");
    in.costPriceKobo = 1000;
    const QString beans = await(f.items->addItem(in));
    f.show();
    f.scan(QStringLiteral("Rice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    // A person's 150 and Return, 35 or 40 ms a key, in the line's quantity.
    for (const quint64 step : {quint64{35}, quint64{40}}) {
        SCOPED_TRACE(step);
        QLineEdit* qty = shown<TextField>(shown(f.screen, "line_0"), QStringLiteral("lineQty"))->lineEdit();
        QTest::mouseClick(qty, Qt::LeftButton);
        qty->selectAll();
        FakeKeyClock person(step);
        tavo::keyClicks(qty, QStringLiteral("150"));
        tavo::keyClick(qty, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.lineField(0, "lineQty") == QStringLiteral("150"); }, 10000))
            << f.lineField(0, "lineQty").toStdString();
        EXPECT_TRUE(f.search()->text().isEmpty());
    }
    // A scan with the quantity's keyboard is the page's code: its item is
    // added, and the quantity stays as typed.
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("6151000000012"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 2; }, 10000));
    EXPECT_EQ(f.lineField(0, "lineQty"), QStringLiteral("150"));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(rice), 150000);
    EXPECT_EQ(f.stock(beans), 1000);
}

TEST(ReceiveScreen, TyposAndABlankQuantityWriteNothing) {
    ReceiveFixture f;
    const QString id = f.addItem(QStringLiteral("Rice"), 100, 0, 5000);
    f.show();
    f.scan(QStringLiteral("Rice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    QWidget* card = shown(f.screen, "line_0");
    const QStringList before = f.footprint();
    for (const auto& [field, text] : {std::pair{"lineQty", "1..5"}, std::pair{"lineCost", "12.345"}}) {
        ASSERT_TRUE(typeSoon(card, QString::fromLatin1(field), QString::fromLatin1(text)));
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
        QTest::qWait(50);
        EXPECT_EQ(toastText(f.screen).left(6), "Rice: ");
        EXPECT_EQ(f.footprint(), before);
        ASSERT_TRUE(typeSoon(card, QString::fromLatin1(field), QString::fromLatin1(field[4] == 'Q' ? "" : "50")));
    }
    // A blank quantity, or 0, receives nothing: it is named and nothing is written.
    for (const char* qty : {"", "0"}) {
        ASSERT_TRUE(typeSoon(card, QStringLiteral("lineQty"), QString::fromLatin1(qty)));
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
        QTest::qWait(50);
        EXPECT_EQ(toastText(f.screen), QStringLiteral("Rice: type a quantity above 0.")) << qty;
        EXPECT_EQ(f.footprint(), before);
        EXPECT_EQ(f.nav->top(), f.screen);
    }
    ASSERT_TRUE(typeSoon(card, QStringLiteral("lineQty"), QStringLiteral("2")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 2000);
}

TEST(ReceiveScreen, SerialsByScannerAndByTheScanSheet) {
    ReceiveFixture f;
    ItemInput phone;
    phone.name = QStringLiteral("Tecno Spark");
    phone.measureType = MeasureType::serial;
    const QString id = await(f.items->addItem(phone));
    f.show();
    f.scan(QStringLiteral("Tecno"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    QWidget* card = shown(f.screen, "line_0");
    QLineEdit* serial = card->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    serial->setFocus();
    tavo::keyClicks(serial, QStringLiteral("a1, b2  c3,,"));
    tavo::keyClick(serial, Qt::Key_Return);
    // The field is new and empty, with the focus, for the scanner's next code.
    QLineEdit* again = QApplication::focusWidget() ? qobject_cast<QLineEdit*>(QApplication::focusWidget()) : nullptr;
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->text().isEmpty());
    tavo::keyClicks(again, QStringLiteral("d4"));
    tavo::keyClick(again, Qt::Key_Return);
    EXPECT_EQ(f.screen->lines()[0].serials, (QStringList{"a1", "b2", "c3", "d4"}));

    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("scan")));
    ASSERT_TRUE(f.waitSheet());
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("  x9  "));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(f.waitSheet(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 5; }, 10000));
    EXPECT_EQ(f.screen->lines()[0].serials.last(), "x9");
    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("scan")));
    ASSERT_TRUE(f.waitSheet());
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(f.waitSheet(false));
    EXPECT_EQ(f.screen->lines()[0].serials.size(), 5);
    // A scanner's IMEI in the scan sheet is the line's serial, as a typed one
    // is: never a code for the page's search.
    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("scan")));
    ASSERT_TRUE(f.waitSheet());
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("356938035643809"));
    }
    ASSERT_TRUE(f.waitSheet(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 6; }, 10000));
    EXPECT_EQ(f.screen->lines()[0].serials.last(), "356938035643809");
    EXPECT_EQ(f.screen->lines().size(), 1u);

    // An IMEI typed in groups is one phone, in the field and in the scan sheet.
    QLineEdit* field = shown(f.screen, "line_0")->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
    field->setFocus();
    tavo::keyClicks(field, QStringLiteral("35 209900 176148 1"));
    tavo::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("scan")));
    ASSERT_TRUE(f.waitSheet());
    tavo::keyClicks(QApplication::focusWidget(), QStringLiteral("49-015420-323751-8"));
    tavo::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(f.waitSheet(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 8; }, 10000));
    EXPECT_EQ(f.screen->lines()[0].serials.mid(6), (QStringList{"352099001761481", "490154203237518"}));

    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 8000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items")), 8);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial = '352099001761481'")), 1);
}

// Serials as a shop meets them: two grouped IMEIs pasted with a tab are two
// phones; an IMEISV (16 digits) or an MEID (14) is said to be no 15-digit
// IMEI and saved as it is; an IMEI with a wrong check digit is named as such
// and nothing is saved until it goes.
TEST(ReceiveScreen, SerialsReadAsWrittenAndNamedWhenNoImei) {
    ReceiveFixture f;
    ItemInput phone;
    phone.name = QStringLiteral("Tecno Spark");
    phone.measureType = MeasureType::serial;
    const QString id = await(f.items->addItem(phone));
    f.show();
    f.scan(QStringLiteral("Tecno"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    const auto enter = [&](const QString& text) {
        QLineEdit* field = shown(f.screen, "line_0")->findChild<TextField*>(QStringLiteral("serialField"))->lineEdit();
        field->setFocus();
        field->insert(text);  // pasted: a tab and all
        tavo::keyClick(field, Qt::Key_Return);
    };
    enter(QStringLiteral("35 209900 176157 2\t86 730504 123456 3"));
    enter(QStringLiteral("3520990017615301"));
    enter(QStringLiteral("99000112345678"));
    EXPECT_EQ(f.screen->lines()[0].serials,
              (QStringList{"352099001761572", "867305041234563", "3520990017615301", "99000112345678"}));
    QStringList notes;
    for (QLabel* note : shown(f.screen, "line_0")->findChildren<QLabel*>(QStringLiteral("serialNote")))
        notes << note->text();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("3520990017615301")) &&
                notes[0].contains(QStringLiteral("not a 15-digit IMEI")) &&
                notes[0].contains(QStringLiteral("16 digits: an IMEISV")))
        << notes[0].toStdString();
    EXPECT_TRUE(notes[1].contains(QStringLiteral("99000112345678")) &&
                notes[1].contains(QStringLiteral("14 digits: an MEID")))
        << notes[1].toStdString();

    // A wrong check digit is named before and at the save, which writes nothing.
    enter(QStringLiteral("35 209900 176157 3"));
    notes.clear();
    for (QLabel* note : shown(f.screen, "line_0")->findChildren<QLabel*>(QStringLiteral("serialNote")))
        notes << note->text();
    ASSERT_EQ(notes.size(), 3);
    EXPECT_TRUE(notes[2].contains(QStringLiteral("352099001761573")) &&
                notes[2].contains(QStringLiteral("check digit")))
        << notes[2].toStdString();
    const auto before = f.footprint();
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return toastText(f.screen).contains(QStringLiteral("352099001761573")); }, 10000));
    EXPECT_TRUE(toastText(f.screen).contains(QStringLiteral("check digit"))) << toastText(f.screen).toStdString();
    EXPECT_EQ(f.footprint(), before);

    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("serialChip_4")));
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 4000);
    EXPECT_EQ(f.number(QStringLiteral(
                  "SELECT COUNT(*) FROM serial_items WHERE serial IN ('3520990017615301', '99000112345678')")),
              2);
}

// A phone line is saved only as serials it was given whole: a line that is no
// whole IMEIs (one digit short, a word beside the number) is one entry, named
// under the chips, and nothing is stored from it until it is kept or mended;
// a phone line with no serials is refused by name, never "saved".
TEST(ReceiveScreen, ALineThatIsNoWholeImeisIsNamedAndAPhoneLineNeedsItsSerials) {
    ReceiveFixture f;
    const QString id = f.phoneLine();
    ASSERT_EQ(f.screen->lines().size(), 1u);
    const QStringList before = f.footprint();
    const QPointer<ReceiveScreen> page(f.screen);
    const auto saveRefused = [&](const QString& said) {
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page || toastText(f.screen) == said; }, 10000))
            << toastText(f.screen).toStdString();
        ASSERT_TRUE(page) << "the page closed as saved";
        EXPECT_EQ(f.footprint(), before);
    };
    ASSERT_NO_FATAL_FAILURE(saveRefused(QStringLiteral("Tecno Spark: type or scan the serial or IMEI of each phone.")));

    const auto field = [&] { return f.serialField(0); };
    const auto paste = [&](const QString& text) {
        field()->setFocus();
        field()->insert(text);
        tavo::keyClick(field(), Qt::Key_Return);
    };
    const auto notes = [&] {
        QStringList out;
        for (QLabel* note : shown(f.screen, "line_0")->findChildren<QLabel*>(QStringLiteral("serialUnsureText")))
            if (note->isVisibleTo(f.screen)) out << note->text();
        return out;
    };
    const QString short_ = QStringLiteral("35 209900 17615 2 86 730504 123456 3");  // one digit short of two
    paste(short_);
    EXPECT_EQ(f.screen->lines()[0].serials, QStringList{short_});
    ASSERT_EQ(notes(), QStringList{short_ + QStringLiteral(" is not an IMEI: check it, or keep it as one serial.")});
    ASSERT_NO_FATAL_FAILURE(
        saveRefused(short_ + QStringLiteral(" is not an IMEI: check it, or keep it as one serial.")));

    // Mended: the entry goes back into the field to be corrected.
    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("mendSerial")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field(); }, 10000));
    EXPECT_EQ(field()->text(), short_);
    EXPECT_TRUE(f.screen->lines()[0].serials.isEmpty());
    field()->clear();
    paste(QStringLiteral("35 209900 176157 2"));
    // Written with single spaces, a serial of letters and digits is one; a word
    // beside an IMEI is named, and kept as it stands when the cashier says so.
    paste(QStringLiteral("SN 1234 ABCD"));
    paste(QStringLiteral("IMEI 867305041234563"));
    EXPECT_EQ(f.screen->lines()[0].serials, (QStringList{"352099001761572", "SN 1234 ABCD", "IMEI 867305041234563"}));
    ASSERT_EQ(notes().size(), 1);
    EXPECT_TRUE(notes()[0].startsWith(QStringLiteral("IMEI 867305041234563 is not an IMEI")))
        << notes()[0].toStdString();
    ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("keepSerial")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes().isEmpty(); }, 10000));

    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 3000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial IN "
                                      "('352099001761572', 'SN 1234 ABCD', 'IMEI 867305041234563')")),
              3);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items")), 3);
}

// Only what the page shows as chips is stored: text typed in a line's serial
// field and not entered stops Save, named, with the keyboard back in that
// field; entered, it is saved with the others.
TEST(ReceiveScreen, SerialsTypedButNotEnteredStopSaveNamed) {
    ReceiveFixture f;
    const QString id = f.phoneLine();
    ASSERT_EQ(f.screen->lines().size(), 1u);
    const QStringList before = f.footprint();
    const auto field = [&] { return f.serialField(0); };
    field()->setFocus();
    field()->insert(QStringLiteral("351111110000015"));
    tavo::keyClick(field(), Qt::Key_Return);
    field()->insert(QStringLiteral("86-730504-123456-3"));
    const QPointer<ReceiveScreen> page(f.screen);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    const QString said = QStringLiteral("86-730504-123456-3 is typed but not entered: enter it or clear it");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page || toastText(f.screen) == said; }, 10000))
        << toastText(f.screen).toStdString();
    ASSERT_TRUE(page) << "the page closed as saved";
    EXPECT_EQ(f.footprint(), before);
    EXPECT_EQ(QApplication::focusWidget(), field()) << "the keyboard is where the text waits";
    tavo::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 2000);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE serial IN "
                                      "('351111110000015', '867305041234563')")),
              2);
}

// One phone is one unit, whatever reached the page: each row is played on a
// fresh shop whose phone 356932100010002 is in stock (or sold, in the last
// row), and judged by what Save says and by the live units of that phone.
TEST(ReceiveScreen, OnePhoneIsOneUnitWhateverThePageWasGiven) {
    const QString held = QStringLiteral("356932100010002");
    struct Row {
        const char* name;
        const char* heldAs;  // the status of the unit already in the shop, or "" for none
        std::function<void(ReceiveFixture&, FakeKeyClock&)> play;
        QString said;   // the toast of Save; "Stock saved." when it saved
        int liveUnits;  // live units of `held` after Save
        int units;      // every live unit row after Save
    };
    const auto typeSlowly = [](ReceiveFixture& f, FakeKeyClock& keys, const QString& text) {
        for (QChar c : text) {
            keys.now += 250;
            tavo::keyClicks(QApplication::focusWidget(), QString(c));
        }
    };
    const auto paste = [](ReceiveFixture& f, const QString& text) {
        f.serialField(0)->setFocus();
        f.serialField(0)->insert(text);
        tavo::keyClick(f.serialField(0), Qt::Key_Return);
    };
    const QString refused = QStringLiteral("These serials cannot be added: 356932100010002 (already in stock)");
    const Row rows[] = {
        {"a fragment, then a scan", "",
         [&](ReceiveFixture& f, FakeKeyClock& keys) {
             f.serialField(0)->setFocus();
             typeSlowly(f, keys, QStringLiteral("3520"));
             keys.scan(QStringLiteral("352099001761572"), 900);
         },
         QStringLiteral("3520 is typed but not entered: enter it or clear it"), 0, 0},
        {"a label typed, then the scan", "",
         [&](ReceiveFixture& f, FakeKeyClock& keys) {
             f.serialField(0)->setFocus();
             typeSlowly(f, keys, QStringLiteral("IMEI "));
             keys.scan(QStringLiteral("352099001761572"), 900);
         },
         QStringLiteral("IMEI is typed but not entered: enter it or clear it"), 0, 0},
        {"Edit, then a scan", "",
         [&](ReceiveFixture& f, FakeKeyClock& keys) {
             paste(f, QStringLiteral("IMEI 352099001761572"));
             ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("mendSerial")));
             ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.serialField(0); }, 10000));
             keys.scan(QStringLiteral("352099001761572"), 900);
             ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 1; }, 10000));
             EXPECT_EQ(f.serialField(0)->text(), QString()) << "the old text went with its mend";
         },
         QStringLiteral("Stock saved."), 0, 1},
        {"Keep of an in-stock serial with a label", "in_stock",
         [&](ReceiveFixture& f, FakeKeyClock&) {
             paste(f, QStringLiteral("IMEI 356932100010002"));
             ASSERT_TRUE(clickSoon(shown(f.screen, "line_0"), QStringLiteral("keepSerial")));
         },
         refused, 1, 1},
        {"full-width digits of an in-stock serial", "in_stock",
         [&](ReceiveFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("３５６９３２１０００１０００２")); }, refused,
         1, 1},
        {"Arabic-Indic digits of an in-stock serial", "in_stock",
         [&](ReceiveFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("٣٥٦٩٣٢١٠٠٠١٠٠٠٢")); }, refused, 1, 1},
        {"a sold phone received again", "sold",
         [&](ReceiveFixture& f, FakeKeyClock&) { paste(f, QStringLiteral("35 693210 001000 2")); },
         QStringLiteral("Stock saved."), 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReceiveFixture f;
        f.phoneLine();
        if (*row.heldAs) {
            f.exec(
                QStringLiteral("INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id, "
                               "serial, status) SELECT 'held', 0, 0, 'd', 'u', id, ?, ? FROM products"),
                {held, QString::fromLatin1(row.heldAs)});
        }
        FakeKeyClock keys(5);
        ASSERT_NO_FATAL_FAILURE(row.play(f, keys));
        keys.stop();
        const QPointer<ReceiveScreen> page(f.screen);
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page || toastText(f.screen) == row.said; }, 10000))
            << toastText(f.screen).toStdString();
        QTest::qWait(50);
        EXPECT_EQ(
            f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold' AND "
                                    "serial LIKE '%%1%'")
                         .arg(held)),
            row.liveUnits);
        EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE deleted = 0 AND status <> 'sold'")),
                  row.units);
    }
}

// Save clicked at once after a person typed quickly into a serial field
// reads all that was typed: the keys still being judged reach the field
// before Save reads it, and Save names the whole text, storing nothing.
TEST(ReceiveScreen, SaveClickedAtOnceAfterTypingNamesAllThatWasTyped) {
    ReceiveFixture f;
    f.phoneLine();
    const QStringList before = f.footprint();
    {
        FakeKeyClock keys(45);  // a quick person's keys, as close as a code's where codes are taken
        f.serialField(0)->setFocus();
        tavo::keyClicks(f.serialField(0), QStringLiteral("3520"));
    }
    QTest::mouseClick(shown<QPushButton>(f.screen, QStringLiteral("saveStock")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.nav.get()).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(f.nav.get()), QStringLiteral("3520 is typed but not entered: enter it or clear it"));
    EXPECT_EQ(f.serialField(0)->text(), QStringLiteral("3520"));
    QTest::qWait(700);  // no key comes in late
    EXPECT_EQ(f.serialField(0)->text(), QStringLiteral("3520"));
    EXPECT_EQ(f.footprint(), before);
}

// A serial refused because the phone is already a unit of the shop leads to
// that unit: the toast names why, and its button opens the unit's story (on
// the serial search) or the transfer taking it; the delivery waits as it was
// and nothing is stored. Each row on a fresh shop where 356932100010002 is a
// unit of "Infinix Hot".
TEST(ReceiveScreen, ARefusedSerialLeadsToTheUnitItAlreadyIs) {
    struct Row {
        const char* held;    // how the unit stands: in_stock, missing, or in_transit (sent to Ikeja)
        QString said;        // the toast
        QString action;      // its button
        const char* opened;  // the object name of the page the button opens
    };
    const QString prefix = QStringLiteral("These serials cannot be added: 356932100010002 ");
    const Row rows[] = {
        {"in_stock", prefix + QStringLiteral("(already in stock)"), QStringLiteral("Show it"), "imeiSearch"},
        {"missing", prefix + QStringLiteral("(counted missing: a phone count that scans it finds it)"),
         QStringLiteral("Show it"), "imeiSearch"},
        {"in_transit", prefix + QStringLiteral("(on the way to Ikeja)"), QStringLiteral("Open the transfer"),
         "transfersScreen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.held);
        ReceiveFixture f;
        ItemInput other;
        other.name = QStringLiteral("Infinix Hot");
        other.measureType = MeasureType::serial;
        other.serials = QStringList{QStringLiteral("356932100010002")};
        const QString otherId = await(f.items->addItem(other));
        QString transferId;
        if (row.held == std::string_view("missing")) {
            f.exec(QStringLiteral("UPDATE serial_items SET status = 'missing'"));
        } else if (row.held == std::string_view("in_transit")) {
            const QString ikeja = await(SetupRepo(*f.ctx).addLocation(QStringLiteral("Ikeja"), QStringLiteral("shop")));
            const QString unit =
                await(f.db->run([](Db& d) { return d.queryOne("SELECT id FROM serial_items").text("id"); }));
            transferId = await(TransferRepo(*f.ctx).send(ikeja, {{otherId, 1000}}, {{otherId, {unit}}}));
        }
        f.phoneLine();
        QLineEdit* field = f.serialField(0);
        field->setFocus();
        tavo::keyClicks(field, QStringLiteral("35 693210 001000 2"));
        tavo::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 1; }, 10000));
        const QStringList before = f.footprint();
        const QPointer<ReceiveScreen> receive(f.screen);
        ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !receive || toastText(f.nav.get()) == row.said; }, 10000))
            << toastText(f.nav.get()).toStdString();
        ASSERT_TRUE(receive) << "the delivery was saved";
        EXPECT_EQ(f.footprint(), before) << "a refused delivery stores nothing";
        EXPECT_EQ(QApplication::focusWidget(), f.serialField(0)) << "the keyboard is on the line refused";
        auto* open = shown<QPushButton>(f.nav.get(), QStringLiteral("toastAction"));
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), row.action);
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 2; }, 10000));
        QWidget* page = f.nav->top();
        EXPECT_EQ(page->objectName(), QString::fromLatin1(row.opened));
        if (row.opened == std::string_view("imeiSearch")) {
            EXPECT_EQ(page->findChild<TextField*>(QStringLiteral("imeiField"))->text(),
                      QStringLiteral("356932100010002"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(page, QStringLiteral("Infinix Hot")); }, 10000));
        } else {
            // The transfer taking it, to Ikeja.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    auto* title = visibleChild<QLabel>(page, QStringLiteral("transferTitle"));
                    return title && title->text().endsWith(QStringLiteral("\u2192 Ikeja"));
                },
                10000));
        }
        EXPECT_EQ(f.footprint(), before);
        // Back on the delivery, its line waits as it was.
        f.nav->pop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->top() == f.screen && f.screen->isVisible(); }, 10000));
        EXPECT_EQ(f.screen->lines()[0].serials, QStringList{QStringLiteral("356932100010002")});
        QTest::qWait(50);
    }
}

// A phone's number scanned while the keyboard is in the search goes to the
// phone line just added, never into the search to be lost; with no phone
// line to take it, the page says so.
TEST(ReceiveScreen, ScansAfterAddingAPhoneLineGoToThatLine) {
    ReceiveFixture f;
    ItemInput phone;
    phone.name = QStringLiteral("Tecno Spark");
    phone.measureType = MeasureType::serial;
    const QString id = await(f.items->addItem(phone));
    f.show();
    {
        FakeKeyClock scanner;
        f.search()->setFocus();
        scanner.scan(QStringLiteral("352099001761572"), 2000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(f.screen).isEmpty(); }, 10000));
    }
    EXPECT_EQ(
        toastText(f.screen),
        QStringLiteral("That scan is a phone's number: add its item, then scan it into the item's serial field."));
    EXPECT_TRUE(f.screen->lines().empty());
    f.scan(QStringLiteral("Tecno"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines().size() == 1; }, 10000));
    ASSERT_EQ(QApplication::focusWidget(), f.search());
    FakeKeyClock again;
    for (const char* imei : {"352099001761572", "356932100010002", "867305041234563"})
        again.scan(QString::fromLatin1(imei), 2000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.screen->lines()[0].serials.size() == 3; }, 10000))
        << f.screen->lines()[0].serials.join(u',').toStdString();
    again.stop();
    EXPECT_TRUE(f.search()->text().isEmpty());
    ASSERT_TRUE(clickSoon(f.screen, QStringLiteral("saveStock")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.stock(id), 3000);
}

}  // namespace
}  // namespace tavo
