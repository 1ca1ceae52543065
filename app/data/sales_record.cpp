// Recording a sale: the checks, the receipt number and every row of the sale,
// all inside one transaction.
#include "data/sales_tx.h"

#include "data/items_repo.h"
#include "data/unit_history.h"

#include "domain/money.h"
#include "domain/units.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tavo::salesTx {

namespace {

const QString kSold = QStringLiteral("sold");

/// The shop options a sale needs; the column defaults when there is no shop row.
struct ShopOptions {
    VatRule vat{0, true};
    bool allowNegativeStock = false;
};

ShopOptions shopOptions(Db& db) {
    // The shop is the oldest live row, then the lowest id (as setup reads it). A
    // store holds one such row, or a few that sync brought: they are read whole
    // and the first picked here, which spares every sale the sort SQLite would
    // open a temporary b-tree for.
    const auto& b = db.businesses();
    std::optional<Business> shop;
    for (Business& row : db.select(b).where(b.deleted == false).get())
        if (!shop || std::tie(row.createdAt, row.id) < std::tie(shop->createdAt, shop->id)) shop = std::move(row);
    if (!shop) return {};
    return {VatRule{shop->vatBasisPoints, shop->vatInclusive}, shop->allowNegativeStock};
}

/// Refuses the sale when the customer's credit would pass their limit (0 or
/// less: no limit; reaching it exactly is allowed).
void checkCreditLimit(Db& db, const QString& customerId, std::int64_t creditKobo) {
    const auto& cu = db.customers();
    const std::optional<Customer> customer = db.select(cu).where(cu.id == customerId).first();
    if (!customer || customer->creditLimitKobo <= 0) return;
    const __int128 owing = static_cast<__int128>(creditKobo) + customerBalance(db, customerId);
    if (owing > customer->creditLimitKobo) throw SaleProblem(QString::fromLatin1(saleCode::overCreditLimit));
}

/// The stock at the location must cover what the cart takes of each item (and
/// variant). Lines of one item in several units count together. A line of one
/// serial unit is covered by that unit being for sale (checkSoldSerials): the
/// unit on the shelf sells even where the item's sum disagrees with its units
/// (two devices that sold one phone offline).
void checkStock(Db& db, const QString& locationId, const std::vector<CartLine>& lines) {
    struct Need {
        QString productId;
        std::optional<QString> variantId;
        std::int64_t milli = 0;
        QString name;
    };
    std::vector<Need> needs;
    QHash<QString, std::size_t> byKey;
    for (const CartLine& l : lines) {
        if (l.serialId) continue;
        const QString key = l.productId + u'|' + l.variantId.value_or(QString());
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, needs.size());
            needs.push_back({l.productId, l.variantId, 0, {}});
        }
        Need& n = needs[*it];
        n.milli += l.baseQtyMilli();
        n.name = l.name;
    }
    for (const Need& n : needs) {
        const std::int64_t have = ItemsRepo::stockOf(db, n.productId, locationId, n.variantId);
        if (have < n.milli) throw NotEnoughStock(n.name, have);
    }
}

/// Every unit sold on the cart must still be for sale here and be on one line
/// only: another device, or a cart left open, may have sold it meanwhile, and a
/// unit at another location (sent there, or on its way) is not on this shelf.
void checkSoldSerials(Db& db, const QString& locationId, const std::vector<CartLine>& lines) {
    const auto& si = db.serialItems();
    SerialProblems problems;
    QSet<QString> seen;
    auto report = [&problems](const QString& serial, const char* word) {
        for (auto& p : problems) {
            if (p.first == serial) {
                p.second = QString::fromLatin1(word);
                return;
            }
        }
        problems.emplace_back(serial, QString::fromLatin1(word));
    };
    for (const CartLine& l : lines) {
        if (!l.serialId) continue;
        const std::optional<SerialItem> unit = db.select(si).where(si.id == *l.serialId).first();
        const QString label = unit ? unit->serial : l.serialLabel.value_or(*l.serialId);
        if (seen.contains(*l.serialId)) {
            report(label, serialProblem::duplicate);
            continue;
        }
        seen.insert(*l.serialId);
        const bool forSale = unit && !unit->deleted &&
                             (unit->status == QLatin1String("in_stock") || unit->status == QLatin1String("returned")) &&
                             (!unit->locationId || *unit->locationId == locationId) &&
                             // On a standing sale it is with its customer, whatever its row says.
                             !standingSaleOf(db, unit->id);
        if (!forSale) report(label, serialProblem::notForSale);
    }
    if (!problems.empty()) throw SerialProblem(std::move(problems));
}

/// Trade-in serials follow the rules of any serial coming into stock: not
/// already held as a live unsold unit, not twice in one sale, a valid IMEI.
void checkTradeInSerials(Db& db, const std::vector<TradeIn>& tradeIns) {
    if (tradeIns.empty()) return;
    QStringList serials;
    for (const TradeIn& t : tradeIns) serials << t.serial;
    ItemsRepo::requireNoLiveUnit(db, serials);
}

/// Every line must be something a shop can sell: a quantity above 0, a price of
/// 0 or more, its own discount between 0 and its gross; a line of a serial unit
/// is one whole base unit. The sale discount is not below 0.
void checkLines(const std::vector<CartLine>& lines, std::int64_t saleDiscountKobo) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CartLine& l = lines[i];
        const int position = static_cast<int>(i) + 1;
        if (l.qtyMilli <= 0 || l.unitPriceKobo < 0 || l.discountKobo < 0 || l.discountKobo > l.grossKobo())
            throw SaleProblem(QString::fromLatin1(saleCode::badLine), position);
        if (l.serialId && l.baseQtyMilli() != 1000)
            throw SaleProblem(QString::fromLatin1(saleCode::serialQty), position);
    }
    if (saleDiscountKobo < 0) throw SaleProblem(QString::fromLatin1(saleCode::badLine));
}

/// Reads and advances the device's receipt counter of the day of nowMs.
QString nextNumber(Db& db, const CtxSnapshot& c, std::int64_t nowMs) {
    const QString key = QStringLiteral("receipt_seq_") + receiptDay(nowMs);
    bool ok = false;
    const std::int64_t last = db.getSetting(key).value_or(QStringLiteral("0")).toLongLong(&ok);
    const std::int64_t n = (ok ? last : 0) + 1;
    db.setSetting(key, QString::number(n));
    return receiptNumber(c.deviceId, nowMs, n);
}

}  // namespace

QString receiptDay(std::int64_t atMs) {
    const QDate d = QDateTime::fromMSecsSinceEpoch(atMs).date();
    return QString::number(d.year() % 100) +
           QStringLiteral("%1%2").arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString receiptNumber(const QString& deviceId, std::int64_t atMs, std::int64_t counter) {
    QString tag = deviceId;
    tag.remove(u'-');
    return tag.left(3).toUpper() + u'-' + receiptDay(atMs) + u'-' +
           QString::number(counter).rightJustified(3, QLatin1Char('0'));
}

SavedSale recordSale(Db& db, const CtxSnapshot& c, const NewSale& in) {
    // Checks first; nothing below them writes until all have passed.
    if (in.feeKobo < 0) throw SaleProblem(QString::fromLatin1(saleCode::negativePayment));
    std::vector<PaymentPart> parts = in.payments;
    for (const TradeIn& t : in.tradeIns) parts.push_back({PaymentMethod::tradeIn, t.valueKobo});
    if (in.lines.empty()) throw SaleProblem(QString::fromLatin1(saleCode::empty));
    checkLines(in.lines, in.saleDiscountKobo);

    const ShopOptions shop = shopOptions(db);
    const SaleTotals totals = saleTotals(in.lines, in.saleDiscountKobo, in.vat, in.feeKobo);
    if (const auto code = paymentProblem(totals.totalKobo, parts)) throw SaleProblem(*code);
    const std::vector<PaymentPart> settled = settledPayments(totals.totalKobo, parts);
    const std::int64_t change = changeDue(totals.totalKobo, parts);
    std::int64_t credit = 0;
    for (const PaymentPart& p : settled)
        if (p.method == PaymentMethod::credit) credit += p.amountKobo;
    // The customer who owes the credit part; set whenever there is credit.
    QString creditCustomerId;
    if (credit > 0) {
        if (!in.customerId) throw SaleProblem(QString::fromLatin1(saleCode::creditNeedsCustomer));
        creditCustomerId = *in.customerId;
        checkCreditLimit(db, creditCustomerId, credit);
    }

    const std::vector<std::int64_t> shares = spreadSaleDiscount(in.lines, in.saleDiscountKobo);
    std::vector<std::int64_t> nets;
    nets.reserve(in.lines.size());
    for (std::size_t i = 0; i < in.lines.size(); ++i)
        nets.push_back(in.lines[i].grossKobo() - in.lines[i].discountKobo - shares[i]);
    const std::vector<std::int64_t> vatShares = allocate(totals.vatKobo, nets);

    if (!shop.allowNegativeStock) checkStock(db, c.locationId, in.lines);
    checkSoldSerials(db, c.locationId, in.lines);
    checkTradeInSerials(db, in.tradeIns);

    // One clock reading stamps every row and dates the receipt number.
    const std::int64_t now = c.now();
    const QString number = nextNumber(db, c, now);
    const QString saleId = newId();

    db.insert(db.sales(), SalesCompanion::insert({
                              .id = saleId,
                              .createdAt = now,
                              .updatedAt = now,
                              .deviceId = c.deviceId,
                              .userId = c.userId,
                              .number = number,
                              .locationId = c.locationId,
                              .customerId = in.customerId,
                              .subtotalKobo = totals.subtotalKobo,
                              .discountKobo = totals.lineDiscountsKobo + totals.saleDiscountKobo,
                              .discountReason = in.discountReason,
                              .totalKobo = totals.totalKobo,
                              .costKobo = totals.costKobo,
                              .shiftId = in.shiftId,
                              .vatKobo = totals.vatKobo,
                              .feeKobo = in.feeKobo,
                              .feeNote = in.feeKobo >= 1 ? in.feeNote.trimmed() : QString(),
                          }));

    for (std::size_t i = 0; i < in.lines.size(); ++i) {
        const CartLine& l = in.lines[i];
        const std::int64_t baseQty = l.baseQtyMilli();
        const QString lineId = newId();
        const bool hasLabel = l.serialLabel && !l.serialLabel->isEmpty();
        db.insert(db.saleLines(),
                  SaleLinesCompanion::insert({
                      .id = lineId,
                      .createdAt = now,
                      .updatedAt = now,
                      .deviceId = c.deviceId,
                      .userId = c.userId,
                      .saleId = saleId,
                      .productId = l.productId,
                      .variantId = l.variantId,
                      .serialItemId = l.serialId,
                      .productName = hasLabel ? l.name + QStringLiteral(" (") + *l.serialLabel + u')' : l.name,
                      .unitName = l.unit.unit,
                      .unitFactorMilli = l.unit.factorMilli,
                      .qtyMilli = l.qtyMilli,
                      .baseQtyMilli = baseQty,
                      .unitPriceKobo = l.unitPriceKobo,
                      .discountKobo = l.discountKobo + shares[i],
                      .lineTotalKobo = in.vat.inclusive ? nets[i] - vatShares[i] : nets[i],
                      .costKobo = priceTimesQtyMilli(l.costKobo, baseQty),
                      .vatKobo = vatShares[i],
                  }));
        ItemsRepo::addMovement(db, c,
                               {.costKobo = l.costKobo,
                                .productId = l.productId,
                                .qtyMilli = -baseQty,
                                .type = MovementType::sold,
                                .ref = saleId,
                                .variantId = l.variantId,
                                .atMs = now,
                                // checkStock left the stock at 0 or more: a sale cannot take it past its bound.
                                .stockChecked = !shop.allowNegativeStock && !l.serialId});
        if (l.serialId) {
            const auto& si = db.serialItems();
            SerialItemsCompanion sold;
            sold.updatedAt = now;
            sold.status = kSold;
            sold.saleId = std::optional<QString>(saleId);
            db.update(si).where(si.id == *l.serialId).write(sold);
        }
        if (l.discountKobo > 0)
            c.log(db, QStringLiteral("discount"), QStringLiteral("sale_line"), lineId,
                  l.name + QStringLiteral(": ") + figureText(l.discountKobo, {}));
    }

    for (const PaymentPart& p : settled) {
        db.insert(db.payments(), PaymentsCompanion::insert({
                                     .id = newId(),
                                     .createdAt = now,
                                     .updatedAt = now,
                                     .deviceId = c.deviceId,
                                     .userId = c.userId,
                                     .saleId = std::optional<QString>(saleId),
                                     .method = nameOf(p.method),
                                     .amountKobo = p.amountKobo,
                                     .customerId = in.customerId,
                                     .shiftId = in.shiftId,
                                 }));
    }

    for (const TradeIn& t : in.tradeIns) {
        const QString serial = normaliseSerial(t.serial);
        const QString unitId = ItemsRepo::writeSerialUnit(
            db, c, {.productId = t.productId, .serial = t.serial, .costKobo = t.valueKobo, .atMs = now});
        ItemsRepo::addMovement(db, c,
                               {.costKobo = t.valueKobo,
                                .productId = t.productId,
                                .qtyMilli = 1000,
                                .type = MovementType::received,
                                .reason = QStringLiteral("trade-in"),
                                .ref = saleId,
                                .atMs = now});
        c.log(db, QStringLiteral("trade_in"), QStringLiteral("serial_item"), unitId,
              serial + u' ' + figureText(t.valueKobo, {}));
    }

    if (credit > 0) {
        db.insert(db.debtEntries(), DebtEntriesCompanion::insert({
                                        .id = newId(),
                                        .createdAt = now,
                                        .updatedAt = now,
                                        .deviceId = c.deviceId,
                                        .userId = c.userId,
                                        .partyType = QStringLiteral("customer"),
                                        .partyId = creditCustomerId,
                                        .amountKobo = credit,
                                        .saleId = std::optional<QString>(saleId),
                                        .note = QStringLiteral("Sale ") + number,
                                    }));
    }

    const QString saleEntity = QStringLiteral("sale");
    if (in.saleDiscountKobo > 0)
        c.log(db, QStringLiteral("discount"), saleEntity, saleId, figureText(in.saleDiscountKobo, {}));
    const bool vatChanged = in.vat.basisPoints != shop.vat.basisPoints ||
                            (in.vat.basisPoints > 0 && in.vat.inclusive != shop.vat.inclusive);
    if (vatChanged)
        c.log(db, QStringLiteral("vat_changed"), saleEntity, saleId,
              number + QStringLiteral(" VAT ") + formatPercent(in.vat.basisPoints));
    if (in.feeKobo > 0)
        c.log(db, QStringLiteral("fee"), saleEntity, saleId, in.feeNote.trimmed() + u' ' + figureText(in.feeKobo, {}));
    c.log(db, saleEntity, saleEntity, saleId, number + u' ' + figureText(totals.totalKobo, {}));

    std::optional<SavedSale> saved = saleDetail(db, saleId, now);
    if (!saved) throw std::logic_error("sale " + saleId.toStdString() + " not found right after it was written");
    saved->changeKobo = change;
    return std::move(*saved);
}

}  // namespace tavo::salesTx
