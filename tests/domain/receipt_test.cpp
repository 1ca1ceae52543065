#include "domain/receipt.h"

#include <gtest/gtest.h>

using namespace tavo;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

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
    EXPECT_EQ(text, "*S*\nReceipt N\n31/12/2026 23:59\n----------------\n----------------\n*Total: ₦0*\nThank you for buying!");
}

TEST(ReceiptTest, PaymentMethodLabels) {
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::cash), "Cash");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::transfer), "Transfer");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::pos), "POS");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::credit), "Credit (unpaid)");
    EXPECT_EQ(paymentMethodLabel(PaymentMethod::tradeIn), "Trade-in");
}

}  // namespace
