/*
 * Prices a cart and checks how it is paid. Cart lines give gross and net amounts; saleTotals sums
 * them in 64 bits through the wide helpers and applies VAT once to the items amount, while
 * saleBreakdown redoes the same sums in 128 bits and marks any figure past its bound as
 * kHeldFigure. The payment functions judge a list of parts, work out change and settle the parts;
 * the kept parts equal the amount due only when paymentProblem finds nothing.
 */
#include "domain/sale_calc.h"

#include "domain/wide_int.h"

#include <algorithm>

namespace tavo {

using wide::i128;

QString nameOf(PaymentMethod m) {
    switch (m) {
    case PaymentMethod::cash: return QStringLiteral("cash");
    case PaymentMethod::transfer: return QStringLiteral("transfer");
    case PaymentMethod::pos: return QStringLiteral("pos");
    case PaymentMethod::credit: return QStringLiteral("credit");
    case PaymentMethod::tradeIn: return QStringLiteral("tradeIn");
    }
    return QStringLiteral("cash");
}

PaymentMethod parsePaymentMethod(const QString& text) {
    return parseByName(text, kPaymentMethods, PaymentMethod::cash);
}

std::int64_t VatRule::vatOn(std::int64_t amountKobo) const {
    if (basisPoints < 1 || amountKobo < 1) return 0;
    if (inclusive) {
        // Inclusive: the net is amount*10000/(10000+rate), so 10750 kobo at 750 gives a net of
        // 10000 and VAT of 750.
        const i128 net = wide::divRound(i128(amountKobo) * 10000, i128(10000) + basisPoints);
        return wide::narrow(i128(amountKobo) - net);
    }
    // Added on top: 10000 kobo at 750 gives 750.
    return wide::narrow(wide::divRound(i128(amountKobo) * basisPoints, 10000));
}

std::int64_t VatRule::payable(std::int64_t amountKobo) const {
    // Inclusive VAT is already inside the amount, so the customer pays it unchanged.
    return inclusive ? amountKobo : wide::add(amountKobo, vatOn(amountKobo));
}

std::int64_t CartLine::grossKobo() const { return priceTimesQtyMilli(unitPriceKobo, qtyMilli); }

std::int64_t CartLine::totalKobo() const { return wide::sub(grossKobo(), discountKobo); }

std::int64_t CartLine::baseQtyMilli() const { return toBaseMilli(qtyMilli, unit.factorMilli); }

CartLine CartLine::copyWith(const CartLineEdit& edit) const {
    CartLine c = *this;
    if (edit.qtyMilli) c.qtyMilli = *edit.qtyMilli;
    if (edit.unitPriceKobo) c.unitPriceKobo = *edit.unitPriceKobo;
    if (edit.discountKobo) c.discountKobo = *edit.discountKobo;
    return c;
}

std::int64_t SaleTotals::itemsKobo() const {
    return wide::sub(wide::sub(subtotalKobo, lineDiscountsKobo), saleDiscountKobo);
}

SaleTotals saleTotals(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo, const VatRule& vat,
                      std::int64_t feeKobo) {
    SaleTotals t;
    for (const auto& line : lines) {
        t.subtotalKobo = wide::add(t.subtotalKobo, line.grossKobo());
        t.lineDiscountsKobo = wide::add(t.lineDiscountsKobo, line.discountKobo);
        // Cost is kept per base unit, so it is multiplied by the base quantity, not by the
        // quantity in the unit sold.
        t.costKobo = wide::add(t.costKobo, priceTimesQtyMilli(line.costKobo, line.baseQtyMilli()));
    }
    t.saleDiscountKobo = saleDiscountKobo;
    t.feeKobo = feeKobo;
    const std::int64_t items = t.itemsKobo();
    // VAT is charged on the items only; the fee is added outside it.
    t.totalKobo = wide::add(feeKobo, vat.payable(items));
    t.vatKobo = vat.vatOn(items);
    return t;
}

SaleBreakdown saleBreakdown(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo, const VatRule& vat,
                            std::int64_t feeKobo) {
    // A line or a discount past its bound holds every figure made from it.
    bool held = !withinBound(Bound::amount, saleDiscountKobo);
    // Starting from minus the sale discount makes items equal the gross minus line discounts minus
    // the sale discount, as in itemsKobo.
    i128 items = -i128(saleDiscountKobo);
    for (const auto& line : lines) {
        held = held || !withinBound(Bound::price, line.unitPriceKobo) || !withinBound(Bound::quantity, line.qtyMilli) ||
               !withinBound(Bound::amount, line.discountKobo);
        // The line's gross in 128 bits: price times thousandths, divided by 1000 with rounding.
        items += wide::divRound(i128(line.unitPriceKobo) * line.qtyMilli, 1000) - line.discountKobo;
    }
    SaleBreakdown b;
    b.itemsKobo = held ? kHeldFigure : figureOf(items, {}, Bound::amount);
    b.feeKobo = figureOf(feeKobo, {feeKobo}, Bound::amount);
    // VAT and total are both made from the items, so a held items amount holds them too.
    if (b.itemsKobo == kHeldFigure) {
        b.vatKobo = b.totalKobo = kHeldFigure;
        return b;
    }
    i128 vatKobo = 0;
    // The same rule as vatOn: no VAT for a rate below 1 or for items below 1 kobo, including a
    // negative items amount.
    if (vat.basisPoints >= 1 && items >= 1) {
        vatKobo = vat.inclusive ? items - wide::divRound(items * 10000, i128(10000) + vat.basisPoints)
                                : wide::divRound(items * vat.basisPoints, 10000);
    }
    b.vatKobo = figureOf(vatKobo, {}, Bound::amount);
    // Inclusive VAT already sits inside the items, so only added VAT raises the total.
    const i128 total = i128(feeKobo) + items + (vat.inclusive ? 0 : vatKobo);
    // The total is held when VAT or fee is held, even if the sum would fit.
    b.totalKobo =
        b.vatKobo == kHeldFigure || b.feeKobo == kHeldFigure ? kHeldFigure : figureOf(total, {}, Bound::amount);
    return b;
}

std::vector<std::int64_t> spreadSaleDiscount(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo) {
    std::vector<std::int64_t> nets;
    nets.reserve(lines.size());
    // Each line's net (gross minus its own discount) weights its share; allocate splits the
    // discount.
    for (const auto& line : lines) nets.push_back(line.totalKobo());
    return allocate(saleDiscountKobo, nets);
}

namespace {

i128 paidSum(const std::vector<PaymentPart>& parts) {
    i128 paid = 0;
    for (const auto& p : parts) paid += p.amountKobo;
    return paid;
}

}  // namespace

std::optional<QString> paymentProblem(std::int64_t dueKobo, const std::vector<PaymentPart>& parts) {
    if (dueKobo < 0) return QString::fromLatin1(paymentCode::negativeTotal);
    if (parts.empty()) return QString::fromLatin1(paymentCode::noPayment);
    i128 paid = 0, cash = 0;
    for (const auto& p : parts) {
        if (p.amountKobo < 0) return QString::fromLatin1(paymentCode::negativePayment);
        paid += p.amountKobo;
        if (p.method == PaymentMethod::cash) cash += p.amountKobo;
    }
    if (paid < dueKobo) return QString::fromLatin1(paymentCode::shortPaid);
    // Change is given in cash only: the excess must come back out of the cash parts.
    if (paid - dueKobo > cash) return QString::fromLatin1(paymentCode::over);
    return std::nullopt;
}

std::int64_t changeDue(std::int64_t dueKobo, const std::vector<PaymentPart>& parts) {
    const i128 paid = paidSum(parts);
    // Summed in 128 bits, so many large parts cannot overflow before the comparison.
    return paid > dueKobo ? wide::narrow(paid - dueKobo) : 0;
}

std::vector<PaymentPart> settledPayments(std::int64_t dueKobo, const std::vector<PaymentPart>& parts) {
    std::int64_t change = changeDue(dueKobo, parts);
    std::vector<PaymentPart> kept;
    kept.reserve(parts.size());
    for (const auto& p : parts) {
        std::int64_t amount = p.amountKobo;
        // Change comes off cash parts in order: change 300 over cash parts of 200 and 500 leaves 0
        // (dropped) and 400.
        if (p.method == PaymentMethod::cash && change > 0) {
            const std::int64_t m = std::min(amount, change);
            amount -= m;
            change -= m;
        }
        // Parts entered at 0 are dropped too, whatever their method.
        if (amount > 0) kept.push_back({p.method, amount});
    }
    return kept;
}

bool discountAllowed(std::int64_t discountKobo, std::int64_t baseKobo, std::int64_t limitBasisPoints) {
    if (discountKobo <= 0) return true;
    // Held in 128 bits: a huge discount on a tiny base is refused, not an overflow.
    const i128 percent = baseKobo == 0 ? 0 : wide::divRound(i128(discountKobo) * 10000, baseKobo);
    return percent <= limitBasisPoints;
}

std::int64_t refundFor(std::int64_t lineQtyMilli, std::int64_t lineTotalKobo, std::int64_t qtyMilli) {
    // A line with no quantity refunds nothing and avoids a division by zero.
    if (lineQtyMilli == 0) return 0;
    // Pro rata: returning 1000 of 3000 thousandths on a line totalling 900 gives 300.
    if (qtyMilli < lineQtyMilli) return mulDivRound(lineTotalKobo, qtyMilli, lineQtyMilli);
    return lineTotalKobo;
}

}  // namespace tavo
