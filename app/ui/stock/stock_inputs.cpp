#include "ui/stock/stock_inputs.h"

#include "domain/money.h"
#include "domain/units.h"

#include <QRegularExpression>

namespace tavo {

QString problemText(const Tr& tr, const InputProblem& problem) {
  const QString what = problem.whatIsKey ? tr(problem.what, problem.whatArgs) : problem.what;
  return tr(problem.key, {TrArg(QStringLiteral("what"), what)});
}

Reading readAmount(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  const std::optional<std::int64_t> v = parseNaira(text);
  if (!v) return {Reading::Kind::invalid, 0};
  return {Reading::Kind::value, *v};
}

Reading readQuantity(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  const std::optional<std::int64_t> v = parseQtyMilli(text);
  if (!v) return {Reading::Kind::invalid, 0};
  return {Reading::Kind::value, *v};
}

QString prefilledCost(const ItemView& item, const UnitDef& unit) {
  const std::int64_t kobo =
      unit.costPriceKobo ? *unit.costPriceKobo : priceTimesQtyMilli(item.product.costPriceKobo, unit.factorMilli);
  return formatNaira(kobo, false);
}

UnitDef receiveUnit(const ItemView& item) {
  if (item.product.buyUnit) {
    const std::vector<UnitDef> units = item.allUnits();
    for (const UnitDef& u : units)
      if (u.unit == *item.product.buyUnit) return u;
  }
  return item.baseUnit();
}

namespace {
InputProblem about(const char* key, const QString& what) { return {QString::fromLatin1(key), what}; }
}  // namespace

std::variant<std::vector<ReceiveLine>, InputProblem> buildReceiveLines(const std::vector<ReceiveDraft>& lines) {
  for (const ReceiveDraft& d : lines)
    if (!d.item.variants.empty() && !d.variantId)
      return InputProblem{QString::fromLatin1(trKey("pick_size_colour")), d.item.product.name};
  std::vector<ReceiveLine> out;
  out.reserve(lines.size());
  for (const ReceiveDraft& d : lines) {
    ReceiveLine line;
    line.productId = d.item.product.id;
    line.variantId = d.variantId;
    line.unit = d.unit;
    const bool serial = d.item.type() == MeasureType::serial;
    if (serial) {
      line.qtyMilli = static_cast<std::int64_t>(d.serials.size()) * 1000;
      line.serials = d.serials;
    } else {
      const Reading q = readQuantity(d.qtyText);
      if (q.isInvalid()) return about(trKey("invalid_quantity"), d.item.product.name);
      line.qtyMilli = q.value;
    }
    const Reading c = readAmount(d.costText);
    if (c.isInvalid()) return about(trKey("invalid_amount"), d.item.product.name);
    if (!c.isBlank()) line.unitCostKobo = c.value;
    out.push_back(std::move(line));
  }
  return out;
}

std::variant<ProductQuantities, InputProblem> buildSendQuantities(const std::vector<SendDraft>& lines) {
  ProductQuantities out;
  QHash<QString, QString> names;
  for (const SendDraft& d : lines) {
    const Reading q = readQuantity(d.qtyText);
    if (q.isInvalid()) return about(trKey("invalid_quantity"), d.item.product.name);
    const std::int64_t base = toBaseMilli(q.value, d.unit.factorMilli);
    names.insert(d.item.product.id, d.item.product.name);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == d.item.product.id; });
    if (it == out.end())
      out.emplace_back(d.item.product.id, base);
    else
      it->second += base;
  }
  for (const auto& [id, qty] : out)
    if (qty < 1) return about(trKey("need_quantity"), names.value(id));
  return out;
}

std::variant<QMap<QString, std::int64_t>, InputProblem> buildCount(
    const std::vector<std::pair<QString, QString>>& counted, const QHash<QString, QString>& names) {
  QMap<QString, std::int64_t> out;
  for (const auto& [id, text] : counted) {
    const Reading q = readQuantity(text);
    if (q.isBlank()) continue;
    if (q.isInvalid()) return about(trKey("invalid_quantity"), names.value(id, QStringLiteral("?")));
    out.insert(id, q.value);
  }
  return out;
}

std::variant<QHash<QString, std::int64_t>, InputProblem> buildArrival(
    const std::vector<std::pair<QString, QString>>& texts, const QHash<QString, QString>& names) {
  QHash<QString, std::int64_t> out;
  for (const auto& [id, text] : texts) {
    const Reading q = readQuantity(text);
    if (q.isInvalid()) return about(trKey("invalid_quantity"), names.value(id, QStringLiteral("?")));
    out.insert(id, q.value);
  }
  return out;
}

QStringList splitSerials(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  QStringList out;
  for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) out << trimmed;
  }
  return out;
}

}  // namespace tavo
