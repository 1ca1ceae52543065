/*
 * Checks receiptText, which lays a sale out as text: the shop name in asterisks, an optional
 * phone, the receipt number, the local date and time, and the item lines between dashed rules.
 * After them come the discount, VAT, fee, the bold total, one line per payment, the change and the
 * server. Line quantities are thousandths and amounts are kobo, both printed through the shared
 * formatter. Optional lines appear only for a positive amount or a given text, and any figure past
 * its bound prints the held marker words instead of digits.
 */
#include "domain/receipt.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavo;

namespace {

// Builds a local time from its parts; the receipt prints it as day/month/year and a 24-hour clock.
QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

// An item line is quantity, unit, name, then amount: 2000 thousandths print as 2, 1500 as 1.5, and
// 157550 kobo as ₦1,575.50. With no phone there is no Tel line, and with no server no "Served by"
// line.
TEST(ReceiptTest, PlainCashSaleWithoutPhone) {
    const QString text = receiptText({
        .shopName = "Mama Ada Stores",
        .lines = {{"Rice 50kg", 2000, "bag", 9000000}, {"Beans", 1500, "kg", 157550}},
        .number = "A1B-260105-007",
        .payments = {{PaymentMethod::cash, 9157550}},
        .total = 9157550,
        .time = local(2026, 1, 5, 14, 7),
    });
    EXPECT_EQ(text,
              "*Mama Ada Stores*\n"
              "Receipt A1B-260105-007\n"
              "05/01/2026 14:07\n"
              "----------------\n"
              "2 bag Rice 50kg  ₦90,000\n"
              "1.5 kg Beans  ₦1,575.50\n"
              "----------------\n"
              "*Total: ₦91,575.50*\n"
              "Paid by Cash: ₦91,575.50\n"
              "Thank you for buying!");
}

// Payments print in the given order under their method labels. The total prints as given, not as
// the lines less the discount plus the fee. Midnight shows as 00:00.
TEST(ReceiptTest, EveryOptionalLine) {
    const QString text = receiptText({
        .shopName = "Phone Palace",
        .change = 50000,
        .discount = 100000,
        .fee = 20000,
        .feeLabel = "Delivery",
        .lines = {{"Phone X1", 1000, "piece", 15000000}},
        .number = "A1B-260115-001",
        .payments = {{PaymentMethod::transfer, 11000000},
                     {PaymentMethod::tradeIn, 4000000},
                     {PaymentMethod::credit, 70000},
                     {PaymentMethod::pos, 100},
                     {PaymentMethod::cash, 100000}},
        .phone = "0803 000 1111",
        .servedBy = "Bola",
        .total = 15120000,
        .vat = 1046512,
        .vatLabel = "VAT 7.5% included",
        .time = local(2026, 1, 15, 0, 0),
    });
    EXPECT_EQ(text,
              "*Phone Palace*\n"
              "Tel: 0803 000 1111\n"
              "Receipt A1B-260115-001\n"
              "15/01/2026 00:00\n"
              "----------------\n"
              "1 piece Phone X1  ₦150,000\n"
              "----------------\n"
              "Discount: -₦1,000\n"
              "VAT 7.5% included: ₦10,465.12\n"
              "Delivery: ₦200\n"
              "*Total: ₦151,200*\n"
              "Paid by Transfer: ₦110,000\n"
              "Paid by Trade-in: ₦40,000\n"
              "Paid by Credit (unpaid): ₦700\n"
              "Paid by POS: ₦1\n"
              "Paid by Cash: ₦1,000\n"
              "Change: ₦500\n"
              "Served by Bola\n"
              "Thank you for buying!");
}

// Zero change, fee and VAT and a negative discount all leave their lines out. With no items and no
// payments, only the header, both rules, the total and the thanks remain.
TEST(ReceiptTest, ZeroAndNegativeAmountsLeaveTheirLinesOut) {
    const QString text = receiptText({
        .shopName = "S",
        .change = 0,
        .discount = -5,
        .fee = 0,
        .feeLabel = "Fee",
        .number = "N",
        .total = 0,
        .vat = 0,
        .vatLabel = "VAT",
        .time = local(2026, 12, 31, 23, 59),
    });
    EXPECT_EQ(
        text,
        "*S*\nReceipt N\n31/12/2026 23:59\n----------------\n----------------\n*Total: ₦0*\nThank you for buying!");
}

// Each of the five methods has its own label, and credit is marked as unpaid.
TEST(ReceiptTest, PaymentMethodLabels) {
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::cash), "Cash");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::transfer), "Transfer");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::pos), "POS");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::credit), "Credit (unpaid)");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::tradeIn), "Trade-in");
}

}  // namespace

// Every figure of the receipt at its bound prints exactly; past it (a row
// written before the store refused such numbers, or a held sum) it prints
// "Needs a fix", never a wrapped or saturated number.
TEST(ReceiptTest, EveryFigureAtItsBoundAndPastIt) {
    const std::int64_t amount = bounds::kAmountKobo, qty = bounds::kQuantityMilli;
    // The enumerators run contiguously from lineQty to change, so the loop can step through them
    // as ints, and names must list them in the same order.
    enum Figure { lineQty, lineAmount, discount, vat, fee, total, paid, change };
    const char* names[] = {"line quantity", "line amount", "discount", "VAT", "fee", "total", "payment", "change"};
    // Builds a receipt where only figure f takes v. Every other figure is a small in-bound value,
    // so any marker text comes from f alone.
    const auto receipt = [&](Figure f, std::int64_t v) {
        ReceiptArgs a{
            .shopName = "Shop", .number = "N", .total = 100, .vatLabel = "VAT", .time = local(2026, 1, 5, 9, 0)};
        a.feeLabel = "Fee";
        // 1000 thousandths is one bag, and 100 kobo is ₦1.
        a.lines = {{"Rice", f == lineQty ? v : 1000, "bag", f == lineAmount ? v : 100}};
        a.payments = {{PaymentMethod::cash, f == paid ? v : 100}};
        if (f == discount) a.discount = v;
        if (f == vat) a.vat = v;
        if (f == fee) a.fee = v;
        if (f == total) a.total = v;
        if (f == change) a.change = v;
        return receiptText(a);
    };
    for (int f = lineQty; f <= change; ++f) {
        SCOPED_TRACE(names[f]);
        const bool isQty = f == lineQty;
        // The line quantity is held to the quantity bound; every other figure is held to the
        // amount bound.
        const std::int64_t bound = isQty ? qty : amount;
        // At the bound: the exact figure.
        const QString at = receipt(Figure(f), bound);
        // At its bound a quantity prints as 1000000000 bag and an amount as ₦10,000,000,000.
        EXPECT_TRUE(at.contains(isQty ? QStringLiteral("1000000000 bag") : QStringLiteral("₦10,000,000,000")))
            << at.toStdString();
        EXPECT_FALSE(at.contains(QStringLiteral("Needs a fix")));
        // Past it, held, and held below zero: marked, and no digits of the held value.
        for (const std::int64_t past :
             {bound + 1, kHeldFigure, -kHeldFigure, std::numeric_limits<std::int64_t>::min()}) {
            const QString text = receipt(Figure(f), past);
            EXPECT_TRUE(text.contains(QStringLiteral("Needs a fix"))) << past << "\n" << text.toStdString();
            // These are the leading digits of the 64-bit limits, grouped and ungrouped, and the
            // amount bound plus one kobo. None may leak into the text.
            EXPECT_FALSE(text.contains(QStringLiteral("92,233"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("9223372036854775"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("10,000,000,000.01"))) << text.toStdString();
        }
    }
}
