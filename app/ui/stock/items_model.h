// The item list of the items page as a model with one row per item, and the
// delegate that paints each row as a tile (name, category and price, stock
// and the low badge). No widget per item: 100,000 items cost what their data
// costs.
#pragma once

#include "data/items_types.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace tavo {

/// The low rule: a low-stock level above 0 and the stock at most that level.
bool isLow(const ItemView& item);

/// The price a tile shows: the price at the current location, else the item's
/// own, as figureText gives it, then " / " and the base unit; `fixText` (the
/// English words when empty) in its place when that price is past its bound.
QString priceText(const ItemView& item, const QString& fixText = {});

/// The tile's second line: the category name (when there is one), " · ", the price text.
QString itemSubtitle(const ItemView& item, const QString& fixText = {});

class ItemsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, StockRole, LowRole, IdRole, NeedsFixRole };

    explicit ItemsListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    /// What shows in place of a figure past its bound ("Needs a fix"), translated.
    void setFixText(const QString& text) { _fixText = text; }

    /// Replaces the whole list (moved in, never copied).
    void setItems(std::vector<ItemView>&& items);
    const std::vector<ItemView>& items() const { return _items; }
    const ItemView& itemAt(int row) const { return _items.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ItemView> _items;
    QString _fixText;
};

/// Paints one item tile: name (bold) over the subtitle on the left; the stock
/// text (extra bold) over the low badge, or the needs-a-fix badge of an item
/// with a figure past its bound, on the right. Every row has one height.
class ItemTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ItemTileDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    /// The badges' texts, already translated.
    void setLowText(const QString& text) { _lowText = text; }
    void setFixText(const QString& text) { _fixText = text; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kRowHeight = 72;

private:
    QString _lowText;
    QString _fixText;
};

}  // namespace tavo
