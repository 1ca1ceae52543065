/*
 * Works out the price and size text of an item's selling units and lets the user pick one of them
 * from a bottom sheet. unitPriceFrom scales the base price by the unit's size in thousandths,
 * unless the unit is the base unit or carries its own price. pickUnit shows one row per unit with
 * that price and size text. It resolves with the chosen unit, or with nullopt when no valid row is
 * answered.
 */
#include "ui/stock/unit_picker.h"

#include "domain/money.h"
#include "domain/wide_int.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QFuture>

namespace tavo {

namespace {

// A size below one thousandth, or past the unit-size bound, counts as held.
bool sizeFits(const UnitDef& unit) { return unit.factorMilli >= 1 && withinBound(Bound::unitSize, unit.factorMilli); }

}  // namespace

std::int64_t unitPriceFrom(std::int64_t baseKobo, const UnitDef& unit) {
    // A factor of 1000 is the base unit itself; a unit's own sell price wins over scaling.
    if (unit.factorMilli == 1000) return baseKobo;
    if (unit.sellPriceKobo) return *unit.sellPriceKobo;
    // A stored price or size past its bound: held, shown as needing a fix and
    // refused by the cart by the unit's name. Made wide, it never throws.
    if (!withinBound(Bound::price, baseKobo) || !sizeFits(unit)) return kHeldFigure;
    // The size is in thousandths, so base 2500 kobo at factor 1500 gives 2500*1500/1000 = 3750.
    // The product is taken in 128 bits before the rounded divide.
    return figureOf(wide::divRound(wide::i128(baseKobo) * unit.factorMilli, 1000), {}, Bound::price);
}

std::int64_t unitPriceKobo(const ItemView& item, const UnitDef& unit) {
    // The location's price, when set, replaces the product's.
    return unitPriceFrom(item.locationPriceKobo.value_or(item.product.sellPriceKobo), unit);
}

QString unitSizeText(const ItemView& item, const UnitDef& unit, const QString& fixText) {
    if (unit.factorMilli == 1000) return {};
    // A held size is one "Needs a fix": no base unit after it.
    if (!sizeFits(unit)) return fixText;
    return QStringLiteral("= ") + figureText(unit.factorMilli, fixText, Bound::unitSize) + QLatin1Char(' ') +
           item.product.baseUnit;
}

QFuture<std::optional<UnitDef>> pickUnit(QWidget* context, const ItemView& item, const QString& fixText) {
    std::vector<UnitDef> units = item.allUnits();
    // With a single unit, no sheet opens: the future is ready at once.
    if (units.size() == 1) return QtFuture::makeReadyFuture(std::optional<UnitDef>(units.front()));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("unitPicker"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = makeLabel(18, 800, theme::kDarkText, content);
    title->setText(item.product.name);
    layout->addWidget(title);
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto* price = makeLabel(16, 700, theme::kDarkText);
        price->setWordWrap(false);
        price->setText(figureText(unitPriceKobo(item, units[i]), fixText, Bound::price));
        auto* row = new ListRow(0, units[i].unit, unitSizeText(item, units[i], fixText), content);
        row->setTrailing(price);
        row->setObjectName(QStringLiteral("unit_%1").arg(i));
        const int index = static_cast<int>(i);
        QObject::connect(row, &QAbstractButton::clicked, content, [content, index] {
            if (BottomSheet* sheet = BottomSheet::of(content)) sheet->answer(QVariant(index));
        });
        layout->addWidget(row);
    }
    // The units move into the continuation, so the answered row index maps to the same list the
    // rows were built from.
    return BottomSheet::open(context, content).then([units = std::move(units)](const std::optional<QVariant>& answer) {
        if (!answer) return std::optional<UnitDef>();
        const int index = answer->toInt();
        // An index outside the list is taken as no pick.
        if (index < 0 || index >= static_cast<int>(units.size())) return std::optional<UnitDef>();
        return std::optional<UnitDef>(units[static_cast<std::size_t>(index)]);
    });
}

}  // namespace tavo
