// The shop's item list: every active item with its price and its stock here,
// searchable by name or barcode, filterable by category and low stock. Users
// who receive stock also get the add button and the menu (quick add, import,
// serial search, phone count, snap).
#pragma once

#include "data/items_types.h"
#include "ui/kit/bar_page.h"
#include "ui/kit/loader.h"

#include <memory>
#include <vector>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tavo {

class BusyBar;
class EmptyState;
class ItemsListModel;
class ItemTileDelegate;

class ItemsScreen : public BarPage {
    Q_OBJECT
public:
    explicit ItemsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~ItemsScreen() override;

    /// One load's answer: the items and the categories, shown together.
    struct Loaded {
        std::vector<ItemView> items;
        std::vector<Category> categories;
    };

    ItemsListModel* model() const { return _model; }
    /// How many loads were started (tests: keystrokes coalesce).
    int loadsStarted() const { return _loader->loadsStarted(); }
    /// Runs a menu entry by its value ("quick", "import", "imei", "phones", "snap").
    void choose(const QString& value);

protected:
    void retranslate() override;
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void show(const std::shared_ptr<Loaded>& loaded);
    void rebuildChips();
    void openItem(int row);
    void openPage(QWidget* page);
    void quickAdd();

    QLineEdit* _search;
    QWidget* _chipBox;
    QScrollArea* _chipScroll = nullptr;
    QHBoxLayout* _chips;
    QPushButton* _low;
    QPushButton* _all;
    BusyBar* _busy;
    QStackedWidget* _stack;
    QListView* _list;
    EmptyState* _empty;
    QPushButton* _add;
    QAbstractButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    ItemsListModel* _model;
    ItemTileDelegate* _delegate;

    std::optional<QString> _category;
    bool _onlyLow = false;
    std::vector<Category> _categories;
    bool _openWhenLoaded = false;
    bool _opening = false;
    bool _canReceive = false;
    std::unique_ptr<LatestLoader<ItemsFilter, std::shared_ptr<Loaded>>> _loader;
};

}  // namespace tavo
