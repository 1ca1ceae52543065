#include "domain/receipt.h"

#include "domain/money.h"

namespace tavo {

namespace {

// DD/MM/YYYY HH:MM in local time.
QString receiptDate(const QDateTime& time) {
    const QDateTime t = time.toLocalTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%02d/%02d/%04d %02d:%02d", d.day(), d.month(), d.year(), h.hour(), h.minute());
}

}  // namespace

QString paymentMethodLabel(PaymentMethod m) {
    switch (m) {
        case PaymentMethod::cash: return QStringLiteral("Cash");
        case PaymentMethod::transfer: return QStringLiteral("Transfer");
        case PaymentMethod::pos: return QStringLiteral("POS");
        case PaymentMethod::credit: return QStringLiteral("Credit (unpaid)");
        case PaymentMethod::tradeIn: return QStringLiteral("Trade-in");
    }
    return QStringLiteral("Cash");
}

QString receiptText(const ReceiptArgs& a) {
    const QString separator = QStringLiteral("----------------");
    QStringList out;
    out << u'*' + a.shopName + u'*';
    out << (a.phone.isEmpty() ? QString() : QStringLiteral("Tel: ") + a.phone);
    out << QStringLiteral("Receipt ") + a.number;
    out << receiptDate(a.time);
    out << separator;
    for (const auto& l : a.lines)
        out << formatQtyMilli(l.qtyMilli) + u' ' + l.unit + u' ' + l.name + QStringLiteral("  ") +
                   formatNaira(l.amountKobo);
    out << separator;
    if (a.discount > 0) out << QStringLiteral("Discount: -") + formatNaira(a.discount);
    if (a.vat > 0) out << a.vatLabel + QStringLiteral(": ") + formatNaira(a.vat);
    if (a.fee > 0) out << a.feeLabel + QStringLiteral(": ") + formatNaira(a.fee);
    out << QStringLiteral("*Total: ") + formatNaira(a.total) + u'*';
    for (const auto& p : a.payments)
        out << QStringLiteral("Paid by ") + paymentMethodLabel(p.method) + QStringLiteral(": ") +
                   formatNaira(p.amountKobo);
    if (a.change > 0) out << QStringLiteral("Change: ") + formatNaira(a.change);
    if (a.servedBy) out << QStringLiteral("Served by ") + *a.servedBy;
    out << QStringLiteral("Thank you for buying!");
    // One left-to-right pass that folds each pair of line breaks into one; this
    // drops the empty line left when there is no phone.
    return out.join(u'\n').replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

}  // namespace tavo
