// Debts between the shop and its customers and suppliers: balances, days
// overdue (payments pay off the oldest debts first), the debtors list, and the
// statement and reminder texts sent by WhatsApp (text between two "*" shows in
// bold there). Fixed English wording. Pure: no database.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace tavo {

/// One ledger entry as the rules see it.
struct DebtEntry {
    QString partyId;
    std::int64_t amountKobo = 0;  ///< signed as stored: above 0 the debt grows, below 0 a payment or return
    std::int64_t createdAt = 0;   ///< epoch milliseconds

    bool operator==(const DebtEntry&) const = default;
};

/// One line of the debtors list.
struct PartyBalance {
    QString id;
    QString name;
    QString phone;                 ///< as stored
    std::int64_t balanceKobo = 0;  ///< above 0: the party owes (or is owed, for a supplier); below 0: overpaid
    std::int64_t daysOverdue = 0;  ///< whole days since the oldest uncovered debt; 0 when none

    bool operator==(const PartyBalance&) const = default;
};

/// One line of a customer's statement.
struct StatementRow {
    std::int64_t createdAt = 0;  ///< epoch milliseconds
    QString note;
    std::int64_t amountKobo = 0;   ///< signed as stored
    std::int64_t balanceKobo = 0;  ///< running balance after this entry

    bool operator==(const StatementRow&) const = default;
};

/// The sum of the amounts of the entries of that party; kHeldFigure when an
/// entry is past an amount's bound or the sum is past a total's.
std::int64_t balanceOf(const QString& partyId, const std::vector<DebtEntry>& entries);

/// Whole days from the oldest debt of the party that its payments have not
/// wholly covered (payments cover debts oldest first) until now; 0 when every
/// debt is covered or the debt lies in the future.
std::int64_t daysOverdue(const QString& partyId, const std::vector<DebtEntry>& entries, std::int64_t now);

/// The lines whose balance is above 0, by balance descending, equal balances by
/// days overdue descending, full ties in input order. The input is not changed.
std::vector<PartyBalance> sortDebtors(const std::vector<PartyBalance>& lines);

/// Running balances of entries taken in the given order (oldest first).
/// Each input is (created time, note, amount); the balance field is filled in.
std::vector<StatementRow> withRunningBalance(std::vector<StatementRow> rows);

/// The statement text: "*<business>: statement for <customer>*", a blank line,
/// one line per row ("d/M/yyyy  note  +₦amount  = ₦balance", local date), a blank
/// line and "*Balance: ₦x*". Rows must carry their running balances.
QString statementText(const QString& businessName, const QString& customerName, const std::vector<StatementRow>& rows);

/// The friendly reminder: greeting, the balance sentence, "For: " and the items
/// when there are any, and the closing line.
QString reminderMessage(const QString& businessName, const QString& customerName, const QStringList& items,
                        std::int64_t balanceKobo);

}  // namespace tavo
