// The periods of the sales export: each a window of local time from its first
// midnight (inclusive) to its end (exclusive), stepped by calendar days, so a
// day that is 23 or 25 hours long (a clock change) is still one whole day.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <vector>

namespace tavo {

struct ExportWindow {
    QString key;          ///< "today", "yesterday", "this_week", "this_month", "last_month"
    std::int64_t fromMs;  ///< inclusive
    std::int64_t toMs;    ///< exclusive
    QDate firstDay;       ///< the local date the window starts on
};

/// The five export periods, in their order, for the local time of `nowMs`.
std::vector<ExportWindow> exportWindows(std::int64_t nowMs);

/// "sales-2025-03-01-this_month": the export's file name without extension.
QString exportFileStem(const ExportWindow& window);

}  // namespace tavo
