/*
 * Seeds a test database with the rows that report tests query: products, users, sales with their
 * lines, payments and optional sold stock movements, returns with optional refund payments,
 * expenses, movements, shifts, stock counts and debt entries. Each ReportFixture method copies its
 * argument into a lambda that onDb runs against *db_. The lambda builds rows with the companion
 * insert builders and fresh ids from newId. Methods hand back the generated ids where later rows
 * must point at them, so a sale has to be created before any return, payment or movement that
 * references its sale or line ids. sale and saleReturn run their multi-row inserts inside
 * db.transaction.
 */
#include "report_fixture.h"

#include "data/ctx.h"
#include "data/store_test_util.h"

namespace tavo::test {

namespace {

// Single device id stamped on every row this fixture inserts, so fixture data never spans more
// than one device.
const QString kDevice = QStringLiteral("device-1");

// Shared by payment, sale and saleReturn; createdAt and updatedAt both come from p.at, and kind is
// copied as given, so sale payments keep FxPayment's default kind while refunds pass "refund".
void insertPayment(Db& db, const FxPayment& p) {
    db.insert(db.payments(), PaymentsCompanion::insert({.id = newId(),
                                                        .createdAt = p.at,
                                                        .updatedAt = p.at,
                                                        .deviceId = kDevice,
                                                        .userId = p.userId,
                                                        .deleted = p.deleted,
                                                        .saleId = p.saleId,
                                                        .method = p.method,
                                                        .amountKobo = p.amountKobo,
                                                        .kind = p.kind}));
}

// Shared by movement and sale; referenceId comes from m.ref, and fields the caller leaves out,
// such as variantId for sold movements, keep FxMovement's defaults.
void insertMovement(Db& db, const FxMovement& m) {
    db.insert(db.stockMovements(), StockMovementsCompanion::insert({.id = newId(),
                                                                    .createdAt = m.at,
                                                                    .updatedAt = m.at,
                                                                    .deviceId = kDevice,
                                                                    .userId = m.userId,
                                                                    .deleted = m.deleted,
                                                                    .productId = m.productId,
                                                                    .variantId = m.variantId,
                                                                    .locationId = m.locationId,
                                                                    .type = m.type,
                                                                    .qtyMilli = m.qtyMilli,
                                                                    .referenceId = m.ref}));
}

}  // namespace

// Timestamps are 0 and the owner is "owner"; costKobo becomes costPriceKobo and lowMilli becomes
// lowStockLevel. The generated id is returned so sale lines and movements can refer to the
// product.
QString ReportFixture::product(const FxProduct& p) {
    return onDb(*db_, [p](Db& db) {
        const QString id = newId();
        db.insert(db.products(), ProductsCompanion::insert({.id = id,
                                                            .createdAt = 0,
                                                            .updatedAt = 0,
                                                            .deviceId = kDevice,
                                                            .userId = QStringLiteral("owner"),
                                                            .deleted = p.deleted,
                                                            .name = p.name,
                                                            .measureType = QStringLiteral("count"),
                                                            .costPriceKobo = p.costKobo,
                                                            .lowStockLevel = p.lowMilli,
                                                            .active = p.active}));
        return id;
    });
}

// The caller chooses the id so sales, payments and shifts can name this user through userId; role
// and PIN fields are fixed placeholders.
void ReportFixture::user(const QString& id, const QString& name) {
    onDb(*db_, [id, name](Db& db) {
        db.insert(db.users(), UsersCompanion::insert({.id = id,
                                                      .createdAt = 0,
                                                      .updatedAt = 0,
                                                      .deviceId = kDevice,
                                                      .userId = QStringLiteral("owner"),
                                                      .name = name,
                                                      .role = QStringLiteral("sales"),
                                                      .pinHash = QStringLiteral("x"),
                                                      .pinSalt = QStringLiteral("y")}));
    });
}

// Returns the new sale id plus one line id per entry of s.lines, in the same order, so returns can
// target a specific line.
FxSaleIds ReportFixture::sale(const FxSale& s) {
    return onDb(*db_, [s](Db& db) {
        return db.transaction([&s](Db& db) {
            FxSaleIds ids{newId(), {}};
            // Header figures are summed from the lines; with no lines every sum is 0 and the
            // header total equals the fee alone.
            std::int64_t total = 0, cost = 0, discount = 0, vat = 0;
            for (const FxLine& l : s.lines) {
                total += l.totalKobo;
                cost += l.costKobo;
                discount += l.discountKobo;
                vat += l.vatKobo;
            }
            // Line totals are treated as after discount and before VAT. Example: lines with totals
            // 1000 and 500, discounts 100 and 0, VAT 75 and 0, and a fee of 20 give subtotal 1600,
            // discount 100, VAT 75 and total 1595. Every fixture sale gets the number "T-1".
            db.insert(db.sales(), SalesCompanion::insert({.id = ids.saleId,
                                                          .createdAt = s.at,
                                                          .updatedAt = s.at,
                                                          .deviceId = kDevice,
                                                          .userId = s.userId,
                                                          .deleted = s.deleted,
                                                          .number = QStringLiteral("T-1"),
                                                          .locationId = s.locationId,
                                                          .subtotalKobo = total + discount,
                                                          .discountKobo = discount,
                                                          .totalKobo = total + vat + s.feeKobo,
                                                          .costKobo = cost,
                                                          .vatKobo = vat,
                                                          .feeKobo = s.feeKobo}));
            // Each line uses a unit factor of 1000 and copies qtyMilli into baseQtyMilli, so base
            // and sold quantities match; the unit price is 0, and an empty name falls back to the
            // product id.
            for (const FxLine& l : s.lines) {
                const QString lineId = newId();
                // Pushed before the insert, in loop order, so lineIds[i] matches s.lines[i].
                ids.lineIds.push_back(lineId);
                db.insert(db.saleLines(),
                          SaleLinesCompanion::insert({.id = lineId,
                                                      .createdAt = s.at,
                                                      .updatedAt = s.at,
                                                      .deviceId = kDevice,
                                                      .userId = s.userId,
                                                      .saleId = ids.saleId,
                                                      .productId = l.productId,
                                                      .productName = l.name.isEmpty() ? l.productId : l.name,
                                                      .unitName = QStringLiteral("piece"),
                                                      .unitFactorMilli = 1000,
                                                      .qtyMilli = l.qtyMilli,
                                                      .baseQtyMilli = l.qtyMilli,
                                                      .unitPriceKobo = 0,
                                                      .discountKobo = l.discountKobo,
                                                      .lineTotalKobo = l.totalKobo,
                                                      .costKobo = l.costKobo,
                                                      .vatKobo = l.vatKobo}));
                // The optional sold movement takes stock out with a negative quantity, at the
                // sale's location and time, referencing the sale id rather than the line id.
                if (s.soldMovements) {
                    insertMovement(db, {.productId = l.productId,
                                        .qtyMilli = -l.qtyMilli,
                                        .type = QStringLiteral("sold"),
                                        .at = s.at,
                                        .locationId = s.locationId,
                                        .userId = s.userId,
                                        .ref = ids.saleId});
                }
            }
            // One payment per FxPay at the sale's time and user; these rows do not copy s.deleted,
            // so a deleted sale keeps live payments.
            for (const FxPay& p : s.payments) {
                insertPayment(db, {.at = s.at,
                                   .method = p.method,
                                   .amountKobo = p.amountKobo,
                                   .saleId = ids.saleId,
                                   .userId = s.userId});
            }
            return ids;
        });
    });
}

// Returns the return id; saleId and lineId should come from an earlier sale call's FxSaleIds.
QString ReportFixture::saleReturn(const FxReturn& r) {
    return onDb(*db_, [r](Db& db) {
        return db.transaction([&r](Db& db) {
            const QString id = newId();
            db.insert(db.saleReturns(), SaleReturnsCompanion::insert({.id = id,
                                                                      .createdAt = r.at,
                                                                      .updatedAt = r.at,
                                                                      .deviceId = kDevice,
                                                                      .userId = r.userId,
                                                                      .deleted = r.deleted,
                                                                      .saleId = r.saleId,
                                                                      .saleLineId = r.lineId,
                                                                      .productId = r.productId,
                                                                      .baseQtyMilli = r.qtyMilli,
                                                                      .refundKobo = r.refundKobo,
                                                                      .costKobo = r.costKobo,
                                                                      .vatKobo = r.vatKobo,
                                                                      .method = r.method}));
            // The refund payment is negative and covers both the refund and its VAT, e.g.
            // refundKobo 800 and vatKobo 60 give -860. Unlike sale payments, it copies the
            // return's deleted flag.
            if (r.withPayment) {
                insertPayment(db, {.at = r.at,
                                   .method = r.method,
                                   .amountKobo = -(r.refundKobo + r.vatKobo),
                                   .kind = QStringLiteral("refund"),
                                   .saleId = r.saleId,
                                   .userId = r.userId,
                                   .deleted = r.deleted});
            }
            return id;
        });
    });
}

// Inserts a standalone payment exactly as given, so the caller sets kind, saleId and deleted.
void ReportFixture::payment(const FxPayment& p) {
    onDb(*db_, [p](Db& db) { insertPayment(db, p); });
}

// The category is always "transport"; only amount, time, user, location and deleted vary.
void ReportFixture::expense(const FxExpense& e) {
    onDb(*db_, [e](Db& db) {
        db.insert(db.expenses(), ExpensesCompanion::insert({.id = newId(),
                                                            .createdAt = e.at,
                                                            .updatedAt = e.at,
                                                            .deviceId = kDevice,
                                                            .userId = e.userId,
                                                            .deleted = e.deleted,
                                                            .category = QStringLiteral("transport"),
                                                            .amountKobo = e.amountKobo,
                                                            .locationId = e.locationId}));
    });
}

// Inserts a standalone movement; the caller supplies the sign of qtyMilli and any reference.
void ReportFixture::movement(const FxMovement& m) {
    onDb(*db_, [m](Db& db) { insertMovement(db, m); });
}

// Opening cash is always 0; closedAt passes through unchanged, so the caller decides whether the
// shift is open or closed.
void ReportFixture::shift(const FxShift& s) {
    onDb(*db_, [s](Db& db) {
        db.insert(db.shifts(), ShiftsCompanion::insert({.id = newId(),
                                                        .createdAt = s.at,
                                                        .updatedAt = s.at,
                                                        .deviceId = kDevice,
                                                        .userId = s.userId,
                                                        .locationId = s.locationId,
                                                        .openingCashKobo = 0,
                                                        .closedAt = s.closedAt}));
    });
}

// Every count is stored with status "closed" and the owner as user; periodFrom and closedAt come
// from the caller, and the id is returned.
QString ReportFixture::count(const FxCount& c) {
    return onDb(*db_, [c](Db& db) {
        const QString id = newId();
        db.insert(db.stockCounts(), StockCountsCompanion::insert({.id = id,
                                                                  .createdAt = c.at,
                                                                  .updatedAt = c.at,
                                                                  .deviceId = kDevice,
                                                                  .userId = QStringLiteral("owner"),
                                                                  .locationId = c.locationId,
                                                                  .status = QStringLiteral("closed"),
                                                                  .closedAt = c.closedAt,
                                                                  .periodFrom = c.periodFrom}));
        return id;
    });
}

// Each entry gets its own fresh partyId, so no two entries share a party; timestamps are 0 and the
// party type is the caller's string.
void ReportFixture::debt(const QString& partyType, std::int64_t amountKobo, bool deleted) {
    onDb(*db_, [partyType, amountKobo, deleted](Db& db) {
        db.insert(db.debtEntries(), DebtEntriesCompanion::insert({.id = newId(),
                                                                  .createdAt = 0,
                                                                  .updatedAt = 0,
                                                                  .deviceId = kDevice,
                                                                  .userId = QStringLiteral("owner"),
                                                                  .deleted = deleted,
                                                                  .partyType = partyType,
                                                                  .partyId = newId(),
                                                                  .amountKobo = amountKobo}));
    });
}

}  // namespace tavo::test
