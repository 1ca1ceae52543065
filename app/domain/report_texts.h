// The plain-language texts of a report: the headline that says whether the
// shop made or lost money, and the daily summary sent by WhatsApp (a word
// between two "*" shows in bold there). Fixed English; only the period label
// passed in may be translated.
#pragma once

#include "domain/report.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace tavo {

/// "You made ₦3,000 profit today." / "You lost ₦500 in this period after
/// expenses." / "No sales today yet." / "Some figures today need a fix."
/// (the money made is held), followed by " 2 items may be missing."
/// when missingCount is not 0. periodWord is "today" or "in this period".
QString headline(const DayReport& report, std::int64_t missingCount, const QString& periodWord);

/// The whole report as a WhatsApp message. periodLabel is the period as shown
/// on screen; when it reads "today" in any letter case the headline says
/// "today", else "in this period". owedToShopKobo and shopOwesKobo are the
/// two debt totals; restockNames the items to restock (the caller passes at
/// most four). No final line break.
QString dailySummaryText(const QString& businessName, std::int64_t missingCount, std::int64_t owedToShopKobo,
                         const QString& periodLabel, const DayReport& report, const QStringList& restockNames,
                         std::int64_t shopOwesKobo);

}  // namespace tavo
