// One item: its stock here in all its units, its prices, a warning when the
// price is too low, restock advice from the last 28 days, the stock of each
// size and colour, the serials in stock, the last 50 movements and the price
// history; with the right permissions, changing prices, a price for this
// location, adjusting the stock and deleting the item.
#pragma once

#include "data/items_types.h"
#include "domain/restock.h"
#include "ui/kit/bar_page.h"

#include <QHash>

#include <optional>
#include <vector>

namespace tavo {

/// Everything the detail page shows of one item.
struct ItemDetail {
    ItemView item;
    QHash<QString, std::int64_t> stockByVariant;
    std::vector<SerialItem> serialsInStock;
    /// An item sold by serial: the sum of its movements here, which its units
    /// for sale (item.stockMilli) should equal.
    std::optional<std::int64_t> movedMilli;
    std::vector<PriceRow> priceHistory;
    std::vector<StockMovement> movements;
    RestockAdvice advice;
    UnitDef restockUnit;
    int locations = 0;

    bool operator==(const ItemDetail&) const = default;
};

/// The detail of a product id (none when no product has it); made again after every Tick.
extern const Family<FutureProvider<std::optional<ItemDetail>>, QString> itemDetailProvider;

/// "5/3/2025 09:07": the local date and time of epoch milliseconds.
QString dateTimeText(std::int64_t ms);

class ItemDetailScreen : public BarPage {
    Q_OBJECT
public:
    ItemDetailScreen(ProviderContainer& container, QString productId, QWidget* parent = nullptr);

protected:
    void retranslate() override;
    void refresh() override;

private:
    QWidget* build(const ItemDetail& d);
    void adjust(const ItemDetail& d);
    /// Sets the movements of an item sold by serial to its units for sale.
    void matchToSerials(const ItemDetail& d);
    void changePrices(const ItemDetail& d);
    void priceHere(const ItemDetail& d);
    void remove(const ItemDetail& d);
    /// Asks, then mends the item's figures past their bounds (ItemsRepo::mendItem).
    void mend(const ItemDetail& d);

    QString _id;
    QAbstractButton* _delete = nullptr;
    std::optional<ItemDetail> _shown;
    bool _hasShown = false;
};

}  // namespace tavo
