/*
 * Lists the report page twice in the home destinations table, as a tile and as a row, both built
 * by makeReportScreen and both needing seeReports.
 */
#include "ui/reports/reports_pages.h"

#include "l10n/tr.h"
#include "ui/kit/icons.h"
#include "ui/reports/report_screen.h"

namespace tavo {

std::vector<Destination> reportsPages() {
    using P = Permission;
    using Place = DestinationPlace;
    return {
        {"gain_today", trKey("gain_today"), icons::kTrendingUp, P::seeReports, Place::tile,  // the report page
         makeReportScreen},
        {"report", trKey("todays_report"), icons::kInsights, P::seeReports, Place::row, makeReportScreen},
    };
}

}  // namespace tavo
