// Asking which of an item's units a line is in: the base unit or one of the
// larger units, each with its size and price. Used by receiving, sending
// stock and the sell screen.
#pragma once

#include "data/items_types.h"

#include <QFuture>
#include <QWidget>

#include <optional>

namespace tavo {

/// What one `unit` costs at the till when one base unit costs `baseKobo`: the
/// base price for a unit of the base's size, else the unit's own selling
/// price, else the base price times its size, made wide; held (kHeldFigure)
/// when the base price or the size is past its bound.
std::int64_t unitPriceFrom(std::int64_t baseKobo, const UnitDef& unit);

/// The price a unit's row shows: unitPriceFrom the price at this location
/// when there is one, else the item's own.
std::int64_t unitPriceKobo(const ItemView& item, const UnitDef& unit);

/// The size line of a unit's row ("= 12 piece"); empty for a factor of 1000.
QString unitSizeText(const ItemView& item, const UnitDef& unit, const QString& fixText);

/// The unit chosen for `item`: at once when it has only its base unit, else
/// from a sheet of its units over `context`'s page; none when dismissed.
/// The sheet's rows are buttons named "unit_0", "unit_1", ... in unit order;
/// a price past its bound shows `fixText` ("Needs a fix", translated).
QFuture<std::optional<UnitDef>> pickUnit(QWidget* context, const ItemView& item, const QString& fixText = {});

}  // namespace tavo
