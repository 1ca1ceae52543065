/*
 * Shows a flat list of CardItem values as rounded cards. CardListModel holds the vector and
 * exposes title, subtitle, trailing text and data through roles. CardListView sets that model and
 * a CardDelegate, and the delegate paints every row as a card centred within `maxCardWidth`. The
 * view turns Return, Enter, Space and clicks on a card into cardActivated, and turns the Menu key,
 * Shift+F10 and clicks on a card's right edge into menuRequested, but only for items with `menu`
 * set. After each model reset the first row becomes current, and an empty list paints the empty
 * text instead.
 */
#include "ui/kit/card_list.h"

#include "ui/kit/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace tavo {

namespace {

// The card takes the row minus kGap: centred() insets 4 px at the top and removes 8 px in all, so
// a card is 70 px high.
constexpr int kRowHeight = 78;  // card plus the gap under it
constexpr int kGap = 8;
constexpr int kSideMargin = 16;
constexpr int kMenuWidth = 44;
constexpr char16_t kMoreVert = 0xe5d4;

// Width is the smaller of `maxWidth` and the row less 16 px per side. A 400 px row with a 720
// maximum gives a 368 px card 16 px from the left. A 1000 px row gives 720 px, 140 px from the
// left.
QRect centred(const QRect& row, int maxWidth) {
    const int width = std::min(maxWidth, row.width() - 2 * kSideMargin);
    return {row.left() + (row.width() - width) / 2, row.top() + kGap / 2, width, row.height() - kGap};
}

class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(CardListView* view) : QStyledItemDelegate(view), _view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kRowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CardItem& item = _view->cards()->item(index.row());
        const QRect card = centred(option.rect, _view->maxCardWidth());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1 px border stroked on this path inside the card.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // The focus ring wins over the marked ring, which wins over the plain border line.
        const bool current =
            option.state & QStyle::State_HasFocus || (_view->currentIndex() == index && _view->hasFocus());
        p->fillPath(path, option.state & QStyle::State_MouseOver ? QColor(0xf7, 0xf7, 0xfe) : QColor(Qt::white));
        if (current) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(card).adjusted(1.5, 1.5, -1.5, -1.5), 14, 14);
            p->setPen(theme::focusPen());
            p->drawPath(ring);
        } else if (item.marked) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 14, 14);
            p->setPen(QPen(theme::color(theme::kPrimary), 2));
            p->drawPath(ring);
        } else {
            p->setPen(QPen(theme::color(theme::kLine), 1));
            p->drawPath(path);
        }

        // Room is taken from both edges inward: the icon takes 42 px on the left, the menu glyph
        // 44 px on the right, then the trailing text its width plus 16. The title and subtitle get
        // what is left, never below zero.
        int left = card.left() + 18;
        int right = card.right() - 18;
        if (item.icon) {
            p->setFont(theme::iconFont(26));
            p->setPen(QColor::fromRgba(item.iconColor));
            p->drawText(QRect(left, card.top(), 28, card.height()), Qt::AlignCenter, QString(QChar(item.icon)));
            left += 28 + 14;
        }
        if (item.menu) {
            p->setFont(theme::iconFont(24));
            p->setPen(theme::color(theme::kMutedText));
            // The glyph sits in the rightmost 30 px of the menu's 44 px, just inside the 18 px
            // right padding.
            p->drawText(QRect(right - kMenuWidth + 14, card.top(), kMenuWidth - 14, card.height()), Qt::AlignCenter,
                        QString(QChar(kMoreVert)));
            right -= kMenuWidth;
        }
        if (!item.trailing.isEmpty()) {
            const QFont f = theme::font(item.trailingPixelSize, 700);
            p->setFont(f);
            const int w = QFontMetrics(f).horizontalAdvance(item.trailing);
            p->setPen(QColor::fromRgba(item.trailingColor));
            p->drawText(QRect(right - w, card.top(), w, card.height()), Qt::AlignVCenter | Qt::AlignRight,
                        item.trailing);
            right -= w + 16;
        }
        const int textWidth = std::max(0, right - left);
        const QFont titleFont = theme::font(16, 700);
        const QFont subFont = theme::font(14, 400);
        const bool hasSub = !item.subtitle.isEmpty();
        // With a subtitle the title fills 24 px from 12 px down and the subtitle 22 px from 38 px
        // down. Without one the title is centred over the card's whole height.
        const int titleTop = hasSub ? card.top() + 12 : card.top();
        const int titleHeight = hasSub ? 24 : card.height();
        p->setFont(titleFont);
        p->setPen(QColor::fromRgba(item.titleColor));
        p->drawText(QRect(left, titleTop, textWidth, titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(titleFont).elidedText(item.title, Qt::ElideRight, textWidth));
        if (hasSub) {
            p->setFont(subFont);
            p->setPen(theme::color(theme::kMutedText));
            p->drawText(QRect(left, titleTop + 26, textWidth, 22), Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(subFont).elidedText(item.subtitle, Qt::ElideRight, textWidth));
        }
        p->restore();
    }

private:
    CardListView* _view;
};

}  // namespace

int CardListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows, which keeps the model a flat list.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant CardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CardItem& item = _items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return item.title;
    case SubtitleRole: return item.subtitle;
    case TrailingRole: return item.trailing;
    case DataRole: return item.data;
    default: return {};
    }
}

void CardListModel::setItems(std::vector<CardItem> items) {
    // Equal items skip the reset, so the current row and scroll position stay, since a reset makes
    // row 0 current again.
    if (items == _items) return;
    beginResetModel();
    _items = std::move(items);
    endResetModel();
}

CardListView::CardListView(QWidget* parent, int maxCardWidth) : QListView(parent), _maxWidth(maxCardWidth) {
    _model = new CardListModel(this);
    setModel(_model);
    setItemDelegate(new CardDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setStyleSheet(
        QStringLiteral("QListView { background: transparent; outline: none; }"
                       "QListView::item { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // A new list starts with its first card current, so the keys act on it at once. An empty list
    // has no current row.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        if (_model->rowCount() > 0) setCurrentIndex(_model->index(0));
        viewport()->update();
    });
}

void CardListView::setEmptyText(const QString& text) {
    _emptyText = text;
    viewport()->update();
}

QRect CardListView::cardRect(int row) const { return centred(visualRect(_model->index(row)), _maxWidth); }

// Activation keys count only without modifiers and with a current row. Other keys keep the list's
// own navigation.
void CardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        current.isValid() && event->modifiers() == Qt::NoModifier) {
        emit cardActivated(current.row());
        return;
    }
    if ((event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) &&
        current.isValid() && _model->item(current.row()).menu) {
        emit menuRequested(current.row());
        return;
    }
    QListView::keyPressEvent(event);
}

void CardListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first so selection is updated. Only left clicks inside the card count,
    // not clicks in the gap or the side margins.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QRect card = cardRect(index.row());
    if (!card.contains(event->position().toPoint())) return;
    setCurrentIndex(index);
    // The menu zone is the card's rightmost 62 px (44 px of menu plus 18 px of padding), wider
    // than the drawn glyph.
    if (_model->item(index.row()).menu && event->position().x() >= card.right() - kMenuWidth - 18) {
        emit menuRequested(index.row());
    } else {
        emit cardActivated(index.row());
    }
}

void CardListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The base paint runs first, so the text is drawn over the empty viewport. It appears only
    // when there are no rows and a text is set.
    if (_model->rowCount() > 0 || _emptyText.isEmpty()) return;
    QPainter p(viewport());
    p.setFont(theme::font(16));
    p.setPen(theme::color(theme::kMutedText));
    p.drawText(viewport()->rect().adjusted(24, 24, -24, -24), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               _emptyText);
}

}  // namespace tavo
