// A sale whose line or payment was retired after it was written (a Fix on
// another device, an edited store) no longer adds up to its stored total.
// Such a sale is held, as a sale with a number past its bound is: every read
// that shows, prints, sums or exports it says "needs a fix" for it and names
// it, and its Fix (the owner's) retires it whole, after which every figure
// adds up again.
#include "data/grow_repo.h"
#include "data/report_repo.h"
#include "sales_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tavo::test {
namespace {

struct Fault {
    const char* what;
    const char* sql;  // retires one row of the off sale (?1 its id)
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.what; }

class HeldSale : public SalesTest, public ::testing::WithParamInterface<Fault> {
protected:
    StaffRepo staff{ctx};
    ReportRepo reports{ctx};
    QString shiftId;
    SavedSale whole, off;
    const std::int64_t from = kJan15 - kDayMs, to = kJan15 + kDayMs;

    void SetUp() override {
        beOwner();
        const QString milo = addProduct(QStringLiteral("Milo"), 1000), peak = addProduct(QStringLiteral("Peak"), 300),
                      vaseline = addProduct(QStringLiteral("Vaseline"), 800);
        for (const QString& p : {milo, peak, vaseline}) addStock(p, 100'000);
        shiftId = wait(staff.startShift(0));
        whole = record({.lines = {line(peak, QStringLiteral("Peak"), 1000, 55'000)},
                        .payments = {{PaymentMethod::cash, 55'000}},
                        .shiftId = shiftId});
        *time += 60'000;  // listed first, newest first
        // ₦2,250 + ₦3,300 + ₦1,150: ₦6,700, ₦5,000 in cash and ₦1,700 by transfer.
        off = record({.lines = {line(milo, QStringLiteral("Milo"), 1000, 225'000),
                                line(peak, QStringLiteral("Peak"), 1000, 330'000),
                                line(vaseline, QStringLiteral("Vaseline"), 1000, 115'000)},
                      .payments = {{PaymentMethod::cash, 500'000}, {PaymentMethod::transfer, 170'000}},
                      .shiftId = shiftId});
        onDb(*db, [&](Db& d) { d.execute(QString::fromLatin1(GetParam().sql), {off.sale.id}); });
    }

    DayReport report() { return wait(reports.report(from, to)); }
};

INSTANTIATE_TEST_SUITE_P(
    Retired, HeldSale,
    ::testing::Values(Fault{"a line",
                            "UPDATE sale_lines SET deleted = 1 WHERE sale_id = ?1 AND product_name = 'Vaseline'"},
                      Fault{"a payment", "UPDATE payments SET deleted = 1 WHERE sale_id = ?1 AND method = 'transfer'"}),
    [](const auto& info) { return info.param.what[2] == 'l' ? std::string("Line") : std::string("Payment"); });

TEST_P(HeldSale, EveryReadHoldsItAndNamesIt) {
    EXPECT_TRUE(wait(sales.saleNeedsFix(off.sale.id)));
    EXPECT_FALSE(wait(sales.saleNeedsFix(whole.sale.id)));
    // The sale page, its receipt and WhatsApp text are made of saleDetail.
    EXPECT_EQ(wait(sales.saleDetail(off.sale.id))->sale.totalKobo, kHeldFigure);
    EXPECT_EQ(wait(sales.saleDetail(whole.sale.id))->sale.totalKobo, 55'000);
    QStringList listed;
    for (const Sale& s : wait(sales.recentSales(std::nullopt)))
        listed << s.number + u'=' + QString::number(s.totalKobo);
    EXPECT_EQ(listed, (QStringList{off.sale.number + u'=' + QString::number(kHeldFigure),
                                   whole.sale.number + QStringLiteral("=55000")}));
    for (const SaleExportRow& r : wait(sales.salesExport(from, std::nullopt, to))) {
        SCOPED_TRACE(r.item.toStdString());
        EXPECT_EQ(r.amountKobo == kHeldFigure, r.number == off.sale.number);
    }

    // The report: its sales figure and its split by method are held together,
    // so no figure of it disagrees with another; the sale is named.
    const auto held = [](const DayReport& r) {
        QStringList out{QString::number(r.salesKobo)};
        for (const auto& [method, kobo] : r.byMethod) out << QString::number(kobo);
        return out;
    };
    const QStringList allHeld(6, QString::number(kHeldFigure));
    EXPECT_EQ(held(report()), allHeld);
    EXPECT_EQ(held(wait(reports.report(from, to, {.locationId = ctx.locationId}))), allHeld);
    EXPECT_EQ(held(wait(reports.shopAndLocations(from, to, {ctx.locationId})).shop), allHeld);
    EXPECT_EQ(held(wait(reports.reportByLocation(from, to, {ctx.locationId})).at(0)), allHeld);
    const FixLeads leads = wait(reports.fixLeads(from, to));
    ASSERT_TRUE(leads.first);
    EXPECT_EQ(leads.first->id, off.sale.id);
    EXPECT_EQ(leads.count, 1);

    // My shift's drawer: the cash it was paid in cannot be counted on.
    const std::optional<Shift> shift = wait(staff.openShift());
    ASSERT_TRUE(shift);
    EXPECT_FALSE(wait(staff.shiftCash(*shift)).expectedHolds());
    const FixLeads drawer = wait(staff.shiftFixLeads(*shift));
    ASSERT_TRUE(drawer.first);
    EXPECT_EQ(drawer.first->id, off.sale.id);
}

TEST_P(HeldSale, ItsFixRetiresItWholeAndEveryFigureAddsUpAgain) {
    const std::int64_t lines = count(QStringLiteral("sale_lines"), QStringLiteral("deleted = 0"));
    EXPECT_GT(wait(sales.mendSale(off.sale.id)), 0);
    EXPECT_FALSE(wait(sales.saleNeedsFix(off.sale.id)));
    EXPECT_EQ(wait(sales.saleDetail(off.sale.id)), std::nullopt);
    EXPECT_EQ(count(QStringLiteral("sale_lines"), QStringLiteral("deleted = 0")), 1);
    EXPECT_GT(lines, 1);
    EXPECT_EQ(count(QStringLiteral("payments"), QStringLiteral("deleted = 0 AND sale_id = ?"), {off.sale.id}), 0);
    EXPECT_EQ(log(QStringLiteral("mend")).size(), 1u);
    // The other sale stays as it was, and the report adds up to it.
    const DayReport r = report();
    EXPECT_EQ(r.salesKobo, 55'000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::cash), 55'000);
    EXPECT_EQ(r.byMethod.at(PaymentMethod::transfer), 0);
    EXPECT_EQ(wait(reports.fixLeads(from, to)).count, 0);
    const std::optional<Shift> shift = wait(staff.openShift());
    ASSERT_TRUE(shift);
    const ShiftCash cash = wait(staff.shiftCash(*shift));
    EXPECT_TRUE(cash.expectedHolds());
    EXPECT_EQ(cash.cashSalesKobo, 55'000);
    // A sale that adds up has no figure changed by a Fix.
    EXPECT_EQ(wait(sales.mendSale(whole.sale.id)), 0);
    EXPECT_EQ(report().salesKobo, 55'000);
}

// A return on such a sale would give back money and stock against figures
// the Fix then takes out: it is refused, with its reason, and writes nothing.
// The other sale still takes its return.
TEST_P(HeldSale, AReturnOnItIsRefusedUntilItIsFixed) {
    const auto rows = [&] {
        return count(QStringLiteral("sale_returns")) + count(QStringLiteral("payments")) +
               count(QStringLiteral("stock_movements"));
    };
    const std::int64_t before = rows();
    try {
        wait(sales.returnLine(off.lines.at(0).id, 1000, PaymentMethod::cash, std::nullopt));
        ADD_FAILURE() << "the return was taken";
    } catch (const SaleProblem& p) {
        EXPECT_EQ(p.code(), QString::fromLatin1(saleCode::needsFixFirst));
    }
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(wait(sales.returnLine(whole.lines.at(0).id, 1000, PaymentMethod::cash, std::nullopt)), 55'000);
}

// Sound sales are never held: every way the counter writes one adds up.
TEST_F(SalesTest, ASaleWithFeeVatAndDiscountAddsUp) {
    setShop({.vatBasisPoints = 750, .vatInclusive = false});
    const QString rice = addProduct(QStringLiteral("Rice"), 100);
    addStock(rice, 10'000);
    const SavedSale s = record({.lines = {line(rice, QStringLiteral("Rice"), 2000, 30'000, 1'000)},
                                .feeKobo = 5'000,
                                .feeNote = QStringLiteral("Delivery"),
                                .payments = {{PaymentMethod::cash, 100'000'00}},
                                .saleDiscountKobo = 2'000,
                                .vat = {750, false}});
    EXPECT_GT(s.sale.vatKobo, 0);
    onDb(*db, [&](Db& d) {
        // a retired row of another sale: this one has none and is not held
        d.execute(QStringLiteral("UPDATE sale_lines SET deleted = 1 WHERE sale_id = 'other'"));
    });
    EXPECT_FALSE(wait(sales.saleNeedsFix(s.sale.id)));
}

}  // namespace
}  // namespace tavo::test
