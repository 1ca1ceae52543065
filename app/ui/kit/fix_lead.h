// Where a figure that needs a fix comes from, and the way there: a problem
// banner that names the first row behind the figure (a sale, an expense, a
// debt entry, a person) and how many more, with an Open button the keyboard
// reaches that opens the page where the row is looked at and mended.
//
//   auto* fix = new FixLeadBanner(this);
//   fix->setLeads(leads, t());  // hidden when there is nothing to name
#pragma once

#include "domain/report.h"
#include "l10n/tr.h"
#include "ui/kit/widgets.h"

#include <functional>

namespace tavo {

/// "Needs a fix: sale A01-261216-005", "... and 2 more" after it when there
/// are more; an expense by its category and day, a debt entry by its day, a
/// payment by its day and payer.
QString fixLeadText(const FixLeads& leads, const Tr& tr);

class FixLeadBanner : public InfoBanner {
    Q_OBJECT
public:
    explicit FixLeadBanner(QWidget* parent = nullptr);

    /// Names the first lead; its Open button opens the lead's page (the sale's
    /// detail, the expenses page). A debt entry or a payment has no page: the
    /// page showing the banner sets its Fix (setAction). Hidden when `leads`
    /// names nothing.
    void setLeads(const FixLeads& leads, const Tr& tr);
    /// Names a person whose balance needs a fix (and how many more people);
    /// Open runs `open`, which shows that person's debts.
    void setPerson(const QString& name, std::int64_t count, std::function<void()> open, const Tr& tr);
    /// The lead shown, none when hidden or showing a person.
    const std::optional<FixLead>& lead() const { return _lead; }

private:
    std::optional<FixLead> _lead;
};

}  // namespace tavo
