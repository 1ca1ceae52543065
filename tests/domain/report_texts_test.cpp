/*
 * Checks the report wording against whole expected strings: the one-line headline, the full chat
 * summary built from a DayReport, how the period word is picked from the label, and how signed
 * amounts print. Amounts go in as kobo and come out as naira with thousands commas, and kobo show
 * only when nonzero, so 100050 kobo reads ₦1,000.50.
 */
#include "domain/report_texts.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

// Sales ₦10,000 at a cost of ₦6,000 over the given count of sales, with expenses.
DayReport dayOf(std::int64_t saleCount, std::int64_t expensesKobo, std::int64_t salesKobo = 1000000,
                std::int64_t costKobo = 600000) {
    // Only expenses and the sale count come from buildReport; sales and cost are then overwritten,
    // so profit is 1,000,000 − 600,000 − 100,000 = 300,000 kobo, the ₦3,000 of the first case.
    DayReport r = buildReport(expensesKobo, 0, {}, {}, {}, saleCount, 0);
    r.salesKobo = salesKobo;
    r.costKobo = costKobo;
    return r;
}

TEST(ReportTextsTest, Headlines) {
    struct Case {
        DayReport report;
        std::int64_t missing;
        const char* period;
        const char* want;
    };
    // The headline has three forms: a profit, where 0 still counts as made (₦0); a loss worded
    // with "after expenses"; and "No sales" whenever the count is 0, even if there are expenses.
    // The missing-items sentence is dropped at 0 and singular at 1.
    const Case cases[] = {
        {dayOf(3, 100000), 1, "today", "You made ₦3,000 profit today. 1 item may be missing."},
        {dayOf(3, 100000), 0, "today", "You made ₦3,000 profit today."},
        {dayOf(3, 500050), 2, "in this period",
         "You lost ₦1,000.50 in this period after expenses. 2 items may be missing."},
        {dayOf(1, 400000), 0, "today", "You made ₦0 profit today."},
        {dayOf(0, 500000), 0, "today", "No sales today yet."},
        {dayOf(0, 0), 3, "in this period", "No sales in this period yet. 3 items may be missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(headline(c.report, c.missing, c.period), QString::fromUtf8(c.want));
    }
}

TEST(ReportTextsTest, FullDailySummary) {
    const DayReport r = buildReport(150000, 20000,
                                    {{"rice", "Rice 50kg", 2000, 6000000, 5000000, 0},
                                     {"beans", "Beans", 10000, 1500000, 1000000, 50000},
                                     {"oil", "Palm oil", 3000, 900000, 750000, 0},
                                     {"salt", "Salt", 5000, 100000, 80000, 0}},
                                    {{PaymentMethod::cash, 5000000},
                                     {PaymentMethod::transfer, 2520000},
                                     {PaymentMethod::credit, 1000000},
                                     {PaymentMethod::cash, -20000}},
                                    {}, 6, 0);
    // Item sales are ₦85,000 and cost ₦68,300, giving ₦16,700 gross, which is 16,700/85,000 =
    // 19.65%; less ₦1,500 of expenses that leaves ₦15,400. The two cash parts merge to 5,000,000 −
    // 20,000 = ₦49,800, Salt's ₦200 margin is left out of the best items, and 1,250,000 and 50,000
    // kobo become the two debt lines.
    const QString text = dailySummaryText("Mama Ada Stores", 2, 1250000, "Today", r, {"Rice 50kg", "Salt"}, 50000);
    EXPECT_EQ(text,
              "*Mama Ada Stores: Today*\n"
              "You made ₦15,400 profit today. 2 items may be missing.\n"
              "\n"
              "*Sales*: ₦85,000 (6 sales)\n"
              "  Cash: ₦49,800\n"
              "  Transfer: ₦25,200\n"
              "  Credit (unpaid): ₦10,000\n"
              "*Cost of goods*: ₦68,300\n"
              "*Gross profit*: ₦16,700 (19.65%)\n"
              "*Expenses*: ₦1,500\n"
              "*Money made*: ₦15,400\n"
              "\n"
              "*Best items*\n"
              "  Rice 50kg: ₦10,000\n"
              "  Beans: ₦5,000\n"
              "  Palm oil: ₦1,500\n"
              "\n"
              "*Owed to you*: ₦12,500\n"
              "*You owe*: ₦500\n"
              "\n"
              "*Restock*: Rice 50kg, Salt\n"
              "\n"
              "Sent from Tavo");
}

TEST(ReportTextsTest, QuietPeriodSummary) {
    // Expenses and no sales; only the supplier is owed; no restock, no best items.
    const DayReport r = buildReport(250000, 0, {}, {}, {}, 0, 0);
    // With every payment total at 0, no method lines appear. Both debt lines still show, ₦0
    // included, because one side is nonzero.
    EXPECT_EQ(dailySummaryText("Shop", 0, 0, "This week", r, {}, 50000),
              "*Shop: This week*\n"
              "No sales in this period yet.\n"
              "\n"
              "*Sales*: ₦0 (0 sales)\n"
              "*Cost of goods*: ₦0\n"
              "*Gross profit*: ₦0 (0%)\n"
              "*Expenses*: ₦2,500\n"
              "*Money made*: -₦2,500\n"
              "\n"
              "*Owed to you*: ₦0\n"
              "*You owe*: ₦500\n"
              "\n"
              "Sent from Tavo");
}

TEST(ReportTextsTest, PeriodWordFromLabel) {
    const DayReport r = buildReport(0, 0, {}, {{PaymentMethod::cash, 100}}, {}, 0, 0);
    // The label matches "today" with case ignored but without trimming, so "Today " and any other
    // word give "in this period".
    EXPECT_TRUE(dailySummaryText("S", 0, 0, "TODAY", r, {}, 0).contains("No sales today yet."));
    EXPECT_TRUE(dailySummaryText("S", 0, 0, "tOdAy", r, {}, 0).contains("No sales today yet."));
    EXPECT_TRUE(dailySummaryText("S", 0, 0, "Yau", r, {}, 0).contains("No sales in this period yet."));
    EXPECT_TRUE(dailySummaryText("S", 0, 0, "Today ", r, {}, 0).contains("No sales in this period yet."));
    // Only the cash total is not 0: exactly one method line; no debt lines.
    const QString text = dailySummaryText("S", 0, 0, "Today", r, {}, 0);
    EXPECT_TRUE(text.contains("\n  Cash: ₦1\n*Cost of goods*"));
    // Both debts are 0 here, so the debt section is left out entirely.
    EXPECT_FALSE(text.contains("Owed to you"));
}

TEST(ReportTextsTest, NegativeMethodTotalIsWritten) {
    const DayReport r = buildReport(0, 0, {}, {{PaymentMethod::pos, -250000}}, {}, 0, 0);
    // A negative method total keeps its line, with the minus sign before the naira sign.
    EXPECT_TRUE(dailySummaryText("S", 0, 0, "Today", r, {}, 0).contains("\n  POS: -₦2,500\n"));
}

}  // namespace
