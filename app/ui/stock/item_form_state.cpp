/*
 * Turns the item form's typed text into data. The helpers read the list fields, keep the cells of
 * the size and colour grid, add typed serials, and work out the business's measure types and unit
 * choices. None of them keeps state of its own: each takes the form state or a setting by value or
 * reference. ensureCells has to run before cellOf can find a pair's cell. buildItemInput checks
 * the whole state in a fixed order and reads only the fields the chosen type uses, so the problem
 * it returns is the first one in that order, or else the finished ItemInput.
 */
#include "ui/stock/item_form_state.h"

#include "domain/money.h"
#include "domain/serials.h"
#include "domain/units.h"

#include <QRegularExpression>

namespace tavo {

// Any choice other than "custom" is used as it stands. For "custom", a custom name of "  bag "
// gives "bag" and one of "   " gives "unit".
QString baseOf(const ItemFormState& s) {
    if (s.baseUnit != QLatin1String("custom")) return s.baseUnit;
    const QString custom = s.customUnit.trimmed();
    return custom.isEmpty() ? QStringLiteral("unit") : custom;
}

// Example: " S, ,M," gives {"S", "M"}, and empty text gives an empty list.
QStringList splitList(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) out << trimmed;
    }
    return out;
}

// The single empty entry keeps the grid at least one wide. An item with colours but no sizes still
// gets one cell per colour, keyed by an empty size.
QStringList gridSizes(const ItemFormState& s) {
    const QStringList list = splitList(s.sizes);
    return list.isEmpty() ? QStringList{QString()} : list;
}

QStringList gridColours(const ItemFormState& s) {
    const QStringList list = splitList(s.colours);
    return list.isEmpty() ? QStringList{QString()} : list;
}

// The search is linear with an exact, case-sensitive match, so "m" and "M" are separate cells. The
// pointer points into s.cells and stops being valid once the vector grows, for example through the
// push_back in ensureCells.
GridCell* cellOf(ItemFormState& s, const QString& size, const QString& colour) {
    for (GridCell& c : s.cells)
        if (c.size == size && c.colour == colour) return &c;
    return nullptr;
}

// Cells are only added here. With sizes "S, M" and no colours, the pairs are (S, "") and (M, "").
// Cells for a colour typed later are added beside these, not in their place.
void ensureCells(ItemFormState& s) {
    for (const QString& size : gridSizes(s))
        for (const QString& colour : gridColours(s))
            if (!cellOf(s, size, colour)) s.cells.push_back({size, colour, {}});
}

// A serial repeated within the same line is also skipped, because each one added is seen by the
// next contains check. An unsure read goes into both lists, so removing it means removing it from
// both.
int addSerials(ItemFormState& s, const QString& text) {
    int added = 0;
    for (const SerialRead& read : serialsOfLine(text)) {
        if (s.serials.contains(read.serial)) continue;
        s.serials << read.serial;
        if (read.unsure) s.unsureSerials << read.serial;
        ++added;
    }
    return added;
}

// Names are split at "," and not trimmed here. Types that come out equal after parsing count once,
// in the position where they first appear.
std::vector<MeasureType> allowedTypes(const std::optional<QString>& stored) {
    std::vector<MeasureType> out;
    const QString text = stored.value_or(QString());
    if (!text.isEmpty()) {
        for (const QString& name : text.split(QLatin1Char(','))) {
            const MeasureType t = parseMeasureType(name);
            if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        }
    }
    if (out.empty()) out.push_back(MeasureType::count);
    return out;
}

// Two allowed types means count plus one other, or two others. In either case the form opens on
// the first type that is not count. Any other number of types starts on count.
MeasureType startType(const std::vector<MeasureType>& allowed) {
    if (allowed.size() == 2)
        for (MeasureType t : allowed)
            if (t != MeasureType::count) return t;
    return MeasureType::count;
}

// Unlike splitList, the parts are not trimmed, so " kg" keeps its leading space.
QStringList suggestedUnits(const QString& setting) { return setting.split(QLatin1Char(','), Qt::SkipEmptyParts); }

// Suggested units that are package names, or that are already in the list, are skipped, so a unit
// repeated in the setting shows once. "custom" always comes last, and it is the value baseOf
// treats specially.
QStringList baseUnitChoices(const QStringList& suggested) {
    QStringList out{QStringLiteral("kg"), QStringLiteral("litre")};
    static const QStringList left{QStringLiteral("piece"), QStringLiteral("carton"), QStringLiteral("pack"),
                                  QStringLiteral("crate")};
    for (const QString& u : suggested)
        if (!left.contains(u) && !out.contains(u)) out << u;
    out << QStringLiteral("custom");
    return out;
}

// A blank typed text trims to empty, and every string contains the empty string, so all
// suggestions come back, in setting order.
QStringList unitSuggestions(const QStringList& suggested, const QString& typed) {
    const QString needle = typed.trimmed();
    QStringList out;
    for (const QString& u : suggested)
        if (u.contains(needle, Qt::CaseInsensitive)) out << u;
    return out;
}

// nullopt means nothing needs storing. Otherwise the result is the new stored text, with current
// appended last, and allowedTypes reads it back in that same order.
std::optional<QString> measureTypesAfter(const std::vector<MeasureType>& allowed, MeasureType current) {
    if (std::find(allowed.begin(), allowed.end(), current) != allowed.end()) return std::nullopt;
    QStringList names;
    for (MeasureType t : allowed) names << nameOf(t);
    names << nameOf(current);
    return names.join(QLatin1Char(','));
}

namespace {

// Wraps a problem key and the field's label key, with optional arguments such as the pack name for
// labels that mention it.
InputProblem fieldProblem(const char* key, const char* fieldKey, QList<TrArg> args = {}) {
    return {QString::fromLatin1(key), QString::fromLatin1(fieldKey), true, std::move(args)};
}

}  // namespace

std::variant<ItemInput, InputProblem> buildItemInput(const ItemFormState& s) {
    // The name is checked before any number is read, so a blank name is always the problem
    // reported even when other fields are unreadable too.
    if (s.name.trimmed().isEmpty()) return InputProblem{QString::fromLatin1(trKey("need_item_name")), {}};
    // This argument goes with every pack field problem, so labels can name the chosen pack type.
    const QList<TrArg> pack{TrArg(QStringLiteral("pack"), s.packType)};

    ItemInput in;
    in.name = s.name;
    in.category = s.category;
    in.measureType = s.type;
    // Every type uses piece as its base unit except measure, whose case below replaces it.
    in.baseUnit = QStringLiteral("piece");
    // Serial items take no barcode from the form.
    if (s.type != MeasureType::serial) in.barcode = s.barcode;

    // Every field the type reads, read first; an unreadable one stops the save.
    const Reading sell = readAmount(s.sell);
    if (sell.isInvalid())
        return fieldProblem(sell.problemKey("invalid_amount"),
                            s.type == MeasureType::pack ? trKey("piece_price") : trKey("selling_price"));
    in.sellPriceKobo = sell.checked(0);
    // A pack item's cost per piece is derived from the pack cost below, so the loose cost field is
    // not read for it.
    if (s.type != MeasureType::pack) {
        const Reading cost = readAmount(s.cost);
        if (cost.isInvalid()) return fieldProblem(cost.problemKey("invalid_amount"), trKey("cost_price"));
        in.costPriceKobo = cost.checked(0);
    }
    // The quantity row (opening stock and low-stock level) shows for these types
    // only; a field the type hides is neither read nor checked.
    const bool readsQty = s.type == MeasureType::count || s.type == MeasureType::measure || s.type == MeasureType::pack;
    if (readsQty) {
        const Reading low = readQuantity(s.low);
        if (low.isInvalid()) return fieldProblem(low.problemKey("invalid_quantity"), trKey("low_stock_level"));
        in.lowStockLevel = low.checked(0);
    }
    // Serial and variant items leave qty as a default Reading, and the switch never uses it for
    // them.
    const Reading qty = readsQty ? readQuantity(s.qty) : Reading{};
    if (qty.isInvalid())
        return fieldProblem(qty.problemKey("invalid_quantity"),
                            s.type == MeasureType::pack ? trKey("loose_pieces") : trKey("quantity_in_stock"));

    switch (s.type) {
    case MeasureType::count: in.openingMilli = qty.checked(0); break;
    case MeasureType::serial:
        // Any unsure serial blocks the save. The problem names the first one, so the owner can
        // keep or mend it.
        if (!s.unsureSerials.isEmpty())
            return InputProblem{QString::fromLatin1(trKey("serial_unsure")), s.unsureSerials.first()};
        in.serials = s.serials;
        break;
    case MeasureType::pack: {
        const Reading sizeRead = readQuantity(s.packSize);
        if (sizeRead.isInvalid())
            return fieldProblem(sizeRead.problemKey("invalid_quantity"), trKey("pieces_in_pack"), pack);
        const std::int64_t size = sizeRead.checked(0);
        // This check comes after the unreadable check, so an unreadable size reports its reading
        // problem rather than need_pack_size.
        if (size < 1) return InputProblem{QString::fromLatin1(trKey("need_pack_size")), {}};
        if (!withinBound(Bound::unitSize, size)) return fieldProblem("number_too_large", trKey("pieces_in_pack"), pack);
        const Reading packCost = readAmount(s.packCost);
        if (packCost.isInvalid()) return fieldProblem(packCost.problemKey("invalid_amount"), trKey("pack_cost"), pack);
        const Reading packPrice = readAmount(s.packPrice);
        if (packPrice.isInvalid())
            return fieldProblem(packPrice.problemKey("invalid_amount"), trKey("pack_price"), pack);
        const Reading packs = readQuantity(s.packs);
        if (packs.isInvalid()) return fieldProblem(packs.problemKey("invalid_quantity"), trKey("packs_in_stock"), pack);
        // Quantities are in thousandths, so 12 pieces reads as 12000. The cost per piece is
        // packCost × 1000 / size: a 600000-kobo pack of 12 gives 600000 × 1000 / 12000 = 50000
        // kobo a piece. nullopt means the result did not fit.
        const std::optional<std::int64_t> pieceCost = mulDivFitting(packCost.checked(0), 1000, size);
        if (!pieceCost || !withinBound(Bound::price, *pieceCost))
            return fieldProblem("number_too_large", trKey("pack_cost"), pack);
        // Opening stock is packs × size plus the loose pieces. For example, 3 packs of 12 plus 5
        // loose gives 41 pieces (41000). An overflow at either step reports number_too_large on
        // the packs field.
        const std::optional<std::int64_t> packed = baseMilliFitting(packs.checked(0), size);
        const std::optional<std::int64_t> opening = packed ? sumFitting(*packed, qty.checked(0)) : std::nullopt;
        if (!opening || !withinBound(Bound::quantity, *opening))
            return fieldProblem("number_too_large", trKey("packs_in_stock"), pack);
        in.costPriceKobo = *pieceCost;
        in.buyUnit = s.packType;
        // The pack becomes an extra unit of size pieces with its own price and cost. It is also
        // the buy unit set just above.
        in.extraUnits.push_back(UnitDef{s.packType, size, packPrice.number(), packCost.checked(0)});
        in.openingMilli = *opening;
        break;
    }
    case MeasureType::measure: {
        in.baseUnit = baseOf(s);
        in.openingMilli = qty.checked(0);
        std::optional<std::size_t> largest;
        // Rows with a blank name, or a factor of 0 or less, are dropped without a problem. Only a
        // named row can raise one, and the problem names that row.
        for (const ExtraUnitRow& row : s.extraUnits) {
            const QString name = row.name.trimmed();
            if (name.isEmpty()) continue;
            const Reading factorRead = readQuantity(row.factor);
            if (factorRead.isInvalid())
                return InputProblem{QString::fromLatin1(factorRead.problemKey("invalid_quantity")), name};
            const std::int64_t factor = factorRead.checked(0);
            if (factor <= 0) continue;
            if (!withinBound(Bound::unitSize, factor))
                return InputProblem{QString::fromLatin1(trKey("number_too_large")), name};
            const Reading price = readAmount(row.price);
            if (price.isInvalid()) return InputProblem{QString::fromLatin1(price.problemKey("invalid_amount")), name};
            // Unit names are lower-cased, so "Bag" and "bag" are stored the same way.
            in.extraUnits.push_back(UnitDef{name.toLower(), factor, price.number(), {}});
            // This keeps the index of the largest factor, and on a tie the earlier row wins. With
            // bag 50 and half bag 25, bag becomes the buy unit. With no usable rows, buyUnit is
            // not set here.
            if (!largest || factor > in.extraUnits[*largest].factorMilli) largest = in.extraUnits.size() - 1;
        }
        if (largest) in.buyUnit = in.extraUnits[*largest].unit;
        break;
    }
    case MeasureType::variant: {
        // Cells are checked against the lists as they read now, so cells kept from removed sizes
        // or colours are not saved.
        const QStringList sizes = splitList(s.sizes);
        const QStringList colours = splitList(s.colours);
        std::int64_t total = 0;  // the item's stock: every cell within a quantity's bound together
        for (const GridCell& cell : s.cells) {
            // When a list is empty, only cells keyed by gridSizes'/gridColours' empty placeholder
            // count.
            const bool sizeIn = sizes.isEmpty() ? cell.size.isEmpty() : sizes.contains(cell.size);
            const bool colourIn = colours.isEmpty() ? cell.colour.isEmpty() : colours.contains(cell.colour);
            if (!sizeIn || !colourIn) continue;
            const Reading q = readQuantity(cell.qty);
            // The running total is widened to 128 bits, so the sum is checked against the bound
            // before it can overflow. A cell that pushes the total past the bound stops the save
            // even when it fits on its own.
            const bool fits = !q.isInvalid() && withinBound(Bound::quantity, wide::i128(total) + q.checked(0));
            if (!fits) {
                QStringList parts;
                if (!cell.size.isEmpty()) parts << cell.size;
                if (!cell.colour.isEmpty()) parts << cell.colour;
                // The problem names the cell as "size · colour", leaving out an empty part. With
                // no colours it is just "M".
                return InputProblem{
                    QString::fromLatin1(q.isInvalid() ? q.problemKey("invalid_quantity") : trKey("number_too_large")),
                    parts.join(QStringLiteral(" · "))};
            }
            total += q.checked(0);
            in.variants.push_back(VariantInput{cell.size, cell.colour, q.checked(0)});
        }
        break;
    }
    }
    return in;
}

}  // namespace tavo
