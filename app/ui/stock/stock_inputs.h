// The pure part of the stock pages' actions: what the typed texts of a page
// become before anything is written. Each builder reads every text first and
// gives either the whole input for the repository or the first problem found,
// so a typo never reaches the store as 0. A blank field keeps the meaning its
// page gives it.
#pragma once

#include "data/grow_repo.h"
#include "data/items_types.h"
#include "l10n/tr.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tavo {

/// Why an action stops: a translation key with {what} naming the field
/// (a translation key when whatIsKey) or the item.
struct InputProblem {
  QString key;
  QString what;
  bool whatIsKey = false;
  QList<TrArg> whatArgs;  ///< placeholders of the field's own key ({pack})
};

/// The problem's text in the current language.
QString problemText(const Tr& tr, const InputProblem& problem);

/// How a typed field reads: blank (only spaces), a value, or unreadable.
struct Reading {
  enum class Kind { blank, value, invalid } kind = Kind::blank;
  std::int64_t value = 0;
  bool isBlank() const { return kind == Kind::blank; }
  bool isInvalid() const { return kind == Kind::invalid; }
};
Reading readAmount(const QString& text);    ///< kobo, parseNaira
Reading readQuantity(const QString& text);  ///< thousandths, parseQtyMilli

/// toBaseMilli, or none where the factor is below 1 or the result does not fit.
std::optional<std::int64_t> baseMilliFitting(std::int64_t qtyMilli, std::int64_t factorMilli);

/// a + b, or none where it does not fit.
std::optional<std::int64_t> sumFitting(std::int64_t a, std::int64_t b);
/// mulDivRound(a, b, c), or none where c is 0 or the result does not fit.
std::optional<std::int64_t> mulDivFitting(std::int64_t a, std::int64_t b, std::int64_t c);

/// One line of a delivery as the receive page holds it.
struct ReceiveDraft {
  ItemView item;
  UnitDef unit;
  QString qtyText = QStringLiteral("1");
  QString costText;
  QStringList serials;
  std::optional<QString> variantId;
};
/// The cost text prefilled for a unit: its own cost, else the product's cost
/// times the factor, as formatNaira without the sign.
QString prefilledCost(const ItemView& item, const UnitDef& unit);
/// The unit a new receive line starts in: the buy unit when the item has a unit
/// of that name, else the base unit.
UnitDef receiveUnit(const ItemView& item);
/// Receive lines: a line of an item with sizes but none chosen stops with
/// "pick_size_colour"; a blank quantity is 0, a blank cost keeps the item's
/// cost; unreadable text stops with "invalid_quantity"/"invalid_amount".
std::variant<std::vector<ReceiveLine>, InputProblem> buildReceiveLines(const std::vector<ReceiveDraft>& lines);

/// One line of a transfer being sent.
struct SendDraft {
  ItemView item;
  UnitDef unit;
  QString qtyText = QStringLiteral("1");
};
/// What is sent: the lines of one product summed in base units, products in
/// the order first added. Unreadable text stops with "invalid_quantity"; a
/// product whose lines come to 0 stops with "need_quantity" naming the item.
std::variant<ProductQuantities, InputProblem> buildSendQuantities(const std::vector<SendDraft>& lines);

/// A stock count: every counted text that is not blank, by product id.
/// Unreadable text stops with "invalid_quantity" naming the item.
std::variant<QMap<QString, std::int64_t>, InputProblem> buildCount(
    const std::vector<std::pair<QString, QString>>& counted, const QHash<QString, QString>& names);

/// What arrived of a transfer: product id -> quantity; blank is 0 arrived.
/// Unreadable text stops with "invalid_quantity" naming the item.
std::variant<QHash<QString, std::int64_t>, InputProblem> buildArrival(
    const std::vector<std::pair<QString, QString>>& texts, const QHash<QString, QString>& names);

}  // namespace tavo
