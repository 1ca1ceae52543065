// Builds the rows that reports read (products, users, sales with lines and
// payments, returns, expenses, movements, shifts, counts, debt entries)
// straight into a store, so report tests need no selling code. Each call
// writes its rows in one job on the store's worker and waits for it.
#pragma once

#include "data/tavo_db.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tavo::test {

struct FxLine {
    QString productId;
    QString name = {};             ///< product_name; the product id when empty
    std::int64_t qtyMilli = 1000;  ///< base quantity
    std::int64_t totalKobo = 0;    ///< line_total_kobo
    std::int64_t costKobo = 0;     ///< cost of the whole line
    std::int64_t discountKobo = 0;
    std::int64_t vatKobo = 0;
};

struct FxPay {
    QString method = QStringLiteral("cash");
    std::int64_t amountKobo = 0;
};

struct FxSale {
    std::int64_t at = 0;
    std::vector<FxLine> lines = {};
    std::vector<FxPay> payments = {};  ///< stored as kind "sale" at the sale's time
    QString locationId = QStringLiteral("shop");
    QString userId = QStringLiteral("ada");
    std::int64_t feeKobo = 0;
    bool deleted = false;
    bool soldMovements = false;  ///< also write a "sold" movement per line at the sale's location
};

struct FxSaleIds {
    QString saleId;
    std::vector<QString> lineIds;
};

struct FxReturn {
    QString saleId;
    QString lineId;
    QString productId;
    std::int64_t at = 0;
    std::int64_t qtyMilli = 1000;
    std::int64_t refundKobo = 0;
    std::int64_t costKobo = 0;
    std::int64_t vatKobo = 0;
    QString method = QStringLiteral("cash");
    QString userId = QStringLiteral("ada");
    bool withPayment = true;  ///< also write the "refund" payment of -(refund + VAT)
    bool deleted = false;
};

struct FxPayment {
    std::int64_t at = 0;
    QString method = QStringLiteral("cash");
    std::int64_t amountKobo = 0;
    QString kind = QStringLiteral("sale");
    std::optional<QString> saleId = std::nullopt;
    QString userId = QStringLiteral("ada");
    bool deleted = false;
};

struct FxExpense {
    std::int64_t at = 0;
    std::int64_t amountKobo = 0;
    std::optional<QString> locationId = QStringLiteral("shop");
    QString userId = QStringLiteral("ada");
    bool deleted = false;
};

struct FxMovement {
    QString productId;
    std::int64_t qtyMilli = 0;
    QString type = QStringLiteral("received");
    std::int64_t at = 0;
    QString locationId = QStringLiteral("shop");
    std::optional<QString> variantId = std::nullopt;
    bool deleted = false;
    QString userId = QStringLiteral("owner");
    std::optional<QString> ref = std::nullopt;  ///< reference_id
};

struct FxShift {
    QString userId;
    std::int64_t at = 0;
    std::optional<std::int64_t> closedAt = std::nullopt;
    QString locationId = QStringLiteral("shop");
};

struct FxProduct {
    QString name;
    std::int64_t costKobo = 0;
    std::int64_t lowMilli = 0;
    bool active = true;
    bool deleted = false;
};

struct FxCount {
    std::int64_t at = 0;
    QString locationId = QStringLiteral("shop");
    std::optional<std::int64_t> closedAt = std::nullopt;
    std::optional<std::int64_t> periodFrom = std::nullopt;
};

class ReportFixture {
public:
    explicit ReportFixture(std::shared_ptr<TavoDb> db) : db_(std::move(db)) {}

    /// A product row; returns its id.
    QString product(const FxProduct& p);
    /// A user row with the given id and name (role sales).
    void user(const QString& id, const QString& name);
    /// A sale with its lines (in order) and "sale" payments; subtotal, totals,
    /// cost and VAT are the sums of the lines.
    FxSaleIds sale(const FxSale& s);
    /// A return row and, unless told otherwise, its refund payment; returns its id.
    QString saleReturn(const FxReturn& r);
    void payment(const FxPayment& p);
    void expense(const FxExpense& e);
    void movement(const FxMovement& m);
    void shift(const FxShift& s);
    /// A stock_counts row as older versions or other devices may have left it.
    QString count(const FxCount& c);
    void debt(const QString& partyType, std::int64_t amountKobo, bool deleted = false);

private:
    std::shared_ptr<TavoDb> db_;
};

}  // namespace tavo::test
