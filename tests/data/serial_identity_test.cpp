// One phone is one unit: every way a serial unit comes in (receive, a new
// item's serials, a trade-in, a return) refuses a second live unit of one
// identity, however the serial is written, and writes nothing when it does.
#include "data/items_repo.h"
#include "data/sales_fixture.h"
#include "domain/serials.h"

namespace tavo::test {
namespace {

// Every held unit is stored under this exact ASCII serial; the other writings in the cases are all
// compared back to it as one identity.
constexpr auto kImei = "356938035643809";

// Fixture on top of the sales fixture: SetUp adds one serial-tracked product and one plain product
// with stock, so a trade-in sale has an ordinary line to sell beside the phone it takes in.
class SerialIdentity : public SalesTest {
protected:
    // Shares the fixture's context, so its writes land in the same database that count and onDb
    // read.
    ItemsRepo items{ctx};
    QString phone, rice;
    void SetUp() override {
        // The "serial" measure makes each unit of this product its own row in serial_items; the
        // price is in the smallest money unit.
        phone = addProduct("Tecno Spark", 9'000'000, "serial");
        rice = addProduct("Rice");
        // The plain product is stocked so the trade-in sale in wayIn can sell one of it without
        // failing on stock first.
        addStock(rice, 1'000'000);
    }

    /// Live units (any status but sold) whose serial is the phone kImei.
    std::int64_t liveUnitsOfPhone() {
        // Folds each stored serial through serialIdentity rather than matching kImei in SQL, so a
        // unit kept as a label plus digit groups still counts as this phone.
        std::int64_t n = 0;
        for (const ResultRow& r : onDb(*db, [](Db& d) {
                 return d.query(
                     QStringLiteral("SELECT serial FROM serial_items WHERE deleted = 0 AND status <> 'sold'"));
             }))
            if (serialIdentity(r.text("serial")) == QLatin1String(kImei)) ++n;
        return n;
    }
    // Totals of the three tables any way in can write to; equal totals before and after a refusal
    // are taken to mean nothing was written.
    std::int64_t rows() { return count("serial_items") + count("stock_movements") + count("payments"); }

    /// The problem words the way in gave, or "" when it stored the serial.
    QString wayIn(const QString& way, const QString& serial) {
        // Any exception other than SerialProblem leaves this function and fails the test; a way
        // name it does not know writes nothing and returns "".
        try {
            if (way == "receive") {
                // qtyMilli is in thousandths, so 1000 is one unit and matches the single serial
                // given.
                wait(items.receive({{.productId = phone,
                                     .unit = {QStringLiteral("piece"), 1000, {}, {}},
                                     .qtyMilli = 1000,
                                     .serials = {serial}}}));
            } else if (way == "item form") {
                // The new item is a different product from the held phone, so a refusal here means
                // identities are checked across products, not only within one.
                wait(items.addItem({.name = "Itel A70", .measureType = MeasureType::serial, .serials = {serial}}));
            } else if (way == "trade-in") {
                // A 50,000.00 line is paid 30,000.00 in cash and the 20,000.00 trade-in covers the
                // rest, so the sale balances and only the trade-in serial can refuse it.
                record({.lines = {line(rice, "Rice", 1000, 50'000'00)},
                        .payments = {{PaymentMethod::cash, 30'000'00}},
                        .tradeIns = {{phone, serial, 20'000'00}}});
            }
        } catch (const SerialProblem& p) {
            QStringList words;
            // Each problem is a (serial, word) pair; only the words are joined, so a case compares
            // one string such as "already_in_stock".
            for (const auto& [s, w] : p.problems()) words << w;
            return words.join(u',');
        }
        return QString();
    }
};

TEST_F(SerialIdentity, ASecondLiveUnitOfOnePhoneIsRefusedHoweverWrittenOnEveryWayIn) {
    // An in-stock or returned unit is refused as already_in_stock, while a missing or in-transit
    // unit is refused with its own status as the word.
    struct Case {
        const char* status;  // of the unit already held
        const char* written;
        const char* word;
    };
    const Case cases[] = {
        {"in_stock", "356938035643809", "already_in_stock"},
        {"in_stock", " 35-693803-564380-9 ", "already_in_stock"},
        {"in_stock", "３５６９３８０３５６４３８０９", "already_in_stock"},  // full-width digits
        {"in_stock", "٣٥٦٩٣٨٠٣٥٦٤٣٨٠٩", "already_in_stock"},                 // Arabic-Indic digits
        {"in_stock", "IMEI 356938035643809", "already_in_stock"},            // a label kept as one serial
        {"returned", "imei:356938035643809", "already_in_stock"},
        {"missing", "356938035643809", "missing"},
        {"in_transit", "35 693803 564380 9", "in_transit"},
    };
    // Every case runs through every way in: 3 ways times 8 cases, 24 runs.
    for (const char* way : {"receive", "item form", "trade-in"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1, held %2, written %3").arg(way, c.status, c.written).toStdString());
            // Clears serial units so each run starts from exactly the one unit addUnit writes
            // next.
            onDb(*db, [](Db& d) { d.execute(QStringLiteral("DELETE FROM serial_items")); });
            addUnit(phone, kImei, c.status);
            // Counted after addUnit, so only writes made by the way in can change the total.
            const std::int64_t before = rows();
            EXPECT_EQ(wayIn(way, c.written), c.word);
            EXPECT_EQ(rows(), before) << "a refusal writes nothing";
            // Still exactly one live unit: the incoming writing was not stored beside the held
            // one.
            EXPECT_EQ(liveUnitsOfPhone(), 1);
        }
    }
}

// The refusal names the unit the phone already is, whichever way it came
// in, so that the page can lead to it; a serial typed twice names none.
TEST_F(SerialIdentity, TheRefusalCarriesTheUnitThePhoneAlreadyIs) {
    for (const char* way : {"receive", "item form", "trade-in"}) {
        for (const char* status : {"in_stock", "returned", "missing"}) {
            SCOPED_TRACE(QStringLiteral("%1, held %2").arg(way, status).toStdString());
            onDb(*db, [](Db& d) { d.execute(QStringLiteral("DELETE FROM serial_items")); });
            // Kept so the refusal's unitId can be checked against the very unit written here.
            const QString held = addUnit(phone, kImei, status);
            std::optional<ExistingUnit> unit;
            try {
                if (way == QLatin1String("receive"))
                    wait(items.receive({{.productId = phone,
                                         .unit = {QStringLiteral("piece"), 1000, {}, {}},
                                         .qtyMilli = 1000,
                                         .serials = {QStringLiteral("35-693803-564380-9")}}}));
                else if (way == QLatin1String("item form"))
                    wait(items.addItem(
                        {.name = "Itel A70", .measureType = MeasureType::serial, .serials = {QString(kImei)}}));
                else
                    record({.lines = {line(rice, "Rice", 1000, 50'000'00)},
                            .payments = {{PaymentMethod::cash, 30'000'00}},
                            .tradeIns = {{phone, QString(kImei), 20'000'00}}});
            } catch (const SerialProblem& p) {
                // Looked up by the bare ASCII number even when the delivery typed it with dashes,
                // so the lookup goes by identity, not by the text typed.
                unit = p.existingUnit(QString(kImei));
            }
            // ASSERT, not EXPECT: if nothing threw, unit is empty and the dereferences below would
            // be invalid.
            ASSERT_TRUE(unit.has_value());
            EXPECT_EQ(unit->unitId, held);
            EXPECT_EQ(unit->productId, phone);
            EXPECT_EQ(unit->productName, "Tecno Spark");
            EXPECT_EQ(unit->status, status);
            EXPECT_EQ(unit->serial, kImei);
        }
    }
    // Two writings of one serial that no held unit has: still refused, but with no existing unit
    // to name.
    try {
        wait(items.receive({{.productId = phone,
                             .unit = {QStringLiteral("piece"), 1000, {}, {}},
                             .qtyMilli = 2000,
                             .serials = {QStringLiteral("352099001761572"), QStringLiteral("35 209900 176157 2")}}}));
        FAIL() << "a phone typed twice was received";
    } catch (const SerialProblem& p) {
        EXPECT_FALSE(p.existingUnit(QStringLiteral("352099001761572")).has_value());
    }
}

TEST_F(SerialIdentity, APhoneHeldInAnotherWritingIsFoundWhenItsNumberComesIn) {
    // The unit held was kept as written, a label and groups beside its
    // number; the same phone then comes in as its bare number.
    const char* held[] = {"IMEI 35693803 564380 9", "imei: 35-693803-564380-9", "S/N 356938 035643809"};
    for (const char* way : {"receive", "item form", "trade-in"}) {
        for (const char* h : held) {
            SCOPED_TRACE(QStringLiteral("%1, held %2").arg(way, h).toStdString());
            onDb(*db, [](Db& d) { d.execute(QStringLiteral("DELETE FROM serial_items")); });
            // The labelled writing is stored first through receive; if that is itself refused, the
            // run stops, since the rest would prove nothing.
            ASSERT_EQ(wayIn("receive", QString::fromUtf8(h)), "");
            const std::int64_t before = rows();
            EXPECT_EQ(wayIn(way, QString(kImei)), "already_in_stock");
            EXPECT_EQ(rows(), before) << "a refusal writes nothing";
            EXPECT_EQ(liveUnitsOfPhone(), 1);
        }
    }
}

TEST_F(SerialIdentity, APhoneSoldComesInAgainAsOneNewUnitStoredInAsciiDigits) {
    for (const char* way : {"receive", "item form", "trade-in"}) {
        SCOPED_TRACE(way);
        onDb(*db, [](Db& d) { d.execute(QStringLiteral("DELETE FROM serial_items")); });
        // A sold unit is not live, so it must not block the same phone coming in again.
        addUnit(phone, kImei, "sold");
        EXPECT_EQ(wayIn(way, QStringLiteral("３５６９３８０３５６４３８０９")), "");
        // Exact match on the ASCII form shows the full-width writing was stored as plain digits.
        EXPECT_EQ(count("serial_items", "serial = ? AND status = 'in_stock' AND deleted = 0", {QString(kImei)}), 1);
        // The second writing now meets the unit just stored: a sold unit lets one new unit in, not
        // one per attempt.
        EXPECT_EQ(wayIn(way, QStringLiteral("٣٥٦٩٣٨٠٣٥٦٤٣٨٠٩")), "already_in_stock") << "and only once";
    }
}

TEST_F(SerialIdentity, TwoWritingsOfOnePhoneInOneListAreOneUnitTwice) {
    const std::int64_t before = rows();
    try {
        wait(items.receive({{.productId = phone,
                             .unit = {QStringLiteral("piece"), 1000, {}, {}},
                             .qtyMilli = 2000,
                             .serials = {QString(kImei), QStringLiteral("IMEI ３５６９３８０３５６４３８０９")}}}));
        // ADD_FAILURE rather than FAIL, so the row count after the catch still runs when the
        // receive wrongly succeeds.
        ADD_FAILURE() << "stored twice";
    } catch (const SerialProblem& p) {
        // One problem for the pair, worded duplicate, rather than one per writing.
        ASSERT_EQ(p.problems().size(), 1u);
        EXPECT_EQ(p.problems()[0].second, "duplicate");
    }
    EXPECT_EQ(rows(), before);
}

TEST_F(SerialIdentity, ALongDeliveryIsCheckedAgainstEveryLiveUnitAtOnce) {
    // Past a few serials the live units are read once, not looked up one by one.
    addUnit(phone, "IMEI 356938035643809");
    addUnit(phone, "SN-7", "missing");
    QStringList serials;
    for (int i = 0; i < 12; ++i) serials << QStringLiteral("BOX-%1").arg(i);
    // Fourteen serials: twelve new boxes, then the held phone in Arabic-Indic digits and the
    // missing unit in lower case.
    serials << QStringLiteral("٣٥٦٩٣٨٠٣٥٦٤٣٨٠٩") << QStringLiteral("sn-7");
    const std::int64_t before = rows();
    try {
        wait(items.receive({{.productId = phone,
                             .unit = {QStringLiteral("piece"), 1000, {}, {}},
                             .qtyMilli = 14'000,
                             .serials = serials}}));
        ADD_FAILURE() << "stored";
    } catch (const SerialProblem& p) {
        // The twelve boxes raise nothing; the two hits are named in list order by their identity
        // form, kImei and SN-7, not as typed.
        EXPECT_EQ(p.problems(), (SerialProblems{{QString(kImei), "already_in_stock"}, {"SN-7", "missing"}}));
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(liveUnitsOfPhone(), 1);
}

// Sells the phone unit, then receives the same phone again as a new unit, so returning the sale
// line meets a live unit of that identity.
class ReturnReceivedAgain : public SerialIdentity {
protected:
    QString soldUnit;
    SavedSale sale;
    void SetUp() override {
        SerialIdentity::SetUp();
        soldUnit = addUnit(phone, kImei);
        CartLine l = line(phone, "Tecno Spark", 1000, 15'000'000, 0, 9'000'000);
        // Ties the sale line to the unit just added, so the sale marks that unit sold.
        l.serialId = soldUnit;
        sale = record({.lines = {l}, .payments = {{PaymentMethod::cash, 15'000'000}}});
        *time += 1000;
        EXPECT_EQ(wayIn("receive", QStringLiteral("35 693803 564380 9")), "") << "a sold phone may come in again";
    }
    // Returns the whole line (1000 = one unit) as a cash refund with the given choice for the
    // unit, and gives back the amount refunded.
    std::int64_t returnWith(UnitBack back) {
        return wait(sales.returnLine(sale.lines[0].id, 1000, PaymentMethod::cash, std::nullopt, back));
    }
};

TEST_F(ReturnReceivedAgain, TheReturnAsksWhichStandsAndWritesNothingMeanwhile) {
    // sale_returns is counted too, since a return that went through would write there.
    const std::int64_t before = rows() + count("sale_returns");
    try {
        returnWith(UnitBack::ask);
        ADD_FAILURE() << "returned beside the unit received again";
    } catch (const SerialProblem& p) {
        ASSERT_EQ(p.problems().size(), 1u);
        EXPECT_EQ(p.problems()[0].first, kImei);
        EXPECT_EQ(p.problems()[0].second, "received_again");
    }
    EXPECT_EQ(rows() + count("sale_returns"), before);
    EXPECT_EQ(liveUnitsOfPhone(), 1);
}

TEST_F(ReturnReceivedAgain, RefundOnlyKeepsThePhoneReceivedAndTheSoldUnitOut) {
    // The refund is the full line price; the sold unit stays sold and stock stays at the one unit
    // received again.
    EXPECT_EQ(returnWith(UnitBack::refundOnly), 15'000'000);
    EXPECT_EQ(liveUnitsOfPhone(), 1);
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'sold'", {soldUnit}), 1);
    EXPECT_EQ(stockOf(phone), 1000);
}

TEST_F(ReturnReceivedAgain, TakeBackWithdrawsTheUnitReceivedAgain) {
    // The sold unit comes back as returned, yet live units and stock stay at one, so the unit
    // received again is the one withdrawn.
    EXPECT_EQ(returnWith(UnitBack::takeBack), 15'000'000);
    EXPECT_EQ(liveUnitsOfPhone(), 1);
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'returned' AND deleted = 0", {soldUnit}), 1);
    EXPECT_EQ(stockOf(phone), 1000);
}

}  // namespace
}  // namespace tavo::test
