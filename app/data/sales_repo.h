// Selling in the store: recording a confirmed cart as a sale, returns of a
// sale line, expenses, and the reads behind the sales history, the receipt and
// the sales export.
//
//   SalesRepo sales(ctx);
//   sales.recordSale({.lines = cart,
//                     .customerId = customer,
//                     .payments = {{PaymentMethod::cash, 600000}},
//                     .vat = vatRule,
//                     .shiftId = shift})
//       .then(page, [](const SavedSale& s) { /* s.sale.number, s.changeKobo */ });
//
// Every operation runs on the store's worker as one transaction and reports
// its refusal (SaleProblem, NotEnoughStock, SerialProblem) or any error of the
// store through the returned future; a refused or failed operation writes
// nothing, not even the receipt counter.
#pragma once

#include "data/ctx.h"
#include "domain/sale_calc.h"
#include "domain/serials.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace tavo {

/// A phone (or other serial item) taken from the customer in part payment.
struct TradeIn {
    QString productId;  ///< the serial-tracked product the unit is booked as
    QString serial;     ///< as typed; stored normalised
    std::int64_t valueKobo = 0;

    bool operator==(const TradeIn&) const = default;
};

/// Codes of SaleProblem; screens show the key "sale_" + code.
namespace saleCode {
inline constexpr auto negativePayment = "negative_payment";
inline constexpr auto empty = "empty";
inline constexpr auto overCreditLimit = "over_credit_limit";
inline constexpr auto returnTooMuch = "return_too_much";
/// A credit part, or a refund to credit, with no customer to owe or credit it.
inline constexpr auto creditNeedsCustomer = "credit_needs_customer";
/// A cart line that cannot be sold: a quantity of 0 or below, a negative price,
/// a line discount outside 0 to the line's gross; or a negative sale discount.
inline constexpr auto badLine = "bad_line";
/// A line sold by serial number must be exactly one base unit, and is returned whole.
inline constexpr auto serialQty = "serial_qty";
/// A return on a sale whose lines or payments no longer add up: the owner's
/// Fix comes first, or what the return gives back would stand on figures the
/// Fix then takes out.
inline constexpr auto needsFixFirst = "needs_fix_first";
}  // namespace saleCode

/// Problem word of a SerialProblem raised by a sale: the unit on a cart line is
/// gone or no longer for sale (sold meanwhile, missing, deleted).
namespace serialProblem {
inline constexpr auto notForSale = "not_for_sale";
}  // namespace serialProblem

/// What a return does with a unit whose serial was received again after it
/// was sold (a live unit of the same identity stands in the shop).
enum class UnitBack {
    ask,         ///< refuse with SerialProblem "received_again", naming the serial
    refundOnly,  ///< the unit received again stands: the money goes back, the sold unit stays out of stock
    takeBack,    ///< the return stands: the unit received again is withdrawn (-1000), the sold one comes back
};

/// A sale or a return refused; `code` is one of saleCode or of paymentCode
/// (domain/sale_calc.h).
class SaleProblem : public std::exception {
public:
    explicit SaleProblem(QString code, std::optional<int> line = std::nullopt);
    const QString& code() const { return _code; }
    /// The 1-based position of the cart line at fault, when one line is.
    std::optional<int> line() const { return _line; }
    /// "SaleProblem(short)"; with a line "SaleProblem(bad_line, line 2)".
    const char* what() const noexcept override { return _text.constData(); }

private:
    QString _code;
    std::optional<int> _line;
    QByteArray _text;
};

/// The stock at the current location does not cover the cart.
class NotEnoughStock : public std::exception {
public:
    NotEnoughStock(QString item, std::int64_t haveMilli);
    /// The cart line's name (the last line of the item when it is on several).
    const QString& item() const { return _item; }
    /// The stock on hand, in thousandths of the base unit.
    std::int64_t haveMilli() const { return _haveMilli; }
    /// "NotEnoughStock(Rice 50kg)".
    const char* what() const noexcept override { return _text.constData(); }

private:
    QString _item;
    std::int64_t _haveMilli;
    QByteArray _text;
};

/// A stored sale as the screens use it.
struct SavedSale {
    Sale sale;
    std::vector<SaleLine> lines;    ///< in the order stored
    std::vector<Payment> payments;  ///< every payment of the sale, refunds of later returns included
    std::int64_t changeKobo = 0;    ///< the change given; 0 when read back later
    /// The name of the user who recorded the sale (saleDetail only); none when no user matches.
    std::optional<QString> cashierName = std::nullopt;

    bool operator==(const SavedSale&) const = default;
};

/// One row of the sales export: a sold line, or the fee of a sale.
struct SaleExportRow {
    std::int64_t createdAt = 0;   ///< the sale's time, epoch ms
    QString number;               ///< the receipt number
    QString item;                 ///< the line's product name; the fee note (or "Fee") on a fee row
    QString unit;                 ///< the line's unit; "" on a fee row
    QString staff;                ///< who made the sale; "" when no user matches
    std::int64_t qtyMilli = 0;    ///< in the line's own unit; 1000 on a fee row
    std::int64_t amountKobo = 0;  ///< line total + VAT; the fee on a fee row
    std::int64_t vatKobo = 0;
    std::int64_t gainKobo = 0;          ///< line total - cost; 0 on a fee row
    std::vector<PaymentMethod> paidBy;  ///< distinct methods of the sale's live "sale" payments
    bool isFee = false;

    bool operator==(const SaleExportRow&) const = default;
};

/// What the payment sheet confirms. Fill with designated initializers.
struct NewSale {
    std::vector<CartLine> lines = {};  ///< the cart, in display order
    std::optional<QString> customerId = std::nullopt;
    std::optional<QString> discountReason = std::nullopt;
    std::int64_t feeKobo = 0;  ///< extra charge added to the sale
    QString feeNote = {};
    std::vector<PaymentPart> payments = {};  ///< amounts typed per method (never tradeIn)
    std::int64_t saleDiscountKobo = 0;
    VatRule vat = {};                               ///< the rule applied on the payment sheet
    std::optional<QString> shiftId = std::nullopt;  ///< the cashier's open shift
    std::vector<TradeIn> tradeIns = {};
};

/// The sales repository. Holds the process's Ctx, which must outlive it; the
/// current user and location are read when an operation is called.
class SalesRepo {
public:
    explicit SalesRepo(const Ctx& ctx) : _ctx(&ctx) {}

    // --- Recording and returns ----------------------------------------------

    /// Records a confirmed cart in one transaction: the sale with the next
    /// receipt number of this device for the day, its lines and "sold" stock,
    /// the sold serials, the settled payments, trade-ins, the customer's credit
    /// and the activity log. Gives the sale as saleDetail reads it, with the
    /// change due. Refusals: SaleProblem, NotEnoughStock (unless the shop allows
    /// negative stock), SerialProblem (a sold unit no longer for sale or on two
    /// lines; a trade-in serial already in stock, twice in the sale or a bad IMEI).
    QFuture<SavedSale> recordSale(NewSale sale) const;

    /// Returns qtyMilli (base unit) of a sale line: the return row with its
    /// share of the line's amount, cost and VAT, the stock back at the sale's
    /// location, the serial back as "returned", the refund payment and, for a
    /// refund to credit, a credit note on the sale's customer. Gives the money
    /// given back (refund + VAT). SaleProblem "return_too_much" when qty is not
    /// above 0 or more than is still out; "credit_needs_customer" for a credit
    /// refund on a sale without customer; "serial_qty" for part of a line of a
    /// serial unit. The unit goes back to "returned" only while its sale is
    /// still this line's sale. A refund by trade-in is std::invalid_argument.
    /// A unit sold on the line whose serial was received again since (a live
    /// unit of the same identity) stops the return with SerialProblem
    /// "received_again" unless `unitBack` says which stands.
    QFuture<std::int64_t> returnLine(QString saleLineId, std::int64_t qtyMilli, PaymentMethod method,
                                     std::optional<QString> reason, UnitBack unitBack = UnitBack::ask) const;

    /// The base quantity of a line already returned (live returns).
    QFuture<std::int64_t> returnedFor(QString saleLineId) const;

    /// What the customer owes (positive) or is owed (negative).
    QFuture<std::int64_t> customerBalance(QString customerId) const;

    // --- Figures past their bounds -----------------------------------------

    /// Whether a live row of the sale (the sale, its lines, returns, payments
    /// and debt entries) holds a number past its column's bound, written
    /// before the store refused such numbers.
    /// Also true for a sale that no longer adds up (saleNoLongerAddsUp).
    QFuture<bool> saleNeedsFix(QString saleId) const;
    /// Whether a line or payment of the live sale was retired after it was
    /// written and its live lines or payments no longer add up to its total:
    /// such a sale shows its total held on every read, and mendSale retires
    /// it whole, with its live rows (its stock movements stay: the goods left).
    QFuture<bool> saleNoLongerAddsUp(QString saleId) const;
    /// Sets every number of those rows that is past its column's bound to 0,
    /// all or nothing, with an activity row; gives how many rows changed. A
    /// number past its bound was never a figure of the sale: 0 takes it out
    /// of every sum, and the rows within their bounds keep what they hold.
    QFuture<int> mendSale(QString saleId) const;
    /// Takes out (retires) the live expense when a number of it is past its
    /// bound, with an activity row: an expense of 0 is none, so it goes, to be
    /// recorded again with its real amount. Gives whether it was taken out.
    QFuture<bool> mendExpense(QString expenseId) const;

    // --- Reads ------------------------------------------------------------

    /// The 100 newest live sales, of one user when given.
    QFuture<std::vector<Sale>> recentSales(std::optional<QString> userId = std::nullopt) const;
    /// A sale with its lines and payments and its cashier's name; none when no sale has that id.
    QFuture<std::optional<SavedSale>> saleDetail(QString saleId) const;
    /// One row per sold line and per charged fee of the sales with
    /// from <= created_at < to (of one user when given), by time then number.
    QFuture<std::vector<SaleExportRow>> salesExport(std::int64_t from, std::optional<QString> userId,
                                                    std::int64_t to) const;

    // --- Expenses ---------------------------------------------------------

    /// Stores a cash expense at the current location with its activity-log row.
    /// std::invalid_argument("amount") when the amount is below 1 kobo.
    QFuture<void> addExpense(QString category, std::int64_t amountKobo, QString note,
                             std::optional<QString> shiftId) const;
    /// Live expenses with created_at >= since, of every location and user, newest first.
    QFuture<std::vector<Expense>> expenses(std::int64_t since) const;

private:
    const Ctx* _ctx;
};

}  // namespace tavo
