/*
 * Runs the items page. The search text, the low chip and the chosen category chip together make
 * the ItemsFilter that load() gives to the loader. The loader fetches items and categories from
 * ItemsRepo, then show() fills the model, rebuilds the chips when the categories changed, and
 * keeps the current item by its id. Item pages, the add form and menu pages open through openPage,
 * which allows one page at a time and bumps tickProvider when that page closes. The watch set up
 * in refresh() then loads the list again. Quick add collects its fields in a bottom sheet and
 * saves straight through the repo.
 */
#include "ui/stock/items_screen.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/kit/destinations.h"
#include "ui/stock/imei_screen.h"
#include "ui/stock/item_detail_screen.h"
#include "ui/stock/item_form_screen.h"
#include "ui/stock/items_model.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_inputs.h"
#include "ui/stock/stock_widgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavo {

namespace {

/// The menu's entries: value and label key, in order.
struct MenuEntry {
    const char* value;
    const char* label;
};
// Menu actions are made in this order, and retranslate labels them by index, so the order here and
// the menu's must match.
constexpr MenuEntry kMenu[] = {{"quick", trKey("quick_add")},
                               {"import", trKey("import_excel")},
                               {"imei", trKey("imei_search")},
                               {"phones", trKey("count_phones")},
                               {"snap", trKey("snap_title")}};

// Draws one icon-font glyph centred on a transparent 40×40 pixmap, for use as a button icon.
QIcon glyphIcon(char16_t glyph, QRgb color) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(theme::iconFont(32));
    painter.setPen(theme::color(color));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

}  // namespace

ItemsScreen::~ItemsScreen() = default;

ItemsScreen::ItemsScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 12, 16, 12);
    auto* column = new QWidget(body);
    column->setMaximumWidth(760);
    // Equal stretches on both sides centre the column, which is capped at 760 px.
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    _search = new QLineEdit(column);
    _search->setObjectName(QStringLiteral("search"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(44);
    addLeadingGlyph(_search, stock_icons::kSearch);
    // Through this filter, Down in the search field moves to the list (see eventFilter).
    _search->installEventFilter(this);
    // Items are found by name or by barcode: a scan stands in the search whole.
    KeyStream::instance().addCodeField(_search);
    layout->addWidget(_search);

    auto* chipScroll = new QScrollArea(column);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    // The chips scroll sideways without a bar: by the wheel, and to the chip
    // that takes the focus.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chipScroll->setFixedHeight(52);
    chipScroll->setFocusPolicy(Qt::NoFocus);  // the chips take the keyboard, not the strip
    _chipBox = new QWidget(chipScroll);
    _chips = new QHBoxLayout(_chipBox);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(8);
    // The low chip toggles on its own. All and the category chips act as a single choice, whose
    // checked state rebuildChips keeps.
    _low = makeButton(QString(), theme::kChip, _chipBox);
    _low->setObjectName(QStringLiteral("lowChip"));
    _low->setCheckable(true);
    _all = makeButton(QString(), theme::kChip, _chipBox);
    _all->setObjectName(QStringLiteral("allChip"));
    _all->setCheckable(true);
    _all->setChecked(true);
    _chips->addWidget(_low);
    _chips->addWidget(_all);
    _chips->addStretch(1);
    chipScroll->setWidget(_chipBox);
    // Wheel turns on the strip's viewport are turned into sideways scrolling in eventFilter.
    chipScroll->viewport()->installEventFilter(this);
    _chipScroll = chipScroll;
    layout->addWidget(chipScroll);

    _busy = new BusyBar(column);
    layout->addWidget(_busy);

    _model = new ItemsListModel(this);
    _delegate = new ItemTileDelegate(this);
    _list = new QListView;
    _list->setObjectName(QStringLiteral("itemsList"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    // A single row height and batched layout keep very long lists cheap to lay out.
    _list->setUniformItemSizes(true);
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(200);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setResizeMode(QListView::Adjust);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _empty = new EmptyState;
    _empty->setObjectName(QStringLiteral("emptyItems"));
    _stack = new QStackedWidget(column);
    _stack->addWidget(_empty);
    _stack->addWidget(_list);
    layout->addWidget(_stack, 1);

    // This is read once, at construction: the add button and the menu exist only for users who may
    // receive stock.
    _canReceive = read(canProvider(Permission::receiveStock));
    _add = makeButton(QString(), theme::kFilled, column);
    _add->setObjectName(QStringLiteral("addItem"));
    _add->setIcon(glyphIcon(stock_icons::kAdd, 0xFFFFFFFF));
    _add->setIconSize(QSize(24, 24));
    _add->setMinimumHeight(48);
    _add->setAutoDefault(false);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(_add);
    layout->addLayout(addRow);
    _add->setVisible(_canReceive);
    if (_canReceive) {
        _menuButton = bar()->addAction(stock_icons::kMoreVert, QString(), QStringLiteral("menuButton"));
        _menu = new QMenu(this);
        _menu->setObjectName(QStringLiteral("itemsMenu"));
        for (const MenuEntry& e : kMenu) {
            QAction* action = _menu->addAction(QString());
            action->setObjectName(QStringLiteral("menu_") + QLatin1String(e.value));
            action->setData(QString::fromLatin1(e.value));
            // Each action captures its value by copy. Its text is set later, by retranslate.
            connect(action, &QAction::triggered, this,
                    [this, v = QString::fromLatin1(e.value)] { guarded(this, [this, &v] { choose(v); }); });
        }
        connect(_menuButton, &QAbstractButton::clicked, this,
                [this] { guarded(this, [this] { popUpMenu(_menu, _menuButton); }); });
    }
    setContent(body);

    // The loader gets four callbacks: the fetch, what to do with a result, what to do with an
    // error, and busy changes, which drive the busy bar.
    _loader = std::make_unique<LatestLoader<ItemsFilter, std::shared_ptr<Loaded>>>(
        this,
        [this](const ItemsFilter& filter) {
            const std::shared_ptr<ItemsRepo> repo = read(itemsRepoProvider);
            // The worker answers in order: the categories are done when the items are.
            QFuture<std::vector<Category>> categories = repo->categories();
            return mapWhenDone(this, repo->items(filter), [categories](std::vector<ItemView> items) mutable {
                auto loaded = std::make_shared<Loaded>();
                loaded->items = std::move(items);
                // The categories were asked for before the items, so by the time the items are
                // here this wait is already over.
                categories.waitForFinished();
                loaded->categories = categories.takeResult();
                return loaded;
            });
        },
        [this](const std::shared_ptr<Loaded>& loaded) { show(loaded); },
        [](std::exception_ptr error) { reportUncaughtError(error); }, [this](bool busy) { _busy->setBusy(busy); });

    connect(_search, &QLineEdit::textChanged, this, [this] { guarded(this, [this] { load(); }); });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        guarded(this, [this] {
            // Enter during a load is remembered and handled by show() once results arrive, so a
            // scanned code that narrows the list to one item opens it.
            if (_loader->busy()) {
                _openWhenLoaded = true;
            } else if (_model->rowCount() == 1) {
                openItem(0);
            }
        });
    });
    connect(_low, &QPushButton::toggled, this, [this](bool on) {
        guarded(this, [this, on] {
            _onlyLow = on;
            load();
        });
    });
    connect(_all, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            // All clears the category and leaves the low toggle as it is.
            _category.reset();
            rebuildChips();
            load();
        });
    });
    connect(_list, &QListView::activated, this,
            [this](const QModelIndex& index) { guarded(this, [this, &index] { openItem(index.row()); }); });
    // Both clicked and activated open the item. openPage's _opening flag stops a second signal
    // from pushing a second page.
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { guarded(this, [this, &index] { openItem(index.row()); }); });
    connect(_add, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { openPage(new ItemFormScreen(container())); }); });

    retranslate();
    // refresh() sets up the tick watch and makes the first load.
    refresh();
    stock_ui::focusWhenShown(_search);
}

void ItemsScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("items"));
    _search->setPlaceholderText(tr("search_items"));
    _low->setText(tr("low_stock"));
    _all->setText(tr("all"));
    _empty->setText(tr("no_items_yet"));
    _delegate->setLowText(tr("low"));
    _delegate->setFixText(tr("needs_fix"));
    _model->setFixText(tr("needs_fix"));
    _add->setText(tr("add_item"));
    if (_menu) {
        _menuButton->setToolTip(tr("more"));
        const QList<QAction*> actions = _menu->actions();
        // Actions are matched to kMenu by position.
        for (int i = 0; i < actions.size(); ++i) actions[i]->setText(tr(kMenu[i].label));
    }
    _list->viewport()->update();
}

void ItemsScreen::refresh() {
    watch(tickProvider);  // every change of data elsewhere loads the list again
    load();
}

void ItemsScreen::load() {
    ItemsFilter filter;
    filter.search = _search->text();
    filter.categoryId = _category;
    filter.onlyLow = _onlyLow;
    _loader->request(std::move(filter));
}

void ItemsScreen::show(const std::shared_ptr<Loaded>& loaded) {
    // The focus and the current item's id are taken before setItems resets the model and clears
    // the current index.
    const bool focusInList = _list->hasFocus();
    const QString current =
        _list->currentIndex().isValid() ? _list->currentIndex().data(ItemsListModel::IdRole).toString() : QString();
    _model->setItems(std::move(loaded->items));
    // Chips are rebuilt only when the categories changed, so an ordinary reload keeps the chip
    // widgets, and any focus on them, intact.
    if (loaded->categories != _categories) {
        _categories = std::move(loaded->categories);
        rebuildChips();
    }
    _stack->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _list);
    if (!current.isEmpty()) {
        for (int row = 0; row < _model->rowCount(); ++row)
            if (_model->itemAt(row).product.id == current) {
                _list->setCurrentIndex(_model->index(row));
                break;
            }
    }
    // When the focused list empties, focus goes back to the search field instead of staying on the
    // hidden list.
    if (focusInList && _model->rowCount() == 0) _search->setFocus();
    if (_openWhenLoaded) {
        _openWhenLoaded = false;
        if (_model->rowCount() == 1) openItem(0);
    }
}

void ItemsScreen::rebuildChips() {
    // The category chips sit between "all" and the stretch at the end.
    while (_chips->count() > 3) {
        QLayoutItem* item = _chips->takeAt(2);
        delete item->widget();
        delete item;
    }
    // A chosen category that no longer exists falls back to All.
    if (_category &&
        std::none_of(_categories.begin(), _categories.end(), [this](const Category& c) { return c.id == *_category; }))
        _category.reset();
    _all->setChecked(!_category);
    int at = 2;
    QWidget* before = _all;  // Tab and the arrows go from "All" through the categories in their order
    for (const Category& c : _categories) {
        QPushButton* chip = makeButton(c.name, theme::kChip, _chipBox);
        chip->setObjectName(QStringLiteral("chip_") + c.id);
        chip->setCheckable(true);
        chip->setChecked(_category == c.id);
        connect(chip, &QPushButton::clicked, this, [this, id = c.id] {
            guarded(this, [this, &id] {
                _category = id;
                rebuildChips();
                load();
            });
        });
        _chips->insertWidget(at++, chip);
        setTabOrder(before, chip);
        before = chip;
    }
}

bool ItemsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && _chipScroll && watched == _chipScroll->viewport()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar* bar = _chipScroll->horizontalScrollBar();
        // A plain vertical wheel scrolls sideways when there is no horizontal delta. Returning
        // true keeps the scroll area from handling the event again.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && _model->rowCount() > 0) {
            _list->setFocus();
            // Down enters the list at its first row, unless the list already has a current row.
            if (!_list->currentIndex().isValid()) _list->setCurrentIndex(_model->index(0));
            return true;
        }
    }
    return BarPage::eventFilter(watched, event);
}

void ItemsScreen::openItem(int row) {
    if (row < 0 || row >= _model->rowCount()) return;
    openPage(new ItemDetailScreen(container(), _model->itemAt(row).product.id));
}

void ItemsScreen::openPage(QWidget* page) {
    Navigator* nav = Navigator::of(this);
    // Without a navigator, or while a page from here is still open, the new page is deleted
    // without being shown.
    if (!nav || _opening) {
        delete page;
        return;
    }
    _opening = true;
    // Whatever result the page returns, the flag clears, and the tick bump reloads the list
    // through the watch set in refresh().
    nav->push(page).then(this, [this](const Navigator::Result&) {
        _opening = false;
        container().notifier(tickProvider).bump();  // the watch loads the list again
    });
}

void ItemsScreen::choose(const QString& value) {
    if (value == QLatin1String("quick")) {
        quickAdd();
    } else if (value == QLatin1String("imei")) {
        openPage(new ImeiSearchScreen(container()));
    } else if (value == QLatin1String("phones")) {
        openPage(new SerialCountScreen(container()));
    } else if (value == QLatin1String("import") || value == QLatin1String("snap")) {
        // import and snap are app-level destinations named by the same value.
        openDestination(this, value);
    }
}

void ItemsScreen::quickAdd() {
    const Tr& tr = t();
    QVBoxLayout* layout = nullptr;
    QWidget* content = sheetContent(QStringLiteral("quickAddSheet"), tr("quick_add"), &layout);
    auto* name = new TextField(tr("item_name"), content);
    name->setObjectName(QStringLiteral("quickName"));
    auto* price = new MoneyField(tr("selling_price"), false, content);
    price->setObjectName(QStringLiteral("quickPrice"));
    auto* qty = new QtyField(tr("quantity_in_stock"), {}, content);
    qty->setObjectName(QStringLiteral("quickQty"));
    layout->addWidget(name);
    layout->addWidget(price);
    layout->addWidget(qty);
    auto* cancel = makeButton(tr("cancel"), theme::kText, content);
    cancel->setObjectName(QStringLiteral("quickCancel"));
    auto* save = makeButton(tr("save"), theme::kFilled, content);
    save->setObjectName(QStringLiteral("quickSave"));
    // Save starts disabled and is then enabled only while the name holds non-blank text.
    save->setEnabled(false);
    layout->addLayout(answerRow(cancel, save));
    for (QPushButton* b : {cancel, save}) b->setAutoDefault(false);

    connect(name->lineEdit(), &QLineEdit::textChanged, save,
            [save](const QString& text) { save->setEnabled(!text.trimmed().isEmpty()); });
    // Typing in a field clears its error.
    for (TextField* f : {static_cast<TextField*>(price), static_cast<TextField*>(qty)})
        connect(f->lineEdit(), &QLineEdit::textChanged, f, [f] { f->setError({}); });
    connect(cancel, &QPushButton::clicked, content, [content] { BottomSheet::of(content)->answer(); });
    // Shared by Save and by Enter in any field. A blank name does nothing. Each unreadable field
    // shows its problem, and the sheet is answered only when both numbers read.
    const auto submit = [this, content, name, price, qty] {
        guarded(this, [&] {
            if (name->text().trimmed().isEmpty()) return;
            const Tr& tr = t();
            const FieldValue p = price->reading();
            const FieldValue q = qty->reading();
            bool ok = true;
            if (p.isInvalid()) {
                price->setError(fieldProblem(tr, p, tr("selling_price"), true));
                ok = false;
            }
            if (q.isInvalid()) {
                qty->setError(fieldProblem(tr, q, tr("quantity_in_stock"), false));
                ok = false;
            }
            if (!ok) return;
            // The answer is a list of name, price and quantity, which the handler below unpacks by
            // position.
            BottomSheet::of(content)->answer(
                QVariantList{name->text(), QVariant::fromValue(p.checked(0)), QVariant::fromValue(q.checked(0))});
        });
    };
    connect(save, &QPushButton::clicked, content, submit);
    for (TextField* f : {name, static_cast<TextField*>(price), static_cast<TextField*>(qty)})
        connect(f->lineEdit(), &QLineEdit::returnPressed, content, submit);

    QFuture<BottomSheet::Answer> answer = BottomSheet::open(this, content);
    // Fields are compared against their values from this point, so the sheet asks before closing
    // only over changes typed after it opened.
    BottomSheet::of(content)->setWorkToLose(fieldsChangedFromNow(content, tr));
    name->lineEdit()->setFocus();
    answer.then(this, [this](const BottomSheet::Answer& a) {
        // An empty answer, from Cancel or dismissal, saves nothing.
        if (!a) return;
        const QVariantList values = a->toList();
        guardedAsync(this, [this, values]() -> QCoro::Task<> {
            // The page may close while the save runs. The QPointer shows whether it still exists
            // after the await, before toast and load touch it.
            QPointer<ItemsScreen> self(this);
            co_await read(itemsRepoProvider)
                ->quickAdd(values[0].toString(), values[1].toLongLong(), values[2].toLongLong());
            if (!self) co_return;
            toast(this, t()("saved"));
            load();
        });
    });
}

}  // namespace tavo
