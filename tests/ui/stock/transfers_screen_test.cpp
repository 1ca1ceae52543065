// Transfers: sending 2 cartons of 12 as 24,000, two lines of one item summed,
// one transfer from a double click, and an arrival with a short and a blank
// line giving 2; a typo is never a quantity. Phones go as the units scanned
// or picked, and arrive unit by unit.
#include "ui/keys.h"
#include "ui/stock/transfers_screen.h"

#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>

namespace tavo {
namespace {

using namespace testing_support;

// shop is the location the fixture starts at. store is a second location added so that a send has
// a destination and the destination list holds one entry.
struct TransferFixture : StockFixture {
    QString shop, store;
    TransferFixture() {
        shop = ctx->locationId;
        store = await(SetupRepo(*ctx).addLocation(QStringLiteral("Store"), QStringLiteral("store")));
    }
    // The send screen is given the list of locations when it is opened.
    std::vector<Location> locations() { return await(SetupRepo(*ctx).locations()); }
    // Peak Milk has a carton of 12 (factor 12000) and an opening stock of 100000 thousandths, that
    // is 100 pieces.
    QString milk() {
        ItemInput in;
        in.name = QStringLiteral("Peak Milk");
        in.extraUnits.push_back(UnitDef{QStringLiteral("carton"), 12000, {}, {}});
        in.openingMilli = 100000;
        return await(items->addItem(in));
    }
    /// A phone item with three units here, by IMEI.
    QString phones() {
        // The three serials become three units of the item at the fixture's location.
        ItemInput in;
        in.name = QStringLiteral("Tecno Spark");
        in.measureType = MeasureType::serial;
        in.serials = {QStringLiteral("356938035643809"), QStringLiteral("356938035643817"),
                      QStringLiteral("356938035643825")};
        return await(items->addItem(in));
    }
    // Waits until the screen has loaded its items, so a later chooseItem or scan finds them. A
    // plain EXPECT is used because the function returns a value.
    SendScreen* send() {
        auto* s = open(new SendScreen(*container, locations()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return s->itemsLoaded(); }, 10000));
        return s;
    }
    /// Adds a line of the item in the unit at `unitRow` of the picker.
    void addLine(SendScreen* s, const QString& id, int unitRow) {
        // The line count before the pick, so the wait below ends only when exactly one line has
        // been added.
        const std::size_t before = s->lines().size();
        s->chooseItem(item(id));
        ASSERT_TRUE(waitSheet());
        // Clicks the unit button with this row number on the sheet that choosing the item opened.
        ASSERT_TRUE(clickSoon(sheet(), QStringLiteral("unit_%1").arg(unitRow)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s->lines().size() == before + 1; }, 10000));
    }
    // Only the other location can be a destination, so the drop-down holds exactly one entry.
    // Besides setting the index, activated(0) is emitted as a user's pick would emit it.
    void chooseDestination(SendScreen* s) {
        auto* to = s->findChild<DropDown*>(QStringLiteral("sendTo"));
        ASSERT_EQ(to->count(), 1);
        to->setCurrentIndex(0);
        emit to->activated(0);
    }
    // Ordered by rowid, so the lines come back in the order they were written.
    std::vector<std::pair<QString, std::int64_t>> sentLines() {
        return await(db->run([](Db& d) {
            std::vector<std::pair<QString, std::int64_t>> out;
            for (const ResultRow& r : d.query("SELECT product_id, sent_milli FROM transfer_lines ORDER BY rowid"))
                out.emplace_back(r.at(0).toText().value_or(""), r.at(1).toInteger().value_or(0));
            return out;
        }));
    }
};

/// The send page's quantity fields that show.
QList<TextField*> visibleQuantities(SendScreen* s) {
    // Hidden quantity fields are skipped, so a phone line, which shows none, adds nothing to the
    // list.
    QList<TextField*> qty;
    for (TextField* field : s->findChildren<TextField*>(QStringLiteral("sendQty")))
        if (field->isVisible()) qty << field;
    return qty;
}

TEST(Transfers, SendsTwoCartonsAsTwentyFourThousandFromOneDoubleClick) {
    TransferFixture f;
    const QString milk = f.milk();
    SendScreen* s = f.send();
    QPushButton* send = s->findChild<QPushButton*>(QStringLiteral("send"));
    // The button stays disabled while there is neither a line nor a destination.
    EXPECT_FALSE(send->isEnabled());
    f.addLine(s, milk, 1);
    EXPECT_FALSE(send->isEnabled());  // no destination yet
    f.chooseDestination(s);
    EXPECT_TRUE(send->isEnabled());
    // The carton line gets "2", which is 24 pieces.
    ASSERT_TRUE(typeSoon(s, QStringLiteral("sendQty"), QStringLiteral("2")));
    // A double click followed by a single click still writes one transfer, as the count of 1 below
    // shows.
    QTest::mouseDClick(send, Qt::LeftButton);
    QTest::mouseClick(send, Qt::LeftButton);
    // The screen closes after a successful send, leaving the navigator empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM transfers")), 1);
    EXPECT_EQ(f.sentLines(), (std::vector<std::pair<QString, std::int64_t>>{{milk, 24000}}));
    // 100000 − 24000 leaves 76000 at the shop.
    EXPECT_EQ(f.stock(milk), 76000);
}

TEST(Transfers, AScanAddsItsItemWholeAndTheNextScanFollows) {
    TransferFixture f;
    ItemInput in;
    in.name = QStringLiteral("Beans");
    in.barcode = QStringLiteral("6151000000012");
    in.openingMilli = 5000;
    const QString beans = await(f.items->addItem(in));
    in.name = QStringLiteral("Rice");
    in.barcode = QStringLiteral("6151000000029");
    const QString rice = await(f.items->addItem(in));
    SendScreen* s = f.send();
    auto* field = s->findChild<QLineEdit*>(QStringLiteral("itemField"));
    field->setFocus();
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("6151000000012"));
        scanner.scan(QStringLiteral("6151000000029"));
        // This code matches no item: a toast says so, the field is cleared and keeps focus, and
        // the two lines stay.
        scanner.scan(QStringLiteral("999999"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->lines().size() == 2; }, 10000));
    EXPECT_EQ(s->lines()[0].item.product.id, beans);
    EXPECT_EQ(s->lines()[1].item.product.id, rice);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toastText(s) == QStringLiteral("No item has this code."); }, 10000));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(s->lines().size(), 2u);
}

TEST(Transfers, LinesOfOneItemAreSummedAndZeroOrTyposSendNothing) {
    TransferFixture f;
    const QString milk = f.milk();
    SendScreen* s = f.send();
    f.chooseDestination(s);
    f.addLine(s, milk, 1);
    // A carton line (unit row 1) and then a piece line (unit row 0) of the same item.
    f.addLine(s, milk, 0);
    QList<TextField*> qty;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (qty = visibleQuantities(s)).size() == 2; }, 10000));
    // The stored data is recorded before each attempt, so each refused send can be shown to have
    // written nothing.
    const QStringList before = f.footprint();
    // "1.2.3" is unreadable, and "0" with the other line also "0" leaves nothing to send. Each is
    // refused with a toast naming the item.
    for (const char* typo : {"1.2.3", "0"}) {
        qty[0]->setText(QString::fromLatin1(typo));
        qty[1]->setText(QStringLiteral("0"));
        ASSERT_TRUE(clickSoon(s, QStringLiteral("send")));
        QTest::qWait(50);
        EXPECT_TRUE(toastText(s).startsWith(QStringLiteral("Peak Milk: "))) << typo;
        EXPECT_EQ(f.footprint(), before);
    }
    // 1 carton plus 5 pieces is sent as one line of 17000.
    qty[0]->setText(QStringLiteral("1"));
    qty[1]->setText(QStringLiteral("5"));
    ASSERT_TRUE(clickSoon(s, QStringLiteral("send")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    EXPECT_EQ(f.sentLines(), (std::vector<std::pair<QString, std::int64_t>>{{milk, 17000}}));
}

TEST(Transfers, AQuantityTooLargeToHoldIsRefusedAndTheLinesStay) {
    TransferFixture f;
    const QString milk = f.milk();
    SendScreen* s = f.send();
    f.chooseDestination(s);
    f.addLine(s, milk, 1);  // the carton of 12
    const QStringList before = f.footprint();
    // One carton line too large, then two lines whose sum is too large.
    for (const char* typed : {"861234567890123", "9223372036854775807"}) {
        // Types into the single carton line: 861234567890123 cartons is too large once multiplied
        // by 12, and the 64-bit maximum overflows when scaled.
        ASSERT_TRUE(typeSoon(s, QStringLiteral("sendQty"), QString::fromLatin1(typed)));
        ASSERT_TRUE(clickSoon(s, QStringLiteral("send")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(s).isEmpty(); }, 10000));
        EXPECT_EQ(toastText(s), QStringLiteral("Peak Milk: that is too large. Check it and try again.")) << typed;
        // The toast is hidden so that the next pass waits for a fresh toast rather than finding
        // this one.
        hideToast(s);
        EXPECT_EQ(f.footprint(), before);
        // The send screen stays on top with its lines, so the cashier can correct them.
        EXPECT_EQ(f.nav->top(), s);
    }
    f.addLine(s, milk, 0);
    QList<TextField*> qty;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (qty = visibleQuantities(s)).size() == 2; }, 10000));
    qty[0]->setText(QStringLiteral("50000000"));   // 600 million pieces in cartons
    qty[1]->setText(QStringLiteral("500000000"));  // 500 million pieces: the sum is past a quantity's bound
    ASSERT_TRUE(clickSoon(s, QStringLiteral("send")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(s).isEmpty(); }, 10000));
    EXPECT_TRUE(toastText(s).startsWith(QStringLiteral("Peak Milk: ")));
    EXPECT_EQ(f.footprint(), before);
    // After the refusal both lines are still there.
    EXPECT_EQ(s->lines().size(), 2u);
}

TEST(Transfers, ArrivalWithAShortAndANoughtLineCountsTwoAndABlankIsRefused) {
    TransferFixture f;
    const QString a = f.addItem(QStringLiteral("A"), 100, 10000);
    const QString b = f.addItem(QStringLiteral("B"), 100, 10000);
    const QString c = f.addItem(QStringLiteral("C"), 100, 10000);
    TransferRepo repo(*f.ctx);
    const QString id = await(repo.send(f.store, {{a, 3000}, {b, 3000}, {c, 3000}}));
    auto* screen = f.open(new TransfersScreen(*f.container));
    QTest::qWait(50);
    EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("confirm_") + id), nullptr);  // sent from here
    // Switching to the store and bumping the notifier makes the screen reload, showing the confirm
    // button the shop could not see.
    f.ctx->locationId = f.store;
    f.container->notifier(tickProvider).bump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(screen, QStringLiteral("confirm_") + id); }, 10000));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + id));
    ASSERT_TRUE(f.waitSheet());
    // The sheet's fields are named arrived_0 onward in the order of the repo's lines, so each
    // product's field is found by index.
    const std::vector<TransferLine> lines = await(repo.lines(id));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QString name = QStringLiteral("arrived_%1").arg(i);
        if (lines[i].productId == a) typeSoon(f.sheet(), name, QStringLiteral("2"));
        if (lines[i].productId == b) typeSoon(f.sheet(), name, QString());
        if (lines[i].productId == c) typeSoon(f.sheet(), name, QStringLiteral("3."));
    }
    // A typo first: the sheet waits and nothing is written.
    const QStringList before = f.footprint();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].productId == c) typeSoon(f.sheet(), QStringLiteral("arrived_%1").arg(i), QStringLiteral("3.3.3"));
    // The sheet stays open while a field holds an unreadable quantity.
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    QTest::qWait(50);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_EQ(f.footprint(), before);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].productId == c) typeSoon(f.sheet(), QStringLiteral("arrived_%1").arg(i), QStringLiteral("3"));
    // A blank line is no 0: it is named, and nothing is written until it holds a number.
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    QTest::qWait(50);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_EQ(f.footprint(), before);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].productId != b) continue;
        const QString name = QStringLiteral("arrived_%1").arg(i);
        // The blank field carries its own error, naming the item and asking for 0 when nothing
        // came.
        EXPECT_EQ(visibleChild<QtyField>(f.sheet(), name)->error(),
                  QStringLiteral("B: type a quantity, 0 when there is none."));
        typeSoon(f.sheet(), name, QStringLiteral("0"));
    }
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    // A arrived 2 of 3 and B 0 of 3, so two lines are short. C arrived in full.
    EXPECT_EQ(toastText(screen), QStringLiteral("2 lines arrived short."));
    EXPECT_EQ(f.stock(a), 2000);
    EXPECT_EQ(f.stock(b), 0);
    EXPECT_EQ(f.stock(c), 3000);
    // Once arrived, the transfer no longer offers its confirm button.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !visibleChild<QWidget>(screen, QStringLiteral("confirm_") + id); }, 10000));
}

TEST(Transfers, ReturnInAnArrivalAsItOpenedGoesOnAndRecordsNothingUntilAQuantityIsTyped) {
    TransferFixture f;
    const QString a = f.addItem(QStringLiteral("A"), 100, 10000);
    const QString b = f.addItem(QStringLiteral("B"), 100, 10000);
    TransferRepo repo(*f.ctx);
    const QString id = await(repo.send(f.store, {{a, 3000}, {b, 3000}}));
    f.ctx->locationId = f.store;
    auto* screen = f.open(new TransfersScreen(*f.container));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + id));
    ASSERT_TRUE(f.waitSheet());
    const QStringList before = f.footprint();
    auto* first = visibleChild<QtyField>(f.sheet(), QStringLiteral("arrived_0"))->lineEdit();
    auto* second = visibleChild<QtyField>(f.sheet(), QStringLiteral("arrived_1"))->lineEdit();
    // The first quantity field gets the keyboard as the sheet opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }, 10000));
    // Return as it opened, on each line in turn: the keyboard goes on, nothing is recorded.
    tavo::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), second);
    tavo::keyClick(second, Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_NE(f.sheet(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(f.footprint(), before);
    // A quantity typed, then Return: the form's save.
    tavo::keyClicks(second, QStringLiteral("1"));  // the line's text was selected: it reads 1
    tavo::keyClick(second, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    std::int64_t arrivedA = 0, arrivedB = 0;
    for (const TransferLine& line : await(repo.lines(id)))
        (line.productId == a ? arrivedA : arrivedB) = line.receivedMilli.value_or(-1);
    // The line that was never typed in is recorded as its full 3000 sent.
    EXPECT_EQ(arrivedA, 3000);
    EXPECT_EQ(arrivedB, 1000);
}

TEST(Transfers, PhonesGoAsTheUnitsScannedOrPickedAndArriveUnitByUnit) {
    TransferFixture f;
    const QString phone = f.phones();
    const auto unitOf = [&](const char* serial) {
        return await(f.db->run([serial](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT id FROM serial_items WHERE serial = ?"), {QString::fromLatin1(serial)})
                .text(QStringLiteral("id"));
        }));
    };
    const auto statusOf = [&](const char* serial) {
        return await(f.db->run([serial](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT status || '@' || location_id AS s FROM serial_items WHERE serial = ?"),
                          {QString::fromLatin1(serial)})
                .text(QStringLiteral("s"));
        }));
    };
    SendScreen* s = f.send();
    f.chooseDestination(s);
    s->findChild<QLineEdit*>(QStringLiteral("itemField"))->setFocus();
    {
        FakeKeyClock scanner(5);
        scanner.scan(QStringLiteral("356938035643817"));
    }
    // Scanning one IMEI adds the phone's line with that unit already picked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->lines().size() == 1 && s->lines()[0].picked.size() == 1; }, 10000));
    EXPECT_EQ(s->lines()[0].picked, QStringList{unitOf("356938035643817")});
    // here lists the three units at this location.
    EXPECT_EQ(s->lines()[0].here.size(), 3u);
    EXPECT_EQ(visibleQuantities(s).size(), 0);  // a phone has no quantity to type
    // Choosing the item again keeps its one line; Space on a chip picks that unit.
    s->chooseItem(f.item(phone));
    QPushButton* first = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (first = visibleChild<QPushButton>(s, QStringLiteral("unitChip_0"))); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }, 10000));
    // Space on the first chip picks a second unit alongside the scanned one.
    tavo::keyClick(first, Qt::Key_Space);
    EXPECT_EQ(s->lines().size(), 1u);
    EXPECT_EQ(s->lines()[0].picked.size(), 2u);
    EXPECT_EQ(visibleChild<QLabel>(s, QStringLiteral("unitsPicked"))->text(), QStringLiteral("2 of 3 picked"));
    ASSERT_TRUE(clickSoon(s, QStringLiteral("send")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.nav->depth() == 0; }, 10000));
    // Two units picked are sent as 2000.
    EXPECT_EQ(f.sentLines(), (std::vector<std::pair<QString, std::int64_t>>{{phone, 2000}}));
    EXPECT_EQ(f.stock(phone), 1000);  // the one left here
    // A unit on its way keeps the sending location and has the status in_transit, while the unit
    // left behind stays in_stock.
    EXPECT_EQ(statusOf("356938035643809"), QStringLiteral("in_transit@") + f.shop);
    EXPECT_EQ(statusOf("356938035643825"), QStringLiteral("in_stock@") + f.shop);

    // At the store: each unit is ticked as arrived; Space unticks the one that did not come.
    const QString id = await(TransferRepo(*f.ctx).transfers()).front().id;
    f.ctx->locationId = f.store;
    auto* screen = f.open(new TransfersScreen(*f.container));
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + id));
    ASSERT_TRUE(f.waitSheet());
    QCheckBox* tick = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (tick = visibleChild<QCheckBox>(f.sheet(), QStringLiteral("unitArrived_0"))); }, 10000));
    ASSERT_NE(visibleChild<QCheckBox>(f.sheet(), QStringLiteral("unitArrived_1")), nullptr);
    // Each unit starts ticked as arrived, and there is no quantity field for it.
    EXPECT_TRUE(tick->isChecked());
    EXPECT_EQ(visibleChild<QtyField>(f.sheet(), QStringLiteral("arrived_0")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == tick; }, 10000));
    // The tick's label is "name · serial"; the part after the separator is the serial of the unit
    // about to be unticked.
    const QString gone = tick->text().section(QStringLiteral(" · "), 1);
    tavo::keyClick(tick, Qt::Key_Space);
    EXPECT_FALSE(tick->isChecked());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    // The unticked unit makes its one line short.
    EXPECT_EQ(toastText(screen), QStringLiteral("1 line arrived short."));
    EXPECT_EQ(f.stock(phone), 1000);  // the one that arrived, for sale here
    // The unit that did not come is marked missing at the store.
    EXPECT_EQ(statusOf(gone.toLatin1().constData()), QStringLiteral("missing@") + f.store);
}

// An IMEI typed or pasted into the item field, then Return, picks its unit
// (or says why it picks none); the units of a phone are one Tab stop that
// the arrows move through.
TEST(Transfers, AnImeiTypedWithReturnPicksItsUnitAndTheUnitsAreOneTabStop) {
    TransferFixture f;
    f.phones();
    SendScreen* s = f.send();
    f.chooseDestination(s);
    auto* field = s->findChild<QLineEdit*>(QStringLiteral("itemField"));
    const auto typeAndReturn = [&](const QString& text) {
        field->setFocus();
        field->clear();
        tavo::keyClicks(field, text);
        tavo::keyClick(field, Qt::Key_Return);
    };
    const auto picked = [&] { return s->lines().empty() ? QStringList() : s->lines()[0].picked; };
    // The spaced IMEI is read as 356938035643817 and picks that unit.
    typeAndReturn(QStringLiteral("35 693803 564381 7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked().size() == 1; }, 10000)) << toastText(s).toStdString();
    EXPECT_EQ(s->lines()[0].here.size(), 3u);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field);  // ready for the next one

    // Why nothing is picked: no unit has it, or it is no IMEI as written.
    typeAndReturn(QStringLiteral("490154203237518"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(s).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(s), QStringLiteral("No unit has the serial or IMEI 490154203237518."));
    // Too few digits: this is not an IMEI, so the toast says so, the text stays in the field, and
    // the picks are unchanged.
    typeAndReturn(QStringLiteral("35 693803 5643 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText(s).startsWith(QStringLiteral("35 693803 5643 2")); }, 10000))
        << toastText(s).toStdString();
    EXPECT_EQ(toastText(s), QStringLiteral("35 693803 5643 2 is not an IMEI: check it."));
    EXPECT_EQ(field->text(), QStringLiteral("35 693803 5643 2"));  // left to be mended
    EXPECT_EQ(picked().size(), 1);

    // Pasted, two at once: both picked.
    field->clear();
    // A tab-separated paste of two IMEIs picks both, bringing the picks to three.
    field->insert(QStringLiteral("356938035643809\t356938035643825"));
    tavo::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked().size() == 3; }, 10000)) << toastText(s).toStdString();

    // The unit chips: one Tab stop; Right moves along them, Space unpicks.
    QPushButton* chip0 = shown<QPushButton>(s, QStringLiteral("unitChip_0"));
    ASSERT_NE(chip0, nullptr);
    // The chips are entered as a Tab stop would enter them.
    chip0->setFocus(Qt::TabFocusReason);
    const auto focused = [] { return QApplication::focusWidget(); };
    // Right moves along the chips within the one stop.
    tavo::keyClick(focused(), Qt::Key_Right);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return focused() && focused()->objectName() == QStringLiteral("unitChip_1"); }, 10000));
    // Space on an already picked chip unpicks its unit.
    tavo::keyClick(focused(), Qt::Key_Space);
    EXPECT_EQ(picked().size(), 2);
    // Tab leaves all the chips at once for the line's remove button.
    tavo::keyClick(focused(), Qt::Key_Tab);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return focused() && focused()->objectName() == QStringLiteral("removeLine"); }, 10000))
        << (focused() ? focused()->objectName().toStdString() : "nothing");
    // Backtab comes back to the chip that had the keyboard, unitChip_1, not to the first chip.
    tavo::keyClick(focused(), Qt::Key_Backtab);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return focused() && focused()->objectName() == QStringLiteral("unitChip_1"); }, 10000))
        << (focused() ? focused()->objectName().toStdString() : "nothing");
}

// An IMEI typed by a person while the item list drops open under the field
// (its first digit is in an item's name) is the field's typing, and its
// Return picks the unit: the open list is no question that takes the keys
// after it as a scanner's code.
TEST(Transfers, AnImeiTypedWhileTheItemListIsOpenPicksItsUnit) {
    TransferFixture f;
    f.phones();
    ItemInput ruler;
    ruler.name = QStringLiteral("Ruler 30cm");
    ruler.openingMilli = 10000;
    await(f.items->addItem(ruler));
    SendScreen* s = f.send();
    f.chooseDestination(s);
    auto* field = s->findChild<QLineEdit*>(QStringLiteral("itemField"));
    field->setFocus();
    // A gap of 150 between keys, against 5 for a scanner, makes these keys a person's typing.
    FakeKeyClock person(150);
    tavo::keyClicks(field, QStringLiteral("3"));
    QWidget* list = field->completer()->popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
    // The rest of the IMEI is typed while the item list is still open.
    tavo::keyClicks(field, QStringLiteral("56938035643817"));
    tavo::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->lines().empty() && s->lines()[0].picked.size() == 1; }, 10000))
        << toastText(s).toStdString() << " / " << field->text().toStdString();
    // The unit picked belongs to the phone, not to the ruler the open list offered.
    EXPECT_EQ(s->lines()[0].item.product.name, QStringLiteral("Tecno Spark"));
}

TEST(Transfers, OneLocationShowsTheBannerAndNoSendButton) {
    StockFixture f;
    auto* screen = f.open(new TransfersScreen(*f.container));
    // With one location the screen shows the needTwo banner and no sendStock button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleChild<QWidget>(screen, QStringLiteral("needTwo")); }, 10000));
    EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("sendStock")), nullptr);
}

}  // namespace
}  // namespace tavo
