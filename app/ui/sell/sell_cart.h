// The cart rules of the sell page, apart from any widget: how a chosen item
// becomes a cart line (price, cost, name), when a new line merges with an
// equal one, the quantity, price and discount edits, and the cap that keeps a
// line discount within the line and within what the user may give.
#pragma once

#include "data/items_types.h"
#include "domain/bounds.h"
#include "domain/sale_calc.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// Typed amounts and a line's or a cart's figures past an amount's bound
/// (domain/bounds.h) are too large: the store would refuse them.
inline constexpr std::int64_t kMaxAmountKobo = bounds::kAmountKobo;

/// Who may give how much discount.
struct DiscountPolicy {
    bool bigDiscount = false;              ///< the user may give any discount
    std::int64_t limitBasisPoints = 1000;  ///< the shop's limit for everybody else
};

/// The largest discount on `baseKobo` that discountAllowed accepts at `limitBasisPoints`.
std::int64_t maxDiscountFor(std::int64_t baseKobo, std::int64_t limitBasisPoints);

/// The name of a variant line: "Shirt (M Red)"; empty size or colour left out.
QString variantLineName(const QString& productName, const ProductVariant& variant);
/// The label of a variant in the variant choice: "M · Red".
QString variantLabel(const ProductVariant& variant);

/// The price of one `unit` of the item (or of its variant), as a new line takes it.
std::int64_t unitPriceFor(const ItemView& item, const UnitDef& unit, const ProductVariant* variant);

/// A new cart line of `qtyMilli` of `unit`, discount 0.
CartLine makeCartLine(const ItemView& item, const UnitDef& unit, std::int64_t qtyMilli,
                      const ProductVariant* variant = nullptr, const std::optional<QString>& serialId = {},
                      const std::optional<QString>& serialLabel = {});

/// Adds the line to the cart: to the first equal line without serial (same
/// product, variant and unit name) by quantity, else at the end. Gives the
/// index of the line that holds it; none (cart unchanged) when the merged
/// line, or the cart with it, would be too large to count.
std::optional<std::size_t> addOrMerge(std::vector<CartLine>& cart, const CartLine& line);

/// Whether the store takes a line's figures: its price, quantity (also in base
/// units), unit size, gross and cost within their bounds (domain/bounds.h).
bool lineFits(const CartLine& line);

/// The cart's totals, or none when they cannot be counted or the sale's
/// figures (items, total, cost) are past an amount's bound.
std::optional<SaleTotals> safeTotals(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo = 0,
                                     const VatRule& vat = {}, std::int64_t feeKobo = 0);

/// What an edit did to the line's discount.
enum class DiscountFit {
    kept,            ///< the discount still fits
    cappedAtGross,   ///< lowered to the line's new gross
    loweredToLimit,  ///< lowered to the user's limit (tell "discount_needs_owner")
};

/// Keeps the line's discount within its gross and, for a user without
/// bigDiscount, within the shop's limit.
DiscountFit fitDiscount(CartLine& line, const DiscountPolicy& policy);

/// Replaces the line's quantity and fits its discount; none when the quantity
/// is not above 0 or the line would not fit.
std::optional<DiscountFit> setLineQty(CartLine& line, std::int64_t qtyMilli, const DiscountPolicy& policy);
/// Replaces the line's unit price and fits its discount; none when the price
/// is below 0 or the line would not fit.
std::optional<DiscountFit> setLinePrice(CartLine& line, std::int64_t priceKobo, const DiscountPolicy& policy);

/// Plus: one more unit. False when the line would not fit.
bool plusOne(std::vector<CartLine>& cart, std::size_t index, const DiscountPolicy& policy);
/// Minus: one unit less above one unit, else the line goes. Gives how the discount fared.
DiscountFit minusOne(std::vector<CartLine>& cart, std::size_t index, const DiscountPolicy& policy);

}  // namespace tavo
