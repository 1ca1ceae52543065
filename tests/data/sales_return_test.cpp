// Returns of a sale line: shares of the stored figures, stock back where it
// was sold, serial back for sale, refunds and credit notes.
#include "data/sales_fixture.h"

#include <map>

namespace tavo::test {
namespace {

class ReturnLine : public SalesTest {
protected:
    QString rice;
    void SetUp() override {
        rice = addProduct("Rice");
        addStock(rice, 1'000'000);
    }

    /// A sale of 3 pieces whose stored line is: total 1,000, cost 600, VAT 75.
    SavedSale threePieces(std::optional<QString> customerId = std::nullopt) {
        return record({.lines = {line(rice, "Rice", 3000, 359, 2, 200)},
                       .customerId = customerId,
                       .payments = {{PaymentMethod::cash, 1075}},
                       .vat = {750, true}});
    }

    struct Shares {
        std::int64_t qty, refund, cost, vat;
        bool operator==(const Shares&) const = default;
    };
    std::vector<Shares> returns(const QString& lineId) {
        return onDb(*db, [&](Db& d) {
            std::vector<Shares> out;
            const auto& r = d.saleReturns();
            for (const SaleReturn& x : d.select(r)
                                           .where(r.saleLineId == lineId)
                                           .orderBy(OrderTerm{QStringLiteral("\"sale_returns\".rowid")})
                                           .get())
                out.push_back({x.baseQtyMilli, x.refundKobo, x.costKobo, x.vatKobo});
            return out;
        });
    }
    std::int64_t giveBack(const QString& lineId, std::int64_t qty, PaymentMethod m = PaymentMethod::cash,
                          std::optional<QString> reason = std::nullopt) {
        return wait(sales.returnLine(lineId, qty, m, reason));
    }
    QString problemOf(const QString& lineId, std::int64_t qty, PaymentMethod m = PaymentMethod::cash) {
        try {
            giveBack(lineId, qty, m);
        } catch (const SaleProblem& p) {
            return p.code();
        }
        return QString();
    }
};

// Every cell of the rows of a sale (its own row, lines, returns, payments
// and debt entries), of every sale, as "table#rowid.column" to its text; the
// time of the last change is left out, as a mend sets it on what it mends.
std::map<QString, QString> cellsOfSales(Db& d) {
    std::map<QString, QString> out;
    for (const char* table : {"sales", "sale_lines", "sale_returns", "payments", "debt_entries"}) {
        for (const ResultRow& r :
             d.query(QStringLiteral("SELECT rowid AS row_number, * FROM %1").arg(QLatin1String(table)))) {
            const QString row = QLatin1String(table) + u'#' + QString::number(r.integer(QStringLiteral("row_number")));
            for (int i = 1; i < r.size(); ++i)
                if (r.labels().at(i) != QLatin1String("updated_at"))
                    out[row + u'.' + r.labels().at(i)] = r.at(i).toText().value_or(QStringLiteral("NULL"));
        }
    }
    return out;
}

// A sale's rows past their bounds (written before the store refused them):
// found, and mended by setting each such number to 0, all in one write; every
// other number of the sale, its lines, returns, payments and debts, and of
// other sales, keeps what it holds.
TEST_F(ReturnLine, ASalesNumbersPastTheirBoundsAreFoundAndSetToZero) {
    beOwner();
    const QString ada = addCustomer("Ada");
    addDebt(ada, 5000);
    // A sale with a line, a return, two payments (the sale's and the refund)
    // and a debt entry (the refund on credit), beside another sale.
    const SavedSale s = threePieces(ada);
    const SavedSale other = threePieces(ada);
    giveBack(s.lines[0].id, 1000, PaymentMethod::credit);
    giveBack(other.lines[0].id, 1000, PaymentMethod::credit);
    EXPECT_FALSE(wait(sales.saleNeedsFix(s.sale.id)));
    static_assert(bounds::kAmountKobo == bounds::kQuantityMilli);
    const std::int64_t past = bounds::kAmountKobo + 1;
    struct Case {
        const char* table;
        const char* column;
        const char* saleColumn;
    };
    const Case cases[] = {
        {"sales", "fee_kobo", "id"},
        {"sale_lines", "line_total_kobo", "sale_id"},
        {"sale_lines", "base_qty_milli", "sale_id"},
        {"sale_returns", "refund_kobo", "sale_id"},
        {"payments", "amount_kobo", "sale_id"},
        {"debt_entries", "amount_kobo", "sale_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << "." << c.column);
        // The first row of the table of the sale; none when it has none (the
        // other sale has no return).
        const auto valueOf = [&](const QString& saleId) {
            return onDb(*db, [&](Db& d) -> std::optional<std::int64_t> {
                const Rows rows = d.query(QStringLiteral("SELECT %1 AS v FROM %2 WHERE %3 = ? ORDER BY rowid LIMIT 1")
                                              .arg(c.column, c.table, c.saleColumn),
                                          {saleId});
                if (rows.empty()) return std::nullopt;
                return rows.front().integer(QStringLiteral("v"));
            });
        };
        // The other sale holds a figure past its bound in the same column: it
        // needs its own Fix, and the Fix of this sale leaves it as it is.
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = (SELECT rowid FROM %1 WHERE %3 = ?"
                                     " ORDER BY rowid LIMIT 1)")
                          .arg(c.table, c.column, c.saleColumn),
                      {-past - 7, other.sale.id});
        });
        const std::optional<std::int64_t> kept = valueOf(other.sale.id);
        ASSERT_EQ(kept, -past - 7);
        ASSERT_TRUE(wait(sales.saleNeedsFix(other.sale.id)));
        // The cell each round sets, in cellsOfSales's terms.
        const QString cell = onDb(*db, [&](Db& d) {
            return QLatin1String(c.table) + u'#' +
                   QString::number(
                       d.queryOne(QStringLiteral("SELECT rowid AS r FROM %1 WHERE %2 = ? ORDER BY rowid LIMIT 1")
                                      .arg(c.table, c.saleColumn),
                                  {s.sale.id})
                           .integer(QStringLiteral("r"))) +
                   u'.' + QLatin1String(c.column);
        });
        for (const std::int64_t value : {bounds::kAmountKobo, past, -past}) {
            onDb(*db, [&](Db& d) {
                d.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = (SELECT rowid FROM %1 WHERE %3 = ?"
                                         " ORDER BY rowid LIMIT 1)")
                              .arg(c.table, c.column, c.saleColumn),
                          {value, s.sale.id});
            });
            std::map<QString, QString> before = onDb(*db, [](Db& d) { return cellsOfSales(d); });
            ASSERT_EQ(before.count(cell), 1u) << cell.toStdString();
            const bool pastBound = value != bounds::kAmountKobo;  // a quantity's bound is the same number
            EXPECT_EQ(wait(sales.saleNeedsFix(s.sale.id)), pastBound) << value;
            const std::int64_t logged = count("activity_log");
            EXPECT_EQ(wait(sales.mendSale(s.sale.id)), pastBound ? 1 : 0) << value;
            EXPECT_EQ(valueOf(s.sale.id), pastBound ? 0 : value) << value;
            EXPECT_EQ(count("activity_log"), logged + 1);
            EXPECT_FALSE(wait(sales.saleNeedsFix(s.sale.id)));
            EXPECT_EQ(valueOf(other.sale.id), kept);
            EXPECT_TRUE(wait(sales.saleNeedsFix(other.sale.id)));
            // The activity names the sale that was mended, and no other.
            EXPECT_EQ(log(QStringLiteral("mend")).back().entityId, s.sale.id);
            // Only the cell past its bound changed, to 0.
            before[cell] = pastBound ? QStringLiteral("0") : QString::number(value);
            const std::map<QString, QString> after = onDb(*db, [](Db& d) { return cellsOfSales(d); });
            for (const auto& [where, was] : before) {
                const auto now = after.find(where);
                EXPECT_TRUE(now != after.end() && now->second == was)
                    << where.toStdString() << ": " << was.toStdString() << " became "
                    << (now == after.end() ? std::string("nothing") : now->second.toStdString());
            }
            EXPECT_EQ(after.size(), before.size());
        }
        // The other sale's own Fix mends it, and leaves this one as it is.
        const std::optional<std::int64_t> mine = valueOf(s.sale.id);
        EXPECT_EQ(wait(sales.mendSale(other.sale.id)), 1);
        EXPECT_EQ(valueOf(other.sale.id), 0);
        EXPECT_EQ(valueOf(s.sale.id), mine);
    }
}

// An expense past its bound is taken out by its fix, its amount set to 0 as it
// goes (a retired row still travels, and a number past its bound would keep it
// out of every other device); an expense within its bound, or another
// expense, is left as it is.
TEST_F(ReturnLine, AnExpenseRetiredByItsFixKeepsNoNumberPastItsBound) {
    beOwner();
    wait(sales.addExpense(QStringLiteral("Transport"), 5000, QString(), std::nullopt));
    wait(sales.addExpense(QStringLiteral("Transport"), 7000, QString(), std::nullopt));
    const auto row = [&](std::int64_t rowid) {
        return onDb(*db, [rowid](Db& d) {
            const ResultRow r = d.queryOne(
                QStringLiteral("SELECT id, amount_kobo AS a, deleted AS gone FROM expenses WHERE rowid = ?"), {rowid});
            return std::tuple(r.text(QStringLiteral("id")), r.integer(QStringLiteral("a")),
                              r.integer(QStringLiteral("gone")));
        });
    };
    const QString id = std::get<0>(row(1));
    for (const std::int64_t value : {bounds::kAmountKobo, bounds::kAmountKobo + 1, std::int64_t{9223372036854775807}}) {
        SCOPED_TRACE(value);
        const bool past = value != bounds::kAmountKobo;
        onDb(*db, [&](Db& d) {
            d.execute(QStringLiteral("UPDATE expenses SET amount_kobo = ?, deleted = 0 WHERE rowid = 1"), {value});
        });
        const std::int64_t logged = count("activity_log");
        EXPECT_EQ(wait(sales.mendExpense(id)), past);
        EXPECT_EQ(row(1), std::tuple(id, past ? 0 : value, past ? 1 : 0));
        EXPECT_EQ(std::get<1>(row(2)), 7000);
        EXPECT_EQ(std::get<2>(row(2)), 0);
        EXPECT_EQ(count("activity_log"), logged + (past ? 1 : 0));
    }
}

TEST_F(ReturnLine, PartReturnsShareTheLineAndTheLastTakesWhatIsLeft) {
    const SavedSale s = threePieces();
    const SaleLine& l = s.lines[0];
    ASSERT_EQ(l.lineTotalKobo, 1000);
    ASSERT_EQ(l.costKobo, 600);
    ASSERT_EQ(l.vatKobo, 75);

    EXPECT_EQ(giveBack(l.id, 1000), 358);
    EXPECT_EQ(wait(sales.returnedFor(l.id)), 1000);
    EXPECT_EQ(giveBack(l.id, 2000), 717);
    EXPECT_EQ(returns(l.id), (std::vector<Shares>{{1000, 333, 200, 25}, {2000, 667, 400, 50}}));
    EXPECT_EQ(problemOf(l.id, 1), "return_too_much");
}

TEST_F(ReturnLine, WholeReturnAtOnceGivesTheLineBack) {
    const SavedSale s = threePieces();
    EXPECT_EQ(giveBack(s.lines[0].id, 3000), 1075);
    EXPECT_EQ(returns(s.lines[0].id), (std::vector<Shares>{{3000, 1000, 600, 75}}));
}

TEST_F(ReturnLine, QuantityOutsideWhatIsLeftIsRefusedAndWritesNothing) {
    const SavedSale s = threePieces();
    const std::int64_t rows =
        count("sale_returns") + count("payments") + count("stock_movements") + count("activity_log");
    EXPECT_EQ(problemOf(s.lines[0].id, 0), "return_too_much");
    EXPECT_EQ(problemOf(s.lines[0].id, -1000), "return_too_much");
    EXPECT_EQ(problemOf(s.lines[0].id, 3001), "return_too_much");
    EXPECT_THROW(giveBack("no-such-line", 1000), RowCountError);
    EXPECT_THROW(giveBack(s.lines[0].id, 1000, PaymentMethod::tradeIn), std::invalid_argument)
        << "money goes back by cash, transfer, POS or credit only";
    EXPECT_EQ(count("sale_returns") + count("payments") + count("stock_movements") + count("activity_log"), rows);
}

TEST_F(ReturnLine, MoneyGivenBackNeverPassesWhatWasPaid) {
    // Each row: the line as sold, then the returns in turn with the money each
    // gives back; the refund and its VAT are one share of what was paid.
    struct Case {
        const char* what;
        std::int64_t qtyMilli, priceKobo, discountKobo;
        VatRule vat;
        std::vector<std::pair<std::int64_t, std::int64_t>> returns;  // qty, money back
    };
    const std::vector<Case> cases = {
        {"1 of 2 at 1,000 with 7.5 % included", 2000, 100'000, 0, {750, true}, {{1000, 100'000}, {1000, 100'000}}},
        {"thirds of 100", 3000, 3334, 2, {0, true}, {{1000, 3333}, {1000, 3333}, {1000, 3334}}},
        {"thirds of 100 with 7.5 % added", 3000, 3334, 2, {750, false}, {{1000, 3583}, {1000, 3583}, {1000, 3584}}},
    };
    for (const Case& c : cases) {
        const CartLine l = line(rice, "Rice", c.qtyMilli, c.priceKobo, c.discountKobo);
        const std::int64_t due = c.vat.payable(l.totalKobo());
        const SavedSale s = record({.lines = {l}, .payments = {{PaymentMethod::cash, due}}, .vat = c.vat});
        std::int64_t total = 0;
        for (const auto& [qty, money] : c.returns) {
            EXPECT_EQ(giveBack(s.lines[0].id, qty), money) << c.what;
            total += money;
        }
        EXPECT_EQ(total, due) << c.what;
        std::int64_t refunds = 0, vats = 0;
        for (const Shares& r : returns(s.lines[0].id)) {
            refunds += r.refund;
            vats += r.vat;
        }
        EXPECT_EQ(refunds, s.lines[0].lineTotalKobo) << c.what;
        EXPECT_EQ(vats, s.lines[0].vatKobo) << c.what;
    }
}

TEST_F(ReturnLine, ManySmallReturnsNeverPassTheLine) {
    // 12 pieces for 10 kobo: each single piece rounds up to 1 kobo, so eleven
    // returns would pass the line without the cap.
    const SavedSale s =
        record({.lines = {line(rice, "Rice", 12'000, 1, 2, 1)}, .payments = {{PaymentMethod::cash, 10}}});
    const SaleLine& l = s.lines[0];
    ASSERT_EQ(l.lineTotalKobo, 10);
    ASSERT_EQ(l.costKobo, 12);
    for (int i = 0; i < 12; ++i) giveBack(l.id, 1000);
    std::int64_t refund = 0, cost = 0;
    for (const Shares& r : returns(l.id)) {
        EXPECT_GE(r.refund, 0);
        EXPECT_GE(r.cost, 0);
        refund += r.refund;
        cost += r.cost;
    }
    EXPECT_EQ(refund, 10);
    EXPECT_EQ(cost, 12);
}

TEST_F(ReturnLine, StockGoesBackWhereItWasSoldAndIsLogged) {
    const SavedSale s = threePieces();
    ctx.locationId = QStringLiteral("loc-2");
    *time += 60'000;
    giveBack(s.lines[0].id, 1000, PaymentMethod::transfer, QStringLiteral("torn bag"));
    EXPECT_EQ(stockOf(rice, "loc-1"), 1'000'000 - 2000);
    EXPECT_EQ(stockOf(rice, "loc-2"), 0);
    EXPECT_EQ(count("stock_movements",
                    "type = 'returned' AND qty_milli = 1000 AND cost_kobo = 200 AND reference_id = ? "
                    "AND reason = 'torn bag' AND created_at = ?",
                    {s.sale.id, kJan15 + 60'000}),
              1);
    const auto detail = wait(sales.saleDetail(s.sale.id));
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->payments.size(), 2u);
    const Payment& refund = detail->payments[1];
    EXPECT_EQ(refund.kind, "refund");
    EXPECT_EQ(refund.method, "transfer");
    EXPECT_EQ(refund.amountKobo, -358);
    EXPECT_EQ(refund.shiftId, std::nullopt);
    EXPECT_EQ(count("sale_returns", "reason = 'torn bag' AND method = 'transfer' AND sale_id = ? AND product_id = ?",
                    {s.sale.id, rice}),
              1);
    const auto logged = log("return");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].entity, "sale_line");
    EXPECT_EQ(logged[0].entityId, s.lines[0].id);
    EXPECT_EQ(logged[0].detail, "Rice: ₦3.58");
}

TEST_F(ReturnLine, SerialUnitComesBackAsReturned) {
    const QString phone = addProduct("Tecno Spark", 0, "serial");
    const QString unit = addUnit(phone, "356938035643809");
    CartLine l = line(phone, "Tecno Spark", 1000, 15'000'000, 0, 9'000'000);
    l.serialId = unit;
    l.serialLabel = QStringLiteral("356938035643809");
    const SavedSale s = record({.lines = {l}, .payments = {{PaymentMethod::cash, 15'000'000}}});
    *time += 1000;
    EXPECT_EQ(giveBack(s.lines[0].id, 1000), 15'000'000);
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'returned' AND sale_id = ? AND updated_at = ?",
                    {unit, s.sale.id, kJan15 + 1000}),
              1);
    EXPECT_EQ(stockOf(phone), 1000);
    EXPECT_EQ(count("stock_movements", "type = 'returned' AND cost_kobo = 9000000"), 1);
}

TEST_F(ReturnLine, ResoldPhoneStaysWithItsNewBuyer) {
    const QString phone = addProduct("Tecno Spark", 0, "serial");
    const QString unit = addUnit(phone, "356938035643809");
    CartLine l = line(phone, "Tecno Spark", 1000, 15'000'000, 0, 9'000'000);
    l.serialId = unit;
    l.serialLabel = QStringLiteral("356938035643809");
    const QString ada = addCustomer("Ada"), bola = addCustomer("Bola");
    const SavedSale first = record({.lines = {l}, .customerId = ada, .payments = {{PaymentMethod::cash, 15'000'000}}});
    const QString firstLine = first.lines[0].id;

    const std::int64_t rows = count("sale_returns") + count("payments") + count("stock_movements");
    EXPECT_EQ(problemOf(firstLine, 500), "serial_qty") << "half a phone does not come back";
    EXPECT_EQ(count("sale_returns") + count("payments") + count("stock_movements"), rows);
    EXPECT_EQ(giveBack(firstLine, 1000), 15'000'000);

    const SavedSale second =
        record({.lines = {l}, .customerId = bola, .payments = {{PaymentMethod::cash, 15'000'000}}});
    EXPECT_EQ(problemOf(firstLine, 1000), "return_too_much");
    EXPECT_EQ(problemOf(firstLine, 1), "return_too_much");
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'sold' AND sale_id = ?", {unit, second.sale.id}), 1);
    EXPECT_EQ(stockOf(phone), 0);
}

TEST_F(ReturnLine, LateReturnOfAPartLineLeavesAResoldUnitAlone) {
    // A line of two units under one serial, as stored before such lines were
    // refused: its late return brings stock back but not the unit, now sold on.
    const QString phone = addProduct("Tecno Spark", 0, "serial");
    const QString unit = addUnit(phone, "356938035643809");
    CartLine l = line(phone, "Tecno Spark", 1000, 100);
    l.serialId = unit;
    const SavedSale first = record({.lines = {l}, .payments = {{PaymentMethod::cash, 100}}});
    onDb(*db, [&](Db& d) {
        d.execute(QStringLiteral("UPDATE sale_lines SET base_qty_milli = 2000, qty_milli = 2000 WHERE id = ?"),
                  {first.lines[0].id});
        d.execute(QStringLiteral("UPDATE serial_items SET status = 'sold', sale_id = 'other-sale' WHERE id = ?"),
                  {unit});
        return 0;
    });
    EXPECT_EQ(problemOf(first.lines[0].id, 1000), "serial_qty");
    giveBack(first.lines[0].id, 2000);
    EXPECT_EQ(count("serial_items", "id = ? AND status = 'sold' AND sale_id = 'other-sale'", {unit}), 1);
}

TEST_F(ReturnLine, CreditRefundLowersWhatTheCustomerOwes) {
    const QString ada = addCustomer("Ada");
    addDebt(ada, 5000);
    const SavedSale s = threePieces(ada);
    EXPECT_EQ(giveBack(s.lines[0].id, 3000, PaymentMethod::credit), 1075);
    EXPECT_EQ(wait(sales.customerBalance(ada)), 3925);
    EXPECT_EQ(count("debt_entries", "party_id = ? AND amount_kobo = -1075 AND note = 'Return' AND sale_id = ?",
                    {ada, s.sale.id}),
              1);
    EXPECT_EQ(
        count("payments", "kind = 'refund' AND method = 'credit' AND amount_kobo = -1075 AND customer_id = ?", {ada}),
        1);
}

TEST_F(ReturnLine, CreditRefundNeedsTheSalesCustomer) {
    const SavedSale s = threePieces();
    const std::int64_t rows = count("sale_returns") + count("payments") + count("debt_entries");
    EXPECT_EQ(problemOf(s.lines[0].id, 1000, PaymentMethod::credit), "credit_needs_customer");
    EXPECT_EQ(count("sale_returns") + count("payments") + count("debt_entries"), rows);
    EXPECT_EQ(giveBack(s.lines[0].id, 1000, PaymentMethod::cash), 358);
}

}  // namespace
}  // namespace tavo::test
