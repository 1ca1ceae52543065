/*
 * Turns a chosen item into a cart line, adds it to the cart or merges it with an equal line, and
 * applies quantity and price edits. Every change is first tried on a copy or checked after the
 * fact, and the cart is only left changed when lineFits and safeTotals accept the result. After a
 * quantity or price edit, fitDiscount brings the line's discount back within the new gross and,
 * for a user without bigDiscount, within the shop's limit computed by maxDiscountFor.
 */
#include "ui/sell/sell_cart.h"

#include "domain/wide_int.h"
#include "ui/stock/unit_picker.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace tavo {

// The largest such d is ceil(n / 20000) - 1. Base 5000 at limit 1000: n = 2001 * 5000 =
// 10,005,000, ceil gives 501, so d = 500; 500 is 10% of 5000, while 501 would round to 1002 basis
// points. The product is formed in 128 bits so a large base cannot overflow.
std::int64_t maxDiscountFor(std::int64_t baseKobo, std::int64_t limitBasisPoints) {
    // A base of 0 or below, or a negative limit, allows no discount at all.
    if (baseKobo <= 0 || limitBasisPoints < 0) return 0;
    // divRound(d * 10000, base) <= limit  <=>  d * 20000 < (2 * limit + 1) * base.
    const wide::i128 n = (wide::i128(2) * limitBasisPoints + 1) * baseKobo;
    const wide::i128 d = (n + 19999) / 20000 - 1;
    // A limit above 100% would give more than the base: limit 20000 on base 100 gives d = 200,
    // clamped here to 100.
    return d > baseKobo ? baseKobo : static_cast<std::int64_t>(d);
}

namespace {

// Size comes before colour, and an empty part is skipped.
QStringList variantParts(const ProductVariant& variant) {
    QStringList parts;
    if (!variant.size.isEmpty()) parts << variant.size;
    if (!variant.colour.isEmpty()) parts << variant.colour;
    return parts;
}

}  // namespace

QString variantLineName(const QString& productName, const ProductVariant& variant) {
    return productName + QStringLiteral(" (") + variantParts(variant).join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString variantLabel(const ProductVariant& variant) { return variantParts(variant).join(QStringLiteral(" · ")); }

// A variant's own price comes first, then the location's price, then the product's price; a
// variant without a price still takes the location price.
std::int64_t unitPriceFor(const ItemView& item, const UnitDef& unit, const ProductVariant* variant) {
    std::int64_t base = item.product.sellPriceKobo;
    if (variant && variant->sellPriceKobo) {
        base = *variant->sellPriceKobo;
    } else if (item.locationPriceKobo) {
        base = *item.locationPriceKobo;
    }
    // The picker and the item page show the same price by the same rule.
    return unitPriceFrom(base, unit);
}

CartLine makeCartLine(const ItemView& item, const UnitDef& unit, std::int64_t qtyMilli, const ProductVariant* variant,
                      const std::optional<QString>& serialId, const std::optional<QString>& serialLabel) {
    CartLine line;
    line.productId = item.product.id;
    line.name = variant ? variantLineName(item.product.name, *variant) : item.product.name;
    if (variant) line.variantId = variant->id;
    line.serialId = serialId;
    line.serialLabel = serialLabel;
    line.unit = unit;
    line.qtyMilli = qtyMilli;
    line.unitPriceKobo = unitPriceFor(item, unit, variant);
    line.discountKobo = 0;
    // Cost follows the variant when it has one, else the product; a location never changes the
    // cost.
    line.costKobo = variant && variant->costPriceKobo ? *variant->costPriceKobo : item.product.costPriceKobo;
    return line;
}

bool lineFits(const CartLine& line) {
    // The raw fields are checked before any product is formed, so the multiplications below start
    // from bounded values.
    if (line.unit.factorMilli < 1 || !withinBound(Bound::unitSize, line.unit.factorMilli) ||
        !withinBound(Bound::price, line.unitPriceKobo) || !withinBound(Bound::price, line.costKobo) ||
        !withinBound(Bound::quantity, line.qtyMilli))
        return false;
    // Any exception raised while computing gross, base quantity or cost counts as a line that does
    // not fit.
    try {
        const std::int64_t gross = line.grossKobo();
        const std::int64_t base = line.baseQtyMilli();
        return gross >= 0 && withinBound(Bound::amount, gross) && withinBound(Bound::quantity, base) &&
               withinBound(Bound::amount, priceTimesQtyMilli(line.costKobo, base));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::size_t> addOrMerge(std::vector<CartLine>& cart, const CartLine& line) {
    // A line with a serial never merges, and existing serial lines are skipped as merge targets.
    // Lines merge only when product, variant and unit name are equal; the unit's factor is not
    // compared.
    if (!line.serialId) {
        for (std::size_t i = 0; i < cart.size(); ++i) {
            CartLine& old = cart[i];
            if (old.productId != line.productId || old.variantId != line.variantId || old.unit.unit != line.unit.unit ||
                old.serialId)
                continue;
            std::int64_t qty;
            if (__builtin_add_overflow(old.qtyMilli, line.qtyMilli, &qty)) return std::nullopt;
            CartLine merged = old.copyWith({.qtyMilli = qty});
            if (!lineFits(merged)) return std::nullopt;
            // The old line is kept so the cart can be restored when the totals with the merged
            // line cannot be counted.
            const CartLine before = old;
            old = merged;
            if (!safeTotals(cart)) {
                old = before;
                return std::nullopt;
            }
            return i;
        }
    }
    if (!lineFits(line)) return std::nullopt;
    // The line is appended first because safeTotals judges the whole cart; it is removed again on
    // failure.
    cart.push_back(line);
    if (!safeTotals(cart)) {
        cart.pop_back();
        return std::nullopt;
    }
    return cart.size() - 1;
}

std::optional<SaleTotals> safeTotals(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo,
                                     const VatRule& vat, std::int64_t feeKobo) {
    // Only overflow_error is turned into none; any other exception from saleTotals reaches the
    // caller.
    try {
        const SaleTotals t = saleTotals(lines, saleDiscountKobo, vat, feeKobo);
        if (!withinBound(Bound::amount, t.subtotalKobo) || !withinBound(Bound::amount, t.totalKobo) ||
            !withinBound(Bound::amount, t.costKobo))
            return std::nullopt;
        return t;
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
}

DiscountFit fitDiscount(CartLine& line, const DiscountPolicy& policy) {
    const std::int64_t gross = line.grossKobo();
    // Example: gross 3000 and discount 5000 without bigDiscount at limit 1000 gives cap 300,
    // reported as loweredToLimit; with bigDiscount the cap is 3000 and the result is
    // cappedAtGross. A negative gross ends as discount 0.
    if (line.discountKobo > gross) {
        // A line whose gross fell below its discount: at most the gross, and
        // for a user without bigDiscount at most the shop's share of it.
        const std::int64_t cap =
            policy.bigDiscount ? gross : std::min(gross, maxDiscountFor(gross, policy.limitBasisPoints));
        const bool limited = cap < gross;
        line = line.copyWith({.discountKobo = std::max<std::int64_t>(cap, 0)});
        return limited ? DiscountFit::loweredToLimit : DiscountFit::cappedAtGross;
    }
    // A discount within the gross but past the shop's limit is lowered to the largest allowed
    // amount.
    if (!policy.bigDiscount && !discountAllowed(line.discountKobo, gross, policy.limitBasisPoints)) {
        line = line.copyWith({.discountKobo = maxDiscountFor(gross, policy.limitBasisPoints)});
        return DiscountFit::loweredToLimit;
    }
    return DiscountFit::kept;
}

std::optional<DiscountFit> setLineQty(CartLine& line, std::int64_t qtyMilli, const DiscountPolicy& policy) {
    if (qtyMilli <= 0) return std::nullopt;
    // The copy takes the new quantity and its discount fit, so a refused edit leaves the line
    // exactly as it was.
    CartLine next = line.copyWith({.qtyMilli = qtyMilli});
    if (!lineFits(next)) return std::nullopt;
    const DiscountFit fit = fitDiscount(next, policy);
    line = next;
    return fit;
}

std::optional<DiscountFit> setLinePrice(CartLine& line, std::int64_t priceKobo, const DiscountPolicy& policy) {
    // Amounts past the amount bound are refused before a copy is made.
    if (priceKobo < 0 || priceKobo > kMaxAmountKobo) return std::nullopt;
    CartLine next = line.copyWith({.unitPriceKobo = priceKobo});
    if (!lineFits(next)) return std::nullopt;
    const DiscountFit fit = fitDiscount(next, policy);
    line = next;
    return fit;
}

// Quantities are in thousandths, so one unit is 1000; cart.at throws on an index outside the cart.
bool plusOne(std::vector<CartLine>& cart, std::size_t index, const DiscountPolicy& policy) {
    CartLine& line = cart.at(index);
    std::int64_t qty;
    if (__builtin_add_overflow(line.qtyMilli, 1000, &qty)) return false;
    return setLineQty(line, qty, policy).has_value();
}

DiscountFit minusOne(std::vector<CartLine>& cart, std::size_t index, const DiscountPolicy& policy) {
    CartLine& line = cart.at(index);
    // At one unit or less (a half unit too) the line is removed rather than reduced.
    if (line.qtyMilli <= 1000) {
        cart.erase(cart.begin() + static_cast<std::ptrdiff_t>(index));
        return DiscountFit::kept;
    }
    // When the lower quantity is refused, the line stays unchanged and the result is kept.
    return setLineQty(line, line.qtyMilli - 1000, policy).value_or(DiscountFit::kept);
}

}  // namespace tavo
