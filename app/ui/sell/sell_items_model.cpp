/*
 * Provides the sell page's item list: a flat model that holds every item, with a folded name and
 * an id-to-position index per item. _shown lists the positions that pass the filter, in rising
 * order, and each view row maps to _items through it. A full reset follows a new item list, a
 * filter change, or an update that removes, renames or rebarcodes an item; other updates replace
 * items in place and repaint only their visible rows. The delegate paints each row from the
 * model's roles: name at top left, stock below it, price on the right.
 */
#include "ui/sell/sell_items_model.h"

#include "domain/fold.h"
#include "domain/money.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QSet>

#include <algorithm>

namespace tavo {

SellItemsModel::SellItemsModel(QObject* parent) : QAbstractListModel(parent) {}

// reindex must run before recompute, since recompute reads _foldedNames.
void SellItemsModel::setItems(std::vector<ItemView> items) {
    beginResetModel();
    _items = std::move(items);
    reindex();
    recompute();
    endResetModel();
}

// _foldedNames runs parallel to _items; _byId maps each id to its position, and a repeated id
// keeps its last position.
void SellItemsModel::reindex() {
    _foldedNames.clear();
    _foldedNames.reserve(_items.size());
    _byId.clear();
    _byId.reserve(static_cast<qsizetype>(_items.size()));
    for (std::size_t i = 0; i < _items.size(); ++i) {
        _foldedNames.push_back(foldCase(_items[i].product.name));
        _byId.insert(_items[i].product.id, static_cast<int>(i));
    }
}

// Only ids already in the model are touched: a fresh item the model does not hold is never added,
// and an asked id missing from fresh means that item is gone.
void SellItemsModel::updateItems(const QStringList& ids, std::vector<ItemView> fresh) {
    const QSet<QString> asked(ids.cbegin(), ids.cend());
    QHash<QString, ItemView*> byId;
    for (ItemView& item : fresh) byId.insert(item.product.id, &item);
    // An item gone, or a new name or barcode, may change what the filter
    // shows: then the rows are laid out again (rare after a sale).
    bool reshow = false;
    for (const QString& id : asked) {
        const auto at = _byId.constFind(id);
        if (at == _byId.cend()) continue;
        const ItemView& old = _items[static_cast<std::size_t>(*at)];
        const ItemView* now = byId.value(id);
        if (!now || now->product.name != old.product.name || now->product.barcode != old.product.barcode) reshow = true;
    }
    if (reshow) {
        beginResetModel();
        std::vector<ItemView> kept;
        kept.reserve(_items.size());
        // Kept items stay in their old order; asked items absent from fresh are dropped.
        for (ItemView& item : _items) {
            if (!asked.contains(item.product.id)) {
                kept.push_back(std::move(item));
            } else if (ItemView* now = byId.value(item.product.id)) {
                kept.push_back(std::move(*now));  // in its old place, renamed or not
            }
        }
        _items = std::move(kept);
        reindex();
        recompute();
        endResetModel();
        return;
    }
    for (const QString& id : asked) {
        const auto at = _byId.constFind(id);
        if (at == _byId.cend()) continue;
        const int index = *at;
        // Every asked id present here is also in fresh, since a missing one forced the reset
        // above.
        _items[static_cast<std::size_t>(index)] = std::move(*byId.value(id));
        // _shown holds indexes into _items in rising order.
        const auto it = std::lower_bound(_shown.begin(), _shown.end(), index);
        if (it == _shown.end() || *it != index) continue;
        const QModelIndex row = this->index(static_cast<int>(it - _shown.begin()));
        emit dataChanged(row, row);
    }
}

void SellItemsModel::setFilter(const QString& text) {
    if (text == _filter) return;
    beginResetModel();
    _filter = text;
    recompute();
    endResetModel();
}

void SellItemsModel::recompute() {
    _shown.clear();
    // A barcode must equal the trimmed text exactly, while a name matches on a folded substring.
    const QString exact = _filter.trimmed();
    // Folded alike, a name typed in decomposed letters finds one stored composed.
    const QString query = foldCase(exact);
    // An empty or all-blank filter shows every item.
    if (query.isEmpty()) {
        _shown.resize(_items.size());
        for (std::size_t i = 0; i < _items.size(); ++i) _shown[i] = static_cast<int>(i);
        return;
    }
    for (std::size_t i = 0; i < _items.size(); ++i) {
        if (_foldedNames[i].contains(query) || _items[i].product.barcode == exact)
            _shown.push_back(static_cast<int>(i));
    }
}

// The pointer points into _items, so it lasts only until the next setItems or updateItems.
const ItemView* SellItemsModel::itemById(const QString& productId) const {
    const auto it = _byId.constFind(productId);
    return it == _byId.cend() ? nullptr : &_items[*it];
}

int SellItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

QVariant SellItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_shown.size())) return {};
    const ItemView& item = _items[_shown[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
    case nameRole: return item.product.name;
    // When stock or price needs fixing and _fixText is set, that text replaces the figure.
    case stockTextRole: return item.stockNeedsFix() && !_fixText.isEmpty() ? _fixText : item.stockText();
    case priceRole:
        if (item.priceNeedsFix() && !_fixText.isEmpty()) return _fixText;
        return figureText(item.locationPriceKobo.value_or(item.product.sellPriceKobo), _fixText, Bound::price);
    // A stock in need of fixing counts as out of stock as well, and both are painted in the error
    // colour.
    case outOfStockRole: return item.stockMilli <= 0 || item.stockNeedsFix();
    // indexRole gives the item's position in _items, not its row in the view.
    case indexRole: return _shown[index.row()];
    case Qt::AccessibleTextRole:
        return item.product.name + QStringLiteral(", ") + data(index, stockTextRole).toString();
    default: return {};
    }
}

void SellItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;
    painter->fillRect(r, selected ? theme::color(theme::kPrimaryTint) : theme::color(theme::kSurface));
    painter->setPen(theme::color(theme::kLine));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (focused && selected) {
        painter->setPen(theme::focusPen());
        painter->drawRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    const QRect body = r.adjusted(16, 8, -16, -8);
    const QString price = index.data(SellItemsModel::priceRole).toString();
    const QFont bold = theme::font(16, 700);
    // Room is reserved for the price plus a 12-pixel gap: a price 80 pixels wide leaves the name
    // and stock 92 pixels short of the body's right edge.
    const int priceWidth = QFontMetrics(bold).horizontalAdvance(price) + 12;
    const QRect textRect = body.adjusted(0, 0, -priceWidth, 0);

    painter->setFont(bold);
    painter->setPen(theme::color(theme::kDarkText));
    const QString name = QFontMetrics(bold).elidedText(index.data(SellItemsModel::nameRole).toString(), Qt::ElideRight,
                                                       textRect.width());
    // Name and stock share textRect, one aligned to its top and one to its bottom, so each is
    // elided to the same width.
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name);
    painter->drawText(body, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, price);

    const QFont small = theme::font(14, 400);
    painter->setFont(small);
    painter->setPen(
        theme::color(index.data(SellItemsModel::outOfStockRole).toBool() ? theme::kError : theme::kMutedText));
    const QString stock = QFontMetrics(small).elidedText(index.data(SellItemsModel::stockTextRole).toString(),
                                                         Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, stock);
    painter->restore();
}

QSize SellItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Every row is 60 pixels high whatever its content; the option and index are ignored.
    return {200, 60};
}

}  // namespace tavo
