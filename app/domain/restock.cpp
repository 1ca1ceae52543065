/*
 * Turns 28 days of sales and the stock on hand into restock advice, checks a selling price against
 * its cost, and builds a supplier order message. The three functions share no state; each works in
 * thousandths of a unit or in kobo and widens to 128 bits wherever a product could pass 64 bits.
 */
#include "domain/restock.h"

#include "domain/bounds.h"
#include "domain/money.h"
#include "domain/wide_int.h"

#include <stdexcept>

namespace tavo {

RestockAdvice restockAdvice(std::int64_t unitFactorMilli, std::int64_t sold28Milli, std::int64_t stockMilli) {
    if (unitFactorMilli < 1) throw std::invalid_argument("unit factor must be above zero");
    RestockAdvice a;
    // A held sales total makes all three figures kHeldFigure, daysLeft included, before any
    // division is tried.
    if (!withinBound(Bound::total, sold28Milli)) return {kHeldFigure, kHeldFigure, kHeldFigure};
    a.avgDailyMilli = divRound(sold28Milli, 28);
    // daysLeft stays empty when nothing sold; e.g. stock 10000 and sold 28000 give 10000*28/28000
    // = 10 days, truncated.
    if (sold28Milli > 0)
        a.daysLeft = !withinBound(Bound::quantity, stockMilli) ? kHeldFigure
                     : stockMilli <= 0                         ? 0
                                                               : wide::i128(stockMilli) * 28 / sold28Milli;
    const std::int64_t target = mulDivRound(sold28Milli, 14, 28);  // fourteen days of average sales
    const std::int64_t have = stockMilli < 1 ? 0 : stockMilli;
    if (target > have) {
        const wide::i128 shortfall = wide::i128(target) - have;
        // Ceiling division, so a part unit is ordered whole: a shortfall of 2500 with a factor of
        // 1000 gives (2500+999)/1000 = 3 units.
        a.orderUnits = wide::saturate((shortfall + unitFactorMilli - 1) / unitFactorMilli);
    }
    return a;
}

std::optional<PriceIssue> priceCheck(std::int64_t costKobo, std::int64_t sellKobo) {
    if (costKobo <= 0) return std::nullopt;
    if (sellKobo < costKobo) return PriceIssue::belowCost;
    // In 128 bits: prices written before their bound was kept may be any size.
    if (wide::divRound((wide::i128(sellKobo) - costKobo) * 10000, sellKobo) < 500) return PriceIssue::tooClose;
    return std::nullopt;
}

QString shoppingList(const QString& businessName, const std::vector<ShoppingLine>& lines) {
    QString out = QStringLiteral("*Order from ") + businessName + QStringLiteral("*\n\n");
    for (const ShoppingLine& l : lines)
        out += QStringLiteral("\u2022 ") + l.name +
               QStringLiteral(": ") +  // Whole units, as thousandths through the formatter.
               figureText(figureOf(wide::i128(l.qty) * 1000, {}, Bound::quantity), {}, Bound::quantity) + u' ' +
               l.unit + u'\n';
    out += QStringLiteral("\nThank you.");
    return out;
}

}  // namespace tavo
