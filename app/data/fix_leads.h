// The rows behind figures that need a fix, as a query gives them: one row
// each of (kind: "sale", "expense", "payment" or "entry"; id; label; at),
// oldest first.
#pragma once

#include "data/sql.h"
#include "domain/report.h"

namespace tavo {

/// The first of the rows as a lead, and how many there are.
inline FixLeads leadsOf(const Rows& rows) {
    FixLeads leads;
    leads.count = static_cast<std::int64_t>(rows.size());
    if (!rows.empty()) {
        const ResultRow& r = rows.front();
        const QString kind = r.text(QStringLiteral("kind"));
        leads.first =
            FixLead{kind == QLatin1String("sale")      ? FixLead::Kind::sale
                    : kind == QLatin1String("expense") ? FixLead::Kind::expense
                    : kind == QLatin1String("payment") ? FixLead::Kind::payment
                                                       : FixLead::Kind::entry,
                    r.text(QStringLiteral("id")), r.text(QStringLiteral("label")), r.integer(QStringLiteral("at"))};
    }
    return leads;
}

}  // namespace tavo
