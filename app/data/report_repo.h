// ReportRepo: the figures of a period, the debt totals, stock counts with the
// missing stock they find, and the item activity behind restock and slow
// stock. Also startOfDay, the local midnight from which day windows are built.
//
// Every operation returns a QFuture that completes on the store's worker and
// reads the context's user, location and clock when it is called. Report
// windows are half open: from <= created_at < to, in epoch milliseconds.
//
//   const std::int64_t today = startOfDay(ctx.now());
//   DayReport r = repo.report(today, startOfDayAfter(today, 1), {.locationId = ctx.locationId}).result();
#pragma once

#include "data/ctx.h"
#include "domain/report.h"

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavo {

/// Epoch ms of the local midnight that begins the local calendar day of timeMs
/// (the process's time zone, with its daylight-saving rules). On a day that has
/// no midnight, the first moment of that day.
std::int64_t startOfDay(std::int64_t timeMs);

/// Epoch ms of the local start of the day that lies `days` calendar days after
/// (or before, when negative) the local day of timeMs. Use it to step windows by
/// whole days: a day is not always 86,400,000 ms long where clocks change.
std::int64_t startOfDayAfter(std::int64_t timeMs, int days);

/// Optional limits of a report; without them it covers every location and user.
struct ReportFilter {
    /// Sales, returns and payments by their sale's location; expenses by their own.
    std::optional<QString> locationId = std::nullopt;
    /// Sales by the seller; returns, payments and expenses by who recorded them.
    std::optional<QString> userId = std::nullopt;
};

/// What customers owe the shop and what the shop owes suppliers, net of payments.
struct DebtTotals {
    std::int64_t customers = 0;
    std::int64_t suppliers = 0;

    bool operator==(const DebtTotals&) const = default;
};

/// The missing lines of one stock count with the staff who sold during its period.
struct MissingReport {
    StockCount count;
    std::vector<CountResult> missing;  ///< counted below expected, highest value first
    QStringList staff;                 ///< distinct names of who sold at the count's location in its period
    std::int64_t periodFrom = 0;       ///< start of the count period

    /// The cost value of the missing lines.
    std::int64_t valueKobo() const { return missingValueKobo(missing); }

    bool operator==(const MissingReport&) const = default;
};

/// The figures of a window for the whole shop and for each of some locations.
struct ShopFigures {
    DayReport shop;
    std::vector<DayReport> byLocation;

    bool operator==(const ShopFigures&) const = default;
};

/// The figures of a window for the whole shop and for each live location,
/// paired with the location's name.
struct NamedShopFigures {
    DayReport shop;
    std::vector<std::pair<QString, DayReport>> byLocation;

    bool operator==(const NamedShopFigures&) const = default;
};

class ReportRepo {
public:
    /// The repository keeps a reference to ctx, which must outlive it.
    explicit ReportRepo(const Ctx& ctx) : _ctx(&ctx) {}

    // --- Figures ------------------------------------------------------------

    /// The figures of the window from <= created_at < to. The six aggregate
    /// queries run in one job on the worker, so no write of this app falls
    /// between them.
    QFuture<DayReport> report(std::int64_t from, std::int64_t to, ReportFilter filter = {}) const;
    /// The figures of the window for each of the given locations, in their
    /// order, from one grouped pass of the six aggregates: each equals
    /// report(from, to, {.locationId = id}), to the kobo. A location without
    /// activity gets the figures of an empty window.
    QFuture<std::vector<DayReport>> reportByLocation(std::int64_t from, std::int64_t to,
                                                     const QStringList& locationIds) const;
    /// report(from, to) and reportByLocation(from, to, locationIds) from the
    /// same one grouped pass: the shop's figures are the groups merged.
    QFuture<ShopFigures> shopAndLocations(std::int64_t from, std::int64_t to, const QStringList& locationIds) const;
    /// shopAndLocations(from, to, ids) for the live locations, oldest first as
    /// SetupRepo::locations() lists them, each paired with its name. The list
    /// is read in the same job as the figures: one trip to the worker.
    QFuture<NamedShopFigures> shopAndLiveLocations(std::int64_t from, std::int64_t to) const;
    /// The query variables of a window in placeholder order: from, to, then the
    /// location when given.
    static Params _v(std::int64_t from, std::int64_t to, const std::optional<QString>& locationId);
    /// The rows behind the figures of the window from <= created_at < to
    /// that are past a bound of their table (data/tables.def): a sale whose
    /// own figures or lines are, or whose return or payment in the window is
    /// (as that sale); with `expenses`, an expense. Oldest first.
    ///
    /// With `heaviest`, when no such row is found, the window's sale (or
    /// expense) with the largest figures as the one lead: a figure held only
    /// because rows within their bounds add up past the total's bound has no
    /// row past a bound behind it, and the largest is where to look first.
    /// With `userId`, only that user's rows (the sales, returns, payments and
    /// expenses they wrote), as the report filtered by user counts them.
    QFuture<FixLeads> fixLeads(std::int64_t from, std::int64_t to, bool expenses = true, bool heaviest = false,
                               std::optional<QString> userId = std::nullopt) const;
    /// The live debt entries of a party past their bound: an entry of a sale
    /// as that sale, another as the entry. Oldest first.
    QFuture<FixLeads> debtFixLeads(const QString& partyId) const;
    /// The sums of every live debt entry by party type; kHeldFigure for a
    /// type with an entry past its bound.
    QFuture<DebtTotals> debtTotals() const;

    // --- Stock counts -------------------------------------------------------

    /// Stores a closed count of the current location and returns its id. Keys
    /// are product ids, optionally followed by "|" and a variant id; values the
    /// counted quantity in thousandths of the base unit. Each entry stores a
    /// line with the stock expected before the count, and a "counted" movement
    /// of the difference when there is one. The count's period begins where the
    /// previous count of the location ended (7 days back for the first).
    /// All or nothing: std::invalid_argument("item not found") for a key whose
    /// product does not exist, std::invalid_argument("counted quantity") for a
    /// quantity below 0, TooLarge for one past its bound. An item whose stock
    /// is past its bound first has its movements past their bound retired
    /// (ItemsRepo::retireMovementsPastBounds): the count sets it right.
    QFuture<QString> saveCount(const QMap<QString, std::int64_t>& counts) const;
    /// The missing lines of a count: of countId when given, else of the latest
    /// count of the current location; none when there is no such count.
    QFuture<std::optional<MissingReport>> missingReport(const std::optional<QString>& countId = std::nullopt) const;
    /// The counts closed in from <= closed_at < to, newest first, whose period
    /// saw the user on duty at the count's location (a shift overlapping it or a
    /// sale in it) and which found something missing.
    QFuture<std::vector<MissingReport>> missingForStaff(const QString& userId, std::int64_t from,
                                                        std::int64_t to) const;

    // --- Item activity ------------------------------------------------------

    /// Every live active product with its stock at the current location and
    /// what sold there in the last 7 days, the 28 days before them and the last
    /// 30 days. A sum that takes in a row past its column's bound (a
    /// movement, a unit's cost) is kHeldFigure.
    QFuture<std::vector<ItemActivity>> activity() const;
    /// The quantity of the product sold at the current location in the last 28
    /// days; kHeldFigure when a sold movement among them is past its bound.
    QFuture<std::int64_t> soldInLast(const QString& productId) const;

private:
    const Ctx* _ctx;
};

}  // namespace tavo
