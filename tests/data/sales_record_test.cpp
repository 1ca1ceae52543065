// Recording a sale: payments and change, stock, receipt numbers, VAT and
// discount shares, credit, serials and trade-ins.
#include "data/sales_fixture.h"
#include "data/sales_tx.h"

#include "domain/money.h"

#include <gmock/gmock.h>

namespace tavo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

/// What every table holds that a sale writes: all must stay as they were when a sale is refused.
struct Footprint {
    // Each field is the row count of one table, filled by footprint() in this same order;
    // local_settings is counted as well, so a row that a refused sale added there would also show.
    std::int64_t sales, lines, movements, payments, serials, debts, log, settings;
    // The defaulted comparison checks every field, so EXPECT_EQ on two footprints fails when any
    // one table gained or lost a row.
    bool operator==(const Footprint&) const = default;
};

class SaleRecord : public SalesTest {
protected:
    // The braces fill Footprint by position, so these counts must stay in the order of its fields.
    Footprint footprint() {
        return {count("sales"),        count("sale_lines"),   count("stock_movements"), count("payments"),
                count("serial_items"), count("debt_entries"), count("activity_log"),    count("local_settings")};
    }
    std::vector<PaymentPart> cash(std::int64_t kobo) { return {{PaymentMethod::cash, kobo}}; }
    QString rice;

    void SetUp() override {
        rice = addProduct("Rice");
        // Quantities are in thousandths of a unit: 100'000 is 100 units of rice, and a line of
        // qtyMilli 1000 sells one.
        addStock(rice, 100'000);
    }
};

// 600,000 is tendered for a 500,000 total. The stored payment is cut to the total and the 100,000
// over comes back as change. Change is not stored, so saleDetail returns the same rows with a
// change of 0.
TEST_F(SaleRecord, CashAboveTotalStoresTheTotalAndGivesChange) {
    const SavedSale s = record({.lines = {line(rice, "Rice", 1000, 500'000)}, .payments = cash(600'000)});
    EXPECT_EQ(s.changeKobo, 100'000);
    ASSERT_EQ(s.payments.size(), 1u);
    EXPECT_EQ(s.payments[0].method, "cash");
    EXPECT_EQ(s.payments[0].amountKobo, 500'000);
    EXPECT_EQ(s.payments[0].kind, "sale");
    EXPECT_EQ(s.sale.totalKobo, 500'000);
    EXPECT_EQ(s.sale.createdAt, kJan15);
    EXPECT_EQ(s.sale.userId, "user-1");
    EXPECT_EQ(s.sale.locationId, "loc-1");
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].saleId, s.sale.id);
    // One unit sold at loc-1 leaves 100'000 - 1000 = 99'000.
    EXPECT_EQ(stockOf(rice), 99'000);
    // What comes back is what is stored.
    EXPECT_EQ(wait(sales.saleDetail(s.sale.id)), (SavedSale{s.sale, s.lines, s.payments, 0}));
}

// Cash 100,000 plus transfer 500,000 is 600,000 against 500,000. The 100,000 over is taken from
// the cash part, which falls to 0 and is not stored, so only the transfer is left.
TEST_F(SaleRecord, ChangeUsesUpTheCashPartBeforeAnyOther) {
    const SavedSale s = record({.lines = {line(rice, "Rice", 1000, 500'000)},
                                .payments = {{PaymentMethod::cash, 100'000}, {PaymentMethod::transfer, 500'000}}});
    EXPECT_EQ(s.changeKobo, 100'000);
    ASSERT_EQ(s.payments.size(), 1u);
    EXPECT_EQ(s.payments[0].method, "transfer");
    EXPECT_EQ(s.payments[0].amountKobo, 500'000);
}

// Each refused sale must throw SaleProblem with its code. The footprint is compared once after all
// the cases, so no case may leave a row behind.
TEST_F(SaleRecord, RefusalsWriteNothing) {
    const Footprint before = footprint();
    struct Case {
        const char* code;
        NewSale sale;
    };
    // A negative fee is refused under negative_payment. A 501 sale discount on a 500 line would
    // make the total -1. Paying 499 for 500 is short. Paying 501 by transfer is over, as only cash
    // gives change. Credit without a customer is refused.
    const std::vector<Case> cases = {
        {"negative_payment", {.lines = {line(rice, "Rice", 1000, 500)}, .feeKobo = -1, .payments = cash(500)}},
        {"empty", {.payments = cash(500)}},
        {"negative_total", {.lines = {line(rice, "Rice", 1000, 500)}, .payments = cash(0), .saleDiscountKobo = 501}},
        {"no_payment", {.lines = {line(rice, "Rice", 1000, 500)}}},
        {"negative_payment",
         {.lines = {line(rice, "Rice", 1000, 500)},
          .payments = {{PaymentMethod::cash, 600}, {PaymentMethod::pos, -100}}}},
        {"short", {.lines = {line(rice, "Rice", 1000, 500)}, .payments = cash(499)}},
        {"over", {.lines = {line(rice, "Rice", 1000, 500)}, .payments = {{PaymentMethod::transfer, 501}}}},
        {"credit_needs_customer",
         {.lines = {line(rice, "Rice", 1000, 500)}, .payments = {{PaymentMethod::credit, 500}}}},
    };
    for (const Case& c : cases) {
        try {
            record(c.sale);
            ADD_FAILURE() << c.code << ": recorded";
        } catch (const SaleProblem& p) {
            EXPECT_EQ(p.code(), c.code);
            EXPECT_EQ(std::string(p.what()), std::string("SaleProblem(") + c.code + ")");
        }
    }
    EXPECT_EQ(footprint(), before);
}

TEST_F(SaleRecord, LinesThatCannotBeSoldAreRefusedByPosition) {
    const QString beans = addProduct("Beans");
    addStock(beans, 100'000);
    const Footprint before = footprint();
    const CartLine good = line(beans, "Beans", 2000, 500);
    struct Case {
        const char* what;
        CartLine bad;
        std::int64_t saleDiscount = 0;
        // Positions count lines from 1, so 2 is the bad line behind the good one; a bad sale
        // discount belongs to no line and carries no position.
        std::optional<int> position = 2;
    };
    // The fifth argument of line is a line discount: 501 off a 500 gross is refused, while 500 off
    // it is sold further down.
    const std::vector<Case> cases = {
        {"quantity 0", line(rice, "Rice", 0, 500)},
        {"quantity below 0", line(rice, "Rice", -1000, 500)},
        {"negative price", line(rice, "Rice", 1000, -500)},
        {"negative line discount", line(rice, "Rice", 1000, 500, -1)},
        {"line discount above the gross", line(rice, "Rice", 1000, 500, 501)},
        {"negative sale discount", line(rice, "Rice", 1000, 500), -1, std::nullopt},
    };
    for (const Case& c : cases) {
        try {
            // Paid generously: the line check comes before any payment check.
            record({.lines = {good, c.bad}, .payments = cash(10'000), .saleDiscountKobo = c.saleDiscount});
            ADD_FAILURE() << c.what << ": recorded";
        } catch (const SaleProblem& p) {
            EXPECT_EQ(p.code(), "bad_line") << c.what;
            EXPECT_EQ(p.line(), c.position) << c.what;
        }
    }
    EXPECT_EQ(footprint(), before);
    // Beans on the valid first line kept their stock too, since the whole sale is checked before
    // anything is written.
    EXPECT_EQ(stockOf(beans), 100'000);
    // The edges themselves are sellable: a free line, a line discounted to 0.
    record({.lines = {line(rice, "Rice", 1000, 0), line(rice, "Rice", 1000, 500, 500)}, .payments = cash(0)});
}

// There are 28 units of noodles. Two cartons of 12 (24'000) plus 5 pieces (5000) want 29'000, so
// the sale is refused, though each line alone would fit.
TEST_F(SaleRecord, StockOfAnItemSoldInTwoUnitsCountsTogether) {
    const QString noodles = addProduct("Noodles");
    addStock(noodles, 28'000);
    const UnitDef carton{"carton", 12'000, {}, {}};
    // 2 cartons at 2400 plus 5 pieces at 200 come to 5800.
    const NewSale sale{
        .lines = {line(noodles, "Noodles (carton)", 2000, 2400, 0, 0, carton), line(noodles, "Noodles", 5000, 200)},
        .payments = cash(5800)};
    const Footprint before = footprint();
    try {
        record(sale);
        ADD_FAILURE() << "recorded";
    } catch (const NotEnoughStock& e) {
        // The error names the product and what is on hand, measured across both lines.
        EXPECT_EQ(e.item(), "Noodles");
        EXPECT_EQ(e.haveMilli(), 28'000);
        EXPECT_STREQ(e.what(), "NotEnoughStock(Noodles)");
    }
    EXPECT_EQ(footprint(), before);
    // No receipt sequence was kept for the day, so the refused sale used up no receipt number.
    EXPECT_FALSE(setting("receipt_seq_260115"));

    // With negative stock allowed the same sale goes through: 28'000 - 29'000 = -1000.
    setShop({.allowNegativeStock = true});
    const SavedSale s = record(sale);
    EXPECT_EQ(stockOf(noodles), -1000);
    // The carton line keeps its quantity as entered (2000) and in base units: 2000 × 12'000 / 1000
    // = 24'000.
    EXPECT_EQ(s.lines[0].baseQtyMilli, 24'000);
    EXPECT_EQ(s.lines[0].unitName, "carton");
    EXPECT_EQ(s.lines[0].unitFactorMilli, 12'000);
    EXPECT_EQ(s.lines[0].qtyMilli, 2000);
}

// Sync can bring a second shop row: a sale follows the oldest live one (the
// lower id between two of one moment), as setup reads it, whatever the order
// of the rows in the file.
TEST_F(SaleRecord, ASaleFollowsTheOldestLiveShopRow) {
    // Noodles get no stock here, so a sale goes through only when the chosen shop row allows
    // negative stock.
    const QString noodles = addProduct("Noodles");
    struct Shop {
        const char* id;
        std::int64_t createdAt;
        bool deleted;
        bool allowNegativeStock;
    };
    // In both cases b-0 is the oldest but deleted, and b-2 and b-1 share createdAt 20, so b-1, the
    // lower id, decides. The two cases differ only in what b-1 allows.
    const struct {
        const char* name;
        std::vector<Shop> shops;
        bool sells;
    } cases[] = {
        {"the lower id of the oldest moment allows",
         {{"b-4", 30, false, false}, {"b-2", 20, false, false}, {"b-1", 20, false, true}, {"b-0", 10, true, false}},
         true},
        {"the lower id of the oldest moment refuses",
         {{"b-4", 30, false, true}, {"b-2", 20, false, true}, {"b-1", 20, false, false}, {"b-0", 10, true, true}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's shop rows are deleted first so that only the case's rows count; the
        // context snapshot is captured by value for the device and user ids.
        onDb(*db, [&c, cx = ctx.snapshot()](Db& d) {
            d.execute(QStringLiteral("DELETE FROM businesses"));
            for (const Shop& s : c.shops)
                d.insert(d.businesses(), BusinessesCompanion::insert({.id = QString::fromLatin1(s.id),
                                                                      .createdAt = s.createdAt,
                                                                      .updatedAt = s.createdAt,
                                                                      .deviceId = cx.deviceId,
                                                                      .userId = cx.userId,
                                                                      .deleted = s.deleted,
                                                                      .name = QStringLiteral("Ada Phones"),
                                                                      .allowNegativeStock = s.allowNegativeStock}));
        });
        // Stock is read in each case, because the first case sells and moves it before the second
        // begins.
        const std::int64_t before = stockOf(noodles);
        bool sold = true;
        try {
            record({.lines = {line(noodles, "Noodles", 1000, 500)}, .payments = {{PaymentMethod::cash, 500}}});
        } catch (const NotEnoughStock&) {
            sold = false;
        }
        EXPECT_EQ(sold, c.sells);
        EXPECT_EQ(stockOf(noodles), before - (c.sells ? 1000 : 0));
    }
}

// At loc-1 the small variant holds 1000 and the large 5000; the small's 9000 at loc-2 must never
// count.
TEST_F(SaleRecord, StockIsCheckedPerVariantAndAtTheCurrentLocationOnly) {
    const QString shirt = addProduct("Shirt");
    const QString small = addVariant(shirt, "S");
    const QString large = addVariant(shirt, "L");
    addStock(shirt, 1000, small);
    addStock(shirt, 5000, large);
    addStock(shirt, 9000, small, "loc-2");
    // Without a variant, 7000 is measured against 1000 + 5000 = 6000 at loc-1 and is refused.
    EXPECT_THROW(record({.lines = {line(shirt, "Shirt (S)", 7000, 100)}, .payments = cash(700)}), NotEnoughStock)
        << "no variant: measured over the whole product";
    CartLine s = line(shirt, "Shirt (S)", 2000, 100);
    s.variantId = small;
    try {
        record({.lines = {s}, .payments = cash(200)});
        ADD_FAILURE() << "recorded";
    } catch (const NotEnoughStock& e) {
        // With the small variant set, 2000 is measured only against its own 1000 at loc-1.
        EXPECT_EQ(e.haveMilli(), 1000);
    }
    s.qtyMilli = 1000;
    record({.lines = {s}, .payments = cash(100)});
    // The sold movement carries the variant and a negative quantity.
    EXPECT_EQ(count("stock_movements", "type = 'sold' AND variant_id = ? AND qty_milli = -1000", {small}), 1);
}

// A number is a device prefix, the day as yymmdd, and a count per day padded to three digits,
// which is kept in a setting keyed by that day.
TEST_F(SaleRecord, ReceiptNumbersCountPerDeviceAndDay) {
    EXPECT_EQ(record({.lines = {line(rice, "Rice", 1000, 100)}, .payments = cash(100)}).sale.number, "A1B-260115-001");
    *time += 3'600'000;
    EXPECT_EQ(record({.lines = {line(rice, "Rice", 1000, 100)}, .payments = cash(100)}).sale.number, "A1B-260115-002");
    EXPECT_EQ(setting("receipt_seq_260115"), "2");
    *time += kDayMs;
    const SavedSale next = record({.lines = {line(rice, "Rice", 1000, 100)}, .payments = cash(100)});
    EXPECT_EQ(next.sale.number, "A1B-260116-001");
    EXPECT_EQ(next.sale.createdAt, kJan15 + 3'600'000 + kDayMs);
    EXPECT_EQ(setting("receipt_seq_260116"), "1");
    EXPECT_EQ(setting("receipt_seq_260115"), "2");
}

TEST_F(SaleRecord, ReceiptDateAndSaleTimeComeFromOneClockReading) {
    // A clock that moves on by a millisecond at each reading, from just before
    // local midnight: the number's date must be the date of created_at.
    const std::int64_t beforeMidnight = kJan15 + 14 * 3'600'000 - 1;  // 23:59:59.999
    // Starting the clock 0 to 3 ms before the edge puts the crossing of midnight at a different
    // reading in each round. A sale that read the clock twice would then, in some round, date its
    // number on the 15th and its created_at on the 16th.
    for (std::int64_t offset = 0; offset < 4; ++offset) {
        // fetch_add returns the reading and moves the shared counter on by one, so every call
        // gives a new millisecond.
        auto tick = std::make_shared<std::atomic<std::int64_t>>(beforeMidnight - offset);
        Ctx moving(db, ctx.deviceId, ctx.userId, ctx.locationId, [tick] { return tick->fetch_add(1); });
        const SavedSale s =
            wait(SalesRepo(moving).recordSale({.lines = {line(rice, "Rice", 1000, 100)}, .payments = cash(100)}));
        // section(u'-', 1, 1) takes the middle part of the number, which is its date.
        EXPECT_EQ(s.sale.number.section(u'-', 1, 1), salesTx::receiptDay(s.sale.createdAt))
            << s.sale.number.toStdString();
        for (const SaleLine& l : s.lines) EXPECT_EQ(l.createdAt, s.sale.createdAt);
        for (const Payment& p : s.payments) EXPECT_EQ(p.createdAt, s.sale.createdAt);
    }
}

// The prefix is the first three letters or digits of the device id, upper-cased, with dashes
// skipped: "-ab-cdef" gives ABC. The count is padded to three digits but never cut, so 1000 shows
// in full.
TEST(SaleReceiptNumber, Parts) {
    EXPECT_EQ(salesTx::receiptNumber("a1b2c3d4-e5f6", kJan15, 7), "A1B-260115-007");
    EXPECT_EQ(salesTx::receiptNumber("-ab-cdef", kJan15, 1000), "ABC-260115-1000");
    // 2005-03-09 12:00 Lagos: a one-digit year.
    EXPECT_EQ(salesTx::receiptDay(1110366000000), "50309");
}

TEST_F(SaleRecord, VatAddedAndIncludedIsSharedOverTheLines) {
    setShop({.vatBasisPoints = 750, .vatInclusive = false});
    const std::vector<CartLine> cart = {line(rice, "Rice", 1000, 10'000), line(rice, "Rice", 1000, 3500)};
    auto sums = [](const SavedSale& s) {
        std::int64_t vat = 0, totals = 0;
        for (const SaleLine& l : s.lines) {
            vat += l.vatKobo;
            totals += l.lineTotalKobo;
        }
        return std::pair{vat, totals};
    };

    // With VAT added at 750 basis points, 13,500 × 7.5 % = 1012.5 is stored as 1013 and the total
    // becomes 14,513, while the line totals stay at 13,500.
    const SavedSale added = record({.lines = cart, .payments = cash(14'513), .vat = {750, false}});
    EXPECT_EQ(added.sale.vatKobo, 1013);
    EXPECT_EQ(added.sale.totalKobo, 14'513);
    EXPECT_EQ(added.sale.subtotalKobo, 13'500);
    EXPECT_EQ(sums(added), (std::pair<std::int64_t, std::int64_t>(1013, 13'500)));

    // With VAT included, the VAT inside 13,500 is 13,500 × 750 / 10,750 ≈ 941.9, stored as 942.
    // The line totals fall to 12,558, so lines and VAT still add up to the 13,500 paid.
    const SavedSale included = record({.lines = cart, .payments = cash(13'500), .vat = {750, true}});
    EXPECT_EQ(included.sale.vatKobo, 942);
    EXPECT_EQ(included.sale.totalKobo, 13'500);
    EXPECT_EQ(sums(included), (std::pair<std::int64_t, std::int64_t>(942, 12'558)));

    // The shop adds 7.5 %: only the second (inclusive) sale changed the rule.
    const auto changed = log("vat_changed");
    // The first sale kept the shop's rule and logged nothing; the detail shows 750 basis points as
    // 7.5%.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].entityId, included.sale.id);
    EXPECT_EQ(changed[0].detail, included.sale.number + " VAT 7.5%");
}

// A sheet rate of 0 against the shop's 750 counts as a change, and it is logged on the sale as 0%.
TEST_F(SaleRecord, VatSwitchedOffOnTheSheetIsLogged) {
    setShop({.vatBasisPoints = 750});
    const SavedSale s = record({.lines = {line(rice, "Rice", 1000, 1000)}, .payments = cash(1000), .vat = {0, true}});
    EXPECT_EQ(s.sale.vatKobo, 0);
    const auto changed = log("vat_changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].entity, "sale");
    EXPECT_EQ(changed[0].detail, s.sale.number + " VAT 0%");
}

// The sale discount is shared by line value after line discounts, and each line's discount field
// holds its own discount plus its share.
TEST_F(SaleRecord, DiscountsAndVatGoToTheLinesInProportion) {
    struct Case {
        std::vector<CartLine> lines;
        std::int64_t saleDiscount;
        VatRule vat;
        std::vector<std::int64_t> discounts, vats, totals;
        std::int64_t saleTotal;
    };
    // First case: 1000 is split over 10,000 and 4,500, so A's share is 10,000/14,500 of 1000 ≈
    // 689.7, stored as 689, and B takes the 311 left. Second case: lines of 30,000 and 9,000 (B
    // after its 1000 off) split 3900 as 3000 and 900, so B's discount is 1900. B's VAT of 608
    // makes the two add to 2633, the rounded 7.5 % of 35,100, and the total is 37,733.
    const std::vector<Case> cases = {
        {{line(rice, "A", 1000, 10'000), line(rice, "B", 1000, 4500)},
         1000,
         {},
         {689, 311},
         {0, 0},
         {9311, 4189},
         13'500},
        {{line(rice, "A", 1000, 30'000), line(rice, "B", 1000, 10'000, 1000)},
         3900,
         {750, false},
         {3000, 1900},
         {2025, 608},
         {27'000, 8100},
         37'733},
    };
    for (const Case& c : cases) {
        const SavedSale s =
            record({.lines = c.lines, .payments = cash(c.saleTotal), .saleDiscountKobo = c.saleDiscount, .vat = c.vat});
        std::vector<std::int64_t> discounts, vats, totals;
        for (const SaleLine& l : s.lines) {
            discounts.push_back(l.discountKobo);
            vats.push_back(l.vatKobo);
            totals.push_back(l.lineTotalKobo);
        }
        EXPECT_EQ(discounts, c.discounts);
        EXPECT_EQ(vats, c.vats);
        EXPECT_EQ(totals, c.totals);
        EXPECT_EQ(s.sale.totalKobo, c.saleTotal);
        EXPECT_EQ(s.sale.discountKobo, c.discounts[0] + c.discounts[1]);
    }
}

// Two units at 5000, with 500 off the line and a cost of 3000 each: 10,000 - 500 - 1000 + 20,000
// fee = 28,500, the discount is 1500 and the cost 6000.
TEST_F(SaleRecord, FeeDiscountAndSaleAreLogged) {
    const SavedSale s = record({.lines = {line(rice, "Rice", 2000, 5000, 500, 3000)},
                                .discountReason = QStringLiteral("regular"),
                                .feeKobo = 20'000,
                                .feeNote = QStringLiteral("  delivery "),
                                .payments = cash(28'500),
                                .saleDiscountKobo = 1000});
    EXPECT_EQ(s.sale.feeNote, "delivery");
    EXPECT_EQ(s.sale.feeKobo, 20'000);
    EXPECT_EQ(s.sale.totalKobo, 28'500);
    EXPECT_EQ(s.sale.discountKobo, 1500);
    EXPECT_EQ(s.sale.discountReason, "regular");
    EXPECT_EQ(s.sale.costKobo, 6000);
    EXPECT_EQ(s.lines[0].costKobo, 6000);
    // The discount reason is stored on the sale only.
    EXPECT_EQ(s.lines[0].discountReason, std::nullopt);
    auto details = [this](const QString& action) {
        std::vector<std::pair<QString, QString>> out;
        for (const ActivityRow& r : log(action)) out.emplace_back(r.entity, r.detail);
        return out;
    };
    // Logged amounts are kobo shown as naira: 500 as ₦5, 1000 as ₦10, 20,000 as ₦200 after the
    // trimmed note, and 28,500 as ₦285 after the number.
    EXPECT_THAT(details("discount"), ElementsAre(Pair("sale_line", "Rice: ₦5"), Pair("sale", "₦10")));
    EXPECT_THAT(details("fee"), ElementsAre(Pair("sale", "delivery ₦200")));
    EXPECT_THAT(details("sale"), ElementsAre(Pair("sale", s.sale.number + " ₦285")));
    // The line-discount entry points at the sale line, not at the sale.
    EXPECT_EQ(log("discount")[0].entityId, s.lines[0].id);

    // A fee of 0 keeps no note.
    const SavedSale plain = record({.lines = {line(rice, "Rice", 1000, 100)}, .feeNote = "x", .payments = cash(100)});
    // No fee was given, so the note "x" is dropped.
    EXPECT_EQ(plain.sale.feeNote, "");
}

// Ada's limit is 5,000,000 and she already owes 3,000,000, which leaves room for 2,000,000 of
// credit.
TEST_F(SaleRecord, CreditUpToTheLimitBecomesTheCustomersDebt) {
    const QString ada = addCustomer("Ada", 5'000'000);
    addDebt(ada, 3'000'000);
    // 2,000,001 of credit is one kobo past that room, so the sale is refused and no sale row is
    // written.
    try {
        record({.lines = {line(rice, "Rice", 1000, 2'000'100)},
                .customerId = ada,
                .payments = {{PaymentMethod::cash, 100}, {PaymentMethod::credit, 2'000'001}}});
        ADD_FAILURE() << "recorded";
    } catch (const SaleProblem& p) {
        EXPECT_EQ(p.code(), "over_credit_limit");
    }
    EXPECT_EQ(count("sales"), 0);

    const SavedSale s = record({.lines = {line(rice, "Rice", 1000, 2'000'100)},
                                .customerId = ada,
                                .payments = {{PaymentMethod::cash, 100}, {PaymentMethod::credit, 2'000'000}},
                                .shiftId = QStringLiteral("shift-1")});
    // The 2,000,000 of credit brings what she owes exactly to her limit.
    EXPECT_EQ(wait(sales.customerBalance(ada)), 5'000'000);
    ASSERT_EQ(s.payments.size(), 2u);
    // The customer and shift given to the sale go onto every stored payment, cash and credit
    // alike.
    for (const Payment& p : s.payments) {
        EXPECT_EQ(p.customerId, ada);
        EXPECT_EQ(p.shiftId, "shift-1");
    }
    EXPECT_EQ(s.sale.customerId, ada);
    EXPECT_EQ(s.sale.shiftId, "shift-1");
    // The credit becomes one debt entry tied to the sale, noted with its receipt number and
    // carrying no method.
    EXPECT_EQ(count("debt_entries", "sale_id = ? AND amount_kobo = 2000000 AND note = ? AND method IS NULL",
                    {s.sale.id, "Sale " + s.sale.number}),
              1);

    // No limit: any credit goes.
    const QString bola = addCustomer("Bola");
    // Bola was added without a limit, so 90,000,000 on credit is taken whole.
    record({.lines = {line(rice, "Rice", 1000, 90'000'000)},
            .customerId = bola,
            .payments = {{PaymentMethod::credit, 90'000'000}}});
    EXPECT_EQ(wait(sales.customerBalance(bola)), 90'000'000);
}

class SaleSerials : public SaleRecord {
protected:
    QString phone;
    void SetUp() override {
        SaleRecord::SetUp();
        phone = addProduct("Tecno Spark", 0, "serial");
    }
    // Builds a line for one whole unit (1000) with a cost of 9,000,000, naming a serial unit by
    // its id and label.
    CartLine unitLine(const QString& unitId, const QString& serial, std::int64_t price) {
        CartLine l = line(phone, "Tecno Spark", 1000, price, 0, 9'000'000);
        l.serialId = unitId;
        l.serialLabel = serial;
        return l;
    }
    // Returns the (label, problem) pairs of a SerialProblem, or an empty list when f ends without
    // one; any other exception passes on.
    static std::vector<std::pair<QString, QString>> problemsOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const SerialProblem& p) {
            return p.problems();
        }
        return {};
    }
};

TEST_F(SaleSerials, SoldUnitIsMarkedWithItsSale) {
    const QString unit = addUnit(phone, "356938035643809");
    const SavedSale s =
        record({.lines = {unitLine(unit, "356938035643809", 15'000'000)}, .payments = cash(15'000'000)});
    // The serial is added to the stored product name in brackets.
    EXPECT_EQ(s.lines[0].productName, "Tecno Spark (356938035643809)");
    EXPECT_EQ(s.lines[0].serialItemId, unit);
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'sold' AND sale_id = ? AND updated_at = ?",
                    {unit, s.sale.id, kJan15}),
              1);
    // The unit's one piece of stock goes out with it.
    EXPECT_EQ(stockOf(phone), 0);
}

TEST_F(SaleSerials, SerialLineIsOneWholeUnit) {
    const QString unit = addUnit(phone, "356938035643809");
    const Footprint before = footprint();
    for (const std::int64_t qty : {2000, 500}) {
        CartLine l = unitLine(unit, "356938035643809", 100);
        l.qtyMilli = qty;
        try {
            record({.lines = {line(rice, "Rice", 1000, 100), l}, .payments = cash(1000)});
            ADD_FAILURE() << qty << ": recorded";
        } catch (const SaleProblem& p) {
            EXPECT_EQ(p.code(), "serial_qty");
            EXPECT_EQ(p.line(), 2);
        }
    }
    EXPECT_EQ(footprint(), before);
    EXPECT_EQ(stockOf(phone), 1000);
}

TEST_F(SaleSerials, UnitNoLongerForSaleOrOnTwoLinesIsRefused) {
    const QString sold = addUnit(phone, "SOLD-1", "sold");
    const QString missing = addUnit(phone, "GONE-1", "missing");
    const QString good = addUnit(phone, "GOOD-1");
    const QString returned = addUnit(phone, "BACK-1", "returned");
    // Negative stock is allowed, so only the states of the units can refuse the sale.
    setShop({.allowNegativeStock = true});
    const Footprint before = footprint();
    // Problems come in line order and by label. The second GOOD-1 is reported as a duplicate, and
    // an id with no unit counts as not for sale.
    EXPECT_THAT(problemsOf([&] {
                    record({.lines = {unitLine(sold, "SOLD-1", 100), unitLine(good, "GOOD-1", 100),
                                      unitLine(missing, "GONE-1", 100), unitLine(good, "GOOD-1", 100),
                                      unitLine("no-such-unit", "GHOST", 100)},
                            .payments = cash(500)});
                }),
                ElementsAre(Pair("SOLD-1", "not_for_sale"), Pair("GONE-1", "not_for_sale"), Pair("GOOD-1", "duplicate"),
                            Pair("GHOST", "not_for_sale")));
    EXPECT_EQ(footprint(), before);
    // A unit brought back by a return is for sale again.
    const SavedSale s = record({.lines = {unitLine(returned, "BACK-1", 100)}, .payments = cash(100)});
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'sold' AND sale_id = ?", {returned, s.sale.id}), 1);
}

// A 15,000,000 unit is paid with an 11,000,000 transfer and a 4,000,000 trade-in, and the trade-in
// value counts as paid.
TEST_F(SaleSerials, TradeInCountsAsPaidAndComesIntoStock) {
    const QString unit = addUnit(phone, "356938035643809");
    const SavedSale s = record({.lines = {unitLine(unit, "356938035643809", 15'000'000)},
                                .payments = {{PaymentMethod::transfer, 11'000'000}},
                                .tradeIns = {{phone, " 35-209900-176148-1 ", 4'000'000}}});
    // The trade-in is stored as a payment of method tradeIn, after the payments given.
    ASSERT_EQ(s.payments.size(), 2u);
    EXPECT_EQ(s.payments[0].method, "transfer");
    EXPECT_EQ(s.payments[0].amountKobo, 11'000'000);
    EXPECT_EQ(s.payments[1].method, "tradeIn");
    EXPECT_EQ(s.payments[1].amountKobo, 4'000'000);
    EXPECT_EQ(s.sale.totalKobo, 15'000'000);
    // The traded serial is stored trimmed and without dashes, as a new unit in stock at the
    // current location, costed at its trade value and tied to no sale.
    EXPECT_EQ(count("serial_items",
                    "serial = '352099001761481' AND status = 'in_stock' AND cost_kobo = 4000000 AND "
                    "location_id = 'loc-1' AND sale_id IS NULL AND product_id = ?",
                    {phone}),
              1);
    // Its stock comes in as a received movement that carries the trade value as cost and points at
    // the sale.
    EXPECT_EQ(count("stock_movements",
                    "type = 'received' AND qty_milli = 1000 AND cost_kobo = 4000000 AND reason = "
                    "'trade-in' AND reference_id = ? AND variant_id IS NULL",
                    {s.sale.id}),
              1);
    const auto tradeIns = log("trade_in");
    ASSERT_EQ(tradeIns.size(), 1u);
    EXPECT_EQ(tradeIns[0].entity, "serial_item");
    // 4,000,000 kobo is shown as ₦40,000, with a thousands separator.
    EXPECT_EQ(tradeIns[0].detail, "352099001761481 ₦40,000");
    // One unit sold out and one traded in, so stock is back at 1000.
    EXPECT_EQ(stockOf(phone), 1000);
}

// A serial already in stock is refused. Two trade-ins that match once trimmed and upper-cased are
// a duplicate. A fifteen-digit serial that differs from a valid one only in its last digit is a
// bad IMEI.
TEST_F(SaleSerials, TradeInSerialsAreCheckedLikeStockComingIn) {
    addUnit(phone, "352099001761481");
    const QString soldBefore = addUnit(phone, "SOLD-9", "sold");
    const Footprint before = footprint();
    // The rice is paid in full by cash, so only the trade-ins can refuse the sale.
    auto sale = [&](std::vector<TradeIn> tradeIns) {
        record({.lines = {line(rice, "Rice", 1000, 10'000'000)}, .payments = cash(10'000'000), .tradeIns = tradeIns});
    };
    EXPECT_THAT(problemsOf([&] {
                    sale({{phone, "352099001761481", 100}});
                }),
                ElementsAre(Pair("352099001761481", "already_in_stock")));
    EXPECT_THAT(problemsOf([&] {
                    sale({{phone, "ab-1", 100}, {phone, "AB-1 ", 100}});
                }),
                ElementsAre(Pair("AB-1", "duplicate")));
    EXPECT_THAT(problemsOf([&] {
                    sale({{phone, "352099001761482", 100}});
                }),
                ElementsAre(Pair("352099001761482", "bad_imei")));
    // None of the three refusals wrote a row.
    EXPECT_EQ(footprint(), before);
    // A unit sold before may come back in trade.
    sale({{phone, "sold-9", 100}});
    // "sold-9" is stored upper-cased beside the sold unit, so a serial sold before can be taken in
    // again.
    EXPECT_EQ(count("serial_items", "serial = 'SOLD-9'"), 2);
    (void)soldBefore;
}

}  // namespace
}  // namespace tavo::test
