// Translation keys that the stock pages build from a stored word, each named
// through trKey so that the check of the translation files sees it.
#pragma once

#include "l10n/tr.h"

#include <QString>

namespace tavo {

/// "move_" + a stock movement's type ("move_opening", ...); the type itself when unknown.
QString movementKey(const QString& type);
/// "status_" + a serial unit's status.
QString serialStatusKey(const QString& status);
/// "unit_" + the kind of a serial unit's event.
QString unitEventKey(const QString& kind);
/// "transfer_" + a transfer's status.
QString transferStatusKey(const QString& status);
/// "measure_" + a measure type's name.
QString measureKey(const QString& type);

}  // namespace tavo
