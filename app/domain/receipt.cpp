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

namespace {

// An amount of the receipt: exact, or the words of a figure that needs a fix
// (a stored figure past its bound is never printed as money).
QString money(std::int64_t kobo) { return figureText(kobo, needsFixWords(), Bound::amount); }

// Whether an amount line shows: above 0, or held (past its bound either way).
bool shows(std::int64_t kobo) { return kobo > 0 || !withinBound(Bound::amount, kobo); }

}  // namespace

QString receiptText(const ReceiptArgs& a) {
    const QString separator = QStringLiteral("----------------");
    QStringList out;
    out << u'*' + a.shopName + u'*';
    out << (a.phone.isEmpty() ? QString() : QStringLiteral("Tel: ") + a.phone);
    out << QStringLiteral("Receipt ") + a.number;
    out << receiptDate(a.time);
    out << separator;
    for (const auto& l : a.lines)
        out << figureText(l.qtyMilli, needsFixWords(), Bound::quantity) + u' ' + l.unit + u' ' + l.name +
                   QStringLiteral("  ") + money(l.amountKobo);
    out << separator;
    if (shows(a.discount))
        out << QStringLiteral("Discount: ") +
                   (withinBound(Bound::amount, a.discount) ? QStringLiteral("-") : QString()) + money(a.discount);
    if (shows(a.vat)) out << a.vatLabel + QStringLiteral(": ") + money(a.vat);
    if (shows(a.fee)) out << a.feeLabel + QStringLiteral(": ") + money(a.fee);
    out << QStringLiteral("*Total: ") + money(a.total) + u'*';
    for (const auto& p : a.payments)
        out << QStringLiteral("Paid by ") + paymentMethodLabel(p.method) + QStringLiteral(": ") + money(p.amountKobo);
    if (shows(a.change)) out << QStringLiteral("Change: ") + money(a.change);
    if (a.servedBy) out << QStringLiteral("Served by ") + *a.servedBy;
    out << QStringLiteral("Thank you for buying!");
    // One left-to-right pass that folds each pair of line breaks into one; this
    // drops the empty line left when there is no phone.
    return out.join(u'\n').replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
}

}  // namespace tavo
