// A row retired by a Fix or by another device (deleted = 1) stays in the store
// for sync; every page that shows, prints, sends or acts on a row must leave
// it out. One store holds a sale with a deleted line and a deleted payment,
// and a customer with a deleted debt entry, each as a peer brings it: each
// read below sees the live rows only, and each action on a deleted row is
// refused with its reason and writes nothing.
#include "data/grow_repo.h"
#include "data/report_repo.h"
#include "sales_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavo::test {
namespace {

class LiveRows : public SalesTest {
protected:
    QString rice, beans, customer, gone;
    SavedSale sale;
    QString beansLine;

    void SetUp() override {
        beOwner();  // the Fix is the owner's
        rice = addProduct(QStringLiteral("Rice"), 6000);
        beans = addProduct(QStringLiteral("Beans"), 500000);
        addStock(rice, 10'000);
        addStock(beans, 10'000);
        customer = addCustomer(QStringLiteral("Ngozi"));
        gone = addCustomer(QStringLiteral("Gone"));
        addDebt(customer, 50'000);  // a live debt of 500
        // A ₦100 sale of rice that another device wrote with a ₦9,000 line of
        // beans and a ₦9,000 transfer, both retired there since.
        sale = record({.lines = {line(rice, QStringLiteral("Rice"), 1000, 10'000, 0, 6000),
                                 line(beans, QStringLiteral("Beans"), 1000, 900'000, 0, 500'000)},
                       .customerId = customer,
                       .payments = {{PaymentMethod::cash, 10'000}, {PaymentMethod::credit, 900'000}}});
        beansLine = sale.lines.at(1).id;
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("UPDATE sale_lines SET deleted = 1 WHERE id = ?"), {beansLine});
            // and settled the sale there: it is whole again at ₦100
            d.execute(QStringLiteral("UPDATE sales SET total_kobo = 10000, subtotal_kobo = 10000 WHERE id = ?"),
                      {sale.sale.id});
            d.execute(QStringLiteral("UPDATE payments SET deleted = 1 WHERE sale_id = ? AND method <> 'cash'"),
                      {sale.sale.id});
            // the sale's credit, retired with its line: the debt stays the live 500
            d.execute(QStringLiteral("UPDATE debt_entries SET deleted = 1 WHERE sale_id = ?"), {sale.sale.id});
            d.execute(QStringLiteral("UPDATE customers SET deleted = 1 WHERE id = ?"), {gone});
        });
    }
};

TEST_F(LiveRows, EveryReadShowsPrintsAndSendsLiveRowsOnly) {
    DebtsRepo debts{ctx};
    ReportRepo reports{ctx};
    const std::int64_t from = kJan15 - kDayMs, to = kJan15 + kDayMs;
    struct Read {
        const char* what;
        std::function<QStringList()> seen;
        QStringList expected;
    };
    const auto names = [](const std::vector<SaleLine>& lines) {
        QStringList out;
        for (const SaleLine& l : lines) out << l.productName;
        return out;
    };
    const std::vector<Read> reads = {
        // the sale page, its receipt and its WhatsApp text are made of saleDetail
        {"sale page lines", [&] { return names(wait(sales.saleDetail(sale.sale.id))->lines); }, {"Rice"}},
        {"sale page payments",
         [&] {
             QStringList out;
             const auto detail = wait(sales.saleDetail(sale.sale.id));
             for (const Payment& p : detail->payments) out << QStringLiteral("%1 %2").arg(p.method).arg(p.amountKobo);
             return out;
         },
         {"cash 10000"}},
        {"sales export",
         [&] {
             QStringList out;
             for (const SaleExportRow& r : wait(sales.salesExport(from, std::nullopt, to))) out << r.item;
             return out;
         },
         {"Rice"}},
        {"reminder's items", [&] { return wait(debts.creditItems(customer)); }, {}},
        {"statement",
         [&] {
             QStringList out;
             for (const StatementRow& r : wait(debts.statementRows(customer)).rows)
                 out << QString::number(r.amountKobo) + u'=' + QString::number(r.balanceKobo);
             return out;
         },
         {"50000=50000"}},
        {"customers' balances",
         [&] {
             QStringList out;
             for (const PartyBalance& b : wait(debts.balances(kCustomer, true)))
                 out << b.name + u' ' + QString::number(b.balanceKobo);
             return out;
         },
         {"Ngozi 50000"}},
        {"debt totals", [&] { return QStringList{QString::number(wait(reports.debtTotals()).customers)}; }, {"50000"}},
        {"report, whole shop (rows added up in C++)",
         [&] {
             const DayReport r = wait(reports.report(from, to));
             return QStringList{QString::number(r.salesKobo), QString::number(r.costKobo),
                                QString::number(r.byMethod.at(PaymentMethod::transfer)),
                                QString::number(r.byMethod.at(PaymentMethod::credit))};
         },
         {"10000", "6000", "0", "0"}},
        {"report, one location",
         [&] {
             const DayReport r = wait(reports.report(from, to, {.locationId = ctx.locationId}));
             return QStringList{QString::number(r.salesKobo), QString::number(r.costKobo)};
         },
         {"10000", "6000"}},
        {"report by location",
         [&] {
             QStringList out;
             for (const DayReport& r : wait(reports.reportByLocation(from, to, {ctx.locationId})))
                 out << QString::number(r.salesKobo);
             return out;
         },
         {"10000"}},
        {"report's top items",
         [&] {
             QStringList out;
             for (const ItemRank& i : wait(reports.report(from, to)).topByQty) out << i.name;
             return out;
         },
         {"Rice"}},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.seen(), r.expected);
    }
}

TEST_F(LiveRows, AnActionOnADeletedRowIsRefusedWithItsReasonAndWritesNothing) {
    DebtsRepo debts{ctx};
    const auto rows = [&] {
        return count(QStringLiteral("sale_returns")) + count(QStringLiteral("payments")) +
               count(QStringLiteral("debt_entries")) + count(QStringLiteral("stock_movements"));
    };
    const std::int64_t before = rows();
    struct Action {
        const char* what;
        std::function<void()> run;
        const char* table;
    };
    const std::vector<Action> actions = {
        {"return of a deleted line",
         [&] { wait(sales.returnLine(beansLine, 1000, PaymentMethod::cash, std::nullopt)); }, "sale_lines"},
        {"payment by a deleted customer",
         [&] { wait(debts.recordPayment(kCustomer, gone, 1000, QStringLiteral("cash"), std::nullopt)); }, "customers"},
        {"debt of a deleted customer", [&] { wait(debts.addDebt(kCustomer, gone, 1000, QString())); }, "customers"},
    };
    for (const Action& a : actions) {
        SCOPED_TRACE(a.what);
        try {
            a.run();
            ADD_FAILURE() << "not refused";
        } catch (const DeletedRow& e) {
            EXPECT_EQ(e.table(), QString::fromLatin1(a.table));
        }
    }
    EXPECT_EQ(rows(), before);
    // The live line still goes back as before.
    EXPECT_EQ(wait(sales.returnLine(sale.lines.at(0).id, 1000, PaymentMethod::cash, std::nullopt)), 10'000);
}

TEST_F(LiveRows, TheFixOfADeletedSaleIsRefused) {
    onDb(*db, [&](Db& d) { d.execute(QStringLiteral("UPDATE sales SET deleted = 1 WHERE id = ?"), {sale.sale.id}); });
    EXPECT_THROW(wait(sales.mendSale(sale.sale.id)), DeletedRow);
    EXPECT_EQ(wait(sales.saleDetail(sale.sale.id)), std::nullopt);  // the page finds no such sale
}

// The door itself: a typed read gets the live rows unless it names the
// deleted ones, and a read by id of a deleted record stays possible by name.
TEST_F(LiveRows, TheQueryLayerLeavesDeletedRowsOutUnlessAskedByName) {
    onDb(*db, [&](Db& d) {
        const auto& l = d.saleLines();
        EXPECT_EQ(d.select(l).where(l.saleId == sale.sale.id).get().size(), 1u);
        EXPECT_EQ(d.select(l).withDeleted().where(l.saleId == sale.sale.id).get().size(), 2u);
        EXPECT_FALSE(d.select(l).where(l.id == beansLine).first());
        EXPECT_TRUE(d.select(l).withDeleted().where(l.id == beansLine).first());
        const auto& c = d.customers();
        EXPECT_EQ(d.select(c).get().size(), 1u);  // with no condition at all
        // local_settings has no `deleted`: the door leaves it alone.
        d.setSetting(QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(d.select(d.localSettings()).get().size(),
                  d.query(QStringLiteral("SELECT * FROM local_settings")).size());
    });
}

}  // namespace
}  // namespace tavo::test
