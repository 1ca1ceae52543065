#include "data/report_repo.h"

#include "data/fix_leads.h"

#include "data/items_repo.h"
#include "data/sale_off.h"

#include "domain/wide_int.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kWeekMs = 7 * kDayMs;

/// The six aggregates of a report, each sum held past its column's bound
/// (heldSumSql). Each takes the location fragment, then the user fragment,
/// when given, then its tail.
struct Heads {
    QString lines, returns, payments, paymentsNoJoin, expenses, sales, returnVat;

    explicit Heads(Db& db) {
        const QString l = QStringLiteral("l"), r = QStringLiteral("r"), p = QStringLiteral("p"),
                      s = QStringLiteral("s"), e = QStringLiteral("e");
        const auto& sl = db.saleLines();
        lines = QStringLiteral(
                    "SELECT l.product_id, MAX(l.product_name) AS name, %1 AS q, %2 AS t, %3 AS c, %4 AS d"
                    " FROM sale_lines l JOIN sales s ON s.id = l.sale_id"
                    " WHERE s.deleted = 0 AND l.deleted = 0 AND s.created_at >= ? AND s.created_at < ?")
                    .arg(heldSumSql(sl.baseQtyMilli.meta(), sl.unitFactorMilli.meta(), l),
                         heldSumSql(sl.lineTotalKobo, l), heldSumSql(sl.costKobo, l), heldSumSql(sl.discountKobo, l));
        const auto& sr = db.saleReturns();
        returns = QStringLiteral(
                      "SELECT r.product_id, %1 AS q, %2 AS t, %3 AS c"
                      " FROM sale_returns r JOIN sales s ON s.id = r.sale_id"
                      " WHERE r.deleted = 0 AND s.deleted = 0 AND r.created_at >= ? AND r.created_at < ?")
                      .arg(heldSumSql(sr.baseQtyMilli, r), heldSumSql(sr.refundKobo, r), heldSumSql(sr.costKobo, r));
        // Payments reach a location only through their sale; the join is left
        // out when no location is asked for, since a sale id matches at most
        // one sale and the sums are the same without it.
        const QString paid = heldSumSql(db.payments().amountKobo, p);
        payments = QStringLiteral(
                       "SELECT p.method, %1 AS t FROM payments p LEFT JOIN sales s ON s.id = p.sale_id"
                       " WHERE p.deleted = 0 AND p.kind IN ('sale','refund') AND p.created_at >= ?"
                       " AND p.created_at < ?")
                       .arg(paid);
        paymentsNoJoin = QStringLiteral(
                             "SELECT p.method, %1 AS t FROM payments p"
                             " WHERE p.deleted = 0 AND p.kind IN ('sale','refund') AND p.created_at >= ?"
                             " AND p.created_at < ?")
                             .arg(paid);
        expenses = QStringLiteral(
                       "SELECT COALESCE(%1,0) AS t FROM expenses e WHERE e.deleted = 0 AND e.created_at >= ?"
                       " AND e.created_at < ?")
                       .arg(heldSumSql(db.expenses().amountKobo, e));
        sales = QStringLiteral(
                    "SELECT COUNT(*) AS n, COALESCE(%1,0) AS vat, COALESCE(%2,0) AS fees FROM sales s"
                    " WHERE s.deleted = 0 AND s.created_at >= ? AND s.created_at < ?")
                    .arg(heldSumSql(db.sales().vatKobo, s), heldSumSql(db.sales().feeKobo, s));
        returnVat = QStringLiteral(
                        "SELECT COALESCE(%1,0) AS v FROM sale_returns r JOIN sales s ON s.id = r.sale_id"
                        " WHERE r.deleted = 0 AND s.deleted = 0 AND r.created_at >= ? AND r.created_at < ?")
                        .arg(heldSumSql(sr.vatKobo, r));
    }
};

// The rows of Heads::lines, Heads::returns (with Heads::returnVat's column) and
// Heads::paymentsNoJoin one by one, for the sums below.
const QString kLineRows = QStringLiteral(
    "SELECT l.product_id, l.product_name, l.base_qty_milli, l.line_total_kobo, l.cost_kobo, l.discount_kobo,"
    " l.unit_factor_milli FROM sale_lines l JOIN sales s ON s.id = l.sale_id"
    " WHERE s.deleted = 0 AND l.deleted = 0 AND s.created_at >= ? AND s.created_at < ?");
const QString kReturnRows = QStringLiteral(
    "SELECT r.product_id, r.base_qty_milli, r.refund_kobo, r.cost_kobo, r.vat_kobo"
    " FROM sale_returns r JOIN sales s ON s.id = r.sale_id"
    " WHERE r.deleted = 0 AND s.deleted = 0 AND r.created_at >= ? AND r.created_at < ?");
// The window's sales, each with its lines (one row of nulls for a sale with
// none), in the order of the index on created_at, which keeps the rows of one
// sale together: kLineRows and Heads::sales in one pass over the same rows.
const QString kSaleRows = QStringLiteral(
    "SELECT s.rowid, s.vat_kobo, s.fee_kobo, l.product_id, l.product_name, l.base_qty_milli, l.line_total_kobo,"
    " l.cost_kobo, l.discount_kobo, l.unit_factor_milli FROM sales s"
    " LEFT JOIN sale_lines l ON l.sale_id = s.id AND l.deleted = 0"
    " WHERE s.deleted = 0 AND s.created_at >= ? AND s.created_at < ?");
const char* const kSaleRowsOrder = " ORDER BY s.created_at, s.rowid";
const QString kPaymentRows = QStringLiteral(
    "SELECT p.method, p.amount_kobo FROM payments p"
    " WHERE p.deleted = 0 AND p.kind IN ('sale','refund') AND p.created_at >= ? AND p.created_at < ?");

/// Hands `add` each row of `sql` as it streams past, for sums kept in a hash
/// table instead of by SQLite's GROUP BY, which sorts every row of the window
/// first (two thirds of a month's report). The sums come out as the grouped
/// statements give them: integers added in 128 bits and held as the store's
/// sum() holds them, a text's greatest value by bytes (MAX under SQLite's
/// binary order), groups in byte order of their key. A row they cannot give
/// exactly (a key or name that is not a text, a figure that is not an
/// integer: `add` returns false) ends the stream with false, and the caller
/// runs the grouped statement instead.
template <class Add>
bool summable(Db& db, const QString& sql, const Params& params, Add&& add) {
    bool usable = true;
    db.eachRow(sql, params, [&](const RowView& row) { return usable = add(row); });
    return usable;
}

/// The sums of a window by key (a product, a location, a payment method),
/// looked up by the column's own bytes so that a key is copied only when it
/// is new. Open addressing over a power-of-two array of slots, each holding
/// its key's hash and the place of its entry, with the entries side by side
/// in the order they came: a lookup is a mask and mostly one compare, where
/// a node-based table divides by its bucket count and follows pointers for
/// every row.
template <class V>
class BytesTable {
public:
    using Entry = std::pair<std::string, V>;

    /// The value of `key` (value-initialised when new), and whether it is new.
    /// Valid until the next lookup.
    std::pair<V*, bool> findOrAdd(std::string_view key) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.entry == 0) {
                entries_.emplace_back(std::string(key), V{});
                slot = {hash, entries_.size()};
                return {&entries_.back().second, true};
            }
            Entry& entry = entries_[slot.entry - 1];
            if (slot.hash == hash && entry.first == key) return {&entry.second, false};
        }
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    struct Slot {
        std::size_t hash = 0;
        std::size_t entry = 0;  // its place in entries_ plus one; 0 when free
    };
    void grow() {
        std::vector<Slot> grown(std::max<std::size_t>(64, slots_.size() * 2));
        const std::size_t mask = grown.size() - 1;
        for (const Slot& slot : slots_) {
            if (slot.entry == 0) continue;
            std::size_t i = slot.hash & mask;
            while (grown[i].entry != 0) i = (i + 1) & mask;
            grown[i] = slot;
        }
        slots_ = std::move(grown);
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
};

/// The entries of a table in byte order of their keys, as GROUP BY gives them.
template <class V>
std::vector<const typename BytesTable<V>::Entry*> inKeyOrder(const BytesTable<V>& table) {
    std::vector<const typename BytesTable<V>::Entry*> order;
    order.reserve(table.entries().size());
    for (const auto& entry : table.entries()) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    return order;
}

QString fromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

/// A sum of one column's rows as they stream past, as heldSumSql makes it:
/// held once it takes in a row past the column's bound.
struct HeldSum {
    wide::i128 sum = 0;
    bool held = false;

    void add(std::int64_t v, Bound bound) {
        held = held || !withinBound(bound, v);
        sum += v;
    }
    std::int64_t figure() const { return held ? kHeldFigure : wide::saturate(sum); }
};

/// a + b and a - b of figures made from stored rows: held (kHeldFigure)
/// when either is held or the result is past the total's bound, never a
/// difference of held figures.
std::int64_t heldSum(std::int64_t a, std::int64_t b) { return figureOf(wide::i128(a) + b, {a, b}); }
std::int64_t heldDifference(std::int64_t a, std::int64_t b) { return figureOf(wide::i128(a) - b, {a, b}); }

/// The bounds of the columns of kLineRows, as the table declares them.
struct LineBounds {
    Bound q, t, c, d, unit;

    explicit LineBounds(Db& db)
        : q(db.saleLines().baseQtyMilli.meta().bound),
          t(db.saleLines().lineTotalKobo.meta().bound),
          c(db.saleLines().costKobo.meta().bound),
          d(db.saleLines().discountKobo.meta().bound),
          unit(db.saleLines().unitFactorMilli.meta().bound) {}
};

/// One product's sums among a window's lines.
struct LineSum {
    std::string name;
    HeldSum q, t, c, d;
};
using LineTable = BytesTable<LineSum>;

/// Adds a row of kLineRows' columns, starting at column `at`, to `table`;
/// false when the row cannot be added exactly.
bool addLine(LineTable& table, const RowView& row, int at, const LineBounds& bounds) {
    const std::optional<std::string_view> product = row.text(at);
    if (!product) return false;
    const std::optional<std::string_view> name = row.text(at + 1);
    const std::optional<std::int64_t> q = row.integer(at + 2), t = row.integer(at + 3), c = row.integer(at + 4),
                                      d = row.integer(at + 5), unit = row.integer(at + 6);
    if (!name || !q || !t || !c || !d || !unit) return false;
    const auto [sums, added] = table.findOrAdd(*product);
    if (added || *name > std::string_view(sums->name)) sums->name.assign(*name);
    // A base quantity made with a unit size past its bound (or none, once a
    // fix took it) is no quantity either.
    sums->q.add(*q == 0 || (*unit >= 1 && withinBound(bounds.unit, *unit)) ? *q : kHeldFigure, bounds.q);
    sums->t.add(*t, bounds.t);
    sums->c.add(*c, bounds.c);
    sums->d.add(*d, bounds.d);
    return true;
}

/// A row of Heads::lines grouped, and of Heads::returns grouped: what the grouped
/// statements give when a window's rows cannot be summed as they stream.
ReportSaleLine groupedLine(const ResultRow& r) {
    return {r.text(QStringLiteral("product_id")), r.text(QStringLiteral("name")), r.integer(QStringLiteral("q")),
            r.integer(QStringLiteral("t")),       r.integer(QStringLiteral("c")), r.integer(QStringLiteral("d"))};
}
ReportReturn groupedReturn(const ResultRow& r) {
    return {r.text(QStringLiteral("product_id")), r.integer(QStringLiteral("q")), r.integer(QStringLiteral("t")),
            r.integer(QStringLiteral("c"))};
}

/// The lines of `table` by product, as the grouped statement gives them.
std::vector<ReportSaleLine> linesOf(const LineTable& table) {
    std::vector<ReportSaleLine> lines;
    lines.reserve(table.entries().size());
    for (const auto* entry : inKeyOrder(table)) {
        const LineSum& sums = entry->second;
        lines.push_back({fromBytes(entry->first), fromBytes(sums.name), sums.q.figure(), sums.t.figure(),
                         sums.c.figure(), sums.d.figure()});
    }
    return lines;
}

/// A window's sales and their lines: Heads::lines grouped by product and the
/// figures of Heads::sales.
struct SaleSums {
    std::vector<ReportSaleLine> lines;
    std::int64_t count = 0;
    std::int64_t vat = 0;
    std::int64_t fees = 0;
};

/// SaleSums from kSaleRows (with its filters and kSaleRowsOrder); none when a
/// row needs the grouped statements.
std::optional<SaleSums> saleSums(Db& db, const QString& sql, const Params& params) {
    LineTable byProduct;
    const LineBounds bounds(db);
    const Bound vatBound = db.sales().vatKobo.meta().bound, feeBound = db.sales().feeKobo.meta().bound;
    std::int64_t count = 0;
    HeldSum vat, fees;
    std::optional<std::int64_t> lastSale;
    const bool whole = summable(db, sql, params, [&](const RowView& row) {
        const std::optional<std::int64_t> sale = row.integer(0);
        if (!sale) return false;
        if (sale != lastSale) {  // the first row of a sale
            const std::optional<std::int64_t> saleVat = row.integer(1), fee = row.integer(2);
            if (!saleVat || !fee) return false;
            lastSale = sale;
            ++count;
            vat.add(*saleVat, vatBound);
            fees.add(*fee, feeBound);
        }
        // A line's product id is never null: a null is the row of a sale
        // without lines.
        return addLine(byProduct, row, 3, bounds) || row.isNull(3);
    });
    if (!whole) return std::nullopt;
    return SaleSums{linesOf(byProduct), count, vat.figure(), fees.figure()};
}

/// One product's returns among a window's.
struct ReturnSum {
    HeldSum q, t, c;
};

/// Heads::returns grouped by product, and Heads::returnVat's sum, from
/// kReturnRows; none when a row needs the grouped statements.
std::optional<std::pair<std::vector<ReportReturn>, std::int64_t>> returnSums(Db& db, const QString& sql,
                                                                             const Params& params) {
    BytesTable<ReturnSum> byProduct;
    HeldSum vat;
    const auto& sr = db.saleReturns();
    const Bound qBound = sr.baseQtyMilli.meta().bound, tBound = sr.refundKobo.meta().bound,
                cBound = sr.costKobo.meta().bound, vBound = sr.vatKobo.meta().bound;
    const bool whole = summable(db, sql, params, [&](const RowView& row) {
        const std::optional<std::string_view> product = row.text(0);
        const std::optional<std::int64_t> q = row.integer(1), t = row.integer(2), c = row.integer(3),
                                          v = row.integer(4);
        if (!product || !q || !t || !c || !v) return false;
        ReturnSum& sums = *byProduct.findOrAdd(*product).first;
        sums.q.add(*q, qBound);
        sums.t.add(*t, tBound);
        sums.c.add(*c, cBound);
        vat.add(*v, vBound);
        return true;
    });
    if (!whole) return std::nullopt;
    std::vector<ReportReturn> returns;
    returns.reserve(byProduct.entries().size());
    for (const auto* entry : inKeyOrder(byProduct))
        returns.push_back(
            {fromBytes(entry->first), entry->second.q.figure(), entry->second.t.figure(), entry->second.c.figure()});
    return std::pair{std::move(returns), vat.figure()};
}

/// Heads::lines grouped by location and product, from kLineRows with each
/// sale's location first; none when a row needs the grouped statement (a
/// sale without a location among them).
std::optional<BytesTable<LineTable>> lineSumsByLocation(Db& db, const Params& params) {
    BytesTable<LineTable> byLocation;
    const LineBounds bounds(db);
    const QString sql = QString(kLineRows).replace(QStringLiteral("SELECT l.product_id,"),
                                                   QStringLiteral("SELECT s.location_id, l.product_id,"));
    const bool whole = summable(db, sql, params, [&](const RowView& row) {
        const std::optional<std::string_view> location = row.text(0);
        return location && addLine(*byLocation.findOrAdd(*location).first, row, 1, bounds);
    });
    if (!whole) return std::nullopt;
    return byLocation;
}

/// Heads::paymentsNoJoin grouped by method, from kPaymentRows; none when a row
/// needs the grouped statement.
std::optional<std::vector<ReportPayment>> paymentSums(Db& db, const QString& sql, const Params& params) {
    BytesTable<HeldSum> byMethod;
    const Bound bound = db.payments().amountKobo.meta().bound;
    const bool whole = summable(db, sql, params, [&](const RowView& row) {
        const std::optional<std::string_view> method = row.text(0);
        const std::optional<std::int64_t> amount = row.integer(1);
        if (!method || !amount) return false;
        byMethod.findOrAdd(*method).first->add(*amount, bound);
        return true;
    });
    if (!whole) return std::nullopt;
    std::vector<ReportPayment> payments;
    payments.reserve(byMethod.entries().size());
    for (const auto* entry : inKeyOrder(byMethod))
        payments.push_back({parsePaymentMethod(fromBytes(entry->first)), entry->second.figure()});
    return payments;
}

QString withFilters(const QString& head, const ReportFilter& f, const char* location, const char* user,
                    const char* tail = "") {
    QString sql = head;
    if (f.locationId) sql += QLatin1String(location);
    if (f.userId) sql += QLatin1String(user);
    return sql + QLatin1String(tail);
}

/// The window's live sales that no longer add up (saleOffSql), for the
/// filters given after the head.
QString offSalesHead(Db& db, const char* columns) {
    return QStringLiteral("SELECT %1 FROM sales s WHERE s.deleted = 0 AND s.created_at >= ? AND s.created_at < ? AND ")
               .arg(QLatin1String(columns)) +
           saleOffSql(db, QStringLiteral("s"));
}

/// A sale that no longer adds up holds what it goes into: the sales figure and
/// every method of the split (it is named among the leads), so the report's
/// figures never disagree with each other.
void holdSales(DayReport& r) {
    r.salesKobo = kHeldFigure;
    for (auto& [method, kobo] : r.byMethod) kobo = kHeldFigure;
}

// Start and end of a count's period; older rows may lack period_from and closed_at.
std::int64_t periodStart(const StockCount& c) { return c.periodFrom.value_or(c.createdAt - kWeekMs); }
std::int64_t periodEnd(const StockCount& c) { return c.closedAt.value_or(c.createdAt); }

MissingReport missingOf(Db& db, const StockCount& count) {
    // Each line with its product's name, deleted products included; "?" when
    // no product has the id.
    std::vector<CountResult> results;
    for (const ResultRow& r : db.query(QStringLiteral("SELECT p.name, l.expected_milli AS e, l.counted_milli AS n,"
                                                      " l.cost_kobo AS c FROM stock_count_lines l"
                                                      " LEFT JOIN products p ON p.id = l.product_id"
                                                      " WHERE l.count_id = ?"),
                                       {count.id}))
        results.push_back({r.optText(QStringLiteral("name")).value_or(QStringLiteral("?")),
                           r.integer(QStringLiteral("e")), r.integer(QStringLiteral("n")),
                           r.integer(QStringLiteral("c"))});

    const std::int64_t from = periodStart(count);
    MissingReport report{count, missingOnly(results), {}, from};
    for (const ResultRow& r :
         db.query(QStringLiteral("SELECT DISTINCT u.name FROM sales s JOIN users u ON u.id = s.user_id"
                                 " WHERE s.deleted = 0 AND s.created_at >= ? AND s.created_at <= ?"
                                 " AND s.location_id = ?"),
                  {from, periodEnd(count), count.locationId}))
        report.staff << r.text(QStringLiteral("name"));
    return report;
}

}  // namespace

std::int64_t startOfDay(std::int64_t timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).date().startOfDay().toMSecsSinceEpoch();
}

std::int64_t startOfDayAfter(std::int64_t timeMs, int days) {
    return QDateTime::fromMSecsSinceEpoch(timeMs).date().addDays(days).startOfDay().toMSecsSinceEpoch();
}

Params ReportRepo::_v(std::int64_t from, std::int64_t to, const std::optional<QString>& locationId) {
    Params v{from, to};
    if (locationId) v.emplace_back(*locationId);
    return v;
}

QFuture<DayReport> ReportRepo::report(std::int64_t from, std::int64_t to, ReportFilter filter) const {
    return _ctx->db->run([from, to, filter](Db& db) {
        Params v = _v(from, to, filter.locationId);
        if (filter.userId) v.emplace_back(*filter.userId);
        const Heads heads(db);

        std::optional<SaleSums> sales = saleSums(
            db, withFilters(kSaleRows, filter, " AND s.location_id = ?", " AND s.user_id = ?", kSaleRowsOrder), v);
        if (!sales) {
            sales.emplace();
            for (const ResultRow& r :
                 db.query(withFilters(heads.lines, filter, " AND s.location_id = ?", " AND s.user_id = ?",
                                      " GROUP BY l.product_id ORDER BY l.product_id"),
                          v))
                sales->lines.push_back(groupedLine(r));
            const ResultRow r =
                db.queryOne(withFilters(heads.sales, filter, " AND s.location_id = ?", " AND s.user_id = ?"), v);
            sales->count = r.integer(QStringLiteral("n"));
            sales->vat = r.integer(QStringLiteral("vat"));
            sales->fees = r.integer(QStringLiteral("fees"));
        }

        auto returns =
            returnSums(db, withFilters(kReturnRows, filter, " AND s.location_id = ?", " AND r.user_id = ?"), v);
        if (!returns) {
            returns.emplace();
            for (const ResultRow& r : db.query(withFilters(heads.returns, filter, " AND s.location_id = ?",
                                                           " AND r.user_id = ?", " GROUP BY r.product_id"),
                                               v))
                returns->first.push_back(groupedReturn(r));
            returns->second =
                db.queryOne(withFilters(heads.returnVat, filter, " AND s.location_id = ?", " AND r.user_id = ?"), v)
                    .integer(QStringLiteral("v"));
        }

        std::vector<ReportPayment> payments;
        std::optional<std::vector<ReportPayment>> streamedPayments;
        if (!filter.locationId)
            streamedPayments = paymentSums(db, withFilters(kPaymentRows, filter, "", " AND p.user_id = ?"), v);
        if (streamedPayments) {
            payments = std::move(*streamedPayments);
        } else {
            for (const ResultRow& r :
                 db.query(withFilters(filter.locationId ? heads.payments : heads.paymentsNoJoin, filter,
                                      " AND s.location_id = ?", " AND p.user_id = ?", " GROUP BY p.method"),
                          v))
                payments.push_back(
                    {parsePaymentMethod(r.text(QStringLiteral("method"))), r.integer(QStringLiteral("t"))});
        }

        const std::int64_t expenses =
            db.queryOne(withFilters(heads.expenses, filter, " AND location_id = ?", " AND user_id = ?"), v)
                .integer(QStringLiteral("t"));

        DayReport report = buildReport(expenses, sales->fees, sales->lines, payments, returns->first, sales->count,
                                       heldDifference(sales->vat, returns->second));
        if (!db.query(withFilters(offSalesHead(db, "1"), filter, " AND s.location_id = ?", " AND s.user_id = ?",
                                  " LIMIT 1"),
                      v)
                 .empty())
            holdSales(report);
        return report;
    });
}

namespace {

/// The aggregates of one group of rows, as report() folds them.
struct ReportParts {
    std::vector<ReportSaleLine> lines;
    std::vector<ReportReturn> returns;
    std::vector<ReportPayment> payments;
    std::int64_t expenses = 0;
    std::int64_t saleCount = 0;
    std::int64_t vat = 0;
    std::int64_t fees = 0;
    bool salesHeld = false;  ///< a sale of the group no longer adds up

    DayReport build() const {
        DayReport r = buildReport(expenses, fees, lines, payments, returns, saleCount, vat);
        if (salesHeld) holdSales(r);
        return r;
    }
};

/// The six aggregates of a window grouped by location, every row in one
/// group: "" holds what has no location (an expense without one, a payment
/// without its sale). The lines are summed as they stream past, as report()
/// sums them, and come in its order (by product), so the top lists break
/// ties alike. The other rows are grouped by product (or method) first and
/// location second: the sort then compares the long key first and settles
/// most rows there, which is cheaper than the other order.
QHash<QString, ReportParts> partsByLocation(Db& db, std::int64_t from, std::int64_t to) {
    QHash<QString, ReportParts> parts;
    const Params v{from, to};
    const Heads heads(db);
    auto partsOf = [&](const ResultRow& r) -> ReportParts& {
        return parts[r.optText(QStringLiteral("loc")).value_or(QString())];
    };
    if (auto located = lineSumsByLocation(db, v)) {
        for (const auto& [location, table] : located->entries()) parts[fromBytes(location)].lines = linesOf(table);
    } else {
        for (const ResultRow& r :
             db.query(QString(heads.lines)
                              .replace(QStringLiteral("SELECT l.product_id,"),
                                       QStringLiteral("SELECT s.location_id AS loc, l.product_id,")) +
                          QStringLiteral(" GROUP BY l.product_id, s.location_id ORDER BY l.product_id, s.location_id"),
                      v))
            partsOf(r).lines.push_back(groupedLine(r));
    }
    for (const ResultRow& r : db.query(QString(heads.returns)
                                               .replace(QStringLiteral("SELECT r.product_id,"),
                                                        QStringLiteral("SELECT s.location_id AS loc, r.product_id,")) +
                                           QStringLiteral(" GROUP BY r.product_id, s.location_id"),
                                       v))
        partsOf(r).returns.push_back(groupedReturn(r));
    for (const ResultRow& r : db.query(QString(heads.payments)
                                               .replace(QStringLiteral("SELECT p.method,"),
                                                        QStringLiteral("SELECT s.location_id AS loc, p.method,")) +
                                           QStringLiteral(" GROUP BY p.method, s.location_id"),
                                       v))
        partsOf(r).payments.push_back(
            {parsePaymentMethod(r.text(QStringLiteral("method"))), r.integer(QStringLiteral("t"))});
    for (const ResultRow& r : db.query(QString(heads.expenses)
                                               .replace(QStringLiteral("SELECT COALESCE("),
                                                        QStringLiteral("SELECT e.location_id AS loc, COALESCE(")) +
                                           QStringLiteral(" GROUP BY e.location_id"),
                                       v))
        partsOf(r).expenses = heldSum(partsOf(r).expenses, r.integer(QStringLiteral("t")));
    for (const ResultRow& r : db.query(QString(heads.sales)
                                               .replace(QStringLiteral("SELECT COUNT(*)"),
                                                        QStringLiteral("SELECT s.location_id AS loc, COUNT(*)")) +
                                           QStringLiteral(" GROUP BY s.location_id"),
                                       v)) {
        ReportParts& p = partsOf(r);
        p.saleCount += r.integer(QStringLiteral("n"));
        p.vat = heldSum(p.vat, r.integer(QStringLiteral("vat")));
        p.fees = heldSum(p.fees, r.integer(QStringLiteral("fees")));
    }
    for (const ResultRow& r : db.query(QString(heads.returnVat)
                                               .replace(QStringLiteral("SELECT COALESCE("),
                                                        QStringLiteral("SELECT s.location_id AS loc, COALESCE(")) +
                                           QStringLiteral(" GROUP BY s.location_id"),
                                       v))
        partsOf(r).vat = heldDifference(partsOf(r).vat, r.integer(QStringLiteral("v")));
    for (const ResultRow& r : db.query(offSalesHead(db, "DISTINCT s.location_id AS loc"), v))
        partsOf(r).salesHeld = true;
    return parts;
}

/// Every group folded into one, as report() without a filter sums them.
ReportParts merged(const QHash<QString, ReportParts>& parts) {
    std::map<QString, ReportSaleLine> lines;  // by product id, as report() orders them
    std::map<QString, ReportReturn> returns;
    std::map<PaymentMethod, std::int64_t> methods;
    ReportParts all;
    for (const ReportParts& p : parts) {
        for (const ReportSaleLine& l : p.lines) {
            auto [it, fresh] = lines.try_emplace(l.productId, l);
            if (fresh) continue;
            ReportSaleLine& m = it->second;
            m.name = std::max(m.name, l.name);
            m.qtyMilli = heldSum(m.qtyMilli, l.qtyMilli);
            m.totalKobo = heldSum(m.totalKobo, l.totalKobo);
            m.costKobo = heldSum(m.costKobo, l.costKobo);
            m.discountKobo = heldSum(m.discountKobo, l.discountKobo);
        }
        for (const ReportReturn& r : p.returns) {
            auto [it, fresh] = returns.try_emplace(r.productId, r);
            if (fresh) continue;
            it->second.qtyMilli = heldSum(it->second.qtyMilli, r.qtyMilli);
            it->second.refundKobo = heldSum(it->second.refundKobo, r.refundKobo);
            it->second.costKobo = heldSum(it->second.costKobo, r.costKobo);
        }
        for (const ReportPayment& y : p.payments) methods[y.method] = heldSum(methods[y.method], y.amountKobo);
        all.expenses = heldSum(all.expenses, p.expenses);
        all.saleCount += p.saleCount;
        all.vat = heldSum(all.vat, p.vat);
        all.fees = heldSum(all.fees, p.fees);
        all.salesHeld = all.salesHeld || p.salesHeld;
    }
    for (auto& [id, l] : lines) all.lines.push_back(std::move(l));
    for (auto& [id, r] : returns) all.returns.push_back(std::move(r));
    for (const auto& [method, kobo] : methods) all.payments.push_back({method, kobo});
    return all;
}

}  // namespace

QFuture<std::vector<DayReport>> ReportRepo::reportByLocation(std::int64_t from, std::int64_t to,
                                                             const QStringList& locationIds) const {
    return _ctx->db->run([from, to, locationIds](Db& db) {
        const QHash<QString, ReportParts> parts = partsByLocation(db, from, to);
        std::vector<DayReport> out;
        out.reserve(static_cast<std::size_t>(locationIds.size()));
        for (const QString& id : locationIds) out.push_back(parts.value(id).build());
        return out;
    });
}

QFuture<ShopFigures> ReportRepo::shopAndLocations(std::int64_t from, std::int64_t to,
                                                  const QStringList& locationIds) const {
    return _ctx->db->run([from, to, locationIds](Db& db) {
        const QHash<QString, ReportParts> parts = partsByLocation(db, from, to);
        ShopFigures out;
        out.shop = merged(parts).build();
        out.byLocation.reserve(static_cast<std::size_t>(locationIds.size()));
        for (const QString& id : locationIds) out.byLocation.push_back(parts.value(id).build());
        return out;
    });
}

QFuture<NamedShopFigures> ReportRepo::shopAndLiveLocations(std::int64_t from, std::int64_t to) const {
    return _ctx->db->run([from, to](Db& db) {
        const auto& l = db.locations();
        const std::vector<Location> live = db.select(l).where(l.deleted == false).orderBy(l.createdAt.asc()).get();
        const QHash<QString, ReportParts> parts = partsByLocation(db, from, to);
        NamedShopFigures out;
        out.shop = merged(parts).build();
        out.byLocation.reserve(live.size());
        for (const Location& place : live) out.byLocation.emplace_back(place.name, parts.value(place.id).build());
        return out;
    });
}

QFuture<FixLeads> ReportRepo::fixLeads(std::int64_t from, std::int64_t to, bool expenses, bool heaviest,
                                       std::optional<QString> userId) const {
    return _ctx->db->run([from, to, expenses, heaviest, userId](Db& db) {
        // A user's rows only: ?3 is the user's id.
        const auto by = [&userId](const char* alias) {
            return userId ? QStringLiteral(" AND %1.user_id = ?3").arg(QLatin1String(alias)) : QString();
        };
        const Params params = userId ? Params{from, to, *userId} : Params{from, to};
        // One row per sale (UNION drops the same sale met twice).
        QString sql =
            QStringLiteral(
                "SELECT 'sale' AS kind, s.id, s.number AS label, s.created_at AS at FROM sales s"
                " WHERE s.deleted = 0 AND s.created_at >= ?1 AND s.created_at < ?2%5 AND (%1"
                " OR EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id AND l.deleted = 0 AND %2))"
                " UNION SELECT 'sale', s.id, s.number, s.created_at FROM sale_returns r"
                " JOIN sales s ON s.id = r.sale_id WHERE r.deleted = 0 AND r.created_at >= ?1"
                " AND r.created_at < ?2%6 AND %3"
                " UNION SELECT 'sale', s.id, s.number, s.created_at FROM payments p"
                " JOIN sales s ON s.id = p.sale_id WHERE p.deleted = 0 AND p.kind IN ('sale','refund')"
                " AND p.created_at >= ?1 AND p.created_at < ?2%7 AND %4"
                " UNION SELECT 'sale', s.id, s.number, s.created_at FROM sales s WHERE s.deleted = 0"
                " AND s.created_at >= ?1 AND s.created_at < ?2%5 AND %8")
                .arg(pastBoundSql(db.sales(), QStringLiteral("s")), pastBoundSql(db.saleLines(), QStringLiteral("l")),
                     pastBoundSql(db.saleReturns(), QStringLiteral("r")),
                     pastBoundSql(db.payments(), QStringLiteral("p")), by("s"), by("r"), by("p"),
                     saleOffSql(db, QStringLiteral("s")));
        if (expenses) {
            sql += QStringLiteral(
                       " UNION SELECT 'expense', e.id, e.category, e.created_at FROM expenses e"
                       " WHERE e.deleted = 0 AND e.created_at >= ?1 AND e.created_at < ?2") +
                   by("e") + QStringLiteral(" AND ") + pastBoundSql(db.expenses(), QStringLiteral("e"));
        }
        sql += QStringLiteral(" ORDER BY at, id");
        FixLeads leads = leadsOf(db.query(sql, params));
        if (leads.first || !heaviest) return leads;
        // No row of these tables is past its bound, so abs() meets none at
        // the 64-bit limit. A sale weighs its lines' totals or their costs,
        // whichever is larger.
        QString heavy = QStringLiteral(
                            "SELECT 'sale' AS kind, s.id, s.number AS label, s.created_at AS at,"
                            " (SELECT max(COALESCE(SUM(abs(l.line_total_kobo)),0), COALESCE(SUM(abs(l.cost_kobo)),0))"
                            " FROM sale_lines l WHERE l.sale_id = s.id AND l.deleted = 0) AS weight"
                            " FROM sales s WHERE s.deleted = 0 AND s.created_at >= ?1 AND s.created_at < ?2") +
                        by("s");
        if (expenses)
            heavy += QStringLiteral(
                         " UNION ALL SELECT 'expense', e.id, e.category, e.created_at, abs(e.amount_kobo)"
                         " FROM expenses e WHERE e.deleted = 0 AND e.created_at >= ?1 AND e.created_at < ?2") +
                     by("e");
        heavy += QStringLiteral(" ORDER BY weight DESC, at, id LIMIT 1");
        return leadsOf(db.query(heavy, params));
    });
}

QFuture<FixLeads> ReportRepo::debtFixLeads(const QString& partyId) const {
    return _ctx->db->run([partyId](Db& db) {
        return leadsOf(db.query(
            QStringLiteral("SELECT CASE WHEN s.id IS NULL THEN 'entry' ELSE 'sale' END AS kind,"
                           " COALESCE(s.id, d.id) AS id, COALESCE(s.number, d.note) AS label, d.created_at AS at"
                           " FROM debt_entries d LEFT JOIN sales s ON s.id = d.sale_id AND s.deleted = 0"
                           " WHERE d.deleted = 0 AND d.party_id = ?1 AND ") +
                pastBoundSql(db.debtEntries(), QStringLiteral("d")) + QStringLiteral(" ORDER BY d.created_at, d.id"),
            {partyId}));
    });
}

QFuture<DebtTotals> ReportRepo::debtTotals() const {
    return _ctx->db->run([](Db& db) {
        DebtTotals totals;
        for (const ResultRow& r : db.query(QStringLiteral("SELECT d.party_type AS type, %1 AS t FROM debt_entries d"
                                                          " WHERE d.deleted = 0 GROUP BY d.party_type")
                                               .arg(heldSumSql(db.debtEntries().amountKobo, QStringLiteral("d"))))) {
            const QString type = r.text(QStringLiteral("type"));
            if (type == QLatin1String("customer")) totals.customers = r.integer(QStringLiteral("t"));
            if (type == QLatin1String("supplier")) totals.suppliers = r.integer(QStringLiteral("t"));
        }
        return totals;
    });
}

QFuture<QString> ReportRepo::saveCount(const QMap<QString, std::int64_t>& counts) const {
    const QString countId = newId();
    return _ctx->db->transaction([c = _ctx->snapshot(), counts, countId](Db& db) {
        const std::int64_t now = c.now();
        const auto& sc = db.stockCounts();
        const std::optional<StockCount> previous = db.select(sc)
                                                       .where(sc.locationId == c.locationId && sc.status == "closed")
                                                       .orderBy(sc.closedAt.desc())
                                                       .first();
        const std::int64_t periodFrom = previous && previous->closedAt ? *previous->closedAt : now - kWeekMs;
        db.insert(sc, StockCountsCompanion::insert({.id = countId,
                                                    .createdAt = now,
                                                    .updatedAt = now,
                                                    .deviceId = c.deviceId,
                                                    .userId = c.userId,
                                                    .locationId = c.locationId,
                                                    .status = QStringLiteral("closed"),
                                                    .closedAt = now,
                                                    .periodFrom = periodFrom}));

        const auto& p = db.products();
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const std::int64_t counted = it.value();
            if (counted < 0) throw std::invalid_argument("counted quantity");
            const qsizetype bar = it.key().indexOf(u'|');
            const QString productId = bar < 0 ? it.key() : it.key().left(bar);
            std::optional<QString> variantId;
            if (bar >= 0 && bar + 1 < it.key().size()) variantId = it.key().mid(bar + 1);

            const std::optional<Product> product =
                db.select(p).withDeleted().where(p.id == productId).getSingleOrNull();
            if (!product) throw std::invalid_argument("item not found");

            std::int64_t expected = ItemsRepo::stockOf(db, productId, c.locationId, variantId);
            if (!withinBound(Bound::quantity, expected)) {
                // A stock past its bound (rows written before the store refused
                // them) is mended by the count that sets it: the movements past
                // their bound are retired and the rest are what was expected.
                ItemsRepo::retireMovementsPastBounds(db, c, productId);
                expected = ItemsRepo::stockOf(db, productId, c.locationId, variantId);
            }

            db.insert(db.stockCountLines(), StockCountLinesCompanion::insert({.id = newId(),
                                                                              .createdAt = now,
                                                                              .updatedAt = now,
                                                                              .deviceId = c.deviceId,
                                                                              .userId = c.userId,
                                                                              .countId = countId,
                                                                              .productId = productId,
                                                                              .variantId = variantId,
                                                                              .expectedMilli = expected,
                                                                              .countedMilli = counted,
                                                                              .costKobo = product->costPriceKobo}));
            if (counted != expected) {
                ItemsRepo::addMovement(db, c,
                                       {.costKobo = product->costPriceKobo,
                                        .productId = productId,
                                        .qtyMilli = counted - expected,
                                        .type = MovementType::counted,
                                        .ref = countId,
                                        .variantId = variantId,
                                        .atMs = now});
            }
        }
        c.log(db, QStringLiteral("stock_count"), QStringLiteral("stock_count"), countId,
              QString::number(counts.size()) + QStringLiteral(" items"));
        return countId;
    });
}

QFuture<std::optional<MissingReport>> ReportRepo::missingReport(const std::optional<QString>& countId) const {
    return _ctx->db->run([countId, locationId = _ctx->locationId](Db& db) -> std::optional<MissingReport> {
        const auto& sc = db.stockCounts();
        std::optional<StockCount> count;
        if (countId) {
            count = db.select(sc).where(sc.id == *countId).getSingleOrNull();
        } else {
            count = db.select(sc)
                        .where(sc.locationId == locationId && sc.status == "closed")
                        .orderBy(sc.closedAt.desc())
                        .first();
        }
        if (!count) return std::nullopt;
        return missingOf(db, *count);
    });
}

QFuture<std::vector<MissingReport>> ReportRepo::missingForStaff(const QString& userId, std::int64_t from,
                                                                std::int64_t to) const {
    return _ctx->db->run([userId, from, to](Db& db) {
        const auto& sc = db.stockCounts();
        const std::vector<StockCount> counts =
            db.select(sc)
                .where(sc.status == "closed" && sc.closedAt >= from && sc.closedAt < to)
                .orderBy(sc.closedAt.desc())
                .get();
        std::vector<MissingReport> out;
        for (const StockCount& count : counts) {
            // On duty: a shift at the count's location that overlaps its period,
            // or a sale there within it.
            const std::int64_t onDuty =
                db.queryOne(QStringLiteral(
                                "SELECT (SELECT COUNT(*) FROM shifts WHERE user_id = ?1 AND deleted = 0"
                                " AND location_id = ?4 AND created_at < ?3 AND (closed_at IS NULL OR closed_at > ?2))"
                                " + (SELECT COUNT(*) FROM sales WHERE user_id = ?1 AND deleted = 0"
                                " AND location_id = ?4 AND created_at >= ?2 AND created_at < ?3) AS n"),
                            {userId, periodStart(count), periodEnd(count), count.locationId})
                    .integer(QStringLiteral("n"));
            if (onDuty == 0) continue;
            MissingReport report = missingOf(db, count);
            if (!report.missing.empty()) out.push_back(std::move(report));
        }
        return out;
    });
}

QFuture<std::vector<ItemActivity>> ReportRepo::activity() const {
    const std::int64_t now = _ctx->now();
    return _ctx->db->run([now, locationId = _ctx->locationId](Db& db) {
        std::vector<ItemActivity> out;
        const auto& mv = db.stockMovements();
        const QString m = QStringLiteral("m"), si = QStringLiteral("si");
        const QString moved = heldSumSql(mv.qtyMilli, m), sold = heldSumSql(mv.qtyMilli, m, true);
        const Rows rows =
            db.query(QStringLiteral(
                         "SELECT p.id, p.name, p.low_stock_level AS low, p.cost_price_kobo AS cost,"
                         // A serial unit is valued at its own cost, not the item's.
                         " CASE WHEN p.measure_type = 'serial' THEN (SELECT COALESCE(%1,0) FROM serial_items si"
                         " WHERE si.product_id = p.id AND si.deleted = 0 AND si.status IN ('in_stock','returned')"
                         " AND si.location_id = ?1) END AS serial_cost,"
                         " (SELECT COALESCE(%2,0) FROM stock_movements m"
                         " WHERE m.product_id = p.id AND m.deleted = 0 AND m.location_id = ?1) AS stock,"
                         " (SELECT COALESCE(%3,0) FROM stock_movements m WHERE m.product_id = p.id"
                         " AND m.deleted = 0 AND m.type = 'sold' AND m.location_id = ?1 AND m.created_at >= ?2) AS s7,"
                         " (SELECT COALESCE(%3,0) FROM stock_movements m WHERE m.product_id = p.id"
                         " AND m.deleted = 0 AND m.type = 'sold' AND m.location_id = ?1 AND m.created_at >= ?3"
                         " AND m.created_at < ?2) AS p28,"
                         " (SELECT COALESCE(%3,0) FROM stock_movements m WHERE m.product_id = p.id"
                         " AND m.deleted = 0 AND m.type = 'sold' AND m.location_id = ?1 AND m.created_at >= ?4) AS s30"
                         " FROM products p WHERE p.deleted = 0 AND p.active = 1")
                         .arg(heldSumSql(db.serialItems().costKobo, si), moved, sold),
                     {locationId, now - kWeekMs, now - 35 * kDayMs, now - 30 * kDayMs});
        out.reserve(rows.size());
        for (const ResultRow& r : rows)
            out.push_back({r.text(QStringLiteral("id")), r.text(QStringLiteral("name")),
                           r.integer(QStringLiteral("stock")), r.integer(QStringLiteral("low")),
                           r.integer(QStringLiteral("s7")), r.integer(QStringLiteral("p28")),
                           r.integer(QStringLiteral("s30")), r.integer(QStringLiteral("cost")),
                           r.optInteger(QStringLiteral("serial_cost"))});
        return out;
    });
}

QFuture<std::int64_t> ReportRepo::soldInLast(const QString& productId) const {
    const std::int64_t since = _ctx->now() - 28 * kDayMs;
    return _ctx->db->run([productId, since, locationId = _ctx->locationId](Db& db) {
        return db
            .queryOne(QStringLiteral("SELECT COALESCE(%1,0) AS q FROM stock_movements m"
                                     " WHERE product_id = ? AND deleted = 0 AND type = 'sold' AND created_at >= ?"
                                     " AND location_id = ?")
                          .arg(heldSumSql(db.stockMovements().qtyMilli, QStringLiteral("m"), true)),
                      {productId, since, locationId})
            .integer(QStringLiteral("q"));
    });
}

}  // namespace tavo
