// The sell page's item list: every loaded item once, filtered in memory as the
// cashier types (name contains the query in any case, or the barcode equals
// the trimmed text exactly). Rows are painted by SellItemDelegate; no widget
// per row, so a list of 100k items scrolls and filters like a short one.
#pragma once

#include "data/items_types.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace tavo {

class SellItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nameRole = Qt::UserRole + 1, stockTextRole, priceRole, outOfStockRole, indexRole };

    explicit SellItemsModel(QObject* parent = nullptr);

    /// Replaces every item and shows those that match the current query.
    void setItems(std::vector<ItemView> items);
    /// Replaces the loaded items among `ids` by their fresh rows and drops
    /// those that came back no more (deleted or switched off meanwhile). Rows
    /// whose name and barcode stay the same change in place, so the view keeps
    /// its filter, selection and scroll position; ids not loaded are ignored.
    void updateItems(const QStringList& ids, std::vector<ItemView> fresh);
    /// Shows the items that match `text` (all of them for a blank text).
    void setFilter(const QString& text);
    /// What shows in place of a stock or price past its bound ("Needs a fix"), translated.
    void setFixText(const QString& text) { _fixText = text; }
    QString filterText() const { return _filter; }

    const std::vector<ItemView>& allItems() const { return _items; }
    /// The item shown in `row`.
    const ItemView& shownItem(int row) const { return _items[_shown[row]]; }
    int shownCount() const { return static_cast<int>(_shown.size()); }
    /// The loaded item of a product, or none.
    const ItemView* itemById(const QString& productId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void recompute();
    /// Rebuilds the lower-case names and the id index from the items.
    void reindex();

    std::vector<ItemView> _items;
    std::vector<QString> _foldedNames;
    QHash<QString, int> _byId;
    std::vector<int> _shown;
    QString _filter;
    QString _fixText;
};

/// Paints one item row: the name in bold, the stock under it (red at 0 or
/// below, or when it needs a fix), the price at the end. All rows have the
/// same height.
class SellItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tavo
