#include "data/sales_repo.h"

#include "data/sale_off.h"
#include "data/sales_tx.h"
#include "domain/money.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tavo {

SaleProblem::SaleProblem(QString code, std::optional<int> line)
    : _code(std::move(code)),
      _line(line),
      _text(("SaleProblem(" + _code + (line ? QStringLiteral(", line %1").arg(*line) : QString()) + ")").toUtf8()) {}

NotEnoughStock::NotEnoughStock(QString item, std::int64_t haveMilli)
    : _item(std::move(item)), _haveMilli(haveMilli), _text(("NotEnoughStock(" + _item + ")").toUtf8()) {}

namespace salesTx {

std::int64_t customerBalance(Db& db, const QString& customerId) {
    return db
        .queryOne(QStringLiteral("SELECT COALESCE(SUM(amount_kobo),0) AS b FROM debt_entries WHERE party_type = "
                                 "'customer' AND party_id = ? AND deleted = 0"),
                  {customerId})
        .integer(QStringLiteral("b"));
}

std::optional<SavedSale> saleDetail(Db& db, const QString& saleId, std::optional<std::int64_t> paymentsAt) {
    const auto& s = db.sales();
    std::optional<Sale> sale = db.select(s).where(s.id == saleId).first();
    if (!sale) return std::nullopt;
    const auto& l = db.saleLines();
    const auto& p = db.payments();
    // Rows come back in the order they were stored.
    auto lines =
        db.select(l).where(l.saleId == saleId).orderBy(OrderTerm{QStringLiteral("\"sale_lines\".rowid")}).get();
    auto payments = db.select(p).where(p.saleId == saleId);
    if (paymentsAt) payments.where(p.createdAt == *paymentsAt);
    payments.orderBy(OrderTerm{QStringLiteral("\"payments\".rowid")});
    return SavedSale{std::move(*sale), std::move(lines), payments.get(), 0};
}

}  // namespace salesTx

namespace {

std::vector<PaymentMethod> methodsOf(const QString& paidBy) {
    std::vector<PaymentMethod> out;
    for (const QString& name : paidBy.split(u','))
        if (!name.isEmpty()) out.push_back(parsePaymentMethod(name));
    return out;
}

/// Whether the live sale `saleId` no longer adds up (saleOffSql).
bool saleIsOff(Db& db, const QString& saleId) {
    return !db.query(QStringLiteral("SELECT 1 FROM sales s WHERE s.id = ?1 AND s.deleted = 0 AND ") +
                         saleOffSql(db, QStringLiteral("s")),
                     {saleId})
                .empty();
}

/// The ids of the sales among `ids` that no longer add up, in one statement.
QSet<QString> offSalesAmong(Db& db, const QStringList& ids) {
    QSet<QString> off;
    if (ids.isEmpty()) return off;
    Params params;
    QStringList marks;
    for (const QString& id : ids) {
        params.emplace_back(id);
        marks << QStringLiteral("?");
    }
    for (const ResultRow& r :
         db.query(QStringLiteral("SELECT s.id FROM sales s WHERE s.deleted = 0 AND s.id IN (%1) AND ")
                          .arg(marks.join(u',')) +
                      saleOffSql(db, QStringLiteral("s")),
                  params))
        off.insert(r.text(QStringLiteral("id")));
    return off;
}

/// A listed sale that no longer adds up shows its total held, as a total past
/// its bound shows.
void holdOffSales(Db& db, std::vector<Sale>& sales) {
    QStringList ids;
    for (const Sale& sale : sales) ids << sale.id;
    const QSet<QString> off = offSalesAmong(db, ids);
    for (Sale& sale : sales)
        if (off.contains(sale.id)) sale.totalKobo = kHeldFigure;
}

}  // namespace

QFuture<SavedSale> SalesRepo::recordSale(NewSale sale) const {
    return _ctx->db->transaction(
        [c = _ctx->snapshot(), sale = std::move(sale)](Db& db) { return salesTx::recordSale(db, c, sale); });
}

QFuture<std::int64_t> SalesRepo::returnLine(QString saleLineId, std::int64_t qtyMilli, PaymentMethod method,
                                            std::optional<QString> reason, UnitBack unitBack) const {
    return _ctx->db->transaction(
        [c = _ctx->snapshot(), saleLineId = std::move(saleLineId), qtyMilli, method, reason = std::move(reason),
         unitBack](Db& db) { return salesTx::returnLine(db, c, saleLineId, qtyMilli, method, reason, unitBack); });
}

QFuture<std::int64_t> SalesRepo::returnedFor(QString saleLineId) const {
    return _ctx->db->run([id = std::move(saleLineId)](Db& db) { return salesTx::returnedFor(db, id); });
}

QFuture<std::int64_t> SalesRepo::customerBalance(QString customerId) const {
    return _ctx->db->run([id = std::move(customerId)](Db& db) { return salesTx::customerBalance(db, id); });
}

QFuture<std::vector<Sale>> SalesRepo::recentSales(std::optional<QString> userId) const {
    return _ctx->db->run([userId = std::move(userId)](Db& db) {
        const auto& s = db.sales();
        auto q = db.select(s).where(s.deleted == false);
        if (userId) q.where(s.userId == *userId);
        std::vector<Sale> sales = q.orderBy(s.createdAt.desc()).limit(100).get();
        holdOffSales(db, sales);
        return sales;
    });
}

QFuture<std::optional<SavedSale>> SalesRepo::saleDetail(QString saleId) const {
    return _ctx->db->transaction([id = std::move(saleId)](Db& db) {
        std::optional<SavedSale> sale = salesTx::saleDetail(db, id);
        if (sale && saleIsOff(db, id)) sale->sale.totalKobo = kHeldFigure;
        if (sale) {
            const auto& u = db.users();
            if (std::optional<User> user = db.select(u).withDeleted().where(u.id == sale->sale.userId).first())
                sale->cashierName = user->name;
        }
        return sale;
    });
}

QFuture<std::vector<SaleExportRow>> SalesRepo::salesExport(std::int64_t from, std::optional<QString> userId,
                                                           std::int64_t to) const {
    return _ctx->db->transaction([from, to, userId = std::move(userId)](Db& db) {
        Params params{from, to};
        QString byUser;
        if (userId) {
            params.emplace_back(*userId);
            byUser = QStringLiteral(" AND s.user_id = ?");
        }
        // The distinct methods of each sale's live "sale" payments, read in one
        // pass over payments (which has no index on sale_id) rather than once
        // per exported row.
        QHash<QString, std::vector<PaymentMethod>> paidBy;
        for (const ResultRow& r :
             db.query("SELECT p.sale_id, GROUP_CONCAT(DISTINCT p.method) AS paid_by FROM payments p WHERE p.kind = "
                      "'sale' AND p.deleted = 0 AND p.sale_id IN (SELECT s.id FROM sales s WHERE s.deleted = 0 AND "
                      "s.created_at >= ? AND s.created_at < ?" +
                          byUser + ") GROUP BY p.sale_id",
                      params))
            paidBy.insert(r.text(QStringLiteral("sale_id")),
                          methodsOf(r.optText(QStringLiteral("paid_by")).value_or(QString())));

        // A sale that no longer adds up exports its figures held, as a line
        // past its bound does.
        QSet<QString> off;
        for (const ResultRow& r :
             db.query(QStringLiteral("SELECT s.id FROM sales s WHERE s.deleted = 0 AND s.created_at >= ? AND"
                                     " s.created_at < ?") +
                          byUser + QStringLiteral(" AND ") + saleOffSql(db, QStringLiteral("s")),
                      params))
            off.insert(r.text(QStringLiteral("id")));

        std::vector<SaleExportRow> out;
        const Rows lines = db.query(
            "SELECT s.id, s.created_at, s.number, l.product_name, l.qty_milli, l.unit_name, l.line_total_kobo, "
            "l.vat_kobo, l.cost_kobo, l.base_qty_milli, l.unit_factor_milli, COALESCE(u.name, '') AS staff FROM sale_lines l JOIN sales s ON s.id = "
            "l.sale_id LEFT JOIN users u ON u.id = s.user_id WHERE s.deleted = 0 AND l.deleted = 0 AND s.created_at "
            ">= ? AND s.created_at < ?" +
                byUser + " ORDER BY s.created_at, s.number",
            params);
        for (const ResultRow& r : lines) {
            const std::int64_t total = r.integer(QStringLiteral("line_total_kobo"));
            const std::int64_t vat = r.integer(QStringLiteral("vat_kobo"));
            const std::int64_t cost = r.integer(QStringLiteral("cost_kobo"));
            const std::int64_t qty = r.integer(QStringLiteral("qty_milli"));
            const std::int64_t base = r.integer(QStringLiteral("base_qty_milli"));
            const std::int64_t unit = r.integer(QStringLiteral("unit_factor_milli"));
            // Each figure against its own bound, as the receipt checks it: a
            // line's amount, VAT and gain against the amount's, its quantity
            // against the quantity's in its own unit and after its unit size.
            const bool qtyHolds = withinBound(Bound::quantity, qty) && withinBound(Bound::quantity, base) &&
                                  (base == 0 || (unit >= 1 && withinBound(Bound::unitSize, unit)));
            out.push_back({.createdAt = r.integer(QStringLiteral("created_at")),
                           .number = r.text(QStringLiteral("number")),
                           .item = r.text(QStringLiteral("product_name")),
                           .unit = r.text(QStringLiteral("unit_name")),
                           .staff = r.text(QStringLiteral("staff")),
                           .qtyMilli = qtyHolds ? qty : kHeldFigure,
                           .amountKobo = figureOf(wide::i128(total) + vat, {total, vat}, Bound::amount),
                           .vatKobo = withinBound(Bound::amount, vat) ? vat : kHeldFigure,
                           .gainKobo = figureOf(wide::i128(total) - cost, {total, cost}, Bound::amount),
                           .paidBy = paidBy.value(r.text(QStringLiteral("id"))),
                           .isFee = false});
            if (off.contains(r.text(QStringLiteral("id")))) out.back().amountKobo = out.back().gainKobo = kHeldFigure;
        }
        const Rows fees = db.query(
            "SELECT s.id, s.created_at, s.number, s.fee_kobo, s.fee_note, COALESCE(u.name, '') AS staff FROM sales s "
            "LEFT JOIN users u ON u.id = s.user_id WHERE s.deleted = 0 AND s.fee_kobo > 0 AND s.created_at >= ? AND "
            "s.created_at < ?" +
                byUser,
            params);
        for (const ResultRow& r : fees) {
            const QString note = r.text(QStringLiteral("fee_note"));
            const std::int64_t fee = r.integer(QStringLiteral("fee_kobo"));
            out.push_back({.createdAt = r.integer(QStringLiteral("created_at")),
                           .number = r.text(QStringLiteral("number")),
                           .item = note.isEmpty() ? QStringLiteral("Fee") : note,
                           .unit = QString(),
                           .staff = r.text(QStringLiteral("staff")),
                           .qtyMilli = 1000,
                           .amountKobo = withinBound(Bound::amount, fee) ? fee : kHeldFigure,
                           .vatKobo = 0,
                           .gainKobo = 0,
                           .paidBy = paidBy.value(r.text(QStringLiteral("id"))),
                           .isFee = true});
            if (off.contains(r.text(QStringLiteral("id")))) out.back().amountKobo = kHeldFigure;
        }
        // Stable: the lines of a sale keep their order and its fee row follows them.
        std::stable_sort(out.begin(), out.end(), [](const SaleExportRow& a, const SaleExportRow& b) {
            if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
            return a.number < b.number;
        });
        return out;
    });
}

QFuture<void> SalesRepo::addExpense(QString category, std::int64_t amountKobo, QString note,
                                    std::optional<QString> shiftId) const {
    // The row and its activity-log entry are stored together or not at all.
    return _ctx->db->transaction([c = _ctx->snapshot(), category = std::move(category), amountKobo,
                                  note = std::move(note), shiftId = std::move(shiftId)](Db& db) {
        if (amountKobo < 1) throw std::invalid_argument("amount");
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.expenses(), ExpensesCompanion::insert({
                                     .id = id,
                                     .createdAt = now,
                                     .updatedAt = now,
                                     .deviceId = c.deviceId,
                                     .userId = c.userId,
                                     .category = category,
                                     .amountKobo = amountKobo,
                                     .note = note,
                                     .locationId = std::optional<QString>(c.locationId),
                                     .method = QStringLiteral("cash"),
                                     .shiftId = shiftId,
                                 }));
        c.log(db, QStringLiteral("expense"), QStringLiteral("expense"), id,
              category + u' ' + figureText(amountKobo, {}));
    });
}

namespace {

/// Calls `f` with each table whose rows belong to a sale and the column that
/// names the sale.
template <class F>
void eachRowOfASale(Db& db, F&& f) {
    f(db.sales(), "id");
    f(db.saleLines(), "sale_id");
    f(db.saleReturns(), "sale_id");
    f(db.payments(), "sale_id");
    f(db.debtEntries(), "sale_id");
}

/// A sale line whose base quantity was made with a unit size past its bound
/// (or set to 0 by an earlier fix): the base quantity is no figure either.
const QString kLineWithoutUnitSql =
    QStringLiteral(
        "((sale_lines.unit_factor_milli < 1 OR sale_lines.unit_factor_milli > %1) AND sale_lines.base_qty_milli <> 0)")
        .arg(bounds::kUnitSizeMilli);

/// The live rows of `table` of the sale that hold a number past its bound,
/// in a statement where the table goes by its own name.
QString pastBoundRowsOf(const TableBase& table, const char* saleColumn) {
    const QString name = table.sqlName();
    return QStringLiteral(" FROM %1 WHERE %1.%2 = ?1 AND %1.deleted = 0 AND (%3%4)")
        .arg(name, QLatin1String(saleColumn), pastBoundSql(table, name),
             name == QLatin1String("sale_lines") ? QStringLiteral(" OR ") + kLineWithoutUnitSql : QString());
}

}  // namespace

QFuture<bool> SalesRepo::saleNeedsFix(QString saleId) const {
    return _ctx->db->run([id = std::move(saleId)](Db& db) {
        bool found = false;
        eachRowOfASale(db, [&](const TableBase& table, const char* saleColumn) {
            found = found || !db.query(QStringLiteral("SELECT 1") + pastBoundRowsOf(table, saleColumn) +
                                           QStringLiteral(" LIMIT 1"),
                                       {id})
                                  .empty();
        });
        return found || saleIsOff(db, id);
    });
}

QFuture<bool> SalesRepo::saleNoLongerAddsUp(QString saleId) const {
    return _ctx->db->run([id = std::move(saleId)](Db& db) { return saleIsOff(db, id); });
}

QFuture<int> SalesRepo::mendSale(QString saleId) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), id = std::move(saleId)](Db& db) {
        c.require(db, Permission::deleteRecords);
        // A deleted sale is mended no more: it is in no figure.
        const auto& sales = db.sales();
        if (const auto stored = db.select(sales).withDeleted().where(sales.id == id).first(); stored && stored->deleted)
            throw DeletedRow(sales.sqlName());
        int changed = 0;
        // A sale whose lines or payments were retired after it was written
        // no longer adds up, and no figure of it can be trusted to stand for
        // what was sold or paid: it is retired whole, with its live rows, so
        // no page counts part of it. Its stock movements stay: the goods left.
        if (saleIsOff(db, id)) {
            eachRowOfASale(db, [&](const TableBase& table, const char* saleColumn) {
                changed += db.execute(QStringLiteral("UPDATE %1 SET deleted = 1, updated_at = ?2, %2 WHERE %3 = ?1"
                                                     " AND deleted = 0")
                                          .arg(table.sqlName(), pastBoundToZeroSql(table), QLatin1String(saleColumn)),
                                      {id, c.now()});
            });
            c.log(db, QStringLiteral("mend"), QStringLiteral("sale"), id,
                  db.select(sales).withDeleted().where(sales.id == id).first()->number);
            return changed;
        }
        // A line whose base quantity goes to 0 below took that quantity out of
        // stock when the sale was written: its "sold" movement (one per line,
        // of the line's product and the negated base quantity) goes to 0 with
        // it, or the stock would stay short by what the line no longer says.
        const QString lineBaseGoes =
            QStringLiteral("(%1 OR %2)")
                .arg(kLineWithoutUnitSql,
                     columnPastBoundSql(db.saleLines().baseQtyMilli.meta(), QStringLiteral("sale_lines")));
        for (const ResultRow& l : db.query(QStringLiteral("SELECT product_id AS p, variant_id AS v, base_qty_milli AS q"
                                                          " FROM sale_lines WHERE sale_id = ?1 AND deleted = 0 AND ") +
                                               lineBaseGoes + QStringLiteral(" ORDER BY rowid"),
                                           {id})) {
            const std::int64_t base = l.integer(QStringLiteral("q"));
            // No movement takes away the negation of the 64-bit minimum.
            if (base == std::numeric_limits<std::int64_t>::min()) continue;
            db.execute(QStringLiteral("UPDATE stock_movements SET qty_milli = 0, updated_at = ?5 WHERE rowid ="
                                      " (SELECT rowid FROM stock_movements WHERE deleted = 0 AND reference_id = ?1"
                                      " AND type = 'sold' AND product_id = ?2 AND variant_id IS ?3 AND qty_milli = ?4"
                                      " ORDER BY rowid LIMIT 1)"),
                       {id, l.text(QStringLiteral("p")), l.value(QStringLiteral("v")), -base, c.now()});
        }
        eachRowOfASale(db, [&](const TableBase& table, const char* saleColumn) {
            const QString name = table.sqlName();
            const QString where = pastBoundRowsOf(table, saleColumn);
            QString sets = pastBoundToZeroSql(table);
            // The last of a column's SET terms is the one that counts.
            if (name == QLatin1String("sale_lines"))
                sets += QStringLiteral(", base_qty_milli = CASE WHEN %1 OR %2 THEN 0 ELSE base_qty_milli END")
                            .arg(kLineWithoutUnitSql, columnPastBoundSql(db.saleLines().baseQtyMilli.meta(), name));
            changed += db.execute(QStringLiteral("UPDATE %1 SET updated_at = ?2, %2 WHERE rowid IN (SELECT %1.rowid%3)")
                                      .arg(name, sets, where),
                                  {id, c.now()});
        });
        const auto& s = db.sales();
        const std::optional<Sale> sale = db.select(s).where(s.id == id).first();
        // The activity list shows the detail as it stands: the sale's number, no English words.
        c.log(db, QStringLiteral("mend"), QStringLiteral("sale"), id, sale ? sale->number : QString());
        return changed;
    });
}

QFuture<bool> SalesRepo::mendExpense(QString expenseId) const {
    return _ctx->db->transaction([c = _ctx->snapshot(), id = std::move(expenseId)](Db& db) {
        c.require(db, Permission::deleteRecords);
        const bool retired =
            // Its figures past their bounds go to 0 as it goes: a retired row
            // still travels to the other devices, and a number past its bound
            // would keep it out there for good.
            db.execute(QStringLiteral("UPDATE expenses SET deleted = 1, updated_at = ?2, ") +
                           pastBoundToZeroSql(db.expenses()) + QStringLiteral(" WHERE id = ?1 AND deleted = 0 AND ") +
                           pastBoundSql(db.expenses(), QStringLiteral("expenses")),
                       {id, c.now()}) > 0;
        if (retired) c.log(db, QStringLiteral("mend"), QStringLiteral("expense"), id);
        return retired;
    });
}

QFuture<std::vector<Expense>> SalesRepo::expenses(std::int64_t since) const {
    return _ctx->db->run([since](Db& db) {
        const auto& e = db.expenses();
        return db.select(e).where(e.deleted == false && e.createdAt >= since).orderBy(e.createdAt.desc()).get();
    });
}

}  // namespace tavo
