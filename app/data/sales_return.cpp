// Returns of a sale line: the share of the stored line's figures, the stock
// back where it was sold, the refund and the credit note.
#include "data/sales_tx.h"

#include "data/items_repo.h"
#include "data/sale_off.h"

#include "domain/money.h"
#include "domain/serials.h"
#include "domain/wide_int.h"

#include <stdexcept>

namespace tavo::salesTx {

namespace {

/// The share of a line figure for a partial return, never more than what the
/// earlier returns left of it (each share is rounded, so without the cap many
/// small returns could together pass the line and leave the last one negative).
std::int64_t cappedShare(std::int64_t share, std::int64_t left) {
    return left >= 0 ? std::min(share, left) : std::max(share, left);
}

}  // namespace

std::int64_t returnedFor(Db& db, const QString& saleLineId) {
    return db
        .queryOne(QStringLiteral("SELECT COALESCE(SUM(base_qty_milli),0) AS q FROM sale_returns WHERE sale_line_id = ? "
                                 "AND deleted = 0"),
                  {saleLineId})
        .integer(QStringLiteral("q"));
}

std::int64_t returnLine(Db& db, const CtxSnapshot& c, const QString& saleLineId, std::int64_t qtyMilli,
                        PaymentMethod method, const std::optional<QString>& reason, UnitBack unitBack) {
    if (method == PaymentMethod::tradeIn) throw std::invalid_argument("refund method");
    const auto& sl = db.saleLines();
    // A deleted line (or a line of a deleted sale) gives nothing back.
    const SaleLine line = db.select(sl).withDeleted().where(sl.id == saleLineId).getSingle();
    if (line.deleted) throw DeletedRow(sl.sqlName());
    const std::int64_t left = line.baseQtyMilli - returnedFor(db, saleLineId);
    if (qtyMilli <= 0 || qtyMilli > left) throw SaleProblem(QString::fromLatin1(saleCode::returnTooMuch));
    // A unit sold by serial number comes back whole or not at all.
    if (line.serialItemId && qtyMilli != left) throw SaleProblem(QString::fromLatin1(saleCode::serialQty));

    const auto& s = db.sales();
    const Sale sale = db.select(s).withDeleted().where(s.id == line.saleId).getSingle();
    if (sale.deleted) throw DeletedRow(s.sqlName());
    if (!db.query(QStringLiteral("SELECT 1 FROM sales s WHERE s.id = ?1 AND s.deleted = 0 AND ") +
                      saleOffSql(db, QStringLiteral("s")),
                  {sale.id})
             .empty())
        throw SaleProblem(QString::fromLatin1(saleCode::needsFixFirst));
    const bool toCredit = method == PaymentMethod::credit;
    if (toCredit && !sale.customerId) throw SaleProblem(QString::fromLatin1(saleCode::creditNeedsCustomer));

    // Sums over every earlier return of the line, as the last return settles
    // exactly what is left of each figure.
    const ResultRow earlier = db.queryOne(
        QStringLiteral("SELECT COALESCE(SUM(refund_kobo),0) AS refund, COALESCE(SUM(cost_kobo),0) AS cost, "
                       "COALESCE(SUM(vat_kobo),0) AS vat FROM sale_returns WHERE sale_line_id = ? AND deleted = 0"),
        {saleLineId});
    const std::int64_t refundLeft = line.lineTotalKobo - earlier.integer(QStringLiteral("refund"));
    const std::int64_t costLeft = line.costKobo - earlier.integer(QStringLiteral("cost"));
    const std::int64_t vatLeft = line.vatKobo - earlier.integer(QStringLiteral("vat"));
    const std::int64_t whole = line.baseQtyMilli;
    const bool last = qtyMilli == left;
    // What goes back is one share of what the customer paid for the line (its
    // total with VAT), rounded once: rounding the amount and its VAT apart could
    // give back a kobo more than was paid. The VAT share is its own; the stored
    // refund is what remains of the money given.
    const std::int64_t paid = wide::add(line.lineTotalKobo, line.vatKobo);
    const std::int64_t paidLeft = wide::add(refundLeft, vatLeft);
    const std::int64_t given = last ? paidLeft : cappedShare(refundFor(whole, paid, qtyMilli), paidLeft);
    const std::int64_t cost = last ? costLeft : cappedShare(mulDivRound(qtyMilli, line.costKobo, whole), costLeft);
    const std::int64_t vat = last ? vatLeft : cappedShare(mulDivRound(qtyMilli, line.vatKobo, whole), vatLeft);
    const std::int64_t refund = wide::sub(given, vat);

    // A phone sold and then received again is in the shop as another unit:
    // putting the sold one back too would hold the phone twice. The caller
    // says which stands.
    std::vector<SerialItem> again;
    bool unitComesBack = true;
    if (line.serialItemId) {
        const auto& si = db.serialItems();
        if (const std::optional<SerialItem> sold = db.select(si).where(si.id == *line.serialItemId).first();
            sold && sold->saleId == line.saleId) {
            for (SerialItem& unit : ItemsRepo::liveUnitsOf(db, sold->serial))
                if (unit.id != sold->id) again.push_back(std::move(unit));
        }
        if (!again.empty()) {
            if (unitBack == UnitBack::ask)
                throw SerialProblem({{again.front().serial, QString::fromLatin1(serialProblem::receivedAgain)}});
            unitComesBack = unitBack == UnitBack::takeBack;
        }
    }

    const std::int64_t now = c.now();
    if (unitComesBack) {
        // The units received again are withdrawn, each with its -1000 where it is.
        const auto& si = db.serialItems();
        for (const SerialItem& unit : again) {
            db.update(si).where(si.id == unit.id).write(SerialItemsCompanion{.updatedAt = now, .deleted = true});
            if (unit.status != QLatin1String(serialStatus::missing) &&
                unit.status != QLatin1String(serialStatus::inTransit))
                ItemsRepo::addMovement(db, c,
                                       {.costKobo = unit.costKobo,
                                        .productId = unit.productId,
                                        .qtyMilli = -1000,
                                        .type = MovementType::adjusted,
                                        .reason = unit.serial,
                                        .ref = unit.id,
                                        .locationId = unit.locationId,
                                        .atMs = now});
        }
    }
    db.insert(db.saleReturns(), SaleReturnsCompanion::insert({
                                    .id = newId(),
                                    .createdAt = now,
                                    .updatedAt = now,
                                    .deviceId = c.deviceId,
                                    .userId = c.userId,
                                    .saleId = line.saleId,
                                    .saleLineId = saleLineId,
                                    .productId = line.productId,
                                    .baseQtyMilli = qtyMilli,
                                    .refundKobo = refund,
                                    .costKobo = cost,
                                    .vatKobo = vat,
                                    .method = nameOf(method),
                                    .reason = reason,
                                }));
    // The stock goes back where it was sold, whichever location is current;
    // a unit whose phone was received again stays out (that unit is the stock).
    if (unitComesBack)
        ItemsRepo::addMovement(db, c,
                               {.costKobo = whole == 0 ? 0 : mulDivRound(line.costKobo, 1000, whole),
                                .productId = line.productId,
                                .qtyMilli = qtyMilli,
                                .type = MovementType::returned,
                                .reason = reason,
                                .ref = line.saleId,
                                .variantId = line.variantId,
                                .locationId = sale.locationId,
                                .atMs = now});
    if (line.serialItemId && unitComesBack) {
        // Only while the unit still belongs to this sale: once it was sold again
        // to someone else, a late return of the old line must not take it back.
        // A unit sold on two devices at once stands on two sales: the return of
        // the one that did not take place leaves it sold, on the other.
        const std::optional<ResultRow> other = db.queryFirst(
            QStringLiteral(
                "SELECT l.sale_id AS sale FROM sale_lines l JOIN sales s ON s.id = l.sale_id "
                "WHERE l.serial_item_id = ? AND l.id <> ? AND l.deleted = 0 AND s.deleted = 0 "
                "AND NOT EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_line_id = l.id AND r.deleted = 0) "
                "ORDER BY s.created_at DESC, s.id DESC LIMIT 1"),
            {*line.serialItemId, saleLineId});
        const auto& si = db.serialItems();
        SerialItemsCompanion back;
        back.updatedAt = now;
        if (other) {
            back.status = QStringLiteral("sold");
            back.saleId = std::optional<QString>(other->text(QStringLiteral("sale")));
        } else {
            back.status = QStringLiteral("returned");
        }
        db.update(si).where(si.id == *line.serialItemId && si.saleId == line.saleId).write(back);
    }
    db.insert(db.payments(), PaymentsCompanion::insert({
                                 .id = newId(),
                                 .createdAt = now,
                                 .updatedAt = now,
                                 .deviceId = c.deviceId,
                                 .userId = c.userId,
                                 .saleId = line.saleId,
                                 .method = nameOf(method),
                                 .amountKobo = -given,
                                 .kind = QStringLiteral("refund"),
                                 .customerId = sale.customerId,
                             }));
    if (toCredit) {
        db.insert(db.debtEntries(), DebtEntriesCompanion::insert({
                                        .id = newId(),
                                        .createdAt = now,
                                        .updatedAt = now,
                                        .deviceId = c.deviceId,
                                        .userId = c.userId,
                                        .partyType = QStringLiteral("customer"),
                                        .partyId = *sale.customerId,
                                        .amountKobo = -given,
                                        .saleId = line.saleId,
                                        .note = QStringLiteral("Return"),
                                    }));
    }
    c.log(db, QStringLiteral("return"), QStringLiteral("sale_line"), saleLineId,
          line.productName + QStringLiteral(": ") + figureText(given, {}));
    return given;
}

}  // namespace tavo::salesTx
