// Sale calculation: cart lines, payments, VAT, totals, change and refunds.
// Every division goes through divRound or allocate.
#pragma once

#include "domain/money.h"
#include "domain/units.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// How a part of a sale was paid; stored by name.
enum class PaymentMethod { cash, transfer, pos, credit, tradeIn };
inline constexpr std::array kPaymentMethods{PaymentMethod::cash, PaymentMethod::transfer, PaymentMethod::pos,
                                            PaymentMethod::credit, PaymentMethod::tradeIn};
/// The stored name ("cash", "transfer", "pos", "credit", "tradeIn").
QString nameOf(PaymentMethod m);
/// The method of that exact name; cash for any other text.
PaymentMethod parsePaymentMethod(const QString& text);

/// One payment of a sale.
struct PaymentPart {
    PaymentMethod method = PaymentMethod::cash;
    std::int64_t amountKobo = 0;

    bool operator==(const PaymentPart&) const = default;
};

/// A VAT rate with its mode. Rate 0 (the default rule) means no VAT.
struct VatRule {
    std::int64_t basisPoints = 0;  ///< 750 = 7.5 %
    bool inclusive = true;         ///< prices already include VAT; false: VAT is added on top

    /// The VAT contained in (inclusive) or due on (added) an amount; 0 for a rate
    /// below 1 or an amount below 1 kobo.
    std::int64_t vatOn(std::int64_t amountKobo) const;
    /// What the customer pays for an amount: the amount itself when inclusive,
    /// else amount + vatOn(amount).
    std::int64_t payable(std::int64_t amountKobo) const;

    bool operator==(const VatRule&) const = default;
};

/// The fields a cart edit may change; unset fields keep their value.
struct CartLineEdit {
    std::optional<std::int64_t> qtyMilli = std::nullopt;
    std::optional<std::int64_t> unitPriceKobo = std::nullopt;
    std::optional<std::int64_t> discountKobo = std::nullopt;
};

/// One line of the cart.
struct CartLine {
    QString productId;
    QString name;  ///< product name, for a variant with " (size colour)"
    std::optional<QString> variantId;
    std::optional<QString> serialId;     ///< the serial_items row sold on this line
    std::optional<QString> serialLabel;  ///< the serial number shown with the line
    UnitDef unit;                        ///< the unit the line is sold in
    std::int64_t qtyMilli = 0;           ///< thousandths of unit
    std::int64_t unitPriceKobo = 0;      ///< price of one unit
    std::int64_t discountKobo = 0;       ///< the line's own discount
    std::int64_t costKobo = 0;           ///< cost of one base unit

    /// priceTimesQtyMilli(unitPriceKobo, qtyMilli).
    std::int64_t grossKobo() const;
    /// grossKobo() - discountKobo.
    std::int64_t totalKobo() const;
    /// The quantity in thousandths of the base unit (toBaseMilli with the unit's factor).
    std::int64_t baseQtyMilli() const;
    /// A copy with the given quantity, price or discount replaced.
    CartLine copyWith(const CartLineEdit& edit) const;

    bool operator==(const CartLine&) const = default;
};

/// The totals of a sale, all in kobo.
struct SaleTotals {
    std::int64_t subtotalKobo = 0;       ///< sum of the lines' gross
    std::int64_t lineDiscountsKobo = 0;  ///< sum of the lines' own discounts
    std::int64_t saleDiscountKobo = 0;
    std::int64_t totalKobo = 0;  ///< fee + vat.payable(items)
    std::int64_t costKobo = 0;   ///< sum of cost x base quantity
    std::int64_t vatKobo = 0;    ///< vat.vatOn(items)
    std::int64_t feeKobo = 0;

    /// The items amount: subtotal - line discounts - sale discount.
    std::int64_t itemsKobo() const;

    bool operator==(const SaleTotals&) const = default;
};

/// Totals of a cart. VAT is worked out once on the whole items amount. Nothing
/// is clamped: a discount larger than the items gives a negative items amount.
SaleTotals saleTotals(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo = 0,
                      const VatRule& vat = VatRule{}, std::int64_t feeKobo = 0);

/// The figures the pay sheet shows of a sale, each made in 128 bits from the
/// cart: exact when it and every figure it is made from are within an
/// amount's bound, else kHeldFigure. So a sale whose VAT or fee takes it past
/// the bound still shows its items, VAT and fee as they are, and only what
/// passes the bound is marked.
struct SaleBreakdown {
    std::int64_t itemsKobo = 0;  ///< subtotal - line discounts - sale discount
    std::int64_t vatKobo = 0;    ///< the VAT contained in or added to the items
    std::int64_t feeKobo = 0;
    std::int64_t totalKobo = 0;  ///< fee + what the customer pays for the items

    bool operator==(const SaleBreakdown&) const = default;
};

/// The breakdown of a cart as saleTotals would total it, never failing.
SaleBreakdown saleBreakdown(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo, const VatRule& vat,
                            std::int64_t feeKobo);

/// Each line's share of a sale discount, in line order: allocate over the lines'
/// gross - own discount (the last line takes the remainder).
std::vector<std::int64_t> spreadSaleDiscount(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo);

/// Problem codes of paymentProblem; screens show "sale_" + code.
namespace paymentCode {
inline constexpr auto negativeTotal = "negative_total";  ///< the amount due is below zero
inline constexpr auto noPayment = "no_payment";
inline constexpr auto negativePayment = "negative_payment";
inline constexpr auto shortPaid = "short";
inline constexpr auto over = "over";
}  // namespace paymentCode

/// Why the parts cannot pay the amount due, or none when they can. The first
/// that holds: due below 0 "negative_total"; no parts "no_payment"; a part below
/// 0 "negative_payment"; paid below due "short"; paid minus due more than the
/// cash parts can give back as change "over". When none is returned, the
/// settled payments add up to exactly the amount due.
std::optional<QString> paymentProblem(std::int64_t dueKobo, const std::vector<PaymentPart>& parts);

/// Paid minus due when more was paid, else 0.
std::int64_t changeDue(std::int64_t dueKobo, const std::vector<PaymentPart>& parts);

/// The payments as kept after giving change: the change comes off the cash parts
/// in order; parts left at 0 or below are dropped; the order is kept.
std::vector<PaymentPart> settledPayments(std::int64_t dueKobo, const std::vector<PaymentPart>& parts);

/// False exactly when the discount is above 0 and more than limitBasisPoints of
/// the base amount (a base of 0 counts as 0 %).
bool discountAllowed(std::int64_t discountKobo, std::int64_t baseKobo, std::int64_t limitBasisPoints);

/// The refund for returning qty of a line: 0 when lineQty is 0, the whole line
/// total when qty reaches lineQty, else divRound(lineTotal * qty, lineQty).
/// Quantities in thousandths of the base unit.
std::int64_t refundFor(std::int64_t lineQtyMilli, std::int64_t lineTotalKobo, std::int64_t qtyMilli);

}  // namespace tavo
