#include "ui/kit/fix_lead.h"

#include "ui/kit/destinations.h"
#include "ui/kit/guarded.h"

#include <QDateTime>
#include <QPointer>
#include <QPushButton>

namespace tavo {

namespace {

QString day(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy")); }
// An expense by its day and time: several of one category on one day are
// told apart.
QString dayAndTime(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("d/M/yyyy HH:mm"));
}

// An expense's category in the shop's language, as the expenses page names
// it (its words are the keys "exp_<word>"); a word no file knows as stored.
QString categoryText(const QString& word, const Tr& tr) {
    const QString key = QStringLiteral("exp_") + word;
    const QString text = tr(key);
    return text == key ? word : text;
}

QString withMore(const QString& lead, std::int64_t count, const Tr& tr) {
    return count > 1 ? tr("fix_lead_and_more",
                          {{QStringLiteral("lead"), lead}, {QStringLiteral("n"), QString::number(count - 1)}})
                     : lead;
}

}  // namespace

QString fixLeadText(const FixLeads& leads, const Tr& tr) {
    if (!leads.first) return {};
    const FixLead& l = *leads.first;
    QString lead;
    switch (l.kind) {
    case FixLead::Kind::sale: lead = tr("fix_lead_sale", {{QStringLiteral("number"), l.label}}); break;
    case FixLead::Kind::expense:
        lead = tr("fix_lead_expense",
                  {{QStringLiteral("what"), categoryText(l.label, tr)}, {QStringLiteral("date"), dayAndTime(l.atMs)}});
        break;
    case FixLead::Kind::entry: lead = tr("fix_lead_entry", {{QStringLiteral("date"), day(l.atMs)}}); break;
    case FixLead::Kind::payment:
        lead = tr("fix_lead_payment", {{QStringLiteral("date"), day(l.atMs)}, {QStringLiteral("name"), l.label}});
        break;
    }
    return withMore(lead, leads.count, tr);
}

FixLeadBanner::FixLeadBanner(QWidget* parent) : InfoBanner(QString(), BannerKind::problem, {}, {}, parent) {
    setObjectName(QStringLiteral("fixLead"));
    hide();
}

void FixLeadBanner::setLeads(const FixLeads& leads, const Tr& tr) {
    _lead = leads.first;
    if (!_lead) {
        hide();
        return;
    }
    setText(fixLeadText(leads, tr));
    // A debt entry of no sale and a payment of none have no page of their own:
    // they are named, and the page showing them gives the Fix.
    if (_lead->kind == FixLead::Kind::entry || _lead->kind == FixLead::Kind::payment) {
        setAction({}, {});
    } else {
        QPointer<FixLeadBanner> self(this);
        const FixLead lead = *_lead;
        setAction(tr("open_to_fix"), [self, lead] {
            if (!self) return;
            guarded(self, [&] {
                if (lead.kind == FixLead::Kind::sale) openDestination(self, QStringLiteral("sale_detail"), lead.id);
                else openDestination(self, QStringLiteral("expenses"), lead.id);
            });
        });
        actionButton()->setObjectName(QStringLiteral("openFix"));
    }
    show();
}

void FixLeadBanner::setPerson(const QString& name, std::int64_t count, std::function<void()> open, const Tr& tr) {
    _lead.reset();
    setText(withMore(tr("fix_lead_person", {{QStringLiteral("name"), name}}), count, tr));
    setAction(tr("open_to_fix"), [self = QPointer<FixLeadBanner>(this), open = std::move(open)] {
        if (self) guarded(self, [&] { open(); });
    });
    actionButton()->setObjectName(QStringLiteral("openFix"));
    show();
}

}  // namespace tavo
