// A serial the store refused, as every page shows it: each serial with its
// reason ("already in stock", "counted missing", "on the way to Ikeja", "typed
// twice", "not a real IMEI"), and, where a unit of that serial already stands
// behind the refusal, the way to it: its story on the serial search, or the
// transfer it is on its way by.
//
//   } catch (const SerialProblem& refused) {
//     showSerialRefusal(this, t(), refused);   // an error toast with "Show it"
//   }
#pragma once

#include "domain/serials.h"
#include "l10n/tr.h"

#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

namespace tavo {

/// "These serials cannot be added: 356932100010002 (already in stock), ...".
QString serialRefusalText(const Tr& tr, const SerialProblem& problem);

/// The page that shows the existing unit of the first refused serial that has
/// one, as a row of the destinations table and its argument, with the
/// translation key of the button that opens it.
struct UnitLead {
    QString destination;  ///< "imei_search" (arg: the unit's serial), "transfers" (arg: transfer id), "item_detail"
    QVariant arg;
    const char* labelKey;
    bool operator==(const UnitLead&) const = default;
};

/// The lead to the existing unit that `from` may open: the transfer for a
/// unit on its way, else the unit's story on the serial search, else its
/// item's page; none when the refusal names no existing unit (typed twice, a
/// wrong check digit) or the user may open none of them.
std::optional<UnitLead> existingUnitLead(const QWidget* from, const SerialProblem& problem);

/// Shows the refusal as an error toast on the window of `page`; with a lead
/// to the existing unit, its button opens it (the keyboard stays where it
/// was until Tab reaches the button).
void showSerialRefusal(QWidget* page, const Tr& tr, const SerialProblem& problem);

}  // namespace tavo
