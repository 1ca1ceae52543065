/*
 * Pure calculations over debt ledger entries. balanceOf and withRunningBalance add amounts with
 * FigureSum and report kHeldFigure once an entry falls outside Bound::amount. daysOverdue matches
 * the total paid against debts, oldest first. sortDebtors filters and orders the debtors list.
 * statementText and reminderMessage build message text with figureText; the statement expects rows
 * that have already been through withRunningBalance.
 */
#include "domain/debts.h"

#include "domain/money.h"
#include "domain/wide_int.h"

#include <QDateTime>

#include <algorithm>
#include <stdexcept>

namespace tavo {

namespace {

// Milliseconds per day, used to turn a createdAt difference into whole days.
constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace

std::int64_t balanceOf(const QString& partyId, const std::vector<DebtEntry>& entries) {
    // An entry past an amount's bound (the store refuses one today) holds the
    // balance, as the entry's own column would: the sum alone can look exact.
    FigureSum sum;
    bool held = false;
    for (const DebtEntry& e : entries) {
        if (e.partyId != partyId) continue;
        // Once any entry is out of bound the result stays held, though the sum keeps adding.
        held = held || !withinBound(Bound::amount, e.amountKobo);
        sum.add(e.amountKobo);
    }
    return held ? kHeldFigure : sum.figure();
}

std::int64_t daysOverdue(const QString& partyId, const std::vector<DebtEntry>& entries, std::int64_t now) {
    std::vector<const DebtEntry*> mine;
    for (const DebtEntry& e : entries)
        if (e.partyId == partyId) mine.push_back(&e);
    // A stable sort keeps entries with equal timestamps in input order, which decides the debt
    // that payments cover first.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const DebtEntry* a, const DebtEntry* b) { return a->createdAt < b->createdAt; });

    // Magnitudes are summed unsigned: a payment of INT64_MIN still has a size.
    unsigned __int128 paid = 0;
    for (const DebtEntry* e : mine)
        if (e->amountKobo < 0) paid += std::uint64_t(0) - std::uint64_t(e->amountKobo);

    for (const DebtEntry* e : mine) {
        if (e->amountKobo <= 0) continue;
        const auto amount = static_cast<unsigned __int128>(e->amountKobo);
        // Debts of 1000 on day 0 and 500 on day 3 with a payment of -1200: the first debt leaves
        // 200 paid, which is under 500, so days count from day 3.
        if (paid < amount) {
            const std::int64_t days = (now - e->createdAt) / kDayMs;
            // Division truncates toward zero, and a debt dated after now gives 0.
            return days < 0 ? 0 : days;
        }
        paid -= amount;
    }
    return 0;
}

std::vector<PartyBalance> sortDebtors(const std::vector<PartyBalance>& lines) {
    std::vector<PartyBalance> out;
    for (const PartyBalance& p : lines)
        if (p.balanceKobo > 0) out.push_back(p);
    std::stable_sort(out.begin(), out.end(), [](const PartyBalance& a, const PartyBalance& b) {
        // The larger balance comes first; equal balances go by more days overdue; the stable sort
        // keeps input order on full ties.
        if (a.balanceKobo != b.balanceKobo) return a.balanceKobo > b.balanceKobo;
        return a.daysOverdue > b.daysOverdue;
    });
    return out;
}

std::vector<StatementRow> withRunningBalance(std::vector<StatementRow> rows) {
    // An entry past an amount's bound holds every balance from it on, as it
    // holds the party's balance (balanceOf).
    FigureSum running;
    bool held = false;
    for (StatementRow& r : rows) {
        held = held || !withinBound(Bound::amount, r.amountKobo);
        running.add(r.amountKobo);
        // A held entry holds this row and every later one.
        r.balanceKobo = held ? kHeldFigure : running.figure();
    }
    return rows;
}

QString statementText(const QString& businessName, const QString& customerName, const std::vector<StatementRow>& rows) {
    QString out = "*" + businessName + ": statement for " + customerName + "*\n\n";
    std::int64_t balance = 0;
    for (const StatementRow& r : rows) {
        const QDate d = QDateTime::fromMSecsSinceEpoch(r.createdAt).toLocalTime().date();
        // The local date is written d/M/yyyy, with no zero padding.
        out += QString::number(d.day()) + "/" + QString::number(d.month()) + "/" + QString::number(d.year());
        out += "  " + r.note + "  ";
        // Only a positive amount within bound gets "+".
        if (r.amountKobo >= 1 && withinBound(Bound::amount, r.amountKobo)) out += "+";
        out += figureText(r.amountKobo, needsFixWords(), Bound::amount) + "  = " +
               figureText(r.balanceKobo, needsFixWords()) + "\n";
        // The last row's balance becomes the closing line; with no rows it stays 0.
        balance = r.balanceKobo;
    }
    out += "\n*Balance: " + figureText(balance, needsFixWords()) + "*";
    return out;
}

QString reminderMessage(const QString& businessName, const QString& customerName, const QStringList& items,
                        std::int64_t balanceKobo) {
    QString out = "Good day " + customerName + ",\n\nThis is a friendly reminder from " + businessName +
                  ". Your balance with us is " + figureText(balanceKobo, needsFixWords()) + ".";
    // The "For:" line appears only when there are items.
    if (!items.isEmpty()) out += "\nFor: " + items.join(", ");
    out += "\n\nPlease pay when you can. Thank you for your custom!";
    return out;
}

}  // namespace tavo
