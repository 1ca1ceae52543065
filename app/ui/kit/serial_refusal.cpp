/*
 * Turns a SerialProblem into what a page shows: a sentence naming each refused serial with its
 * translated reason, plus a lead to an existing unit when the page may open one. showSerialRefusal
 * joins the two into an error toast whose button opens the lead's destination.
 */
#include "ui/kit/serial_refusal.h"

#include "ui/kit/destinations.h"
#include "ui/kit/guarded.h"
#include "ui/kit/widgets.h"

#include <QPointer>
#include <QStringList>

namespace tavo {

QString serialRefusalText(const Tr& tr, const SerialProblem& problem) {
    // Each serial with what is wrong with it, by name.
    [[maybe_unused]] static constexpr const char* kWhy[] = {
        trKey("serial_why_already_in_stock"), trKey("serial_why_duplicate"), trKey("serial_why_bad_imei"),
        trKey("serial_why_missing"), trKey("serial_why_in_transit")};
    QStringList named;
    // Each reason's key is built from the problem's word, so "duplicate" gives
    // serial_why_duplicate. The array above lists such keys but is never read.
    for (const auto& [serial, word] : problem.problems()) {
        const QString key = QStringLiteral("serial_why_") + word;
        const QString why = tr(key, {TrArg(QStringLiteral("where"), problem.detail(serial))});
        // When tr gives the key back unchanged, the word has no translation, and the serial is
        // listed without a reason.
        named << (why == key ? serial : serial + QStringLiteral(" (") + why + u')');
    }
    return tr("serial_problem", {TrArg(QStringLiteral("list"), named.join(QStringLiteral(", ")))});
}

std::optional<UnitLead> existingUnitLead(const QWidget* from, const SerialProblem& problem) {
    for (const auto& [serial, word] : problem.problems()) {
        const std::optional<ExistingUnit> unit = problem.existingUnit(serial);
        // Only the first serial with an existing unit decides. If the page may open none of that
        // unit's destinations, the result is none, even when later serials have units.
        if (!unit) continue;
        if (!unit->transferId.isEmpty() && mayOpenFrom(from, QStringLiteral("transfers")))
            return UnitLead{QStringLiteral("transfers"), unit->transferId, trKey("serial_open_transfer")};
        if (mayOpenFrom(from, QStringLiteral("imei_search")))
            return UnitLead{QStringLiteral("imei_search"), unit->serial, trKey("serial_show_unit")};
        if (!unit->productId.isEmpty() && mayOpenFrom(from, QStringLiteral("item_detail")))
            return UnitLead{QStringLiteral("item_detail"), unit->productId, trKey("serial_open_item")};
        return std::nullopt;
    }
    return std::nullopt;
}

void showSerialRefusal(QWidget* page, const Tr& tr, const SerialProblem& problem) {
    const QString text = serialRefusalText(tr, problem);
    const std::optional<UnitLead> lead = existingUnitLead(page, problem);
    if (!lead) {
        toast(page, text, true);
        return;
    }
    // The toast can outlive the page, so the QPointer makes a late click do nothing once the page
    // is gone.
    QPointer<QWidget> from(page);
    toast(
        page, text, tr(lead->labelKey),
        [from, lead = *lead] {
            if (from) openDestination(from, lead.destination, lead.arg);
        },
        true);
}

}  // namespace tavo
