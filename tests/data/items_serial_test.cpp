// Serial units: those for sale, the phone count and the IMEI search.
#include "items_test_util.h"

namespace tavo {
namespace {

using test::wait;

// Two IMEIs shared by the tests below. Each test starts with them in stock.
const QString kImeiA = "356938035643809";
const QString kImeiB = "490154203237518";

// Fixture that adds a serial-tracked phone with four units before each test. Its helpers read and
// force unit states, and write sale, return and people rows directly.
class ItemsSerial : public test::ItemsTest {
protected:
    QString phone;
    // The third argument, 50000, is the unit cost, which the counted movements below carry. All
    // four units start at shop-A.
    void SetUp() override { phone = addSerialItem("Tecno Spark", {kImeiA, kImeiB, "C-3", "E-5"}, 50000); }

    // A serial can have more than one row, such as a trade-in of a unit sold before, so the latest
    // row by rowid is read.
    QString idOf(const QString& serial) {
        return rows("SELECT id FROM serial_items WHERE serial = ? ORDER BY rowid DESC LIMIT 1", {serial})[0].text("id");
    }
    QString statusOf(const QString& serial) {
        return rows("SELECT status FROM serial_items WHERE serial = ? ORDER BY rowid DESC LIMIT 1", {serial})[0].text(
            "status");
    }
    // Updates every row with that serial, not only the latest.
    void setStatus(const QString& serial, const char* status) {
        exec("UPDATE serial_items SET status = ? WHERE serial = ?", {QString(status), serial});
    }
    /// "counted" movements as "serial:qty", in the order written.
    QStringList countMoves() {
        // Counted movements record the serial in reason, so each entry pairs a serial with its
        // signed quantity.
        QStringList out;
        for (const ResultRow& r :
             rows("SELECT reason, qty_milli FROM stock_movements WHERE type = 'counted' ORDER BY rowid"))
            out << r.text("reason") + ':' + QString::number(r.integer("qty_milli"));
        return out;
    }
    // Inserts a bare sale at shop-A with zero totals. An empty customer binds as null.
    void sale(const QString& id, std::int64_t at, const QString& number, std::optional<QString> customer,
              const QString& user) {
        exec(
            "INSERT INTO sales (id, created_at, updated_at, device_id, user_id, number, location_id, customer_id, "
            "subtotal_kobo, total_kobo, cost_kobo) VALUES (?, ?, ?, 'device-1', ?, ?, 'shop-A', ?, 0, 0, 0)",
            {id, at, at, user, number, customer});
    }
    void saleLine(const QString& id, const QString& saleId, std::int64_t at, const QString& unitId,
                  std::int64_t totalKobo) {
        // Each line sells one piece of the phone's unit, and the unit price equals the line total.
        exec(
            "INSERT INTO sale_lines (id, created_at, updated_at, device_id, user_id, sale_id, product_id, "
            "serial_item_id, product_name, unit_name, unit_factor_milli, qty_milli, base_qty_milli, unit_price_kobo, "
            "line_total_kobo, cost_kobo) VALUES (?, ?, ?, 'device-1', 'user-1', ?, ?, ?, 'Tecno Spark', 'piece', "
            "1000, 1000, 1000, ?, ?, 50000)",
            {id, at, at, saleId, phone, unitId, totalKobo, totalKobo});
    }
    void saleReturn(const QString& saleId, const QString& lineId, std::int64_t at, std::int64_t refund,
                    std::optional<QString> reason, const QString& user) {
        // A one-piece cash return with a new id. The reason may be null.
        exec(
            "INSERT INTO sale_returns (id, created_at, updated_at, device_id, user_id, sale_id, sale_line_id, "
            "product_id, base_qty_milli, refund_kobo, cost_kobo, method, reason) VALUES (?, ?, ?, 'device-1', ?, "
            "?, ?, ?, 1000, ?, 50000, 'cash', ?)",
            {newId(), at, at, user, saleId, lineId, phone, refund, reason});
    }
    void person(const char* table, const QString& id, const QString& name) {
        // The users table needs role and PIN columns. Suppliers and customers only need a name.
        if (QLatin1String(table) == QLatin1String("users"))
            exec(
                "INSERT OR REPLACE INTO users (id, created_at, updated_at, device_id, user_id, name, role, pin_hash, pin_salt) "
                "VALUES (?, 0, 0, 'd', '', ?, 'sales', 'h', 's')",
                {id, name});
        else
            exec(
                QStringLiteral("INSERT INTO %1 (id, created_at, updated_at, device_id, user_id, name) VALUES (?, 0, 0, "
                               "'d', '', ?)")
                    .arg(QLatin1String(table)),
                {id, name});
    }
    static QStringList events(const UnitHistory& h) {
        QStringList out;
        for (const UnitEvent& e : h.events)
            out << QString::number(e.at - kStart) + ' ' + e.kind + ' ' + e.detail + ' ' + e.userName.value_or("-");
        return out;
    }
};

// Units for sale are those in stock or returned at any location. Sold, missing and deleted units
// are left out.
TEST_F(ItemsSerial, UnitsForSaleAreInStockOrReturnedAtAnyLocation) {
    ctx.locationId = "shop-B";
    // Receives one piece with serial F-6 at shop-B. It is deleted below, so it is excluded even
    // though it is in stock.
    wait(repo.receive({{phone, std::nullopt, {"piece", 1000}, 1000, std::nullopt, {"F-6"}}}));
    setStatus(kImeiB, "sold");
    setStatus("C-3", "returned");
    setStatus("E-5", "missing");
    exec("UPDATE serial_items SET deleted = 1 WHERE serial = 'F-6'");
    wait(repo.receive({{phone, std::nullopt, {"piece", 1000}, 1000, std::nullopt, {"G-7"}}}));

    QStringList serials;
    for (const SerialItem& u : wait(repo.serialsInStock(phone))) serials << u.serial + '@' + *u.locationId;
    // A and C are at shop-A, and G-7 was received at shop-B.
    EXPECT_EQ(serials, (QStringList{kImeiA + "@shop-A", "C-3@shop-A", "G-7@shop-B"}));
}

// A count at the current shop marks each unit there for sale but not scanned as missing, and
// brings any scanned missing unit back into stock. Each change writes a counted movement and the
// run writes one log line.
TEST_F(ItemsSerial, PhoneCountMarksMissingAndFoundUnits) {
    // A in stock, B returned, C missing, E sold, and a unit at another shop.
    setStatus(kImeiB, "returned");
    setStatus("C-3", "missing");
    setStatus("E-5", "sold");
    ctx.locationId = "shop-B";
    wait(repo.receive({{phone, std::nullopt, {"piece", 1000}, 1000, std::nullopt, {"OTHER-1"}}}));
    ctx.locationId = "shop-A";
    // Every row the count writes carries kStart + 5000.
    advance(5000);

    // Scanned codes match a serial despite spaces, dashes or case. A code with no unit is ignored.
    const QSet<QString> scanned{"356938 035643-809", " c-3 ", "UNKNOWN-9"};
    const auto missing = wait(repo.serialCount(scanned));
    // Only B was for sale and not scanned. A was scanned and stays. C was missing and scanned, so
    // it comes back. Sold E and OTHER-1 at shop-B are untouched.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].serial, kImeiB);
    // The result reports the status held before the count changed it.
    EXPECT_EQ(missing[0].status, "returned");  // as read
    EXPECT_EQ(statusOf(kImeiA), "in_stock");
    EXPECT_EQ(statusOf(kImeiB), "missing");
    EXPECT_EQ(statusOf("C-3"), "in_stock");
    EXPECT_EQ(statusOf("E-5"), "sold");
    EXPECT_EQ(statusOf("OTHER-1"), "in_stock");
    // B gets -1000 and C gets +1000. A's status did not change, so it gets no movement.
    EXPECT_EQ(countMoves(), (QStringList{kImeiB + ":-1000", "C-3:1000"}));
    EXPECT_EQ(logLines().last(), "stock_count|serial_count|1 missing");

    const auto counted = rows(
        "SELECT reference_id, cost_kobo, location_id, created_at FROM stock_movements "
        "WHERE type = 'counted'");
    // The counted movements reference the id of the count's log entry.
    const QString countId = rows("SELECT entity_id FROM activity_log ORDER BY rowid DESC LIMIT 1")[0].text("entity_id");
    for (const ResultRow& r : counted) {
        EXPECT_EQ(r.text("reference_id"), countId);
        EXPECT_EQ(r.integer("cost_kobo"), 50000);
        EXPECT_EQ(r.text("location_id"), "shop-A");
        EXPECT_EQ(r.integer("created_at"), kStart + 5000);
    }
    EXPECT_EQ(rows("SELECT updated_at FROM serial_items WHERE serial = ?", {kImeiB})[0].integer("updated_at"),
              kStart + 5000);
    // The stock of this shop followed: A, C and the sold E's opening (never
    // sold through a sale here) minus B.
    EXPECT_EQ(wait(repo.stockOf(phone, "shop-A")), 4000 - 1000 + 1000);

    // The same count again changes nothing.
    EXPECT_TRUE(wait(repo.serialCount(scanned)).empty());
    // A second identical count finds nothing to change and writes no movement, but still logs "0
    // missing".
    EXPECT_EQ(countMoves().size(), 2);
    EXPECT_EQ(logLines().last(), "stock_count|serial_count|0 missing");
}

// The serial search needs at least four characters and returns at most ten units.
TEST_F(ItemsSerial, SearchNeedsFourCharactersAndGivesAtMostTen) {
    QStringList many;
    // Twelve serials, PH10-4321 to PH21-4321, all match "-4321". The result stops at ten.
    for (int i = 10; i < 22; ++i) many << "PH" + QString::number(i) + "-4321";
    addSerialItem("Itel", many);
    EXPECT_TRUE(wait(repo.serialHistory("321")).empty());
    EXPECT_EQ(wait(repo.serialHistory("-4321")).size(), 10u);
    EXPECT_EQ(wait(repo.serialHistory("3809")).size(), 1u);
    EXPECT_EQ(wait(repo.serialHistory("3809"))[0].productName, "Tecno Spark");
    // "%" is matched literally, so no serial contains "%809".
    EXPECT_TRUE(wait(repo.serialHistory("%809")).empty());  // "%" is no wildcard
}

// A unit's history lists receipt, sales and returns in time order, with amounts in naira and the
// names of the people involved.
TEST_F(ItemsSerial, TheLifeOfAUnit) {
    person("users", "user-1", "Bola");
    person("users", "user-2", "Tunde");
    person("suppliers", "sup-1", "Ade Stores");
    person("customers", "cus-1", "Chinedu");

    advance(1000);
    // Received with a cost of 60000 kobo from supplier sup-1, shown as ₦600 · Ade Stores.
    wait(repo.receive({{phone, std::nullopt, {"piece", 1000}, 1000, 60000, {"SN-LIFE-0001"}}}, QString("sup-1")));
    const QString unit = idOf("SN-LIFE-0001");
    sale("sale-1", kStart + 2000, "R-001", QString("cus-1"), "user-2");
    saleLine("line-1", "sale-1", kStart + 2000, unit, 75000);
    saleReturn("sale-1", "line-1", kStart + 3000, 75000, QString("faulty"), "user-1");
    sale("sale-2", kStart + 4000, "R-002", std::nullopt, "user-2");
    saleLine("line-2", "sale-2", kStart + 4000, unit, 70000);
    // A line whose sale has not arrived from the other device is left out.
    saleLine("line-3", "sale-missing", kStart + 5000, unit, 1);
    setStatus("SN-LIFE-0001", "sold");

    const auto found = wait(repo.serialHistory("0001"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serialItem.id, unit);
    // A sale's detail holds its amount, receipt number and customer, if any. A return's detail
    // holds its refund and reason.
    EXPECT_EQ(events(found[0]),
              (QStringList{"1000 received ₦600 · Ade Stores Bola", "2000 sold ₦750 · R-001 · Chinedu Tunde",
                           "3000 returned ₦750 · faulty Bola", "4000 sold ₦700 · R-002 Tunde"}));
}

// A trade-in shows as a received movement with reason "trade-in". Once the product row is gone,
// the unit's name reads "?" and the count can still mark it missing.
TEST_F(ItemsSerial, TradeInsAndMissingUnitsInTheHistory) {
    // A trade-in as a sale stores it: the unit and a "trade-in" movement of one moment.
    const std::int64_t at = kStart + 7000;
    // The unit row is written by user 'ghost', who has no users row, so the event shows "-".
    exec(
        "INSERT INTO serial_items (id, created_at, updated_at, device_id, user_id, product_id, serial, cost_kobo, "
        "location_id) VALUES ('ti-1', ?, ?, 'device-1', 'ghost', ?, 'TRADE-9999', 3000000, 'shop-A')",
        {at, at, phone});
    // A movement from the same moment with reference sale-x. The event prints its 3000000 kobo as
    // ₦30,000.
    exec(
        "INSERT INTO stock_movements (id, created_at, updated_at, device_id, user_id, product_id, location_id, type, "
        "qty_milli, cost_kobo, reference_id, reason) VALUES ('m-ti', ?, ?, 'device-1', 'ghost', ?, 'shop-A', "
        "'received', 1000, 3000000, 'sale-x', 'trade-in')",
        {at, at, phone});
    const auto traded = wait(repo.serialHistory("9999"));
    ASSERT_EQ(traded.size(), 1u);
    EXPECT_EQ(events(traded[0]), QStringList{"7000 trade_in ₦30,000 -"});

    exec("DELETE FROM products");  // the product row is gone from this device
    advance(9000);
    // An empty scan at time 9000 marks the still in-stock trade-in missing, even though its
    // product row was deleted.
    wait(repo.serialCount({}));
    const auto lost = wait(repo.serialHistory("9999"));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].productName, "?");
    // The missing event has an empty detail, which is why two spaces appear before the "-".
    EXPECT_EQ(events(lost[0]), (QStringList{"7000 trade_in ₦30,000 -", "9000 missing  -"}));
}

}  // namespace
}  // namespace tavo
