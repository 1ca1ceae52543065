/*
 * Feeds the items list. ItemsListModel holds the loaded ItemView rows and answers each role from
 * them. ItemTileDelegate paints a row by asking the model for those roles, never reading the items
 * itself. The free functions hold the rules both depend on: when an item counts as low and how its
 * price line reads. The model and the delegate each keep their own needs-fix text, so each one
 * needs setFixText.
 */
#include "ui/stock/items_model.h"

#include "domain/money.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tavo {

// A low level of 0 turns the rule off. With a level equal to the stock, the item is already low.
bool isLow(const ItemView& item) {
    return item.product.lowStockLevel > 0 && item.stockMilli <= item.product.lowStockLevel;
}

QString priceText(const ItemView& item, const QString& fixText) {
    // A price past its bound shows the fix text alone, without the unit. With an empty fixText
    // this shortcut is skipped and figureText gets the empty text.
    if (item.priceNeedsFix() && !fixText.isEmpty()) return fixText;
    // The location's price is used whenever it is set, even when it is 0.
    const std::int64_t price = item.locationPriceKobo.value_or(item.product.sellPriceKobo);
    return figureText(price, fixText, Bound::price) + QStringLiteral(" / ") + item.product.baseUnit;
}

QString itemSubtitle(const ItemView& item, const QString& fixText) {
    if (item.categoryName && !item.categoryName->isEmpty())
        return *item.categoryName + QStringLiteral(" · ") + priceText(item, fixText);
    return priceText(item, fixText);
}

// A reset makes attached views drop their current index. ItemsScreen::show restores it by id
// afterwards.
void ItemsListModel::setItems(std::vector<ItemView>&& items) {
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

int ItemsListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant ItemsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ItemView& item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.product.name;
    case SubtitleRole: return itemSubtitle(item, _fixText);
    // The stock text gives way to the fix text only once a non-empty fix text has been set.
    case StockRole: return item.stockNeedsFix() && !_fixText.isEmpty() ? _fixText : item.stockText();
    case LowRole: return isLow(item);
    case NeedsFixRole: return item.needsFix();
    case IdRole: return item.product.id;
    default: return {};
    }
}

void ItemTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Trimming 4 px from the top and bottom makes the 8 px gap between tiles.
    const QRect card = option.rect.adjusted(0, 4, 0, -4);
    const bool selected = option.state & QStyle::State_Selected;
    const bool focused = option.state & QStyle::State_HasFocus;
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on pixel centres, so the antialiased edge is not
    // smeared over two pixels.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(path, theme::color(selected ? theme::kPrimaryTint : theme::kSurface));
    // The focus ring takes the border's place only when the tile is both focused and selected.
    if (focused && selected) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(card).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
        painter->setPen(theme::focusPen());
        painter->drawPath(ring);
    } else {
        painter->setPen(QPen(theme::color(theme::kLine), 1));
        painter->drawPath(path);
    }

    const QRect inner = card.adjusted(16, 8, -16, -8);
    const QString stock = index.data(ItemsListModel::StockRole).toString();
    // An item with a figure past its bound wears the needs-a-fix badge in place
    // of the low one: its stock and low level cannot be trusted either way.
    const bool needsFix = index.data(ItemsListModel::NeedsFixRole).toBool();
    const bool low = needsFix || index.data(ItemsListModel::LowRole).toBool();
    const QString badgeText = needsFix ? _fixText : _lowText;

    // Right side: the stock and, under it, the badge.
    const QFont stockFont = theme::font(16, 800);
    const QFont badgeFont = theme::font(12, 700);
    painter->setFont(stockFont);
    const int stockWidth = painter->fontMetrics().horizontalAdvance(stock) + 2;
    const int badgeWidth = low ? QFontMetrics(badgeFont).horizontalAdvance(badgeText) + 16 : 0;
    // The stock keeps its whole text ("2 bag, 1 half bag, 5 kg") up to three
    // fifths of the tile; the name gives way first.
    const int rightWidth = std::min(inner.width() * 3 / 5, std::max(stockWidth, badgeWidth));
    const QRect right(inner.right() - rightWidth + 1, inner.top(), rightWidth, inner.height());
    painter->setFont(stockFont);
    painter->setPen(theme::color(theme::kDarkText));
    // With a badge, the stock takes the top half, aligned to its bottom edge, so the stock and the
    // badge meet at the middle.
    const QRect stockRect(right.left(), right.top(), right.width(), low ? right.height() / 2 : right.height());
    painter->drawText(stockRect, Qt::AlignRight | (low ? Qt::AlignBottom : Qt::AlignVCenter),
                      painter->fontMetrics().elidedText(stock, Qt::ElideRight, right.width()));
    if (low) {
        // The badge sits 3 px below the middle, 20 px tall, with its right edge under the stock's.
        const QRect badge(right.right() - badgeWidth + 1, right.top() + right.height() / 2 + 3, badgeWidth, 20);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(badge), 10, 10);
        painter->fillPath(pill, QColor::fromRgba(0xFFFDEEEE));
        painter->setFont(badgeFont);
        painter->setPen(theme::color(theme::kError));
        painter->drawText(badge, Qt::AlignCenter, badgeText);
    }

    // Left side: name over subtitle.
    const QRect left(inner.left(), inner.top(), right.left() - inner.left() - 12, inner.height());
    const QFont nameFont = theme::font(16, 700);
    const QFont subFont = theme::font(14, 400);
    painter->setFont(nameFont);
    painter->setPen(theme::color(theme::kDarkText));
    painter->drawText(QRect(left.left(), left.top(), left.width(), left.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, left.width()));
    painter->setFont(subFont);
    painter->setPen(theme::color(theme::kMutedText));
    painter->drawText(QRect(left.left(), left.top() + left.height() / 2 + 2, left.width(), left.height() / 2 - 2),
                      Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(subFont).elidedText(index.data(ItemsListModel::SubtitleRole).toString(),
                                                       Qt::ElideRight, left.width()));
    painter->restore();
}

QSize ItemTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The list stretches each tile to its width; the hint only sets the height.
    Q_UNUSED(option);
    // The 120 width is never used, because the list stretches each tile to its own width.
    return {120, kRowHeight};
}

}  // namespace tavo
