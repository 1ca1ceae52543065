/*
 * Turns the texts typed on the stock pages into checked numbers and repository inputs. A typed
 * number becomes a Reading: blank, a value, unreadable or too large. Each builder walks its lines
 * in order and returns the first InputProblem it meets, never a partial result. Arithmetic the
 * store will repeat is redone here with overflow checks and the bounds of domain/bounds.h, so a
 * figure that would not fit stops with "number_too_large" before anything is written. Serial text
 * is split by serialsOfLine, and a phone's code must pass the IMEI check.
 */
#include "ui/stock/stock_inputs.h"

#include "domain/bounds.h"
#include "domain/money.h"
#include "domain/serials.h"
#include "domain/units.h"

#include <algorithm>
#include <stdexcept>

namespace tavo {

QString problemText(const Tr& tr, const InputProblem& problem) {
    // When whatIsKey, `what` is translated first with its own placeholders; the result fills
    // {what} in the problem's key.
    const QString what = problem.whatIsKey ? tr(problem.what, problem.whatArgs) : problem.what;
    return tr(problem.key, {TrArg(QStringLiteral("what"), what)});
}

namespace {
Reading readingOf(const TypedNumber& typed) {
    switch (typed.kind()) {
    case TypedNumber::Kind::blank: return {};
    case TypedNumber::Kind::value: return Reading::of(typed.checked());
    case TypedNumber::Kind::tooLarge: return Reading::tooLarge();
    case TypedNumber::Kind::notANumber: break;
    }
    // notANumber breaks out of the switch and lands here, as would any kind the switch does not
    // list.
    return Reading::invalid();
}
}  // namespace

std::int64_t Reading::checked() const {
    // Throwing, rather than giving 0, keeps a blank or unreadable field from silently becoming a
    // zero quantity or price.
    if (_kind != Kind::value) throw std::logic_error("reading taken before it was checked");
    return _value;
}

const char* Reading::problemKey(const char* unreadable) const {
    // Both unreadable and blank readings give the caller's key; only a too-large reading is given
    // the fixed key.
    return _kind == Kind::tooLarge ? trKey("number_too_large") : unreadable;
}

Reading readAmount(const QString& text) { return readingOf(readTypedKobo(text)); }

Reading readQuantity(const QString& text) { return readingOf(readTypedMilli(text)); }

QString prefilledCost(const ItemView& item, const UnitDef& unit) {
    // The unit's own cost wins; otherwise the product's cost is scaled by the unit's factor. For
    // example, 500 kobo at factor 12000 (twelve base units) prefills 6000.
    const std::int64_t kobo =
        unit.costPriceKobo ? *unit.costPriceKobo : priceTimesQtyMilli(item.product.costPriceKobo, unit.factorMilli);
    return fieldText(kobo, Bound::price);
}

UnitDef receiveUnit(const ItemView& item) {
    // The buy unit is matched by name among all units; with no buy unit, or no unit of that name,
    // the base unit is used.
    if (item.product.buyUnit) {
        const std::vector<UnitDef> units = item.allUnits();
        for (const UnitDef& u : units)
            if (u.unit == *item.product.buyUnit) return u;
    }
    return item.baseUnit();
}

namespace {
InputProblem about(const char* key, const QString& what) { return {QString::fromLatin1(key), what}; }

/// The result of checked arithmetic when within the bound, else none.
template <class F>
std::optional<std::int64_t> within(Bound bound, F&& f) {
    // A checked operation that overflows is treated the same as a result outside the bound: both
    // give none.
    try {
        const std::int64_t v = f();
        if (withinBound(bound, v)) return v;
    } catch (const std::overflow_error&) {
    }
    return std::nullopt;
}

/// a + b when within the bound, else none.
std::optional<std::int64_t> plus(Bound bound, std::int64_t a, std::int64_t b) {
    // Adding in 128 bits means a + b cannot overflow before the bound check; the narrowing cast
    // runs only after that check passes.
    const wide::i128 sum = wide::i128(a) + b;
    if (!withinBound(bound, sum)) return std::nullopt;
    return static_cast<std::int64_t>(sum);
}
}  // namespace

std::optional<std::int64_t> sumFitting(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Only the int64 range limits this sum, with no domain bound applied.
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

std::optional<std::int64_t> mulDivFitting(std::int64_t a, std::int64_t b, std::int64_t c) {
    // The divisor is refused before the call. Bound::none leaves overflow as the only other
    // failure.
    if (c == 0) return std::nullopt;
    return within(Bound::none, [&] { return mulDivRound(a, b, c); });
}

std::optional<std::int64_t> baseMilliFitting(std::int64_t qtyMilli, std::int64_t factorMilli) {
    // The factor must be at least 1 and within the unit-size bound, and the converted quantity
    // within the quantity bound.
    if (factorMilli < 1 || !withinBound(Bound::unitSize, factorMilli)) return std::nullopt;
    return within(Bound::quantity, [&] { return toBaseMilli(qtyMilli, factorMilli); });
}

std::optional<QString> phoneNumberOf(const QString& code) {
    const SerialReads read = serialsOfLine(code);
    // The code must read as exactly one serial, and that serial must not be marked unsure.
    if (read.size() != 1 || read.front().unsure) return std::nullopt;
    // Only an IMEI whose check digit is right: a carton's 14-digit code or any
    // product's barcode is never taken for a phone.
    const QString& s = read.front().serial;
    if (!passesImeiCheck(s)) return std::nullopt;
    return s;
}

int addReceiveSerials(ReceiveDraft& line, const QString& text) {
    const SerialReads read = serialsOfLine(text);
    for (const SerialRead& r : read) {
        // Every read is appended, repeats included. The unsure list holds each text once. The
        // count returned includes unsure entries.
        line.serials << r.serial;
        if (r.unsure && !line.unsure.contains(r.serial)) line.unsure << r.serial;
    }
    return static_cast<int>(read.size());
}

std::variant<std::vector<ReceiveLine>, InputProblem> buildReceiveLines(const std::vector<ReceiveDraft>& lines) {
    // Sizes are checked across all lines first, so a missing size is reported even when an earlier
    // line also has a bad number.
    for (const ReceiveDraft& d : lines)
        if (!d.item.variants.empty() && !d.variantId)
            return InputProblem{QString::fromLatin1(trKey("pick_size_colour")), d.item.product.name};
    std::vector<ReceiveLine> out;
    out.reserve(lines.size());
    std::int64_t totalValue = 0;
    // Holds the running stock per product. A product's first line starts from item.stockMilli;
    // later lines add to it. For example, stock 5000 with lines of 3000 and 4000 gives 8000, then
    // 12000, and each total is bound-checked.
    QHash<QString, std::int64_t> stockAfter;
    const char* tooLarge = trKey("number_too_large");
    for (const ReceiveDraft& d : lines) {
        ReceiveLine line;
        line.productId = d.item.product.id;
        line.variantId = d.variantId;
        line.unit = d.unit;
        const bool serial = d.item.type() == MeasureType::serial;
        if (serial) {
            // A phone line is its serials: none receives nothing, and an entry
            // that is not whole serials waits until the user keeps or mends it.
            if (d.serials.isEmpty()) return about(trKey("need_serials"), d.item.product.name);
            if (!d.unsure.isEmpty()) return about(trKey("serial_unsure"), d.unsure.first());
            // Each serial counts as 1000 thousandths, so three serials receive 3000.
            line.qtyMilli = static_cast<std::int64_t>(d.serials.size()) * 1000;
            line.serials = d.serials;
        } else {
            const Reading q = readQuantity(d.qtyText);
            if (q.isInvalid()) return about(q.problemKey(trKey("invalid_quantity")), d.item.product.name);
            // A blank or nought receives nothing: no movement of 0 is stored.
            if (q.isBlank() || q.checked() < 1) return about(trKey("need_quantity"), d.item.product.name);
            line.qtyMilli = q.checked();
        }
        const Reading c = readAmount(d.costText);
        if (c.isInvalid()) return about(c.problemKey(trKey("invalid_amount")), d.item.product.name);
        // A blank cost leaves unitCostKobo empty, and the line's value is then taken from the
        // product's cost.
        if (!c.isBlank()) line.unitCostKobo = c.checked();
        // What the store computes from the line must stay within its bounds: the
        // quantity in base units, the stock after it, the cost of a base unit,
        // the line's value and the delivery's total.
        const std::optional<std::int64_t> base = baseMilliFitting(line.qtyMilli, line.unit.factorMilli);
        if (!base) return about(tooLarge, d.item.product.name);
        const std::optional<std::int64_t> stock =
            plus(Bound::quantity, stockAfter.value(d.item.product.id, d.item.stockMilli), *base);
        if (!stock) return about(tooLarge, d.item.product.name);
        stockAfter.insert(d.item.product.id, *stock);
        // The cost of one base unit is cost × 1000 / factor. For example, 6000 kobo for a unit of
        // factor 12000 gives 500.
        if (line.unitCostKobo &&
            !within(Bound::price, [&] { return mulDivRound(*line.unitCostKobo, 1000, line.unit.factorMilli); }))
            return about(tooLarge, d.item.product.name);
        // With a cost, the value is qty × cost / 1000: 2500 thousandths at 6000 gives 15000.
        // Without a cost, the product's cost is applied to the base quantity.
        const std::optional<std::int64_t> value =
            line.unitCostKobo
                ? within(Bound::amount, [&] { return mulDivRound(line.qtyMilli, *line.unitCostKobo, 1000); })
                : within(Bound::amount, [&] { return priceTimesQtyMilli(d.item.product.costPriceKobo, *base); });
        // A line value that did not fit yields no total, so both failures stop with the same key.
        const std::optional<std::int64_t> total = value ? plus(Bound::amount, totalValue, *value) : std::nullopt;
        if (!total) return about(tooLarge, d.item.product.name);
        totalValue = *total;
        out.push_back(std::move(line));
    }
    return out;
}

std::variant<ProductQuantities, InputProblem> buildSendQuantities(const std::vector<SendDraft>& lines) {
    ProductQuantities out;
    QHash<QString, QString> names;
    // The picks are gathered once, before the loop, so every line of a serial product shares the
    // combined, de-duplicated set.
    const SerialPicks picks = sendPicks(lines);
    for (const SendDraft& d : lines) {
        if (d.item.type() == MeasureType::serial) {
            const QStringList units = picks.value(d.item.product.id);
            if (units.isEmpty()) return about(trKey("pick_units_to_send"), d.item.product.name);
            // Only the product's first line adds its entry; later lines of the same product find
            // it and skip.
            if (std::none_of(out.begin(), out.end(), [&](const auto& e) { return e.first == d.item.product.id; }))
                out.emplace_back(d.item.product.id, static_cast<std::int64_t>(units.size()) * 1000);
            continue;
        }
        const Reading q = readQuantity(d.qtyText);
        if (q.isInvalid()) return about(q.problemKey(trKey("invalid_quantity")), d.item.product.name);
        // A blank line adds nothing; the product's lines must come to more than 0.
        const std::optional<std::int64_t> base = baseMilliFitting(q.checked(0), d.unit.factorMilli);
        if (!base) return about(trKey("number_too_large"), d.item.product.name);
        // Remembers the name for the check after summing; products sold by serial are not recorded
        // here.
        names.insert(d.item.product.id, d.item.product.name);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == d.item.product.id; });
        if (it == out.end()) {
            out.emplace_back(d.item.product.id, *base);
        } else {
            const std::optional<std::int64_t> sum = plus(Bound::quantity, it->second, *base);
            if (!sum) return about(trKey("number_too_large"), d.item.product.name);
            it->second = *sum;
        }
    }
    // The total is checked only after all lines are summed, so a line of 0 passes when another
    // line of the same product brings the total to 1 or more.
    for (const auto& [id, qty] : out)
        if (qty < 1) return about(trKey("need_quantity"), names.value(id));
    return out;
}

SerialPicks sendPicks(const std::vector<SendDraft>& lines) {
    SerialPicks out;
    for (const SendDraft& d : lines) {
        if (d.item.type() != MeasureType::serial) continue;
        // operator[] creates an empty list for each serial product, even one with nothing picked
        // yet.
        QStringList& units = out[d.item.product.id];
        // Ids picked on several lines of the same product are kept once, in the order first seen.
        for (const QString& id : d.picked)
            if (!units.contains(id)) units << id;
    }
    return out;
}

std::variant<QMap<QString, std::int64_t>, InputProblem> buildCount(
    const std::vector<std::pair<QString, QString>>& counted, const QHash<QString, QString>& names) {
    QMap<QString, std::int64_t> out;
    // A repeated id overwrites the earlier count in the map. A typed 0 passes; only blank or
    // unreadable text stops. "?" stands in where no name is known.
    for (const auto& [id, text] : counted) {
        const Reading q = readQuantity(text);
        // A count typed and then emptied is no count of 0: the row is named, never dropped.
        if (q.isBlank()) return about(trKey("need_quantity_or_zero"), names.value(id, QStringLiteral("?")));
        if (q.isInvalid()) return about(q.problemKey(trKey("invalid_quantity")), names.value(id, QStringLiteral("?")));
        out.insert(id, q.checked());
    }
    return out;
}

std::variant<QHash<QString, std::int64_t>, InputProblem> buildArrival(
    const std::vector<std::pair<QString, QString>>& texts, const QHash<QString, QString>& names) {
    QHash<QString, std::int64_t> out;
    for (const auto& [id, text] : texts) {
        // Same rules as buildCount, collected into a hash instead of an ordered map.
        const Reading q = readQuantity(text);
        if (q.isBlank()) return about(trKey("need_quantity_or_zero"), names.value(id, QStringLiteral("?")));
        if (q.isInvalid()) return about(q.problemKey(trKey("invalid_quantity")), names.value(id, QStringLiteral("?")));
        out.insert(id, q.checked());
    }
    return out;
}

}  // namespace tavo
