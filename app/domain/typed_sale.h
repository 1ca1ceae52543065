// Reading a whole sale typed as one sentence ("2 bags of rice, 3 sugar and one
// tin milk") into items with quantities and units.
#pragma once

#include "domain/bounds.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavo {

/// One understood item of a typed sale.
struct ParsedItem {
    std::int64_t qty = 1;         ///< whole units, at least 1 (not thousandths)
    std::optional<QString> unit;  ///< the unit name found, lower-cased; compare it case-insensitively
    QString productId;
    QString name;  ///< the matched item's name as passed in

    bool operator==(const ParsedItem&) const = default;
};

/// Items to match against, in list order: (item id, item name).
using TypedSaleItems = std::vector<std::pair<QString, QString>>;

/// What a typed sentence gave: the items understood, in order, and the
/// pieces whose quantity does not read as a whole number of units by the one
/// reader (readTypedMilli: "1.5 rice", "1,5 titus", "1e9", other scripts'
/// digits, past the quantity's bound), as typed and trimmed. Such a piece adds
/// nothing, never a quantity read from part of its number.
struct TypedSale {
    std::vector<ParsedItem> items;
    QStringList unread;

    bool operator==(const TypedSale&) const = default;
};

/// Reads a typed sentence as parseSpokenSale describes, except that every
/// number of a piece is read or the piece is named unread: a run of numbers
/// in digits before the item ("2", "1 000", "2x"), or with none there and no
/// number word, after it ("milo 2", "peak x3"), is read by the one reader with
/// `mark` as a whole number of units of 1 or more; a fraction, a number the
/// reader refuses, 0 or a number anywhere else that is no word of the matched
/// item's name makes the piece unread, adding nothing. A number after the item
/// that is a word of its name ("titus 2" for Titus 2) stays part of the name.
/// A comma between two digits is part of the number, not a split.
TypedSale readTypedSale(const QString& text, const TypedSaleItems& items, const QStringList& unitNames,
                        DecimalMark mark = DecimalMark::point);

/// The items of a typed sentence, in order. Pieces are split at commas and the
/// words "and", "plus", "with"; each may start with a quantity in digits or as
/// an English or Yoruba number word and a unit name, and is matched to the item
/// whose name shares the most words with the rest (the first such item on a
/// tie). Pieces that match nothing are left out; an empty list means nothing was
/// understood. The items of readTypedSale, with a point as the decimal mark.
std::vector<ParsedItem> parseSpokenSale(const QString& text, const TypedSaleItems& items, const QStringList& unitNames);

}  // namespace tavo
