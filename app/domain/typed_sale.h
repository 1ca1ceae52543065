// Reading a whole sale typed as one sentence ("2 bags of rice, 3 sugar and one
// tin milk") into items with quantities and units.
#pragma once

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
    QString name;                 ///< the matched item's name as passed in

    bool operator==(const ParsedItem&) const = default;
};

/// Items to match against, in list order: (item id, item name).
using TypedSaleItems = std::vector<std::pair<QString, QString>>;

/// The items of a typed sentence, in order. Pieces are split at commas and the
/// words "and", "plus", "with"; each may start with a quantity in digits or as
/// an English or Yoruba number word and a unit name, and is matched to the item
/// whose name shares the most words with the rest (the first such item on a
/// tie). Pieces that match nothing are left out; an empty list means nothing was
/// understood. A quantity in digits too large to count in thousandths is not
/// read as a quantity.
std::vector<ParsedItem> parseSpokenSale(const QString& text, const TypedSaleItems& items,
                                        const QStringList& unitNames);

}  // namespace tavo
