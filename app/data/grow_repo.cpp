/*
 * Runs the debt, shift and transfer work of the app on the database worker: each public method
 * copies what it needs (often a context snapshot `c`) into a body that `ctx_.db->transaction` or
 * `ctx_.db->run` executes, and hands the result back as a QFuture. Writes go through transaction
 * bodies, so a throw rolls back every row the body wrote, log rows from `c.log` included. Drawer
 * figures and the leads to their held rows are built from one shared set of SQL fragments, so both
 * read the same payments and expenses. A transfer is written by `send` (lines, unit statuses,
 * outgoing movements). `receive` later finds the serial units by reading those outgoing movements
 * back through `sentUnitsOf`. `missingOf` serves both the receive log and the activity list.
 */
#include "data/grow_repo.h"

#include "data/items_repo.h"
#include "data/fix_leads.h"
#include "data/sale_off.h"
#include "data/unit_history.h"

#include "domain/money.h"

#include <QSet>

#include <algorithm>

#include <stdexcept>

namespace tavo {

namespace {

// Rows written in one statement run keep their insertion order among equal times.
const OrderTerm kInsertionOrder{QStringLiteral("rowid ASC")};
// The reverse of insertion order. It breaks ties after a `created_at` descending order, and picks
// the newest of several price rows that share one moment.
const OrderTerm kNewestInsertedFirst{QStringLiteral("rowid DESC")};
// A transfer's lines in the order they were sent, the same on every device
// (a pulled page comes in the backend's order, not the sender's): each line
// is stamped a millisecond after the one before it.
const OrderTerm kLinesInOrder{QStringLiteral("created_at ASC, id ASC")};

// Called first in each body, so a zero or negative amount throws before anything is read or
// written. For example, 0 kobo is refused and 1 kobo passes.
void requireAmount(std::int64_t amountKobo) {
    if (amountKobo < 1) throw std::invalid_argument("amount");
}

// An opening balance of 0 is allowed and writes no debt entry; only a negative one throws, with
// the same "amount" message as requireAmount.
void requireOpening(std::int64_t openingKobo) {
    if (openingKobo < 0) throw std::invalid_argument("amount");
}

/// A deleted customer or supplier (taken out on another device) takes no
/// payment and no debt.
void requireLiveParty(Db& db, const QString& partyType, const QString& partyId) {
    // The read uses withDeleted so a row taken out elsewhere is still found, and first() so
    // duplicates from sync cannot throw. An id with no row at all counts as not deleted and
    // passes.
    const auto deleted = [&](const auto& t) {
        const auto row = db.select(t).withDeleted().where(t.id == partyId).first();
        return row && row->deleted;
    };
    // Any party type other than "customer" is looked up among suppliers, and the thrown DeletedRow
    // names the matching table.
    if (partyType == QLatin1String("customer") ? deleted(db.customers()) : deleted(db.suppliers()))
        throw DeletedRow(partyType == QLatin1String("customer") ? QStringLiteral("customers")
                                                                : QStringLiteral("suppliers"));
}

// One debt entry with the trimmed note ("Debt" when blank) and its log row.
void bookDebt(Db& db, const CtxSnapshot& c, std::int64_t now, const QString& partyType, const QString& partyId,
              std::int64_t amountKobo, const QString& note) {
    // A note of spaces only trims to empty and so is stored as "Debt".
    const QString trimmed = note.trimmed();
    db.insert(db.debtEntries(), DebtEntriesCompanion::insert({.id = newId(),
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .partyType = partyType,
                                                              .partyId = partyId,
                                                              .amountKobo = amountKobo,
                                                              .note = trimmed.isEmpty() ? "Debt" : trimmed}));
    // The log row names the party by type and id, and carries the amount as figureText renders it.
    c.log(db, "debt_added", partyType, partyId, figureText(amountKobo, {}));
}

// Filters by party id alone, not by party type. Entries written in one millisecond keep their
// write order through the rowid tiebreak, and the running balance of a statement follows that
// order.
std::vector<DebtRow> liveEntries(Db& db, const QString& partyId) {
    const auto& e = db.debtEntries();
    return db.select(e)
        .where(e.partyId == partyId && e.deleted == false)
        .orderBy(e.createdAt.asc(), kInsertionOrder)
        .get();
}

// getSingle throws RowCountError when the customer is absent or was taken out (the read sees live
// rows only), and when sync left two rows under one id. withRunningBalance gets the entries oldest
// first.
CustomerStatement statementOf(Db& db, const QString& customerId) {
    const auto& cu = db.customers();
    const Customer customer = db.select(cu).where(cu.id == customerId).getSingle();
    std::vector<StatementRow> rows;
    for (const DebtRow& e : liveEntries(db, customerId)) rows.push_back({e.createdAt, e.note, e.amountKobo, 0});
    return {customer.name, withRunningBalance(std::move(rows))};
}

// The rows of a shift's drawer, one set per figure (the shift's id is the
// one parameter). The drawer's sums and the leads to its held rows read the
// same sets.
constexpr const char* kShiftCashSales =
    " FROM payments p WHERE p.shift_id = ?1 AND p.deleted = 0 AND p.method = 'cash' AND p.kind = 'sale'";
// Refunds carry no shift: they count against the shift of the sale they
// belong to, whenever and by whoever they were paid out.
constexpr const char* kShiftCashRefunds =
    " FROM payments p JOIN sales s ON s.id = p.sale_id"
    " WHERE s.shift_id = ?1 AND p.deleted = 0 AND s.deleted = 0 AND p.method = 'cash' AND p.kind = 'refund'";
// The shift's cash expenses, tied to the shift by the expense's own `shift_id`.
constexpr const char* kShiftCashExpenses =
    " FROM expenses e WHERE e.shift_id = ?1 AND e.deleted = 0 AND e.method = 'cash'";
// Cash debt payments count toward the shift whose id recordPayment stored on the payment; a
// payment stored with no shift falls in no drawer.
constexpr const char* kShiftCashDebtPayments =
    " FROM payments p WHERE p.shift_id = ?1 AND p.deleted = 0 AND p.method = 'cash' AND p.kind = 'debt_payment'";

// Every figure is one aggregate query over one fragment, with the shift id bound as `?1`. The
// opening comes from the caller: closeShift passes the stored row's value, shiftCash passes the
// value on the Shift it was given.
ShiftCash cashOf(Db& db, const QString& shiftId, std::int64_t openingKobo) {
    // A row past its bound holds the sum it goes into, and so the drawer.
    const QString paid = heldSumSql(db.payments().amountKobo, QStringLiteral("p"));
    // An aggregate without GROUP BY always yields exactly one row, so queryOne cannot throw here.
    // COALESCE turns the empty case (a shift with no such rows) into 0 instead of null.
    const auto sum = [&](const QString& held, const char* rows) {
        return db.queryOne(QStringLiteral("SELECT COALESCE(%1,0) AS t").arg(held) + QLatin1String(rows), {shiftId})
            .integer(QStringLiteral("t"));
    };
    ShiftCash cash;
    cash.openingKobo = openingKobo;
    // Read first, so that the check below can replace it with kHeldFigure whatever the sum was.
    cash.cashSalesKobo = sum(paid, kShiftCashSales);
    // A sale of the shift that no longer adds up holds the cash it was paid
    // in: the drawer cannot be checked against it until it is mended.
    if (!db.query(QStringLiteral("SELECT 1 FROM sales s WHERE s.shift_id = ?1 AND s.deleted = 0 AND ") +
                      saleOffSql(db, QStringLiteral("s")) + QStringLiteral(" LIMIT 1"),
                  {shiftId})
             .empty())
        cash.cashSalesKobo = kHeldFigure;
    // Refunds are found through the sale's shift, so a refund paid out in a later shift still
    // lowers this shift's expected cash.
    cash.cashRefundsKobo = sum(heldSumSql(db.payments().amountKobo, QStringLiteral("p"), true), kShiftCashRefunds);
    cash.cashExpensesKobo = sum(heldSumSql(db.expenses().amountKobo, QStringLiteral("e")), kShiftCashExpenses);
    // Reuses `paid`, the held sum built for sales, since debt payments are also payments rows
    // under the alias `p`.
    cash.cashDebtPaymentsKobo = sum(paid, kShiftCashDebtPayments);
    return cash;
}

// A debt payment is two rows written together: the cash (payments, kind
// "debt_payment") and the entry that lowers the balance (debt_entries, the
// amount negated, no sale). `p` and `d` are paired when they are those two.
const QString kPaymentPairsEntry = QStringLiteral(
    "p.kind = 'debt_payment' AND p.customer_id = d.party_id AND d.party_type = 'customer' AND d.sale_id IS NULL"
    " AND p.created_at = d.created_at AND p.method IS d.method AND p.amount_kobo = -d.amount_kobo");

// Takes out a row whose figures past their bounds go to 0 as it goes: a
// retired row still travels to the other devices, where such a number would
// keep it out for good.
void retire(Db& db, const TableBase& table, const QString& id, std::int64_t now) {
    // Retires the row with the id as `?1` and the time as `?2`. The `deleted = 0` condition makes
    // a second retire of the same row change nothing, so its `updated_at` is not moved again.
    db.execute(QStringLiteral("UPDATE %1 SET deleted = 1, updated_at = ?2, %2 WHERE id = ?1 AND deleted = 0")
                   .arg(table.sqlName(), pastBoundToZeroSql(table)),
               {id, now});
}

// The id of the first live row `sql` selects for `id`, or none.
std::optional<QString> firstId(Db& db, const QString& sql, const QString& id) {
    // Binds `id` as the one parameter. The callers' SQL orders by rowid with LIMIT 1, so the id
    // returned belongs to the earliest-inserted match.
    const Rows rows = db.query(sql, {id});
    if (rows.empty()) return std::nullopt;
    return rows.front().text(QStringLiteral("id"));
}

// A shift is open while `closedAt` is null and it is live. When sync brings two open shifts for
// one user, first() takes the earliest by creation time instead of throwing.
std::optional<Shift> openShiftOf(Db& db, const QString& userId) {
    const auto& s = db.shifts();
    return db.select(s)
        .where(s.userId == userId && s.closedAt.isNull() && s.deleted == false)
        .orderBy(s.createdAt.asc())
        .first();
}

}  // namespace

// ---------------------------------------------------------------------------
// DebtsRepo

QFuture<QString> DebtsRepo::addCustomer(const QString& name, const QString& phone, std::int64_t creditLimitKobo,
                                        std::int64_t openingKobo) const {
    // The snapshot, name, phone, limit and opening are copied into the body, which runs on the
    // worker. The opening is checked before the insert, so a negative opening writes nothing.
    return ctx_.db->transaction([c = ctx_.snapshot(), name, phone, creditLimitKobo, openingKobo](Db& db) {
        requireOpening(openingKobo);
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.customers(), CustomersCompanion::insert({.id = id,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .name = name.trimmed(),
                                                              .phone = phone.trimmed(),
                                                              .creditLimitKobo = creditLimitKobo}));
        // The opening debt is an ordinary debt entry stamped with the customer's own creation
        // time, with the default note "Debt" and its own debt_added log row.
        if (openingKobo > 0) bookDebt(db, c, now, kCustomer, id, openingKobo, QString());
        return id;
    });
}

// The same flow as addCustomer, without a credit limit.
QFuture<QString> DebtsRepo::addSupplier(const QString& name, const QString& phone, std::int64_t openingKobo) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), name, phone, openingKobo](Db& db) {
        requireOpening(openingKobo);
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.suppliers(), SuppliersCompanion::insert({.id = id,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .name = name.trimmed(),
                                                              .phone = phone.trimmed()}));
        if (openingKobo > 0) bookDebt(db, c, now, kSupplier, id, openingKobo, QString());
        return id;
    });
}

// The order is amount, then party, then write. A party deleted on another device throws DeletedRow
// and nothing is stored.
QFuture<void> DebtsRepo::addDebt(const QString& partyType, const QString& partyId, std::int64_t amountKobo,
                                 const QString& note) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), partyType, partyId, amountKobo, note](Db& db) {
        requireAmount(amountKobo);
        requireLiveParty(db, partyType, partyId);
        bookDebt(db, c, c.now(), partyType, partyId, amountKobo, note);
    });
}

// Writes the entry with the amount negated, so the balance falls; only a customer payment also
// gets a payments row. Both rows share `now`, the method and the amount (one negated), which is
// exactly what kPaymentPairsEntry matches, so mendEntry and mendPayment can find each from the
// other. Example: 5000 kobo in cash writes an entry of -5000 and a payment of 5000, and the
// payment counts in the given shift's drawer.
QFuture<void> DebtsRepo::recordPayment(const QString& partyType, const QString& partyId, std::int64_t amountKobo,
                                       const QString& method, const std::optional<QString>& shiftId) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), partyType, partyId, amountKobo, method, shiftId](Db& db) {
        requireAmount(amountKobo);
        requireLiveParty(db, partyType, partyId);
        const std::int64_t now = c.now();
        db.insert(db.debtEntries(), DebtEntriesCompanion::insert({.id = newId(),
                                                                  .createdAt = now,
                                                                  .updatedAt = now,
                                                                  .deviceId = c.deviceId,
                                                                  .userId = c.userId,
                                                                  .partyType = partyType,
                                                                  .partyId = partyId,
                                                                  .amountKobo = -amountKobo,
                                                                  .method = method,
                                                                  .note = QStringLiteral("Payment")}));
        if (partyType == kCustomer) {
            db.insert(db.payments(), PaymentsCompanion::insert({.id = newId(),
                                                                .createdAt = now,
                                                                .updatedAt = now,
                                                                .deviceId = c.deviceId,
                                                                .userId = c.userId,
                                                                .method = method,
                                                                .amountKobo = amountKobo,
                                                                .kind = QStringLiteral("debt_payment"),
                                                                .customerId = partyId,
                                                                .shiftId = shiftId}));
        }
        // One log row per payment, for customers and suppliers alike.
        c.log(db, "debt_payment", partyType, partyId, figureText(amountKobo, {}));
    });
}

// A read through run, not transaction: live customers only, sorted by name.
QFuture<std::vector<Customer>> DebtsRepo::customers() const {
    return ctx_.db->run([](Db& db) {
        const auto& t = db.customers();
        return db.select(t).where(t.deleted == false).orderBy(t.name.asc()).get();
    });
}

QFuture<std::vector<Supplier>> DebtsRepo::suppliers() const {
    return ctx_.db->run([](Db& db) {
        const auto& t = db.suppliers();
        return db.select(t).where(t.deleted == false).orderBy(t.name.asc()).get();
    });
}

// Uses the same order as statements: oldest first, then insertion order.
QFuture<std::vector<DebtRow>> DebtsRepo::entries(const QString& partyId) const {
    return ctx_.db->run([partyId](Db& db) { return liveEntries(db, partyId); });
}

// The deleteRecords permission is checked before any read. The body returns false when the entry
// is not held: not live, not past its bound as pastBoundSql tests, or tied to a sale this store
// has live.
QFuture<bool> DebtsRepo::mendEntry(const QString& entryId) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), entryId](Db& db) {
        c.require(db, Permission::deleteRecords);
        const auto& e = db.debtEntries();
        // An entry of no sale, or of a sale this store does not have (it came
        // before its sale): nothing else can mend it.
        const bool held = !db.query(QStringLiteral("SELECT 1 FROM debt_entries d WHERE d.id = ?1 AND d.deleted = 0"
                                                   " AND (d.sale_id IS NULL OR NOT EXISTS (SELECT 1 FROM sales s"
                                                   " WHERE s.id = d.sale_id AND s.deleted = 0)) AND ") +
                                        pastBoundSql(e, QStringLiteral("d")),
                                    {entryId})
                               .empty();
        // Returning false ends the body normally, so the transaction commits with nothing written.
        if (!held) return false;
        // A payment's entry goes with its cash: the drawer counted that cash.
        const std::optional<QString> payment =
            firstId(db,
                    QStringLiteral("SELECT p.id FROM debt_entries d JOIN payments p ON ") + kPaymentPairsEntry +
                        QStringLiteral(" WHERE d.id = ?1 AND d.deleted = 0 AND p.deleted = 0 ORDER BY p.rowid LIMIT 1"),
                    entryId);
        // The entry and its paired payment are retired with one timestamp, and each gets its own
        // "mend" log row.
        const std::int64_t now = c.now();
        retire(db, e, entryId, now);
        c.log(db, QStringLiteral("mend"), QStringLiteral("debt_entry"), entryId);
        if (payment) {
            retire(db, db.payments(), *payment, now);
            c.log(db, QStringLiteral("mend"), QStringLiteral("payment"), *payment);
        }
        return true;
    });
}

// Mirrors mendEntry from the payment's side: permission first, then the held test, then the
// payment and its paired entry are retired together.
QFuture<bool> DebtsRepo::mendPayment(const QString& paymentId) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), paymentId](Db& db) {
        c.require(db, Permission::deleteRecords);
        const auto& p = db.payments();
        // A debt payment, or a payment of a sale this store does not have: a
        // payment of a sale it has is mended with its sale.
        const bool held = !db.query(QStringLiteral("SELECT 1 FROM payments p WHERE p.id = ?1 AND p.deleted = 0"
                                                   " AND (p.kind = 'debt_payment' OR NOT EXISTS (SELECT 1 FROM sales s"
                                                   " WHERE s.id = p.sale_id AND s.deleted = 0)) AND ") +
                                        pastBoundSql(p, QStringLiteral("p")),
                                    {paymentId})
                               .empty();
        // A sale payment of a sale that is present and live is refused here with false.
        if (!held) return false;
        // Its entry goes with it: the balance counted that payment.
        const std::optional<QString> entry =
            firstId(db,
                    QStringLiteral("SELECT d.id FROM payments p JOIN debt_entries d ON ") + kPaymentPairsEntry +
                        QStringLiteral(" WHERE p.id = ?1 AND p.deleted = 0 AND d.deleted = 0 ORDER BY d.rowid LIMIT 1"),
                    paymentId);
        // The payment is retired before its entry; both use the same `now`.
        const std::int64_t now = c.now();
        retire(db, p, paymentId, now);
        c.log(db, QStringLiteral("mend"), QStringLiteral("payment"), paymentId);
        if (entry) {
            retire(db, db.debtEntries(), *entry, now);
            c.log(db, QStringLiteral("mend"), QStringLiteral("debt_entry"), *entry);
        }
        return true;
    });
}

// Runs as a transaction so the entries and the parties are read from one state. `now` is taken on
// the calling thread and captured by value, for daysOverdue.
QFuture<std::vector<PartyBalance>> DebtsRepo::balances(const QString& partyType, bool everyone) const {
    return ctx_.db->transaction([now = ctx_.now(), partyType, everyone](Db& db) {
        const auto& e = db.debtEntries();
        // Entries grouped by party, so each party's rules see only its own
        // entries: one pass over the ledger, not one per party.
        QHash<QString, std::vector<DebtEntry>> byParty;
        // Only live entries of the requested party type are read, in one query, and then grouped
        // by party id.
        for (const DebtRow& r : db.select(e).where(e.partyType == partyType && e.deleted == false).get())
            byParty[r.partyId].push_back({r.partyId, r.amountKobo, r.createdAt});

        std::vector<PartyBalance> parties;
        // A party with no entries gets this empty list, so balanceOf and daysOverdue still run for
        // it rather than being skipped.
        const std::vector<DebtEntry> none;
        auto add = [&](const QString& id, const QString& name, const QString& phone) {
            const auto found = byParty.constFind(id);
            const std::vector<DebtEntry>& mine = found == byParty.cend() ? none : *found;
            parties.push_back({id, name, phone, balanceOf(id, mine), daysOverdue(id, mine, now)});
        };
        // Any party type other than kCustomer reads the suppliers table.
        if (partyType == kCustomer) {
            const auto& t = db.customers();
            for (const Customer& p : db.select(t).where(t.deleted == false).orderBy(t.name.asc()).get())
                add(p.id, p.name, p.phone);
        } else {
            const auto& t = db.suppliers();
            for (const Supplier& p : db.select(t).where(t.deleted == false).orderBy(t.name.asc()).get())
                add(p.id, p.name, p.phone);
        }

        // sortDebtors gives the first part of the answer. With `everyone`, each party whose
        // balance is below 1 kobo (zero or in credit) is then appended, in name order.
        std::vector<PartyBalance> out = sortDebtors(parties);
        if (everyone) {
            for (const PartyBalance& p : parties)
                if (p.balanceKobo < 1) out.push_back(p);
        }
        return out;
    });
}

// Names the products on live sale lines of the sales behind the party's positive, debt-raising
// entries, each name once. The party type is not filtered, and with no ORDER BY the choice of
// which ten come back is left to SQLite.
QFuture<QStringList> DebtsRepo::creditItems(const QString& partyId) const {
    return ctx_.db->run([partyId](Db& db) {
        QStringList names;
        for (const ResultRow& r : db.query("SELECT DISTINCT l.product_name FROM debt_entries e"
                                           " JOIN sale_lines l ON l.sale_id = e.sale_id AND l.deleted = 0"
                                           " WHERE e.party_id = ? AND e.amount_kobo > 0 AND e.deleted = 0 LIMIT 10",
                                           {partyId}))
            names.append(r.text(QStringLiteral("product_name")));
        return names;
    });
}

// Runs as a transaction so the customer and its entries are read from one state.
QFuture<CustomerStatement> DebtsRepo::statementRows(const QString& customerId) const {
    return ctx_.db->transaction([customerId](Db& db) { return statementOf(db, customerId); });
}

// Builds the same statement as statementRows, then renders it as text under the business name.
QFuture<QString> DebtsRepo::statement(const QString& customerId, const QString& businessName) const {
    return ctx_.db->transaction([customerId, businessName](Db& db) {
        const CustomerStatement s = statementOf(db, customerId);
        return statementText(businessName, s.name, s.rows);
    });
}

// ---------------------------------------------------------------------------
// StaffRepo

QFuture<std::optional<Shift>> StaffRepo::openShift() const {
    // Captures only the user id; the read runs on the worker.
    return ctx_.db->run([userId = ctx_.userId](Db& db) { return openShiftOf(db, userId); });
}

// The open-shift check and the insert run in one transaction on the single worker, so no other
// body can open a shift for this user between them. A second start throws logic_error and writes
// nothing.
QFuture<QString> StaffRepo::startShift(std::int64_t openingCashKobo) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), openingCashKobo](Db& db) {
        if (openShiftOf(db, c.userId)) throw std::logic_error("shift already open");
        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.shifts(), ShiftsCompanion::insert({.id = id,
                                                        .createdAt = now,
                                                        .updatedAt = now,
                                                        .deviceId = c.deviceId,
                                                        .userId = c.userId,
                                                        .locationId = c.locationId,
                                                        .openingCashKobo = openingCashKobo}));
        // The new shift leaves `closedAt` unset, which is what makes openShiftOf find it.
        c.log(db, "shift_open", "shift", id, figureText(openingCashKobo, {}));
        return id;
    });
}

// Builds one UNION query whose rows are (kind, id, label, at) for leadsOf. Each branch adds the
// past-bound test to the same fragment that cashOf sums, so the leads name exactly the rows that
// hold a drawer figure, plus the sales that no longer add up.
QFuture<FixLeads> StaffRepo::shiftFixLeads(const Shift& shift) const {
    return ctx_.db->run([id = shift.id](Db& db) {
        // Past-bound conditions for payments (alias `p`) and expenses (alias `e`), matching the
        // aliases the fragments use.
        const QString payment = pastBoundSql(db.payments(), QStringLiteral("p"));
        const QString expense = pastBoundSql(db.expenses(), QStringLiteral("e"));
        // A sale's payment leads to its sale; a debt payment, or a payment of
        // a sale this store does not have, is named itself, by its payer.
        const QString paid = QStringLiteral(
            "SELECT CASE WHEN ls.id IS NULL THEN 'payment' ELSE 'sale' END AS kind, COALESCE(ls.id, p.id) AS id,"
            " COALESCE(ls.number, cu.name, '') AS label, p.created_at AS at FROM payments p"
            " LEFT JOIN sales ls ON ls.id = p.sale_id AND ls.deleted = 0 AND p.kind = 'sale'"
            " LEFT JOIN customers cu ON cu.id = p.customer_id WHERE p.deleted = 0 AND p.rowid IN (SELECT p.rowid");
        // The first branch picks payments whose rowid is among the held cash-sale and
        // cash-debt-payment rows. Refunds lead to their sale, expenses lead to themselves labelled
        // by category, and broken sales lead to themselves. UNION drops identical rows, such as
        // two held refunds of one sale stamped at the same moment. The ordering by `at`, then
        // `id`, puts the oldest first for leadsOf.
        const QString sql = paid + QLatin1String(kShiftCashSales) + QStringLiteral(" AND ") + payment +
                            QStringLiteral(" UNION ALL SELECT p.rowid") + QLatin1String(kShiftCashDebtPayments) +
                            QStringLiteral(" AND ") + payment + QStringLiteral(")") +
                            QStringLiteral(" UNION SELECT 'sale', s.id, s.number, p.created_at") +
                            QLatin1String(kShiftCashRefunds) + QStringLiteral(" AND ") + payment +
                            QStringLiteral(" UNION SELECT 'expense', e.id, e.category, e.created_at") +
                            QLatin1String(kShiftCashExpenses) + QStringLiteral(" AND ") + expense +
                            QStringLiteral(
                                " UNION SELECT 'sale', s.id, s.number, s.created_at FROM sales s WHERE s.shift_id = ?1"
                                " AND s.deleted = 0 AND ") +
                            saleOffSql(db, QStringLiteral("s")) + QStringLiteral(" ORDER BY at, id");
        // The shift id is bound once as `?1`, and every branch shares it.
        return leadsOf(db.query(sql, {id}));
    });
}

// Uses the opening on the passed Shift rather than re-reading the row.
QFuture<ShiftCash> StaffRepo::shiftCash(const Shift& shift) const {
    return ctx_.db->transaction(
        [id = shift.id, opening = shift.openingCashKobo](Db& db) { return cashOf(db, id, opening); });
}

// Re-reads the stored shift, so a close already made elsewhere is seen. Closing twice throws
// logic_error.
QFuture<std::int64_t> StaffRepo::closeShift(const Shift& shift, std::int64_t countedKobo) const {
    return ctx_.db->transaction([c = ctx_.snapshot(), id = shift.id, countedKobo](Db& db) {
        const auto& s = db.shifts();
        const Shift stored = db.select(s).where(s.id == id).getSingle();
        if (stored.closedAt) throw std::logic_error("shift already closed");
        const ShiftCash cash = cashOf(db, id, stored.openingCashKobo);
        // A held figure behind the expected cash: the drawer cannot be checked
        // against it, so the shift stays open until that figure is mended.
        if (!cash.expectedHolds()) throw TooLarge("expected cash is too large");
        // Safe to take only after expectedHolds passed.
        const std::int64_t expected = cash.expectedKobo();
        const std::int64_t now = c.now();
        // A default change set, so only the four fields set below are written.
        ShiftsCompanion closing;
        closing.updatedAt = now;
        closing.closedAt = now;
        closing.closingCashKobo = countedKobo;
        closing.expectedCashKobo = expected;
        db.update(s).where(s.id == id).write(closing);
        c.log(db, "shift_close", "shift", id,
              "expected " + figureText(expected, {}) + ", counted " + figureText(countedKobo, {}));
        // Returns the difference, where a negative value means short. Example: expected 50000,
        // counted 48000 gives -2000.
        return countedKobo - expected;
    });
}

namespace {

// The SQL must yield exactly one row with a column named `n`; otherwise queryOne throws
// RowCountError.
std::int64_t countOf(Db& db, const char* sql, const Params& params) {
    return db.queryOne(QString::fromLatin1(sql), params).integer(QStringLiteral("n"));
}

// What of each item (and variant) of a transfer did not arrive, summed wide
// over its lines, in the order sent; `shortLines` counts the lines short.
std::vector<MissingItem> missingOf(Db& db, const QString& transferId, std::int64_t* shortLines) {
    // One entry per product and variant pair. Its quantity is added up through FigureSum across
    // every short line of that pair.
    struct Short {
        QString productId;
        std::optional<QString> variantId;
        FigureSum qty;
    };
    // Kept as a vector found by linear search, so items stay in the order their first short line
    // was sent.
    std::vector<Short> shorts;
    // Serial units that never left (sold where they were sent from before they
    // could go) were given back there: they are not missing.
    QHash<QString, std::int64_t> back;
    // Counts, per product, the incoming transfer movements that carry a serial and landed back at
    // the sending location. Each one is a unit given back, held as 1000 milli. Example: 2 units
    // given back gives 2000.
    for (const ResultRow& r :
         db.query(QStringLiteral(
                      "SELECT m.product_id AS product, COUNT(*) AS n FROM stock_movements m JOIN transfers t "
                      "ON t.id = m.reference_id WHERE m.reference_id = ? AND m.type = 'transfer_in' AND "
                      "m.deleted = 0 AND t.deleted = 0 AND m.reason IS NOT NULL AND m.location_id = t.from_location_id "
                      "GROUP BY m.product_id"),
                  {transferId}))
        back.insert(r.text(QStringLiteral("product")), r.integer(QStringLiteral("n")) * 1000);
    const auto& l = db.transferLines();
    // Live lines only, in the order they were sent.
    for (const TransferLine& line : db.select(l).where(l.transferId == transferId).orderBy(kLinesInOrder).get()) {
        // A line not yet received has a null `receivedMilli`, which counts as all arrived, so an
        // unreceived transfer shows nothing missing.
        const std::int64_t got = line.receivedMilli.value_or(line.sentMilli);
        // take removes the product's given-back amount, so it offsets only the first line of that
        // product.
        const std::int64_t given = back.take(line.productId);
        // The difference is computed in 128 bits and passed to figureOf with its inputs. Example:
        // sent 5000, got 2000, given 1000 leaves 2000 missing.
        const std::int64_t missing =
            figureOf(wide::i128(line.sentMilli) - got - given, {line.sentMilli, got, given}, Bound::movement);
        // Zero, or more arriving than was sent, is not a shortage and does not count as a short
        // line.
        if (missing <= 0) continue;
        if (shortLines) ++*shortLines;
        auto it = std::find_if(shorts.begin(), shorts.end(), [&](const Short& s) {
            return s.productId == line.productId && s.variantId == line.variantId;
        });
        if (it == shorts.end()) it = shorts.insert(shorts.end(), Short{line.productId, line.variantId, {}});
        it->qty.add(missing);
    }
    std::vector<MissingItem> out;
    const auto& p = db.products();
    const auto& v = db.productVariants();
    // Products and variants are read withDeleted so an item removed since still has its name. When
    // no row is found, the name and unit stay empty.
    for (Short& s : shorts) {
        MissingItem item;
        if (const std::optional<Product> product =
                db.select(p).withDeleted().where(p.id == s.productId).getSingleOrNull()) {
            item.name = product->name;
            item.unit = product->baseUnit;
        }
        if (s.variantId) {
            if (const std::optional<ProductVariant> variant =
                    db.select(v).withDeleted().where(v.id == *s.variantId).getSingleOrNull()) {
                QStringList parts;
                if (!variant->size.isEmpty()) parts << variant->size;
                if (!variant->colour.isEmpty()) parts << variant->colour;
                // Example: a product named "Shirt" with size "L" and colour "Red" becomes "Shirt
                // (L Red)". Empty parts are left out, and with both empty there is no bracket at
                // all.
                if (!parts.isEmpty()) item.name += QStringLiteral(" (") + parts.join(QLatin1Char(' ')) + u')';
            }
        }
        // figure() gives the summed quantity in milli units.
        item.qtyMilli = s.qty.figure();
        out.push_back(std::move(item));
    }
    return out;
}

// The facts of one log row, from the rows of the thing it names.
ActivityEntry entryOf(Db& db, ActivityRow row) {
    // Chooses the extra facts by the log row's action and entity pair. A pair that matches no
    // branch returns the row with no added facts.
    ActivityEntry e;
    const QString& id = row.entityId;
    const auto is = [&](const char* action, const char* entity) {
        return row.action == QLatin1String(action) && row.entity == QLatin1String(entity);
    };
    if (is("receive", "receipt")) {
        // One movement per line of a counted item; a serial item's line has
        // one per unit, each at the line's cost: its lines are told apart by
        // their cost (two lines of one item at one cost read as one).
        e.count = countOf(db,
                          "SELECT (SELECT count(*) FROM stock_movements m JOIN products p ON p.id = m.product_id"
                          " WHERE m.reference_id = ?1 AND m.deleted = 0 AND p.deleted = 0 AND m.type = 'received'"
                          " AND p.measure_type <> 'serial')"
                          " + (SELECT count(*) FROM (SELECT DISTINCT m.product_id, m.cost_kobo"
                          " FROM stock_movements m JOIN products p ON p.id = m.product_id"
                          " WHERE m.reference_id = ?1 AND m.deleted = 0 AND p.deleted = 0 AND m.type = 'received'"
                          " AND p.measure_type = 'serial')) AS n",
                          {id});
    } else if (is("stock_count", "stock_count")) {
        // Counts the live lines of the stock count.
        e.count = countOf(db, "SELECT count(*) AS n FROM stock_count_lines WHERE count_id = ? AND deleted = 0", {id});
    } else if (is("stock_count", "serial_count")) {
        // Counts only the counted movements that lowered stock, one per serial unit.
        e.count = countOf(db,
                          "SELECT count(*) AS n FROM stock_movements WHERE reference_id = ? AND deleted = 0"
                          " AND type = 'counted' AND qty_milli < 0",
                          {id});
    } else if (is("transfer_out", "transfer")) {
        // Counts the live lines that were sent.
        e.count = countOf(db, "SELECT count(*) AS n FROM transfer_lines WHERE transfer_id = ? AND deleted = 0", {id});
    } else if (is("transfer_in", "transfer")) {
        const auto& l = db.transferLines();
        // Only a transfer that still has a live line gets its missing items and the number of
        // short lines.
        if (db.select(l).where(l.transferId == id).first()) {
            std::int64_t shortLines = 0;
            e.missing = missingOf(db, id, &shortLines);
            e.count = shortLines;
        }
    } else if (is("shift_close", "shift")) {
        // The expected and counted cash are filled only when the shift row exists and is closed.
        const auto& s = db.shifts();
        if (const std::optional<Shift> shift = db.select(s).where(s.id == id).getSingleOrNull();
            shift && shift->closedAt) {
            e.expectedKobo = shift->expectedCashKobo;
            e.countedKobo = shift->closingCashKobo;
        }
    } else if (is("expense", "expense") || is("mend", "expense")) {
        const auto& x = db.expenses();
        // Read withDeleted so that a mended expense (logged as "mend") still shows its category
        // and amount.
        if (const std::optional<Expense> expense = db.select(x).withDeleted().where(x.id == id).getSingleOrNull()) {
            e.category = expense->category;
            e.amountKobo = expense->amountKobo;
        }
    } else if (is("add_staff", "user")) {
        const auto& u = db.users();
        if (const std::optional<User> user = db.select(u).withDeleted().where(u.id == id).getSingleOrNull()) {
            e.staffName = user->name;
            e.staffRole = user->role;
        }
    } else if (is("price_change", "product")) {
        // A log row whose detail is kLocationPriceCleared needs no read.
        if (row.detail == kLocationPriceCleared) {
            e.priceCleared = true;
        } else {
            // The price row this device wrote for the item at the log row's moment.
            const auto& lp = db.locationPrices();
            // Matches the price row by product, writing device and the exact creation time of the
            // log row. When several match, the last inserted wins.
            if (const std::optional<LocationPrice> price =
                    db.select(lp)
                        .withDeleted()  // a later price retires this one; the history keeps it
                        .where(lp.productId == id && lp.deviceId == row.deviceId && lp.createdAt == row.createdAt)
                        .orderBy(kNewestInsertedFirst)
                        .first())
                e.priceKobo = price->sellPriceKobo;
        }
    }
    // The row is moved in last, after every branch has read `row`.
    e.row = std::move(row);
    return e;
}

}  // namespace

// The newest 200 live log rows, each expanded by entryOf, which can run further queries for each
// row.
QFuture<std::vector<ActivityEntry>> StaffRepo::activity() const {
    return ctx_.db->run([](Db& db) {
        const auto& a = db.activityLog();
        std::vector<ActivityEntry> out;
        for (ActivityRow& row :
             db.select(a).where(a.deleted == false).orderBy(a.createdAt.desc(), kNewestInsertedFirst).limit(200).get())
            out.push_back(entryOf(db, std::move(row)));
        return out;
    });
}

// ---------------------------------------------------------------------------
// TransferRepo

QFuture<QString> TransferRepo::send(const QString& toLocationId, const ProductQuantities& quantities,
                                    const SerialPicks& units) const {
    // Every argument and every picked unit is checked before the first write, so a bad request
    // throws and stores nothing.
    return ctx_.db->transaction([c = ctx_.snapshot(), toLocationId, quantities, units](Db& db) {
        const QString from = c.locationId;
        // Sending to the sender's own location is refused.
        if (toLocationId == from) throw std::invalid_argument("destination");
        QSet<QString> seen;
        for (const auto& [productId, qty] : quantities) {
            // Each quantity must be at least 1 milli, and each product may appear once.
            if (qty < 1) throw std::invalid_argument("quantity");
            if (seen.contains(productId)) throw std::invalid_argument("duplicate product");
            seen.insert(productId);
        }
        // A non-empty unit list for a product that is not being sent is refused.
        for (auto it = units.cbegin(); it != units.cend(); ++it)
            if (!seen.contains(it.key()) && !it.value().isEmpty()) throw std::invalid_argument("units");
        // Every unit is read and checked before anything is written.
        const auto& s = db.serialItems();
        QHash<QString, std::vector<SerialItem>> picked;
        QSet<QString> pickedIds;
        for (const auto& [productId, qty] : quantities) {
            // An unknown or deleted product makes getSingle throw.
            const Product product = db.select(db.products()).where(db.products().id == productId).getSingle();
            const QStringList ids = units.value(productId);
            if (parseMeasureType(product.measureType) != MeasureType::serial) {
                if (!ids.isEmpty()) throw std::invalid_argument("units");
                continue;
            }
            // A serial product needs a non-empty unit list, and its quantity must be the unit
            // count times 1000, computed in 128 bits. Example: 3 units need a quantity of 3000.
            if (ids.isEmpty() || wide::i128(ids.size()) * 1000 != qty) throw std::invalid_argument("serial quantity");
            std::vector<SerialItem>& mine = picked[productId];
            for (const QString& unitId : ids) {
                // A unit picked twice, even under different products, is refused.
                if (pickedIds.contains(unitId)) throw std::invalid_argument("units");
                pickedIds.insert(unitId);
                // first() tolerates duplicate rows from sync. The unit must be live, belong to
                // this product, be in stock or returned, sit at the sending location or at none,
                // and be on no standing sale.
                const std::optional<SerialItem> unit = db.select(s).where(s.id == unitId).first();
                // A unit on a standing sale is sold, whatever its row says.
                const bool here = unit && !unit->deleted && unit->productId == productId &&
                                  (unit->status == QLatin1String(serialStatus::inStock) ||
                                   unit->status == QLatin1String(serialStatus::returned)) &&
                                  (!unit->locationId || *unit->locationId == from) && !standingSaleOf(db, unit->id);
                if (!here) throw std::logic_error("unit not in stock");
                mine.push_back(*unit);
            }
        }

        const std::int64_t now = c.now();
        const QString id = newId();
        db.insert(db.transfers(), TransfersCompanion::insert({.id = id,
                                                              .createdAt = now,
                                                              .updatedAt = now,
                                                              .deviceId = c.deviceId,
                                                              .userId = c.userId,
                                                              .fromLocationId = from,
                                                              .toLocationId = toLocationId}));
        const auto& p = db.products();
        // Each line is stamped `now`, `now+1`, `now+2` and so on, in the order given, so
        // kLinesInOrder reads the lines back in send order on every device.
        std::int64_t position = 0;
        for (const auto& [productId, qty] : quantities) {
            // The product's current cost is copied onto the line and its movements.
            const Product product = db.select(p).where(p.id == productId).getSingle();
            const std::int64_t lineAt = now + position++;
            db.insert(db.transferLines(), TransferLinesCompanion::insert({.id = newId(),
                                                                          .createdAt = lineAt,
                                                                          .updatedAt = lineAt,
                                                                          .deviceId = c.deviceId,
                                                                          .userId = c.userId,
                                                                          .transferId = id,
                                                                          .productId = productId,
                                                                          .sentMilli = qty,
                                                                          .costKobo = product.costPriceKobo}));
            // A counted product leaves on one movement of `-qty` from the sending location.
            if (!picked.contains(productId)) {
                ItemsRepo::addMovement(db, c,
                                       {.costKobo = product.costPriceKobo,
                                        .productId = productId,
                                        .qtyMilli = -qty,
                                        .type = MovementType::transferOut,
                                        .ref = id,
                                        .locationId = from,
                                        .atMs = now});
                continue;
            }
            // Each unit leaves on its own movement, which names its serial:
            // that is how the receiving end knows the units of this transfer.
            for (const SerialItem& unit : picked.value(productId)) {
                // The unit is marked in transit before its -1000 movement is written. The movement
                // carries the serial in `reason`, which is what sentUnitsOf reads back.
                SerialItemsCompanion away;
                away.updatedAt = now;
                away.status = QString::fromLatin1(serialStatus::inTransit);
                db.update(s).where(s.id == unit.id).write(away);
                ItemsRepo::addMovement(db, c,
                                       {.costKobo = unit.costKobo,
                                        .productId = productId,
                                        .qtyMilli = -1000,
                                        .type = MovementType::transferOut,
                                        .reason = unit.serial,
                                        .ref = id,
                                        .locationId = from,
                                        .atMs = now});
            }
        }
        // The detail counts products, not units or quantity.
        c.log(db, "transfer_out", "transfer", id, QString::number(quantities.size()) + " items");
        return id;
    });
}

namespace {

/// Every serial unit the transfer sent, in the order sent, each where its last
/// movement put it: the units named by its "transfer_out" movements.
std::vector<SentUnit> sentUnitsOf(Db& db, const Transfer& transfer) {
    // Reads the transfer's outgoing movements that carry a serial, in insertion order, then finds
    // each unit row and decides where it stands now.
    std::vector<SentUnit> out;
    const auto& s = db.serialItems();
    const QString out_ = dbWord(MovementType::transferOut);
    const QString in = dbWord(MovementType::transferIn);
    for (const ResultRow& r : db.query(
             QStringLiteral("SELECT product_id, reason, created_at FROM stock_movements WHERE deleted = 0 AND type = ? "
                            "AND reference_id = ? AND reason IS NOT NULL ORDER BY rowid"),
             {out_, transfer.id})) {
        const QString productId = r.text(QStringLiteral("product_id"));
        const QString serial = r.text(QStringLiteral("reason"));
        // The unit that was on the shelf when it was sent: a serial sold and
        // later added again is another unit.
        std::optional<SerialItem> unit =
            db.select(s)
                .where(s.productId == productId && s.serial == serial && s.deleted == false &&
                       s.createdAt <= r.integer(QStringLiteral("created_at")))
                .orderBy(s.createdAt.desc())
                .first();
        // When no unit existed at the send time, any live unit with that serial is taken; when
        // there is none at all, the movement is skipped.
        if (!unit)
            unit = db.select(s).where(s.productId == productId && s.serial == serial && s.deleted == false).first();
        if (!unit) continue;
        SentUnit sent{*unit};
        const QString& status = unit->status;
        // Brought to the transfer's destination by this transfer.
        const auto broughtHere = [&](const QString& location) {
            return location == transfer.toLocationId &&
                   db.queryFirst(
                         QStringLiteral("SELECT 1 AS x FROM stock_movements WHERE deleted = 0 AND type = ? AND "
                                        "reference_id = ? AND product_id = ? AND reason = ? AND location_id = ?"),
                         {in, transfer.id, productId, serial, transfer.toLocationId})
                       .has_value();
        };
        // A unit on a standing sale is with its customer whatever its row
        // says (a send or an arrival written after the sale on another device).
        if (const std::optional<StandingSale> sale = standingSaleOf(db, unit->id)) {
            // The order of checks matters: a standing sale wins over the status, the status "sold"
            // wins over the movement history, and the unit row's location is used only when there
            // is no history.
            sent.place = SentUnit::Place::sold;
            sent.saleId = sale->saleId;
            sent.saleNumber = sale->saleNumber;
        } else if (status == QLatin1String(serialStatus::sold)) {
            sent.place = SentUnit::Place::sold;
            // The sale id comes from the unit row (empty when unset). The number stays empty when
            // that sale cannot be found.
            sent.saleId = unit->saleId.value_or(QString());
            if (const std::optional<ResultRow> sale =
                    db.queryFirst(QStringLiteral("SELECT number FROM sales WHERE id = ?"), {sent.saleId}))
                sent.saleNumber = sale->text(QStringLiteral("number"));
        } else if (const std::optional<UnitPlace> place = placeByHistory(db, unit->id)) {
            // On the way, missing or on a shelf as its sends, arrivals and
            // counts say, whatever the last write to its row was.
            switch (place->kind) {
            case UnitPlace::Kind::onTheWay:
                // On this transfer's way only while this transfer is the last to send it.
                if (place->transferId == transfer.id) {
                    sent.place = SentUnit::Place::onTheWay;
                } else {
                    sent.place = SentUnit::Place::elsewhere;
                    sent.otherTransferId = place->transferId;
                }
                break;
            case UnitPlace::Kind::missing: sent.place = SentUnit::Place::missing; break;
            case UnitPlace::Kind::onShelf:
                sent.locationId = place->locationId;
                sent.place = broughtHere(sent.locationId) ? SentUnit::Place::arrived : SentUnit::Place::onShelf;
                break;
            }
        } else {
            // With no history, the row's own location decides, and an empty location never matches
            // the destination.
            sent.locationId = unit->locationId.value_or(QString());
            sent.place = broughtHere(sent.locationId) ? SentUnit::Place::arrived : SentUnit::Place::onShelf;
        }
        out.push_back(std::move(sent));
    }
    return out;
}

}  // namespace

QFuture<std::vector<TransferLineResult>> TransferRepo::receive(const QString& transferId,
                                                               const QHash<QString, std::int64_t>& received,
                                                               const QSet<QString>& missingUnits) const {
    // Checks the state of the transfer, then the units named missing, then writes line by line.
    // Any throw rolls back every movement and status written so far.
    return ctx_.db->transaction([c = ctx_.snapshot(), transferId, received, missingUnits](Db& db) {
        const auto& t = db.transfers();
        const Transfer transfer = db.select(t).where(t.id == transferId).getSingle();
        // Also refuses a second receive on this device, since the end of this body sets the status
        // to "received".
        if (transfer.status == QLatin1String("received")) throw std::logic_error("already received");
        // Another device's arrival is half here (its stock, not yet its record):
        // a second one would count the goods twice.
        if (arrivalOnItsWay(db, transferId)) throw std::logic_error("arrived elsewhere");
        const std::int64_t now = c.now();

        // Units are grouped by product, and the ids still on this transfer's way are collected.
        QHash<QString, std::vector<SentUnit>> units;
        QSet<QString> onTheWayIds;
        for (SentUnit& sent : sentUnitsOf(db, transfer)) {
            if (sent.place == SentUnit::Place::onTheWay) onTheWayIds.insert(sent.unit.id);
            units[sent.unit.productId].push_back(std::move(sent));
        }
        // A unit may be named missing only when it is still on this transfer's way.
        for (const QString& id : missingUnits)
            if (!onTheWayIds.contains(id)) throw std::invalid_argument("units");

        const auto& l = db.transferLines();
        const auto& s = db.serialItems();
        std::vector<TransferLineResult> results;
        for (const TransferLine& line : db.select(l).where(l.transferId == transferId).orderBy(kLinesInOrder).get()) {
            const auto lineUnits = units.constFind(line.productId);
            std::int64_t got = 0, back = 0;
            if (lineUnits == units.cend()) {
                // A counted line with no entry in `received` is taken as fully arrived.
                got = received.value(line.productId, line.sentMilli);
            } else {
                // Serial lines are received unit by unit, so passing a quantity for one is
                // refused.
                if (received.contains(line.productId)) throw std::invalid_argument("serial quantity");
                for (const SentUnit& sent : *lineUnits) {
                    const SerialItem& unit = sent.unit;
                    // The unit's +1000 of this transfer, where it now is.
                    const auto unitIn = [&](const QString& location) {
                        ItemsRepo::addMovement(db, c,
                                               {.costKobo = unit.costKobo,
                                                .productId = line.productId,
                                                .qtyMilli = 1000,
                                                .type = MovementType::transferIn,
                                                .reason = unit.serial,
                                                .ref = transferId,
                                                .locationId = location,
                                                .atMs = now});
                    };
                    // Sold, for sale again, gone with another transfer sent
                    // at the same time on another device, or brought by it:
                    // this transfer never carried it, so its stock goes back
                    // where it was sent from; the unit stays as it stands.
                    const bool neverLeft = sent.place != SentUnit::Place::onTheWay;
                    // The unit was not carried, so its 1000 milli count as given back and its
                    // stock returns to the sending location. The unit row is not touched.
                    if (neverLeft) {
                        back += 1000;
                        unitIn(transfer.fromLocationId);
                        continue;
                    }
                    // Units not named missing arrive. Either way the row moves to the destination,
                    // with status in stock or missing, and only an arrived unit adds 1000 and an
                    // incoming movement.
                    const bool arrived = !missingUnits.contains(unit.id);
                    SerialItemsCompanion there;
                    there.updatedAt = now;
                    there.status = QString::fromLatin1(arrived ? serialStatus::inStock : serialStatus::missing);
                    there.locationId = transfer.toLocationId;
                    db.update(s).where(s.id == unit.id).write(there);
                    if (!arrived) continue;
                    got += 1000;
                    unitIn(transfer.toLocationId);
                }
            }
            // Each line reports the amount sent, the amount that arrived, and the amount given
            // back to the sender.
            results.push_back({line.sentMilli, got, back});
            TransferLinesCompanion arrived;
            arrived.updatedAt = now;
            // For a serial line this is the count of arrived units times 1000, whatever the line
            // sent.
            arrived.receivedMilli = got;
            db.update(l).where(l.id == line.id).write(arrived);
            // Counted lines get one incoming movement only when something arrived; serial lines
            // already got one movement per unit.
            if (got >= 1 && lineUnits == units.cend()) {
                ItemsRepo::addMovement(db, c,
                                       {.costKobo = line.costKobo,
                                        .productId = line.productId,
                                        .qtyMilli = got,
                                        .type = MovementType::transferIn,
                                        .ref = transferId,
                                        .locationId = transfer.toLocationId,
                                        .atMs = now});
            }
        }
        // The transfer is marked received and stamped with the same `now` as its movements.
        TransfersCompanion done;
        done.updatedAt = now;
        done.status = QStringLiteral("received");
        done.receivedAt = now;
        db.update(t).where(t.id == transferId).write(done);
        // The record names what is missing item by item with its unit: a sum
        // over different items (pieces and kilograms) would mean nothing.
        QStringList missing;
        // Run after the lines are updated, so missingOf reads the `receivedMilli` values just
        // written.
        for (const MissingItem& item : missingOf(db, transferId, nullptr))
            missing << item.name + u' ' + figureText(item.qtyMilli, QStringLiteral("needs a fix"), Bound::quantity) +
                           u' ' + item.unit;
        // With nothing missing, the detail reads "missing 0".
        c.log(db, "transfer_in", "transfer", transferId,
              missing.isEmpty() ? QStringLiteral("missing 0") : "missing " + missing.join(QStringLiteral(", ")));
        return results;
    });
}

// The units whose place sentUnitsOf gives as on this transfer's way, the same set receive accepts
// as missing.
QFuture<std::vector<SerialItem>> TransferRepo::unitsOnTheWay(const QString& transferId) const {
    return ctx_.db->run([transferId](Db& db) {
        std::vector<SerialItem> out;
        const auto& t = db.transfers();
        const Transfer transfer = db.select(t).where(t.id == transferId).getSingle();
        for (SentUnit& sent : sentUnitsOf(db, transfer))
            if (sent.place == SentUnit::Place::onTheWay) out.push_back(std::move(sent.unit));
        return out;
    });
}

// getSingle throws when the transfer is unknown or has duplicate rows.
QFuture<std::vector<SentUnit>> TransferRepo::sentUnits(const QString& transferId) const {
    return ctx_.db->run([transferId](Db& db) {
        const auto& t = db.transfers();
        return sentUnitsOf(db, db.select(t).where(t.id == transferId).getSingle());
    });
}

// Lines of live transfers grouped by transfer id, in send order. The product join is a LEFT JOIN
// with no deleted test, so a removed product still gives its name, and an absent one gives an
// empty name and unit.
QFuture<QHash<QString, std::vector<TransferItem>>> TransferRepo::contents() const {
    return ctx_.db->run([](Db& db) {
        QHash<QString, std::vector<TransferItem>> out;
        for (const ResultRow& r : db.query(QStringLiteral(
                 "SELECT l.transfer_id AS transfer, COALESCE(p.name, '') AS name, COALESCE(p.base_unit, '') AS unit, "
                 "l.sent_milli AS sent FROM transfer_lines l JOIN transfers t ON t.id = l.transfer_id "
                 "LEFT JOIN products p ON p.id = l.product_id WHERE t.deleted = 0 AND l.deleted = 0 "
                 "ORDER BY l.created_at, l.id")))
            out[r.text(QStringLiteral("transfer"))].push_back(
                {r.text(QStringLiteral("name")), r.text(QStringLiteral("unit")), r.integer(QStringLiteral("sent"))});
        return out;
    });
}

// Live lines in the order sent.
QFuture<std::vector<TransferLine>> TransferRepo::lines(const QString& transferId) const {
    return ctx_.db->run([transferId](Db& db) {
        const auto& l = db.transferLines();
        return db.select(l).where(l.transferId == transferId).orderBy(kLinesInOrder).get();
    });
}

// Live transfers, newest first; ties on time put the last inserted first.
QFuture<std::vector<Transfer>> TransferRepo::transfers() const {
    return ctx_.db->run([](Db& db) {
        const auto& t = db.transfers();
        return db.select(t).where(t.deleted == false).orderBy(t.createdAt.desc(), kNewestInsertedFirst).get();
    });
}

}  // namespace tavo
