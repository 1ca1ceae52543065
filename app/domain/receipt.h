// The plain-text receipt of a sale, as shown, shared and sent by WhatsApp
// (a line between two "*" shows in bold there). Fixed English wording; only
// the VAT and fee labels come translated from the caller.
#pragma once

#include "domain/sale_calc.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// One item line of the receipt.
struct ReceiptLine {
    QString name;               ///< the product name as sold
    std::int64_t qtyMilli = 0;  ///< thousandths of the line's unit
    QString unit;
    std::int64_t amountKobo = 0;  ///< the line's price before discounts, so the discount line takes them off once

    bool operator==(const ReceiptLine&) const = default;
};

/// Everything a receipt shows. Fill it with designated initializers:
/// receiptText({.shopName = ..., .total = ..., ...}).
struct ReceiptArgs {
    QString shopName = {};
    std::int64_t change = 0;    ///< change given
    std::int64_t discount = 0;  ///< all discounts of the sale (sales.discount_kobo)
    std::int64_t fee = 0;
    QString feeLabel = {};
    std::vector<ReceiptLine> lines = {};
    QString number = {};                     ///< the receipt number
    std::vector<PaymentPart> payments = {};  ///< the sale's payments of kind "sale", in order
    QString phone = {};                      ///< the shop's phone; may be empty
    std::optional<QString> servedBy = std::nullopt;
    std::int64_t total = 0;
    std::int64_t vat = 0;
    QString vatLabel = {};
    QDateTime time = {};  ///< when the sale was made, written in local time
};

/// The English label of a payment method in message texts: "Cash", "Transfer",
/// "POS", "Credit (unpaid)", "Trade-in".
QString paymentMethodLabel(PaymentMethod m);

/// The receipt text: bold shop name, phone, number, date, the item lines between
/// separators, discount / VAT / fee when above 0, bold total, one line per
/// payment, change when above 0, who served, and the thank-you line (no final
/// line break).
QString receiptText(const ReceiptArgs& args);

}  // namespace tavo
