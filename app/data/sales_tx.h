// The bodies of SalesRepo's operations, run on the store's worker inside the
// caller's transaction. SalesRepo wraps each in TavoDb::transaction; nothing
// else should need them.
#pragma once

#include "data/ctx.h"
#include "data/sales_repo.h"

#include <cstdint>
#include <optional>

namespace tavo::salesTx {

SavedSale recordSale(Db& db, const CtxSnapshot& c, const NewSale& in);

std::int64_t returnLine(Db& db, const CtxSnapshot& c, const QString& saleLineId, std::int64_t qtyMilli,
                        PaymentMethod method, const std::optional<QString>& reason, UnitBack unitBack = UnitBack::ask);

std::int64_t returnedFor(Db& db, const QString& saleLineId);
std::int64_t customerBalance(Db& db, const QString& customerId);

/// The sale with its lines and payments, each in the order stored. With
/// paymentsAt, only payments stamped at that time are read (a sale being
/// recorded has no others, and the time index keeps the read short).
std::optional<SavedSale> saleDetail(Db& db, const QString& saleId,
                                    std::optional<std::int64_t> paymentsAt = std::nullopt);

/// "A1B-260115-007": device tag, local date of atMs, counter of at least three digits.
QString receiptNumber(const QString& deviceId, std::int64_t atMs, std::int64_t counter);
/// YYMMDD of the local date of atMs (the year without leading zero: 26, 5).
QString receiptDay(std::int64_t atMs);

}  // namespace tavo::salesTx
