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

/// How a typed field reads: blank (only spaces), a value, unreadable, or past
/// its bound (domain/bounds.h). The number is reachable only through number()
/// or, once the caller has asked, checked(): never 0 for a text that did not read.
class Reading {
public:
    enum class Kind { blank, value, invalid, tooLarge };

    Reading() = default;  ///< blank
    static Reading of(std::int64_t v) { return Reading(Kind::value, v); }
    static Reading invalid() { return Reading(Kind::invalid, 0); }
    static Reading tooLarge() { return Reading(Kind::tooLarge, 0); }

    Kind kind() const { return _kind; }
    bool isBlank() const { return _kind == Kind::blank; }
    /// Unreadable or too large: nothing is built from it.
    bool isInvalid() const { return _kind == Kind::invalid || _kind == Kind::tooLarge; }
    /// The number; none when blank, unreadable or too large.
    std::optional<std::int64_t> number() const {
        return _kind == Kind::value ? std::optional<std::int64_t>(_value) : std::nullopt;
    }
    /// The number, once the caller has refused blank and invalid readings; any
    /// other here is a fault (std::logic_error), never 0.
    std::int64_t checked() const;
    /// The number, `whenBlank` for a blank field, once the caller has refused an
    /// invalid reading; an invalid one here is a fault (std::logic_error).
    std::int64_t checked(std::int64_t whenBlank) const { return isBlank() ? whenBlank : checked(); }
    /// The key of the problem: "number_too_large", else `unreadable`.
    const char* problemKey(const char* unreadable) const;

private:
    Reading(Kind kind, std::int64_t value) : _kind(kind), _value(value) {}
    Kind _kind = Kind::blank;
    std::int64_t _value = 0;
};
Reading readAmount(const QString& text);    ///< kobo, readTypedKobo (an amount's bound)
Reading readQuantity(const QString& text);  ///< thousandths, readTypedMilli (a quantity's bound)

/// toBaseMilli, or none where the factor is not a unit size (1 to its bound)
/// or the result is past a quantity's bound.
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
    /// Entries of `serials` that are not whole serials as written (serialsOfLine
    /// marked them unsure): the line is not saved until each is kept or mended.
    QStringList unsure = {};
    /// The text an entry's Edit put back in the serial field: a scan there
    /// is its mend and takes its place.
    QString mending = {};
};
/// The IMEI a scanned code is (15 digits of any script, its check digit
/// right), or none: no product's barcode (8, 12, 13 or 14 digits) is one.
std::optional<QString> phoneNumberOf(const QString& code);
/// Adds the serials a typed or scanned line holds to a receive line, the
/// unsure ones marked; how many entries were added.
int addReceiveSerials(ReceiveDraft& line, const QString& text);
/// The cost text prefilled for a unit: its own cost, else the product's cost
/// times the factor, as a field's text (fieldText: nothing when past its bound).
QString prefilledCost(const ItemView& item, const UnitDef& unit);
/// The unit a new receive line starts in: the buy unit when the item has a unit
/// of that name, else the base unit.
UnitDef receiveUnit(const ItemView& item);
/// Receive lines: a line of an item with sizes but none chosen stops with
/// "pick_size_colour"; a line of an item sold by serial without serials with
/// "need_serials", one holding an entry not yet kept or mended with
/// "serial_unsure" naming it; a blank quantity or 0 stops with "need_quantity", a
/// blank cost keeps the item's cost; unreadable text stops with "invalid_quantity"/"invalid_amount", and
/// a figure past its bound (the quantity in base units, the stock after it,
/// the cost of a base unit, the line's or the delivery's value) with
/// "number_too_large".
std::variant<std::vector<ReceiveLine>, InputProblem> buildReceiveLines(const std::vector<ReceiveDraft>& lines);

/// One line of a transfer being sent. An item sold by serial sends the units
/// picked among those for sale here; its quantity text is not read.
struct SendDraft {
    ItemView item;
    UnitDef unit;
    QString qtyText = QStringLiteral("1");
    std::vector<SerialItem> here = {};  ///< an item sold by serial: its units for sale here
    QStringList picked = {};            ///< the ids of the units picked to send
};
/// What is sent: the lines of one product summed in base units, products in
/// the order first added; an item sold by serial sends 1000 a unit picked.
/// Unreadable text stops with "invalid_quantity", a quantity past its bound in
/// base units with "number_too_large"; a product whose lines come to 0 stops
/// with "need_quantity" naming the item, an item sold by serial without a unit
/// picked with "pick_units_to_send".
std::variant<ProductQuantities, InputProblem> buildSendQuantities(const std::vector<SendDraft>& lines);
/// The units picked on the lines of items sold by serial, by product id, each once.
SerialPicks sendPicks(const std::vector<SendDraft>& lines);

/// A stock count: every counted text, by product id. A row typed in and then
/// emptied stops with "need_quantity_or_zero" naming the item, unreadable
/// text with "invalid_quantity", too large with "number_too_large".
std::variant<QMap<QString, std::int64_t>, InputProblem> buildCount(
    const std::vector<std::pair<QString, QString>>& counted, const QHash<QString, QString>& names);

/// What arrived of a transfer: product id -> quantity. A blank stops with
/// "need_quantity_or_zero" naming the item, unreadable text with
/// "invalid_quantity", too large with "number_too_large".
std::variant<QHash<QString, std::int64_t>, InputProblem> buildArrival(
    const std::vector<std::pair<QString, QString>>& texts, const QHash<QString, QString>& names);

}  // namespace tavo
