// A long list of uniform cards (title, subtitle, trailing text, optional
// leading icon and trailing menu mark) painted by one delegate over a model:
// no widget per row, so thousands of rows scroll like ten. Cards are centred
// and at most `maxCardWidth` wide. Enter or a click on a card emits
// cardActivated(row); the menu key, Shift+F10 or a click on the menu mark emits
// menuRequested(row); typing a name moves to the first card whose title starts
// with it. An empty list paints its empty text in the middle.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QRgb>
#include <QVariant>

#include <vector>

namespace tavo {

struct CardItem {
    QString title;
    QString subtitle;
    QString trailing;
    QRgb titleColor = 0xFF0D0D2B;
    QRgb trailingColor = 0xFF0D0D2B;
    int trailingPixelSize = 16;
    char16_t icon = 0;  ///< leading icon, none when 0
    QRgb iconColor = 0xFF3D3BF3;
    bool menu = false;    ///< shows the menu mark at the end
    QVariant data;        ///< what the page needs to act on the card
    bool marked = false;  ///< the card a page was opened for: ringed in the primary colour when not focused

    bool operator==(const CardItem&) const = default;
};

class CardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, TrailingRole, DataRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// Replaces the rows; nothing happens when they are the same.
    void setItems(std::vector<CardItem> items);
    const CardItem& item(int row) const { return _items.at(static_cast<std::size_t>(row)); }
    const std::vector<CardItem>& items() const { return _items; }

private:
    std::vector<CardItem> _items;
};

class CardListView : public QListView {
    Q_OBJECT
public:
    explicit CardListView(QWidget* parent = nullptr, int maxCardWidth = 760);
    CardListModel* cards() const { return _model; }
    void setEmptyText(const QString& text);
    QString emptyText() const { return _emptyText; }
    /// The card rectangle of a row, in viewport coordinates.
    QRect cardRect(int row) const;
    int maxCardWidth() const { return _maxWidth; }

signals:
    void cardActivated(int row);
    void menuRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CardListModel* _model;
    QString _emptyText;
    int _maxWidth;
};

}  // namespace tavo
