// The transfers list and the arrival sheet: each row says when it was sent
// and what it holds; a phone sold since it was sent is named and cannot
// arrive, never as a quantity; a quantity field refuses a space or a letter
// as it is typed.
#include "ui/keys.h"
#include "ui/stock/transfers_screen.h"

#include "ui/kit/widgets.h"
#include "ui/stock/stock_fixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

namespace tavo {
namespace {

using namespace testing_support;

struct ArrivalFixture : StockFixture {
    QString shop, store;
    ArrivalFixture() {
        shop = ctx->locationId;
        store = await(SetupRepo(*ctx).addLocation(QStringLiteral("Store"), QStringLiteral("store")));
    }
    /// What the location's movements of the item add up to.
    std::int64_t moved(const QString& product, const QString& location) {
        return await(db->run([product, location](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT COALESCE(SUM(qty_milli), 0) AS q FROM stock_movements "
                                         "WHERE product_id = ? AND location_id = ? AND deleted = 0"),
                          {product, location})
                .integer(QStringLiteral("q"));
        }));
    }
    TransfersScreen* openAtStore() {
        ctx->locationId = store;
        return open(new TransfersScreen(*container));
    }
};

QStringList texts(const QWidget* root, const QString& name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(name)) out << l->text();
    return out;
}

TEST(TransferArrival, EachRowSaysWhenItWasSentAndWhatItHolds) {
    ArrivalFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    const QString beans = f.addItem(QStringLiteral("Beans"), 100, 10000);
    TransferRepo repo(*f.ctx);
    const std::int64_t first = f.nowMs;
    await(repo.send(f.store, {{rice, 2000}}));
    f.nowMs += 20 * 1000;  // the same item again, within the minute
    await(repo.send(f.store, {{rice, 2000}}));
    f.nowMs += 90 * 60 * 1000;  // an hour and a half later, the same way
    await(repo.send(f.store, {{rice, 1500}, {beans, 3000}}));
    auto* screen = f.open(new TransfersScreen(*f.container));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(screen, QStringLiteral("transferHolds")).size() == 3; }, 10000));
    const auto when = [](std::int64_t ms) {
        return QStringLiteral("Sent ") +
               QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy HH:mm:ss")) +
               QStringLiteral(" · On the way");
    };
    // Newest first, every send between the same places read apart, even two
    // of one item in the same minute.
    const QStringList shown = texts(screen, QStringLiteral("transferWhen"));
    EXPECT_EQ(shown, (QStringList{when(first + 20 * 1000 + 90 * 60 * 1000), when(first + 20 * 1000), when(first)}));
    EXPECT_NE(shown.value(1), shown.value(2));
    EXPECT_EQ(texts(screen, QStringLiteral("transferHolds")),
              (QStringList{QStringLiteral("Rice 1.5 piece, Beans 3 piece"), QStringLiteral("Rice 2 piece"),
                           QStringLiteral("Rice 2 piece")}));
}

TEST(TransferArrival, OpenedForOneTransferTheKeyboardIsOnItsArrival) {
    ArrivalFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    TransferRepo repo(*f.ctx);
    const QString older = await(repo.send(f.store, {{rice, 1000}}));
    f.nowMs += 60 * 1000;
    await(repo.send(f.store, {{rice, 2000}}));
    f.ctx->locationId = f.store;
    auto* screen = f.open(new TransfersScreen(*f.container, nullptr, older));
    QWidget* arrival = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (arrival = visibleChild<QWidget>(screen, QStringLiteral("confirm_") + older)) &&
                   QApplication::focusWidget() == arrival;
        },
        10000));
}

TEST(TransferArrival, OpenedForATransferWithoutAnArrivalTheKeyboardIsOnItsCardNotOnSend) {
    ArrivalFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    TransferRepo repo(*f.ctx);
    const QString older = await(repo.send(f.store, {{rice, 1000}}));
    f.nowMs += 60 * 1000;
    await(repo.send(f.store, {{rice, 2000}}));
    // Seen from the shop it was sent from: no arrival button on it.
    auto* screen = f.open(new TransfersScreen(*f.container, nullptr, older));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(screen, QStringLiteral("transferHolds")).size() == 2; }, 10000));
    QWidget* card = nullptr;
    for (QWidget* c : screen->findChildren<QWidget*>(QStringLiteral("transfer")))
        if (c->property("shown").toBool()) card = c;
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == card; }, 10000));
    EXPECT_NE(QApplication::focusWidget(), visibleChild<QWidget>(screen, QStringLiteral("sendStock")));
}

TEST(TransferArrival, APhoneSoldSinceItWasSentIsNamedAndCannotArrive) {
    ArrivalFixture f;
    ItemInput in;
    in.name = QStringLiteral("Tecno Spark");
    in.measureType = MeasureType::serial;
    in.serials = {QStringLiteral("356938035643809"), QStringLiteral("356938035643817")};
    const QString phone = await(f.items->addItem(in));
    const auto unitOf = [&](const char* serial) {
        return await(f.db->run([serial](Db& d) {
            return d
                .queryOne(QStringLiteral("SELECT id FROM serial_items WHERE serial = ?"), {QString::fromLatin1(serial)})
                .text(QStringLiteral("id"));
        }));
    };
    const QString sold = unitOf("356938035643809");
    const QString sent =
        await(TransferRepo(*f.ctx).send(f.store, {{phone, 2000}}, {{phone, {sold, unitOf("356938035643817")}}}));
    // Another device sold the first phone at the shop before it left; its sale
    // and the unit come in from the backup.
    await(f.db->run([sold, shop = f.shop](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                           "subtotal_kobo, total_kobo, cost_kobo) VALUES ('s-b', 2, 2, 'dev-b', 'u', "
                           "'AB1-261216-002', ?, 100, 100, 0)"),
            {shop});
        d.execute(
            QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                           "location_id, type, qty_milli, reference_id) SELECT 'm-b', 2, 2, 'dev-b', 'u', "
                           "product_id, ?, 'sold', -1000, 's-b' FROM serial_items WHERE id = ?"),
            {shop, sold});
        d.execute(
            QStringLiteral("UPDATE serial_items SET status = 'sold', sale_id = 's-b', updated_at = 3 WHERE id = ?"),
            {sold});
    }));
    auto* screen = f.openAtStore();
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + sent));
    ASSERT_TRUE(f.waitSheet());
    // The one on the way is ticked; the sold one says why it cannot come; no
    // line of the phone is a quantity to type.
    QCheckBox* tick = shown<QCheckBox>(f.sheet(), QStringLiteral("unitArrived_0"));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->text(), QStringLiteral("Tecno Spark · 356938035643817"));
    EXPECT_EQ(visibleChild<QCheckBox>(f.sheet(), QStringLiteral("unitArrived_1")), nullptr);
    QLabel* why = shown<QLabel>(f.sheet(), QStringLiteral("unitCannotArrive_0"));
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->text(), QStringLiteral("Tecno Spark · 356938035643809: sold on sale AB1-261216-002, "
                                          "so it cannot arrive. It stays with that sale."));
    EXPECT_TRUE(f.sheet()->findChildren<QtyField*>().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == tick; }, 10000));
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(screen),
              QStringLiteral("The rest arrived. 1 never left, and its stock went back where it was sent from."));
    // One phone for sale at the store; none at the shop, where the sold one's
    // stock went back to its sale; every location's movements add up to its phones.
    EXPECT_EQ(f.stock(phone), 1000);
    EXPECT_EQ(f.moved(phone, f.store), 1000);
    f.ctx->locationId = f.shop;
    EXPECT_EQ(f.stock(phone), 0);
    EXPECT_EQ(f.moved(phone, f.shop), 0);
    EXPECT_EQ(f.number(QStringLiteral("SELECT COUNT(*) FROM serial_items WHERE status = 'sold' AND sale_id = 's-b'")),
              1);
}

TEST(TransferArrival, WhenItsOnlyPhoneNeverLeftTheArrivalSaysNothingCame) {
    ArrivalFixture f;
    ItemInput in;
    in.name = QStringLiteral("Tecno Spark");
    in.measureType = MeasureType::serial;
    in.serials = {QStringLiteral("356938035643809")};
    const QString phone = await(f.items->addItem(in));
    const QString unit = await(f.db->run(
        [](Db& d) { return d.queryOne(QStringLiteral("SELECT id FROM serial_items")).text(QStringLiteral("id")); }));
    const QString sent = await(TransferRepo(*f.ctx).send(f.store, {{phone, 1000}}, {{phone, {unit}}}));
    // Sold at the shop on another device: its sale line came in; the unit's
    // row still says it is on the way (its send was written later there).
    await(f.db->run([unit, shop = f.shop](Db& d) {
        d.execute(
            QStringLiteral("INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, "
                           "subtotal_kobo, total_kobo, cost_kobo) VALUES ('s-b', 2, 2, 'dev-b', 'u', "
                           "'AB1-261216-002', ?, 100, 100, 0)"),
            {shop});
        d.execute(QStringLiteral(
                      "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id, "
                      "product_name, qty_milli, unit_name, unit_factor_milli, base_qty_milli, unit_price_kobo, "
                      "line_total_kobo, cost_kobo, serial_item_id) SELECT 'l-b', 2, 2, 'dev-b', 'u', 's-b', "
                      "product_id, 'Tecno Spark', 1000, 'piece', 1000, 1000, 100, 100, 0, id FROM serial_items "
                      "WHERE id = ?"),
                  {unit});
        d.execute(
            QStringLiteral("INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, "
                           "location_id, type, qty_milli, reference_id) SELECT 'm-b', 2, 2, 'dev-b', 'u', "
                           "product_id, ?, 'sold', -1000, 's-b' FROM serial_items WHERE id = ?"),
            {shop, unit});
    }));
    auto* screen = f.openAtStore();
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + sent));
    ASSERT_TRUE(f.waitSheet());
    EXPECT_EQ(visibleChild<QCheckBox>(f.sheet(), QStringLiteral("unitArrived_0")), nullptr);
    QLabel* why = shown<QLabel>(f.sheet(), QStringLiteral("unitCannotArrive_0"));
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->text().contains(QStringLiteral("AB1-261216-002"))) << why->text().toStdString();
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    EXPECT_EQ(toastText(screen), QStringLiteral("Nothing arrived: what was sent never left, and its stock went back "
                                                "where it was sent from."));
    EXPECT_EQ(f.stock(phone), 0);
    EXPECT_EQ(f.moved(phone, f.store), 0);
}

TEST(TransferArrival, AQuantityFieldRefusesASpaceOrALetterAsItIsTyped) {
    ArrivalFixture f;
    const QString rice = f.addItem(QStringLiteral("Rice"), 100, 10000);
    const QString sent = await(TransferRepo(*f.ctx).send(f.store, {{rice, 3000}}));
    auto* screen = f.openAtStore();
    ASSERT_TRUE(clickSoon(screen, QStringLiteral("confirm_") + sent));
    ASSERT_TRUE(f.waitSheet());
    auto* field = shown<QtyField>(f.sheet(), QStringLiteral("arrived_0"));
    ASSERT_NE(field, nullptr);
    QLineEdit* edit = field->lineEdit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 10000));
    edit->end(false);
    for (const char* typed : {" ", "x", "-", "e"}) {
        SCOPED_TRACE(typed);
        tavo::keyClicks(edit, QString::fromLatin1(typed));
        EXPECT_EQ(edit->text(), QStringLiteral("3"));
        EXPECT_EQ(field->error(), QStringLiteral("Type the quantity in digits, with a point for a part."));
    }
    // Pasted whole or not at all: "1e9" is never read as 19.
    edit->selectAll();
    edit->insert(QStringLiteral("1e9"));
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    // Typed key by key, "1e9" leaves "19" with its note, and the arrival
    // waits until the cashier takes something back: never 19 without a word.
    edit->selectAll();
    tavo::keyClicks(edit, QStringLiteral("1e9"));
    EXPECT_EQ(edit->text(), QStringLiteral("19"));
    EXPECT_EQ(field->error(), QStringLiteral("Type the quantity in digits, with a point for a part."));
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    QTest::qWait(100);
    EXPECT_TRUE(f.sheet() != nullptr) << "the arrival waited";
    EXPECT_EQ(f.moved(rice, f.store), 0);
    EXPECT_EQ(field->error(), QStringLiteral("Type the quantity in digits, with a point for a part."));
    tavo::keyClick(edit, Qt::Key_Backspace);
    tavo::keyClick(edit, Qt::Key_Backspace);
    tavo::keyClicks(edit, QStringLiteral("3.5"));
    EXPECT_EQ(edit->text(), QStringLiteral("3.5"));
    EXPECT_TRUE(field->error().isEmpty());
    ASSERT_TRUE(clickSoon(f.sheet(), QStringLiteral("arrivedConfirm")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText(screen).isEmpty(); }, 10000));
    EXPECT_EQ(f.moved(rice, f.store), 3500);
}

}  // namespace
}  // namespace tavo
