// Report figures of a time window, missing stock after a count, and the item
// lists of restock and slow stock. Pure values and folds; the queries that
// feed them are in data/report_repo.
#pragma once

#include "domain/sale_calc.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <map>
#include <vector>

namespace tavo {

/// One product's result in a report window.
struct ItemRank {
    QString name;
    std::int64_t qtyMilli = 0;    ///< base quantity sold minus base quantity returned
    std::int64_t profitKobo = 0;  ///< line totals - line costs, then - refunds + returned costs

    bool operator==(const ItemRank&) const = default;
};

/// One product of the sale-line aggregate.
struct ReportSaleLine {
    QString productId;
    QString name;
    std::int64_t qtyMilli = 0;
    std::int64_t totalKobo = 0;
    std::int64_t costKobo = 0;
    std::int64_t discountKobo = 0;

    bool operator==(const ReportSaleLine&) const = default;
};

/// One product of the return aggregate.
struct ReportReturn {
    QString productId;
    std::int64_t qtyMilli = 0;
    std::int64_t refundKobo = 0;
    std::int64_t costKobo = 0;

    bool operator==(const ReportReturn&) const = default;
};

/// One payment method of the payment aggregate (refunds are negative).
struct ReportPayment {
    PaymentMethod method = PaymentMethod::cash;
    std::int64_t amountKobo = 0;

    bool operator==(const ReportPayment&) const = default;
};

/// The money figures of a window. Build it with buildReport. Every figure and
/// derived figure is held within 64 bits (wide::saturate): rows written before
/// the store refused numbers past their bounds make a figure past its bound
/// (which pages show as needing a fix), never a failed report.
struct DayReport {
    std::int64_t salesKobo = 0;  ///< line totals of the window's sales - refunds of its returns
    /// Net paid per method; after buildReport it holds all five methods, which
    /// iterate in declared order (cash, transfer, pos, credit, tradeIn).
    std::map<PaymentMethod, std::int64_t> byMethod;
    std::int64_t costKobo = 0;  ///< cost of sold lines - cost of returned quantities
    std::int64_t expensesKobo = 0;
    std::int64_t saleCount = 0;
    std::int64_t refundsKobo = 0;
    std::vector<ItemRank> topByProfit;  ///< up to five, highest profit first
    std::vector<ItemRank> topByQty;     ///< up to five, highest quantity first
    std::int64_t discountKobo = 0;
    std::int64_t vatKobo = 0;  ///< VAT of the sales - VAT of the returns
    std::int64_t feesKobo = 0;

    /// salesKobo - costKobo: the gross profit; kHeldFigure when either is held.
    std::int64_t grossProfitKobo() const;
    /// salesKobo + feesKobo - costKobo - expensesKobo: the money made;
    /// kHeldFigure when any of them is held.
    std::int64_t netProfitKobo() const;
    /// (salesKobo - costKobo) as basis points of salesKobo; 0 when salesKobo is
    /// 0, kHeldFigure when the gross profit is held.
    std::int64_t marginBasisPoints() const;

    bool operator==(const DayReport&) const = default;
};

/// Folds the aggregate rows of a window into its report. Products are ranked
/// only when they have sale lines in the window; ties keep the order in which
/// the products first appear in saleLines.
DayReport buildReport(std::int64_t expensesKobo, std::int64_t feesKobo, const std::vector<ReportSaleLine>& saleLines,
                      const std::vector<ReportPayment>& payments, const std::vector<ReportReturn>& returns,
                      std::int64_t saleCount, std::int64_t vatKobo);

/// Whether a figure of `r` that a report shows is held (past its bound): the
/// sales, each payment method, the refunds, VAT and fees, the quantities
/// ranked and, with `profit` (a user who sees profit), the cost, the profits,
/// the expenses and the profits ranked. What a user cannot see raises no
/// "needs a fix" for them.
bool showsHeldFigure(const DayReport& r, bool profit);

/// A row behind a figure that needs a fix: one of its numbers is past its
/// bound (written before the store refused such numbers). Its page is where
/// it is looked at and mended.
struct FixLead {
    enum class Kind { sale, expense, entry, payment };
    Kind kind = Kind::sale;
    QString id;             ///< the sale's, the expense's, the debt entry's or the payment's id
    QString label;          ///< the sale's number; the expense's category; the entry's note; the payer's name
    std::int64_t atMs = 0;  ///< when it was written

    bool operator==(const FixLead&) const = default;
};

/// The rows behind figures that need a fix: the oldest and how many there are.
struct FixLeads {
    std::optional<FixLead> first;
    std::int64_t count = 0;

    bool operator==(const FixLeads&) const = default;
};

/// One counted line as reported.
struct CountResult {
    QString name;  ///< the product's name, "?" when the product is unknown
    std::int64_t expectedMilli = 0;
    std::int64_t countedMilli = 0;
    std::int64_t costKobo = 0;  ///< cost per base unit

    /// The value of what the count found missing (negative for an overcount):
    /// costKobo x (expectedMilli - countedMilli) / 1000, made in 128 bits;
    /// kHeldFigure past a total's bound or from a cost past its bound.
    std::int64_t missingKobo() const;
    /// countedMilli - expectedMilli (negative when some is missing), made in
    /// 128 bits; kHeldFigure past the quantity bound.
    std::int64_t differenceMilli() const;

    bool operator==(const CountResult&) const = default;
};

/// The lines counted below their expected stock, highest missing value first.
std::vector<CountResult> missingOnly(const std::vector<CountResult>& results);

/// The sum of missingKobo() over the lines; kHeldFigure when any is held.
std::int64_t missingValueKobo(const std::vector<CountResult>& lines);

/// One product at the current location, as the restock and slow-stock lists
/// read it.
struct ItemActivity {
    QString id;
    QString name;
    std::int64_t stockMilli = 0;   ///< may be negative
    std::int64_t lowMilli = 0;     ///< low-stock level; 0 means none set
    std::int64_t sold7Milli = 0;   ///< sold in the last 7 days
    std::int64_t prev28Milli = 0;  ///< sold in the 28 days before those 7
    std::int64_t sold30Milli = 0;  ///< sold in the last 30 days
    std::int64_t costKobo = 0;     ///< cost per base unit
    /// For an item tracked by serial numbers: the sum of the costs of its units
    /// in stock here (each unit keeps its own cost: a phone taken in trade
    /// costs what was given for it). None for other items.
    std::optional<std::int64_t> serialCostKobo = std::nullopt;

    /// The cost value of the stock: the serial units' costs for a serial item,
    /// else costKobo x stockMilli / 1000, made in 128 bits; kHeldFigure past a
    /// total's bound or from a cost past its bound.
    std::int64_t stockValueKobo() const;

    bool operator==(const ItemActivity&) const = default;
};

/// The items at or under their low-stock level, or selling more than 1.5 times
/// faster over the last 7 days than over the 28 before; input order kept.
std::vector<ItemActivity> restockList(const std::vector<ItemActivity>& items);

/// The items with stock and no sale in 30 days, highest stock value first.
std::vector<ItemActivity> deadStock(const std::vector<ItemActivity>& items);

/// The cost value of the stock on hand; items with no or negative stock add
/// nothing; kHeldFigure when any value is held.
std::int64_t moneyTiedUp(const std::vector<ItemActivity>& items);

}  // namespace tavo
