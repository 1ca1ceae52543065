#include "domain/bounds.h"
#include "domain/debts.h"
#include "domain/transfer.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tavo;

namespace {

constexpr std::int64_t kDay = 86'400'000;

// Local midnight of 1 January 2026 plus (day - 1) days and the given hours.
std::int64_t at(int day, int hour = 9, int minute = 0) {
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() + (day - 1) * kDay +
           (hour * 60 + minute) * 60'000LL;
}

TEST(DebtsRulesTest, DaysOverdueCoversOldestDebtsFirst) {
    // +5,000 on day 1, +3,000 on day 10, -6,000 on day 12: the payment covers the
    // first debt whole and the second in part, so day 10 is the oldest open debt.
    std::vector<DebtEntry> e = {{"c", 5000, at(1)}, {"c", 3000, at(10)}, {"c", -6000, at(12)}, {"other", 999, at(1)}};
    EXPECT_EQ(balanceOf("c", e), 2000);
    EXPECT_EQ(daysOverdue("c", e, at(20)), 10);
    // The entries' order in the list does not matter, only their times.
    std::vector<DebtEntry> shuffled = {e[2], e[3], e[1], e[0]};
    EXPECT_EQ(daysOverdue("c", shuffled, at(20)), 10);

    e.push_back({"c", -2000, at(15)});
    EXPECT_EQ(balanceOf("c", e), 0);
    EXPECT_EQ(daysOverdue("c", e, at(20)), 0);
}

TEST(DebtsRulesTest, ABalanceTakingInAnEntryPastItsBoundNeedsAFix) {
    // An entry past an amount's bound is one the store refuses today: the
    // balance made with it needs a fix, however small the sum, so it is never
    // sent to a customer or counted into the total as money.
    const std::int64_t max = bounds::kAmountKobo;
    struct Case {
        const char* what;
        std::vector<DebtEntry> entries;
        std::int64_t balance;
    };
    const std::vector<Case> cases = {
        {"at the bound", {{"c", max, at(1)}, {"c", -max, at(2)}, {"c", max, at(3)}}, max},
        {"a kobo past it", {{"c", 5000, at(1)}, {"c", max + 1, at(2)}}, kHeldFigure},
        {"twice the bound", {{"c", 2 * max, at(1)}}, kHeldFigure},
        {"a payment past it", {{"c", 5000, at(1)}, {"c", -(max + 1), at(2)}}, kHeldFigure},
        {"past it both ways, adding up to 0", {{"c", 2 * max, at(1)}, {"c", -2 * max, at(2)}}, kHeldFigure},
        {"at the 64-bit limit", {{"c", INT64_MAX, at(1)}}, kHeldFigure},
        {"another's entry past it", {{"c", 5000, at(1)}, {"other", 2 * max, at(1)}}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(balanceOf("c", c.entries), c.balance);
    }
}

TEST(DebtsRulesTest, DaysOverdueEdges) {
    struct Case {
        const char* what;
        std::vector<DebtEntry> entries;
        std::int64_t now;
        std::int64_t days;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, at(5), 0},
        {"exactly covered debt counts as paid",
         {{"c", 1000, at(1)}, {"c", 1000, at(2)}, {"c", -1000, at(3)}},
         at(9),
         7},
        {"overpaid", {{"c", 1000, at(1)}, {"c", -5000, at(2)}}, at(9), 0},
        {"partial day truncates", {{"c", 1000, at(1, 9)}}, at(3, 8, 59), 1},
        {"debt in the future gives 0", {{"c", 1000, at(4)}}, at(1), 0},
        {"payment before the debt still covers it", {{"c", -1000, at(1)}, {"c", 1000, at(2)}}, at(9), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(daysOverdue("c", c.entries, c.now), c.days) << c.what;
}

TEST(DebtsRulesTest, SortDebtorsByBalanceThenDays) {
    const std::vector<PartyBalance> in = {
        {"a", "Ada", "", 500, 3},  {"b", "Bayo", "", 0, 0},     {"c", "Chidi", "", 2000, 1},
        {"d", "Dayo", "", 500, 9}, {"e", "Emeka", "", -300, 0}, {"f", "Femi", "", 500, 3},
    };
    const std::vector<PartyBalance> out = sortDebtors(in);
    std::vector<QString> ids;
    for (const auto& p : out) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<QString>{"c", "d", "a", "f"}));
    EXPECT_EQ(in.size(), 6u);  // input untouched
    EXPECT_EQ(in[0].id, "a");
}

TEST(DebtsRulesTest, StatementText) {
    const auto rows = withRunningBalance({
        {at(1), "Debt", 500000, 0},
        {at(2), "Sale 01-260102-3", 123450, 0},
        {at(31, 23, 30), "Payment", -1000000, 0},
        {at(32), "Zero", 0, 0},
    });
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].balanceKobo, 623450);
    EXPECT_EQ(rows[2].balanceKobo, -376550);
    EXPECT_EQ(statementText("Mama Put Stores", "Bola", rows),
              QString::fromUtf8("*Mama Put Stores: statement for Bola*\n"
                                "\n"
                                "1/1/2026  Debt  +₦5,000  = ₦5,000\n"
                                "2/1/2026  Sale 01-260102-3  +₦1,234.50  = ₦6,234.50\n"
                                "31/1/2026  Payment  -₦10,000  = -₦3,765.50\n"
                                "1/2/2026  Zero  ₦0  = -₦3,765.50\n"
                                "\n"
                                "*Balance: -₦3,765.50*"));
    EXPECT_EQ(statementText("Shop", "Ngozi", {}), QString::fromUtf8("*Shop: statement for Ngozi*\n\n\n*Balance: ₦0*"));
}

// An entry past an amount's bound but within a total's is no figure either:
// it and every balance after it read "Needs a fix" in what the customer gets.
TEST(DebtsRulesTest, AStatementEntryIsCheckedAgainstItsOwnBound) {
    const std::int64_t pastAmount = bounds::kAmountKobo * 2;  // ₦20,000,000,000: within a total's bound
    const auto rows = withRunningBalance({
        {at(1), "Debt", 250000, 0},
        {at(2), "Synced", pastAmount, 0},
        {at(3), "Payment", -100000, 0},
    });
    EXPECT_EQ(rows[0].balanceKobo, 250000);
    EXPECT_EQ(rows[1].balanceKobo, kHeldFigure);
    EXPECT_EQ(rows[2].balanceKobo, kHeldFigure);
    const QString text = statementText("Shop", "Bola", rows);
    EXPECT_EQ(text, QString::fromUtf8("*Shop: statement for Bola*\n"
                                      "\n"
                                      "1/1/2026  Debt  +₦2,500  = ₦2,500\n"
                                      "2/1/2026  Synced  Needs a fix  = Needs a fix\n"
                                      "3/1/2026  Payment  -₦1,000  = Needs a fix\n"
                                      "\n"
                                      "*Balance: Needs a fix*"));
    EXPECT_FALSE(text.contains(QStringLiteral("20,000,000,000")));
    // The balance behind a reminder is the party's, held the same way.
    EXPECT_EQ(balanceOf("c", {{"c", 250000, at(1)}, {"c", pastAmount, at(2)}}), kHeldFigure);
}

TEST(DebtsRulesTest, ReminderMessage) {
    EXPECT_EQ(reminderMessage("Mama Put Stores", "Bola", {"Rice 50kg", "Palm oil"}, 1250050),
              QString::fromUtf8("Good day Bola,\n\nThis is a friendly reminder from Mama Put Stores. "
                                "Your balance with us is ₦12,500.50.\nFor: Rice 50kg, Palm oil\n\n"
                                "Please pay when you can. Thank you for your custom!"));
    EXPECT_EQ(reminderMessage("", "Bola", {}, 200000),
              QString::fromUtf8("Good day Bola,\n\nThis is a friendly reminder from . Your balance with us is "
                                "₦2,000.\n\nPlease pay when you can. Thank you for your custom!"));
}

TEST(TransferRulesTest, TotalMissingCountsShortfallsOnly) {
    EXPECT_EQ(totalMissing({}), 0);
    EXPECT_EQ(totalMissing({{5000, 5000}, {2000, 2000}}), 0);
    EXPECT_EQ(totalMissing({{5000, 4000}, {2000, 0}, {5000, 6000}}), 3000);
}

}  // namespace
