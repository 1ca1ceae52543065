// Restock advice from recent sales, the selling-price check against cost, and
// the order message to a supplier.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// What to order of one item.
struct RestockAdvice {
    std::int64_t avgDailyMilli = 0;  ///< average quantity sold per day
    std::optional<std::int64_t>
        daysLeft;  ///< whole days of stock left; none when nothing sold; kHeldFigure from a stock past its bound
    std::int64_t orderUnits = 0;  ///< suggested order in whole units of the chosen unit; kHeldFigure from held sales

    bool operator==(const RestockAdvice&) const = default;
};

/// Advice from the quantity sold in the last 28 days and the stock on hand (both
/// in thousandths of the base unit): enough to cover 14 days of average sales,
/// counted in units of unitFactorMilli, a part of a unit rounding up. Negative
/// stock counts as nothing on hand. A quantity sold past a total's bound (a
/// held sum: a movement past its bound) holds every figure of the advice
/// (kHeldFigure): nothing is known of the sales to advise from. Throws
/// std::invalid_argument("unit factor must be above zero") for a factor below 1.
RestockAdvice restockAdvice(std::int64_t unitFactorMilli, std::int64_t sold28Milli, std::int64_t stockMilli);

enum class PriceIssue { belowCost, tooClose };

/// belowCost when the selling price is under the cost; tooClose when the margin
/// is under 5 % of the selling price; none when fine or when no cost is known.
std::optional<PriceIssue> priceCheck(std::int64_t costKobo, std::int64_t sellKobo);

/// One line of a supplier order.
struct ShoppingLine {
    QString name;
    std::int64_t qty = 0;  ///< whole units
    QString unit;

    bool operator==(const ShoppingLine&) const = default;
};

/// The order message for a supplier: a bold heading with the business name, one
/// bullet per line, and "Thank you." (no final line break).
QString shoppingList(const QString& businessName, const std::vector<ShoppingLine>& lines);

}  // namespace tavo
