/*
 * Builds the one-sentence headline of a report and the bold-marked daily summary message that
 * starts with it. headline is called by dailySummaryText with the same period word. Each summary
 * line ends in "\n", except the final sign-off.
 */
#include "domain/report_texts.h"

#include "domain/money.h"
#include "domain/receipt.h"

#include <algorithm>

namespace tavo {

QString headline(const DayReport& report, std::int64_t missingCount, const QString& periodWord) {
    QString out;
    // With no sales, the headline reads "No sales" even when expenses make the net profit
    // negative.
    if (report.saleCount != 0) {
        const std::int64_t p = report.netProfitKobo();
        // A held net profit gives the fix sentence instead of a number. A loss prints its
        // magnitude: p = -50000 gives "You lost ₦500 today after expenses."
        out = p == kHeldFigure ? QStringLiteral("Some figures ") + periodWord + QStringLiteral(" need a fix.")
              : p < 0
                  ? QStringLiteral("You lost ") + figureText(-p, {}) + u' ' + periodWord +
                        QStringLiteral(" after expenses.")
                  : QStringLiteral("You made ") + figureText(p, {}) + QStringLiteral(" profit ") + periodWord + u'.';
    } else {
        out = QStringLiteral("No sales ") + periodWord + QStringLiteral(" yet.");
    }
    if (missingCount != 0) {
        // One item reads "1 item may be missing.", and three read "3 items may be missing."
        out += u' ' + QString::number(missingCount) + QStringLiteral(" item") +
               (missingCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" may be missing.");
    }
    return out;
}

QString dailySummaryText(const QString& businessName, std::int64_t missingCount, std::int64_t owedToShopKobo,
                         const QString& periodLabel, const DayReport& report, const QStringList& restockNames,
                         std::int64_t shopOwesKobo) {
    // Only a label equal to "today", ignoring case, gets "today"; every other label reads "in this
    // period".
    const QString periodWord =
        periodLabel.toLower() == QStringLiteral("today") ? QStringLiteral("today") : QStringLiteral("in this period");
    QString out;
    const auto line = [&out](const QString& text) { out += text + u'\n'; };
    // figureText's default bound is Bound::total, with the naira sign.
    const auto naira = [](std::int64_t kobo) { return figureText(kobo, needsFixWords()); };

    line(u'*' + businessName + QStringLiteral(": ") + periodLabel + u'*');
    line(headline(report, missingCount, periodWord));
    line(QString());
    line(QStringLiteral("*Sales*: ") + naira(report.salesKobo) + QStringLiteral(" (") +
         QString::number(report.saleCount) + QStringLiteral(" sales)"));
    for (PaymentMethod m : kPaymentMethods) {
        const auto it = report.byMethod.find(m);
        // Methods that are absent or at zero are left out, so only used methods are listed.
        if (it == report.byMethod.end() || it->second == 0) continue;
        line(QStringLiteral("  ") + paymentMethodLabel(m) + QStringLiteral(": ") + naira(it->second));
    }
    line(QStringLiteral("*Cost of goods*: ") + naira(report.costKobo));
    // The margin is added only when the gross profit is not held. Sales of 10000 and cost of 7500
    // give 2500, or 2500 basis points, shown as "(25%)".
    line(QStringLiteral("*Gross profit*: ") + naira(report.grossProfitKobo()) +
         (report.grossProfitKobo() == kHeldFigure
              ? QString()
              : QStringLiteral(" (") + formatPercent(report.marginBasisPoints()) + u')'));
    line(QStringLiteral("*Expenses*: ") + naira(report.expensesKobo));
    line(QStringLiteral("*Money made*: ") + naira(report.netProfitKobo()));
    if (!report.topByProfit.empty()) {
        line(QString());
        line(QStringLiteral("*Best items*"));
        // Only the first three of up to five ranked items are shown.
        const std::size_t n = std::min<std::size_t>(3, report.topByProfit.size());
        for (std::size_t i = 0; i < n; ++i) {
            const ItemRank& r = report.topByProfit[i];
            line(QStringLiteral("  ") + r.name + QStringLiteral(": ") + naira(r.profitKobo));
        }
    }
    // Both debt lines print when either one is nonzero.
    if (owedToShopKobo != 0 || shopOwesKobo != 0) {
        line(QString());
        line(QStringLiteral("*Owed to you*: ") + naira(owedToShopKobo));
        line(QStringLiteral("*You owe*: ") + naira(shopOwesKobo));
    }
    if (!restockNames.isEmpty()) {
        line(QString());
        line(QStringLiteral("*Restock*: ") + restockNames.join(QStringLiteral(", ")));
    }
    line(QString());
    // This line is added without a "\n", so the message has no final line break.
    out += QStringLiteral("Sent from Tavo");
    return out;
}

}  // namespace tavo
