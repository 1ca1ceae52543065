// The stock count: every item without sizes or colours (and not counted by
// serial), a counted quantity typed per item, and finishing, which records
// what was expected and found and corrects the stock where they differ.
#pragma once

#include "data/items_types.h"
#include "ui/kit/bar_page.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableView;

namespace tavo {

class BusyBar;
class EmptyState;
class InfoBanner;

/// The counted items: column 0 the name, column 1 the counted text (editable).
/// The texts live in a map by product id, so a row hidden by the search keeps
/// its text.
class CountModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { UnitRole = Qt::UserRole + 1, IdRole };
    explicit CountModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setItems(std::vector<ItemView>&& items);
    /// Shows the items whose name contains `text` (not trimmed), both case-folded and
    /// composed, so that a name typed with decomposed letters finds one stored composed.
    void setSearch(const QString& text);
    const std::vector<ItemView>& items() const { return _items; }
    /// Product id and counted text, in the order first typed; a row whose field
    /// was only passed or clicked is not in it.
    std::vector<std::pair<QString, QString>> counted() const;
    /// How many counted texts are not blank.
    int countedCount() const;
    void setCounted(const QString& productId, const QString& text);
    /// The row showing the item; -1 when the search hides it.
    int rowOf(const QString& productId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void countedChanged();

private:
    std::vector<ItemView> _items;
    std::vector<QString> _foldedNames;  ///< the names of _items, folded for search
    std::vector<int> _shown;            ///< indices into _items
    QHash<QString, QString> _texts;
    QStringList _order;
};

/// Paints the name and the counted field; edits the counted text in a line
/// edit that takes digits and "."; Enter commits and moves to the next row;
/// Tab and Shift+Tab commit and go to the next or previous row (onTab), and a
/// key that types nothing the field takes (Space, a letter) leaves the text
/// as it is.
class CountDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CountDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setPlaceholder(const QString& text) { _placeholder = text; }
    /// Called with the row whose editor took Enter.
    std::function<void(int row)> onEnter;
    /// Called with the row whose editor took Tab (forward) or Shift+Tab, after
    /// the editor has closed.
    std::function<void(int row, bool forward)> onTab;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QString _placeholder;
};

class CountScreen : public BarPage {
    Q_OBJECT
public:
    explicit CountScreen(ProviderContainer& container, QWidget* parent = nullptr);
    CountModel* model() const { return _model; }
    bool loaded() const { return _loaded; }

protected:
    void retranslate() override;
    /// The counted quantities, while the count is not being saved.
    std::optional<LeaveQuestion> workToLose() override;

private:
    void updateFinish();
    void showEmptyText();
    void finish();
    /// The keyboard goes to the row of the first count that does not read as
    /// a quantity (the search cleared when it hides that row).
    void editRefusedRow();
    void editRow(int row);
    /// Tab from a row's field: the next row's, or past the last row (before the
    /// first, going back) the control after (before) the table.
    void tabFrom(int row, bool forward);

    CountModel* _model;
    CountDelegate* _delegate;
    InfoBanner* _hint;
    InfoBanner* _serialHint;
    QLineEdit* _search;
    BusyBar* _busyBar;
    QTableView* _table;
    EmptyState* _empty;
    QPushButton* _finish;
    bool _busy = false;
    bool _loaded = false;
};

}  // namespace tavo
