/*
 * Builds the five export windows from local calendar dates, each bounded by day starts, and names
 * a window's file from its first day and key.
 */
#include "ui/sell/sales_export.h"

#include <QDateTime>

namespace tavo {

namespace {

std::int64_t midnight(QDate day) { return day.startOfDay().toMSecsSinceEpoch(); }

}  // namespace

std::vector<ExportWindow> exportWindows(std::int64_t nowMs) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    const QDate tomorrow = today.addDays(1);
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so a Thursday (4) steps back 3 days and a
    // Monday stays where it is.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    // On 1 January this gives 1 December of the year before.
    const QDate firstOfLastMonth = firstOfMonth.addMonths(-1);
    return {
        {QStringLiteral("today"), midnight(today), midnight(tomorrow), today},
        {QStringLiteral("yesterday"), midnight(today.addDays(-1)), midnight(today), today.addDays(-1)},
        {QStringLiteral("this_week"), midnight(monday), midnight(tomorrow), monday},
        {QStringLiteral("this_month"), midnight(firstOfMonth), midnight(tomorrow), firstOfMonth},
        {QStringLiteral("last_month"), midnight(firstOfLastMonth), midnight(firstOfMonth), firstOfLastMonth},
    };
}

QString exportFileStem(const ExportWindow& window) {
    return QStringLiteral("sales-") + window.firstDay.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('-') +
           window.key;
}

}  // namespace tavo
