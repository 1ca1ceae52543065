// The item form's state as plain data, and the pure rules over it: the base
// unit, the size and colour lists with their quantity cells, adding typed
// serials, the business's measure types, and the ItemInput a save hands to
// ItemsRepo::addItem.
#pragma once

#include "data/items_types.h"
#include "ui/stock/stock_inputs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace tavo {

struct ExtraUnitRow {
    QString name;
    QString factor;  ///< base units in one of this unit, as typed
    QString price;   ///< naira for one of this unit, as typed

    bool operator==(const ExtraUnitRow&) const = default;
};

/// One quantity cell of a variant item's grid; cells are made once per pair
/// and kept when their size or colour goes away, so typing it back brings the
/// quantity back.
struct GridCell {
    QString size;
    QString colour;
    QString qty;

    bool operator==(const GridCell&) const = default;
};

struct ItemFormState {
    MeasureType type = MeasureType::count;
    QString name, category, barcode;
    QString cost, sell, qty, low;
    QString baseUnit = QStringLiteral("kg");  ///< "custom": the custom name is the base unit
    QString customUnit;
    std::vector<ExtraUnitRow> extraUnits{ExtraUnitRow{}};
    QString packType = QStringLiteral("carton");
    QString packSize, packCost, packPrice, packs;
    QString sizes = QStringLiteral("S, M, L");
    QString colours;
    std::vector<GridCell> cells;  ///< in the order first made
    QStringList serials;
    /// Entries of `serials` that are not whole serials as written (serialsOfLine
    /// marked them unsure): nothing is saved until each is kept or mended.
    QStringList unsureSerials;
};

/// The base unit a measure item is stored with: the chosen unit, or for
/// "custom" the custom name trimmed, "unit" when that is blank.
QString baseOf(const ItemFormState& s);

/// A list field's parts: split at ",", each trimmed, empty parts dropped.
QStringList splitList(const QString& text);

/// The sizes and colours of the grid: each list, or one empty entry when empty.
QStringList gridSizes(const ItemFormState& s);
QStringList gridColours(const ItemFormState& s);

/// Makes the cells of every (size, colour) pair of the grid that has none yet.
void ensureCells(ItemFormState& s);

/// The cell of a pair; none before ensureCells made it.
GridCell* cellOf(ItemFormState& s, const QString& size, const QString& colour);

/// Adds the serials of a typed line as serialsOfLine reads it (an IMEI typed
/// in groups is one; what is not whole serials one entry, marked unsure),
/// already listed ones skipped. Returns how many were added.
int addSerials(ItemFormState& s, const QString& text);

/// The measure types a business allows, read from its stored text: each name
/// by parseMeasureType, no repeats, in stored order; count alone for none.
std::vector<MeasureType> allowedTypes(const std::optional<QString>& stored);

/// The type the form starts on: with exactly two allowed types, the first that
/// is not count; else count.
MeasureType startType(const std::vector<MeasureType>& allowed);

/// The suggested units of the setting text: split at ",", empty parts dropped.
QStringList suggestedUnits(const QString& setting);

/// The base-unit choices: kg, litre, the suggested units other than piece,
/// carton, pack and crate (once each), then "custom".
QStringList baseUnitChoices(const QStringList& suggested);

/// The suggestions of an extra unit's name field: the suggested units that
/// contain the typed text in any case (all of them for an empty text).
QStringList unitSuggestions(const QStringList& suggested, const QString& typed);

/// The business's new measure types text when `current` is not allowed yet
/// (the allowed ones then current, joined by ","); none when it is.
std::optional<QString> measureTypesAfter(const std::vector<MeasureType>& allowed, MeasureType current);

/// The item a save stores, or the first problem: "need_item_name",
/// "need_pack_size", an unreadable amount or quantity naming its field, or a
/// serial not yet kept or mended ("serial_unsure" naming it).
std::variant<ItemInput, InputProblem> buildItemInput(const ItemFormState& s);

}  // namespace tavo
