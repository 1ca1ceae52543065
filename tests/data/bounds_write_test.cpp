// Every write path of the store fed the numbers a shop types, pastes or scans
// into a number field: the bound itself is stored, everything past it is
// refused with nothing written, and the store never holds a figure past its
// bound (a column's value, or a stock level).
#include "data/grow_repo.h"
#include "data/items_repo.h"
#include "data/report_repo.h"
#include "data/sales_fixture.h"
#include "data/store_rows.h"

#include <functional>

namespace tavo::test {
namespace {

/// The values past a bound that a page may hand the store, largest first, so
/// that the bound itself is written last.
std::vector<std::int64_t> pastBound(std::int64_t limit) {
    return {INT64_MAX, 92233720368547758, 9223372036854775, 861234567890123, limit + 1};
}

class BoundsWrite : public SalesTest {
protected:
    BoundsWrite() {
        setShop({.allowNegativeStock = true});
        milo = addProduct(QStringLiteral("Milo"));
        loose = addProduct(QStringLiteral("Loose rice"));  // no unit: its price may reach the bound
        onDb(*db, [&](Db& d) {
            d.insert(d.unitConversions(), UnitConversionsCompanion::insert({.id = newId(),
                                                                            .createdAt = kJan15,
                                                                            .updatedAt = kJan15,
                                                                            .deviceId = ctx.deviceId,
                                                                            .userId = ctx.userId,
                                                                            .productId = milo,
                                                                            .unitName = QStringLiteral("crate"),
                                                                            .factorMilli = 12000}));
            for (const char* id : {"loc-1", "loc-2"})
                d.insert(d.locations(), LocationsCompanion::insert({.id = QString::fromLatin1(id),
                                                                    .createdAt = kJan15,
                                                                    .updatedAt = kJan15,
                                                                    .deviceId = ctx.deviceId,
                                                                    .userId = ctx.userId,
                                                                    .name = QString::fromLatin1(id)}));
        });
        customer = addCustomer(QStringLiteral("Ada"));
        beOwner();  // every path, the Fixes and price changes included
    }

    QString milo;
    QString loose;
    QString customer;
    ItemsRepo items{ctx};
    DebtsRepo debts{ctx};
    StaffRepo staff{ctx};
    TransferRepo transfers{ctx};
    ReportRepo reports{ctx};

    /// Every row of every table, as text.
    QStringList footprint() { return onDb(*db, schemaRows); }

    /// What the store holds past a bound (deleted rows too).
    QStringList pastBounds() {
        return onDb(*db, [](Db& d) { return test::pastBounds(d, RowsRead::all); });
    }
};

TEST_F(BoundsWrite, EveryWritePathStoresItsBoundAndRefusesWhatIsPastIt) {
    using bounds::kAmountKobo;
    using bounds::kPriceKobo;
    using bounds::kQuantityMilli;
    // A sale of v thousandths of a piece at p kobo each, paid in cash.
    auto sell = [this](std::int64_t qty, std::int64_t price) {
        NewSale s;
        s.lines.push_back(line(milo, QStringLiteral("Milo"), qty, price));
        s.payments.push_back({PaymentMethod::cash, wide::saturate(wide::divRound(wide::i128(qty) * price, 1000))});
        return sales.recordSale(s);
    };
    const UnitDef crate{QStringLiteral("crate"), 12000, {}, {}};
    const UnitDef piece{QStringLiteral("piece"), 1000, {}, {}};
    QString supplier;
    struct Path {
        const char* name;
        std::int64_t limit;                       ///< the largest value the path stores
        std::function<void()> before;             ///< what the path needs first
        std::function<void(std::int64_t)> write;  ///< writes the value and waits
    };
    QString sold;  // the line a return takes back
    QString sent;  // the transfer whose arrival is confirmed
    std::optional<Shift> open;
    const std::vector<Path> paths = {
        {"adjust, add", kQuantityMilli, {}, [&](std::int64_t v) { wait(items.adjust(milo, v, QStringLiteral("r"))); }},
        {"adjust, remove",
         kQuantityMilli,
         {},
         [&](std::int64_t v) { wait(items.adjust(milo, -v, QStringLiteral("r"))); }},
        {"receive in crates",
         kQuantityMilli / 12,
         {},
         [&](std::int64_t v) {
             wait(items.receive({ReceiveLine{milo, {}, crate, v, {}, {}}}));
         }},
        {"receive at a cost",
         kPriceKobo,
         {},
         [&](std::int64_t v) {
             wait(items.receive({ReceiveLine{milo, {}, piece, 1000, v, {}}}));
         }},
        {"receive on credit", kAmountKobo,
         [&] { supplier = wait(debts.addSupplier(QStringLiteral("Bisi"), QString())); },
         [&](std::int64_t v) {
             wait(items.receive({ReceiveLine{milo, {}, piece, 1000, v, {}}}, supplier, true));
         }},
        {"send",
         kQuantityMilli,
         {},
         [&](std::int64_t v) {
             wait(transfers.send(QStringLiteral("loc-2"), {{milo, v}}));
         }},
        {"transfer arrival", kQuantityMilli,
         [&] {
             sent = wait(transfers.send(QStringLiteral("loc-2"), {{milo, 1000}}));
         },
         [&](std::int64_t v) {
             wait(transfers.receive(sent, {{milo, v}}));
         }},
        {"count",
         kQuantityMilli,
         {},
         [&](std::int64_t v) {
             wait(reports.saveCount({{milo, v}}));
         }},
        {"new item, opening stock",
         kQuantityMilli,
         {},
         [&](std::int64_t v) { wait(items.addItem({.name = QStringLiteral("Rice"), .openingMilli = v})); }},
        {"new item, unit size",
         bounds::kUnitSizeMilli,
         {},
         [&](std::int64_t v) {
             wait(items.addItem({.name = QStringLiteral("Nails"),
                                 .measureType = MeasureType::measure,
                                 .baseUnit = QStringLiteral("kg"),
                                 .extraUnits = {UnitDef{QStringLiteral("bag"), v, {}, {}}}}));
         }},
        {"new item, two sizes",
         kQuantityMilli / 2,
         {},
         [&](std::int64_t v) {
             wait(items.addItem({.name = QStringLiteral("Shirt"),
                                 .measureType = MeasureType::variant,
                                 .variants = {{QStringLiteral("M"), {}, v}, {QStringLiteral("L"), {}, v}}}));
         }},
        {"new item, prices",
         kPriceKobo,
         {},
         [&](std::int64_t v) {
             wait(items.addItem({.name = QStringLiteral("Fanta"), .costPriceKobo = v, .sellPriceKobo = v}));
         }},
        {"change prices", kPriceKobo, {}, [&](std::int64_t v) { wait(items.changePrices(loose, v, v)); }},
        {"change prices, a crate of 12",
         kPriceKobo / 12,
         {},
         [&](std::int64_t v) { wait(items.changePrices(milo, v, v)); }},
        {"price here", kPriceKobo, {}, [&](std::int64_t v) { wait(items.setLocationPrice(loose, v)); }},
        // The crate's price comes from the price here: it must fit as well.
        {"price here, a crate of 12",
         kPriceKobo / 12,
         {},
         [&](std::int64_t v) { wait(items.setLocationPrice(milo, v)); }},
        {"import",
         kPriceKobo,
         {},
         [&](std::int64_t v) {
             wait(items.importRows({ImportRow{.name = QStringLiteral("Sugar"), .sellKobo = v, .qtyMilli = v}}));
         }},
        {"sale, quantity", kQuantityMilli, {}, [&](std::int64_t v) { (void)wait(sell(v, 1)); }},
        {"sale, price", kPriceKobo, {}, [&](std::int64_t v) { (void)wait(sell(1000, v)); }},
        {"return", kQuantityMilli, [&] { sold = wait(sell(kQuantityMilli, 1)).lines.front().id; },
         [&](std::int64_t v) { (void)wait(sales.returnLine(sold, v, PaymentMethod::cash, std::nullopt)); }},
        {"expense",
         kAmountKobo,
         {},
         [&](std::int64_t v) { wait(sales.addExpense(QStringLiteral("rent"), v, QString(), std::nullopt)); }},
        {"shift float", kAmountKobo, {}, [&](std::int64_t v) { (void)wait(staff.startShift(v)); }},
        {"shift count", kAmountKobo,
         [&] {
             (void)wait(staff.startShift(0));
             open = wait(staff.openShift());
         },
         [&](std::int64_t v) { (void)wait(staff.closeShift(*open, v)); }},
        {"debt",
         kAmountKobo,
         {},
         [&](std::int64_t v) { wait(debts.addDebt(QStringLiteral("customer"), customer, v)); }},
        {"debt payment",
         kAmountKobo,
         {},
         [&](std::int64_t v) {
             wait(debts.recordPayment(QStringLiteral("customer"), customer, v, QStringLiteral("cash"), std::nullopt));
         }},
        {"credit limit",
         kAmountKobo,
         {},
         [&](std::int64_t v) { (void)wait(debts.addCustomer(QStringLiteral("Bola"), QString(), v)); }},
    };

    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        if (path.before) path.before();
        for (std::int64_t v : pastBound(path.limit)) {
            const QStringList before = footprint();
            EXPECT_ANY_THROW(path.write(v)) << v;
            EXPECT_EQ(footprint(), before) << v << " wrote something";
        }
        EXPECT_NO_THROW(path.write(path.limit));
        EXPECT_EQ(pastBounds(), QStringList()) << "past a bound after the limit";
        // The next path starts from a clean ledger: the limit it stored is
        // taken back out of the figures that add up.
        onDb(*db, [](Db& d) {
            for (const char* table : {"stock_movements", "expenses", "debt_entries", "payments", "shifts"})
                d.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        });
    }
}

// A line's base quantity is made with its unit size: a unit size past its
// bound (or one an earlier fix set to 0) leaves no base quantity to count, so
// the fix sets both to 0, and the report's quantity is held until it does.
// The stock that base quantity took out when the sale was written comes back
// with it: the line's "sold" movement goes to 0, the other line's stays.
TEST_F(BoundsWrite, ALinesUnitSizePastItsBoundTakesItsBaseQuantityWithIt) {
    for (const std::int64_t unit : {bounds::kUnitSizeMilli + 1, std::int64_t{0}}) {
        SCOPED_TRACE(unit);
        const std::int64_t stockBefore = stockOf(milo);
        const SavedSale s = record({.lines = {line(milo, "Milo", 1000, 500), line(milo, "Milo", 2000, 500)},
                                    .payments = {{PaymentMethod::cash, 1500}}});
        const auto movements = [&] {
            return onDb(*db, [&](Db& d) {
                std::vector<std::int64_t> out;
                for (const ResultRow& r : d.query(QStringLiteral("SELECT qty_milli AS q FROM stock_movements"
                                                                 " WHERE reference_id = ? ORDER BY rowid"),
                                                  {s.sale.id}))
                    out.push_back(r.integer(QStringLiteral("q")));
                return out;
            });
        };
        ASSERT_EQ(movements(), (std::vector<std::int64_t>{-1000, -2000}));
        // Written so by a copy that let the unit size through: the movement
        // took the same base quantity out of stock.
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("UPDATE stock_movements SET qty_milli = -1000000001 WHERE reference_id = ?"
                                     " AND qty_milli = -1000"),
                      {s.sale.id});
        });
        ASSERT_EQ(stockOf(milo), stockBefore - 1000000001 - 2000);
        const auto line = [&] {
            return onDb(*db, [&](Db& d) {
                const ResultRow r = d.queryOne(
                    QStringLiteral("SELECT unit_factor_milli AS u, base_qty_milli AS b FROM sale_lines WHERE id = ?"),
                    {s.lines[0].id});
                return std::pair<std::int64_t, std::int64_t>(r.integer(QStringLiteral("u")),
                                                             r.integer(QStringLiteral("b")));
            });
        };
        onDb(*db, [&](Db& d) {
            d.execute(
                QStringLiteral("UPDATE sale_lines SET unit_factor_milli = ?, base_qty_milli = 1000000001 WHERE id = ?"),
                {unit, s.lines[0].id});
        });
        const auto qtyOf = [&] {
            const DayReport r = wait(reports.report(s.sale.createdAt, s.sale.createdAt + 1));
            return r.topByQty.empty() ? std::int64_t{0} : r.topByQty.front().qtyMilli;
        };
        EXPECT_EQ(qtyOf(), kHeldFigure);
        EXPECT_TRUE(wait(sales.saleNeedsFix(s.sale.id)));
        EXPECT_EQ(wait(sales.mendSale(s.sale.id)), 1);
        EXPECT_EQ(line(), (std::pair<std::int64_t, std::int64_t>(0, 0)));
        EXPECT_EQ(movements(), (std::vector<std::int64_t>{0, -2000}));
        EXPECT_EQ(stockOf(milo), stockBefore - 2000);
        EXPECT_FALSE(wait(sales.saleNeedsFix(s.sale.id)));
        EXPECT_NE(qtyOf(), kHeldFigure);
        onDb(*db, [&](Db& d) { d.execute(QStringLiteral("UPDATE sales SET deleted = 1 WHERE id = ?"), {s.sale.id}); });
    }
}

TEST_F(BoundsWrite, AMovementThatTakesTheStockPastItsBoundIsRefused) {
    wait(items.adjust(milo, bounds::kQuantityMilli - 1000, QStringLiteral("r")));
    const QStringList before = footprint();
    EXPECT_THROW(wait(items.adjust(milo, 2000, QStringLiteral("r"))), TooLarge);
    EXPECT_THROW(
        wait(items.receive({ReceiveLine{milo, {}, UnitDef{QStringLiteral("piece"), 1000, {}, {}}, 2000, {}, {}}})),
        TooLarge);
    EXPECT_EQ(footprint(), before);
    wait(items.adjust(milo, 1000, QStringLiteral("r")));  // up to the bound itself
    EXPECT_EQ(stockOf(milo), bounds::kQuantityMilli);
    // Selling from a stock at its bound is fine; so is a count setting it anywhere within.
    wait(reports.saveCount({{milo, 5000}}));
    EXPECT_EQ(stockOf(milo), 5000);
}

}  // namespace
}  // namespace tavo::test
