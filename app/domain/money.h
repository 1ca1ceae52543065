// Money and quantity arithmetic: kobo amounts and thousandths of a unit as
// signed 64-bit integers, with one rounding rule (halves away from zero) and
// exact parsing. No floating point anywhere.
#pragma once

#include "domain/bounds.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo {

/// a / b to the nearest whole number, halves away from zero.
/// Throws std::invalid_argument("divide by zero") when b is 0 and
/// TooLarge (a std::overflow_error) when the result does not fit (INT64_MIN / -1).
std::int64_t divRound(std::int64_t a, std::int64_t b);

/// divRound(a * b, c) with the product held in 128 bits, so it never wraps.
/// Throws like divRound when c is 0 or the result does not fit in 64 bits.
std::int64_t mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c);

/// The amount for a quantity: divRound(priceKobo * qtyMilli, 1000).
std::int64_t priceTimesQtyMilli(std::int64_t priceKobo, std::int64_t qtyMilli);

/// divRound(part * 10000, whole): part as basis points of whole; 0 when whole is 0.
std::int64_t percentBasisPoints(std::int64_t part, std::int64_t whole);

/// Splits total in proportion to weights: every share but the last is truncated
/// towards zero, the last takes the remainder, so the shares add up to total.
/// Weights summing to 0 put the whole total in the first place; no weights give
/// an empty list.
std::vector<std::int64_t> allocate(std::int64_t total, const std::vector<std::int64_t>& weights);

/// The one text of a figure a page, a file or a shared text shows, when the
/// figure is within `bound`, else `fixText` ("Needs a fix", translated; those
/// English words when empty). Money as "-₦1,234.56" (sign, naira sign when
/// `symbol`, comma-grouped naira, and "." with two kobo digits only when the
/// kobo part is not 0); a quantity (Bound::quantity, movement or unitSize,
/// in thousandths) as a decimal without trailing zeros or grouping: 1500 ->
/// "1.5". Held figures (kHeldFigure) and rows written before the store
/// refused numbers past their bounds are never shown as a number. The only
/// way money and quantities become text.
QString figureText(std::int64_t kobo, const QString& fixText, Bound bound = Bound::total, bool symbol = true);

/// The text a money or quantity field starts with for a stored figure:
/// "1,234.56" (no naira sign; the field shows its own) or "1.5", or nothing
/// when the figure is past `bound`, so a held figure is never offered to be
/// saved again.
QString fieldText(std::int64_t kobo, Bound bound);

/// The English words of a figure that needs a fix, for texts that are not translated.
QString needsFixWords();

/// "7.5%", "7.05%", "-15%": basis points as a percentage with at most two decimals.
QString formatPercent(std::int64_t basisPoints);

}  // namespace tavo
