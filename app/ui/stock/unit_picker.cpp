#include "ui/stock/unit_picker.h"

#include "domain/money.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QFuture>

namespace tavo {

std::int64_t unitPriceKobo(const ItemView& item, const UnitDef& unit) {
  if (unit.sellPriceKobo) return *unit.sellPriceKobo;
  const std::int64_t base = item.locationPriceKobo.value_or(item.product.sellPriceKobo);
  // A stored price or size past its bound: held, shown as needing a fix.
  if (!withinBound(Bound::price, base) || !withinBound(Bound::unitSize, unit.factorMilli)) return kHeldFigure;
  return mulDivRound(unit.factorMilli, base, 1000);
}

QString unitSizeText(const ItemView& item, const UnitDef& unit, const QString& fixText) {
  if (unit.factorMilli == 1000) return {};
  return QStringLiteral("= ") + figureText(unit.factorMilli, fixText, Bound::unitSize) + QLatin1Char(' ') +
         item.product.baseUnit;
}

QFuture<std::optional<UnitDef>> pickUnit(QWidget* context, const ItemView& item, const QString& fixText) {
  std::vector<UnitDef> units = item.allUnits();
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
  return BottomSheet::open(context, content).then([units = std::move(units)](const std::optional<QVariant>& answer) {
    if (!answer) return std::optional<UnitDef>();
    const int index = answer->toInt();
    if (index < 0 || index >= static_cast<int>(units.size())) return std::optional<UnitDef>();
    return std::optional<UnitDef>(units[static_cast<std::size_t>(index)]);
  });
}

}  // namespace tavo
