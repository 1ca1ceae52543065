/*
 * Runs the counter's sell page, with two panels: a searchable item list backed by SellItemsModel,
 * and a cart whose rows are rebuilt from `_cart` after every change. Codes from Return in the
 * search field or from scans go into `_codes`, and runCodes takes them one at a time while a
 * KeyHold keeps later keys waiting. Row taps and codes both go through tapItem, which asks for a
 * serial, a variant and a unit as needed and then calls addLine. Paying opens the pay sheet,
 * clears the cart, reloads the sold rows and opens the receipt. A typed sentence (sayIt) is parsed
 * into lines and added the same way. The counters `_loads`, `_taps`, `_runningCodes` and `_paying`
 * gate one another and make up isBusy.
 */
#include "ui/sell/sell_screen.h"
#include "data/sql.h"

#include "domain/money.h"
#include "domain/typed_sale.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/sell/calculator_screen.h"
#include "ui/sell/pay_sheet.h"
#include "ui/sell/receipt_screen.h"
#include "ui/sell/sell_dialogs.h"
#include "ui/sell/sell_items_model.h"
#include "ui/stock/unit_picker.h"

#include <QCoro/QCoroFuture>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace tavo {

namespace {

// Flat, text-styled push button that shows one glyph at `size` pixels; autoDefault is off so that
// Return is never taken as a press of it.
QPushButton* iconButton(char16_t icon, QWidget* parent, int size = 22) {
    auto* b = new QPushButton(icons::glyph(icon), parent);
    b->setFont(theme::iconFont(size));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { font-family: 'Material Icons'; font-size: %1px; }").arg(size));
    theme::setVariant(b, theme::kText);
    return b;
}

// Glyph code points passed to iconButton and addLeadingGlyph for the search row and the cart rows.
constexpr char16_t kSearchIcon = 0xe8b6;

constexpr char16_t kMicIcon = 0xe029;
constexpr char16_t kRemoveIcon = 0xe15b;
constexpr char16_t kAddIcon = 0xe145;
constexpr char16_t kMoreIcon = 0xe5d4;
constexpr char16_t kCheckIcon = 0xe5ca;

}  // namespace

// Builds both panels inside one page widget, wires the signals, then sets the texts, watches the
// providers, draws the empty cart and starts the first item load. loadItems comes last so its
// result finds every widget it touches already in place.
SellScreen::SellScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("sellScreen"));
    _model = new SellItemsModel(this);

    // Bar action that opens the calculator over this page (wired below).
    _calc = bar()->addAction(icons::kCalculate, QString(), QStringLiteral("calculator"));
    auto* page = new QWidget;

    // --- Items panel -------------------------------------------------------
    _itemsPanel = new QWidget(page);
    auto* items = new QVBoxLayout(_itemsPanel);
    items->setContentsMargins(16, 12, 16, 12);
    items->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    _search = new QLineEdit(_itemsPanel);
    _search->setObjectName(QStringLiteral("search"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(44);
    addLeadingGlyph(_search, kSearchIcon);
    // Opens the typed-sale prompt (sayIt).
    _say = iconButton(kMicIcon, _itemsPanel, 24);
    _say->setObjectName(QStringLiteral("sayTheSale"));
    theme::setVariant(_say, theme::kOutlined);
    _say->setMinimumSize(44, 44);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_say);
    items->addLayout(searchRow);
    _list = new QListView(_itemsPanel);
    _list->setObjectName(QStringLiteral("itemList"));
    _list->setModel(_model);
    _list->setItemDelegate(new SellItemDelegate(_list));
    // SellItemDelegate gives every row the same height, so uniform sizes let the view skip
    // measuring each row. Batched layout places rows 200 at a time so a long list does not hold up
    // the first paint.
    _list->setUniformItemSizes(true);
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(200);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setFrameShape(QFrame::NoFrame);
    items->addWidget(_list, 1);
    // Shown only when the filtered list is empty; both the search handler and applyItems decide
    // its visibility.
    _noMatch = makeLabel(16, 400, theme::kMutedText, _itemsPanel);
    _noMatch->setObjectName(QStringLiteral("noMatch"));
    _noMatch->setAlignment(Qt::AlignCenter);
    _noMatch->hide();
    items->addWidget(_noMatch);

    // --- Cart panel --------------------------------------------------------
    _cartPanel = new QWidget(page);
    auto* cart = new QVBoxLayout(_cartPanel);
    cart->setContentsMargins(0, 0, 0, 0);
    cart->setSpacing(0);
    _cartScroll = new QScrollArea(_cartPanel);
    _cartScroll->setObjectName(QStringLiteral("cartScroll"));
    _cartScroll->setWidgetResizable(true);
    // The rows' buttons take the keyboard, not the area around them.
    _cartScroll->setFocusPolicy(Qt::NoFocus);
    _cartScroll->setFrameShape(QFrame::NoFrame);
    _cartRows = new QWidget;
    _cartLayout = new QVBoxLayout(_cartRows);
    _cartLayout->setContentsMargins(12, 8, 12, 8);
    _cartLayout->setSpacing(6);
    _cartScroll->setWidget(_cartRows);
    // Shares the cart's space with `_cartScroll`; rebuildCart shows exactly one of the two.
    _cartEmpty = makeLabel(16, 400, theme::kMutedText, _cartPanel);
    _cartEmpty->setObjectName(QStringLiteral("cartEmpty"));
    _cartEmpty->setAlignment(Qt::AlignCenter);
    cart->addWidget(_cartScroll, 1);
    cart->addWidget(_cartEmpty, 1);
    auto* totalBar = new QWidget(_cartPanel);
    totalBar->setObjectName(QStringLiteral("totalBar"));
    totalBar->setAttribute(Qt::WA_StyledBackground);
    totalBar->setStyleSheet(QStringLiteral("QWidget#totalBar { background: white; border-top: 1px solid %1; }")
                                .arg(QColor(theme::kLine).name()));
    auto* totalRow = new QHBoxLayout(totalBar);
    totalRow->setContentsMargins(16, 10, 16, 10);
    auto* totalCol = new QVBoxLayout;
    totalCol->setSpacing(0);
    _totalLabel = makeLabel(14, 500, theme::kMutedText, totalBar);
    // Starts at 0; rebuildCart sets the cart's real total, or kHeldFigure when the total is past
    // its bound.
    _total = new MoneyText(0, 28, std::nullopt, 800, totalBar);
    _total->setObjectName(QStringLiteral("cartTotal"));
    _vatLine = makeLabel(13, 400, theme::kMutedText, totalBar);
    _vatLine->setObjectName(QStringLiteral("vatLine"));
    totalCol->addWidget(_totalLabel);
    totalCol->addWidget(_total);
    totalCol->addWidget(_vatLine);
    _pay = makeButton(QString(), theme::kFilled, totalBar);
    _pay->setObjectName(QStringLiteral("pay"));
    _pay->setAutoDefault(false);
    _pay->setMinimumSize(160, 52);
    totalRow->addLayout(totalCol, 1);
    totalRow->addWidget(_pay);
    cart->addWidget(totalBar);

    // Found again by object name in relayout, which turns it between a vertical and a horizontal 1
    // px line.
    auto* divider = new QFrame(page);
    divider->setObjectName(QStringLiteral("panelDivider"));
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(theme::kLine).name()));
    divider->setFixedWidth(1);

    // relayout switches the direction by width. The items sit at index 0 (item panel), 1 (divider)
    // and 2 (cart), and relayout's setStretch calls rely on that order.
    _panels = new QBoxLayout(QBoxLayout::LeftToRight, page);
    _panels->setContentsMargins(0, 0, 0, 0);
    _panels->setSpacing(0);
    _panels->addWidget(_itemsPanel, 1);
    _panels->addWidget(divider);
    _panels->addWidget(_cartPanel, 1);
    setContent(page);

    // --- Wiring ----------------------------------------------------------
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        guarded(this, [this, &text] {
            _model->setFilter(text);
            _noMatch->setVisible(_model->rowCount() == 0 && _loads == 0);
        });
    });
    // Return hands the trimmed text to submitCode as a code, not as a search.
    connect(_search, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { submitCode(); }); });
    // Lets eventFilter send Down from the field into the list.
    _search->installEventFilter(this);
    setFieldTakes(_search, FieldTakes::codes);
    // Codes scanned on the page or over it are its items.
    KeyStream::instance().addSink(this, [this](const QString& code) { guarded(this, [&] { takeScan(code); }); });
    // Codes held while a question was open go on once it closes.
    connect(&KeyStream::instance(), &KeyStream::questionClosed, this,
            [this] { QTimer::singleShot(0, this, [this] { guarded(this, [this] { startCodes(); }); }); });
    // eventFilter turns Return, Up and typed letters in the list into a tap, a return to the
    // search field, or search text.
    _list->installEventFilter(this);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) { tapShown(index.row()); });
    connect(_say, &QPushButton::clicked, this, [this] { guardedAsync(this, [this] { return sayIt(); }); });
    // While codes are queued or running, the press is remembered in `_payWaiting`; runCodes opens
    // the sheet once the last code is in the cart.
    connect(_pay, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            // Codes still being read belong to this sale: the sheet opens once
            // they are in the cart.
            if (_runningCodes || !_codes.isEmpty()) {
                _payWaiting = true;
                return;
            }
            startPay();
        });
    });
    connect(_calc, &QAbstractButton::clicked, this,
            [this] { guarded(this, [this] { openCalculator(this, this->container()); }); });

    // Focusing the page focuses the search field.
    setFocusProxy(_search);
    // retranslate and refresh both call rebuildCart, so the cart is drawn with its texts and VAT
    // rule before the items arrive.
    retranslate();
    refresh();
    rebuildCart();
    loadItems();
}

SellScreen::~SellScreen() {
    // Keys held for the codes of a page that goes away never reach its widgets.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    // Ending the hold lets go of the keys it kept; focus was cleared just above, so no widget of
    // this page can take them.
    _codeHold.reset();
}

// Busy while a read is in flight, codes are queued or running, or a tapped row is still being
// added.
bool SellScreen::isBusy() const { return _loads > 0 || _runningCodes || !_codes.isEmpty() || _taps > 0; }

// Ends with rebuildCart because the cart rows carry translated tooltips and texts that are built
// once per row.
void SellScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("sell_items"));
    _calc->setToolTip(tr("calculator"));
    _search->setPlaceholderText(tr("search_items"));
    _say->setToolTip(tr("say_the_sale"));
    _noMatch->setText(tr("no_items_match"));
    _model->setFixText(tr("needs_fix"));
    _cartEmpty->setText(tr("cart_empty"));
    _totalLabel->setText(tr("total"));
    _total->setFixText(tr("too_large"));
    _pay->setText(tr("pay"));
    rebuildCart();
}

// Reads the VAT rule and business through watch, then rebuilds the cart so its totals and VAT line
// use the current rule.
void SellScreen::refresh() {
    watch(vatRuleProvider);
    watch(businessProvider);
    rebuildCart();
}

void SellScreen::resizeEvent(QResizeEvent* event) {
    BarPage::resizeEvent(event);
    relayout();
}

void SellScreen::relayout() {
    // The 900 px width picks side by side or stacked panels.
    const bool wide = width() > 900;
    _panels->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (auto* divider = findChild<QFrame*>(QStringLiteral("panelDivider"))) {
        if (wide) {
            // setFixedSize pins both the minimum and maximum height to QWIDGETSIZE_MAX. Lowering
            // the minimum back to 0 lets the line take any height while staying 1 px wide.
            divider->setFixedSize(1, QWIDGETSIZE_MAX);
            divider->setMinimumHeight(0);
        } else {
            // Undoes the wide layout's fixed width before fixing the height at 1 px.
            divider->setMinimumWidth(0);
            divider->setMaximumWidth(QWIDGETSIZE_MAX);
            divider->setFixedHeight(1);
        }
    }
    if (wide) {
        _panels->setStretch(0, 1);
        _panels->setStretch(2, 1);
    } else {
        // Stacked panels share the height by stretch: 5 to 1 for the list while the cart is empty,
        // 3 to 4 once it has lines. For example, about 600 px splits into roughly 257 px for the
        // list and 343 px for the cart, divider and minimum sizes aside.
        _panels->setStretch(0, _cart.empty() ? 5 : 3);
        _panels->setStretch(2, _cart.empty() ? 1 : 4);
    }
}

bool SellScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Printable text with no Control, Alt or Meta. Shift is allowed, so capitals count as
        // typed.
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // A letter typed on the receipt closes it if it is the top page, and the letter becomes
        // the first character of the next search. The key is consumed so the receipt never handles
        // it.
        if (watched == _receipt && typed) {
            if (Navigator* nav = Navigator::of(this); nav && nav->top() == _receipt) nav->pop();
            focusSearch();
            _search->insert(key->text());
            return true;
        }
        // Down only leaves the field when there is a row to land on; the first row becomes
        // current.
        if (watched == _search && key->key() == Qt::Key_Down && _model->rowCount() > 0) {
            _list->setFocus();
            _list->setCurrentIndex(_model->index(0));
            return true;
        }
        if (watched == _list) {
            // Consumed even without a current row, so Return in the list never reaches anything
            // else.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (_list->currentIndex().isValid()) tapShown(_list->currentIndex().row());
                return true;
            }
            // row() is -1 without a current index, so Up then goes back to the field as it does
            // from row 0.
            if (key->key() == Qt::Key_Up && _list->currentIndex().row() <= 0) {
                focusSearch();
                return true;
            }
            // Typing in the list goes on in the search field.
            if (!key->text().isEmpty() && key->text().at(0).isPrint() && key->modifiers() == Qt::NoModifier) {
                _search->setFocus();
                _search->insert(key->text());
                return true;
            }
        }
    }
    return BarPage::eventFilter(watched, event);
}

// Also skipped while the page is hidden, for example under another page.
void SellScreen::focusSearch() {
    // A question open over the page keeps the keyboard until it is answered.
    if (isVisible() && !questionShows(window())) _search->setFocus();
}

// --- Items and codes ---------------------------------------------------------

void SellScreen::loadItems() {
    // items({}) reads every item. The filter is set before the items, so setItems shows matching
    // rows once, using the query as it stands when the read finishes.
    applyItems(container().read(itemsRepoProvider)->items({}), [this](std::vector<ItemView>&& items) {
        // The list keeps whatever the search field holds now.
        _model->setFilter(_search->text());
        _model->setItems(std::move(items));
    });
}

// Reads only the given products. Ids that come back empty are dropped from the list by
// updateItems.
void SellScreen::refreshItems(const QStringList& productIds) {
    applyItems(container().read(itemsRepoProvider)->itemsByIds(productIds),
               [this, productIds](std::vector<ItemView>&& items) {
                   // Only these rows change: the search, the selection and the scroll
                   // position stay as the cashier left them.
                   QScrollBar* scroll = _list->verticalScrollBar();
                   // Rows changed above the visible part can shift the list, so the pixel offset
                   // is put back after the update.
                   const int at = scroll->value();
                   _model->updateItems(productIds, std::move(items));
                   scroll->setValue(at);
               });
}

// Every item read goes through here. It counts the read, applies the result only while the page
// lives, updates the no-match label, emits itemsLoaded and resumes any codes that were waiting for
// items.
void SellScreen::applyItems(QFuture<std::vector<ItemView>> reading,
                            std::function<void(std::vector<ItemView>&&)> apply) {
    // startCodes holds codes while a read runs and no items are loaded yet. The search handler
    // hides the no-match label while the count is above 0.
    ++_loads;
    QPointer<SellScreen> self(this);
    // The watcher is the page's: `apply` never runs once the page is gone.
    whenDone(this, std::move(reading), [self, apply = std::move(apply)](QFuture<std::vector<ItemView>> done) {
        if (!self) return;
        // Counted down before anything can return early, so a failed read never leaves the page
        // busy.
        --self->_loads;
        std::vector<ItemView> items;
        try {
            // takeResult rethrows the read's own exception, which is caught just below.
            items = done.takeResult();
        } catch (...) {
            // A failed read leaves the list as it was; itemsLoaded is still emitted.
            toast(self, self->t()("items_load_failed"), true);
            emit self->itemsLoaded();
            return;
        }
        apply(std::move(items));
        // After a load, the label needs a non-blank query: an empty store with an empty field
        // shows no label.
        self->_noMatch->setVisible(self->_model->rowCount() == 0 && !self->_search->text().trimmed().isEmpty());
        emit self->itemsLoaded();
        // Codes that waited for the first items run now.
        self->startCodes();
    });
}

void SellScreen::submitCode() {
    // Blank or whitespace-only input does nothing and leaves the field as typed.
    const QString code = _search->text().trimmed();
    if (code.isEmpty()) return;
    // The field is ready for the next code at once.
    _search->clear();
    // queueCode holds later keys until this code is in the cart.
    queueCode(code);
}

void SellScreen::takeScan(const QString& code) {
    // The payment sheet was opened for the cart as it is: a code scanned
    // now is refused, never added behind the cashier's back.
    if (_paying) {
        // The cart is left unchanged; the toast is the cashier's only sign that the scan was
        // dropped.
        toast(this, t()("scan_while_paying"), true);
        return;
    }
    // A scan on the receipt starts the next sale with its item.
    if (Navigator* nav = Navigator::of(this); nav && _receipt && nav->top() == _receipt) {
        nav->pop();
        focusSearch();
    }
    queueCode(code);
}

void SellScreen::queueCode(const QString& code) {
    // Codes run in arrival order: submitCode and takeScan both append here, and runCodes takes
    // from the front.
    _codes << code;
    // From the Return that gave the code until it is in the cart (or its
    // choice was answered or dismissed), the keys that follow wait: they
    // reach the search field after it, in order, and a choice shown
    // meanwhile never takes a key typed before it showed.
    if (!_codeHold) _codeHold = std::make_unique<KeyHold>(KeyHold::Mode::questionsAnswer, t()("codes_wait"));
    // Tells the hold how many codes are still queued, so its waiting text can count them.
    _codeHold->setWaitingCodes(static_cast<int>(_codes.size()));
    startCodes();
}

// True while any question or sheet shows over the page's window.
bool SellScreen::questionOpen() const { return questionShows(window()); }

namespace {

/// A scanned code whose lookup failed other than by the store.
struct CodeNotRead : std::exception {
    // Raised by runCode for any lookup failure that is not one of the store's error types;
    // runCodes turns it into the code_not_read toast.
    const char* what() const noexcept override { return "code not read"; }
};

}  // namespace

void SellScreen::startCodes() {
    // Codes wait for the items, and for any question or sheet open over the page.
    if (_runningCodes || _codes.isEmpty() || (_loads > 0 && _model->allItems().empty()) || questionOpen()) return;
    // runCodes checks `_runningCodes` again because its first part runs now, inside this call.
    guardedAsync(this, [this] { return runCodes(); });
}

QCoro::Task<> SellScreen::runCodes() {
    if (_runningCodes) co_return;
    // Set before the first await, so scans arriving during the loop only queue and the loop picks
    // them up.
    _runningCodes = true;
    QPointer<SellScreen> self(this);
    // A question opened meanwhile (leaving the page, a line's quantity) is
    // answered first: the codes go on once it closes.
    while (self && !self->_codes.isEmpty() && !self->questionOpen()) {
        // The code leaves the queue before it is read, so the hold's count covers only the codes
        // still waiting.
        const QString code = self->_codes.takeFirst();
        if (self->_codeHold) self->_codeHold->setWaitingCodes(static_cast<int>(self->_codes.size()));
        std::exception_ptr failed;
        try {
            // Held in a named local before co_await, so no temporary lives across the suspension.
            QCoro::Task<> adding = runCode(code);
            co_await std::move(adding);
        } catch (...) {
            failed = std::current_exception();
        }
        // The page went away during the await; members must not be touched.
        if (!self) co_return;
        // A failure costs this code only: the cashier is told what it was
        // (a code that did not read, or the store's own cause, nothing of it
        // saved), and the next code is read as usual.
        if (failed) {
            try {
                // Rethrown so the failure can be sorted by type: CodeNotRead gets a plain toast,
                // and every other failure goes to handleActionError with its cause.
                std::rethrow_exception(failed);
            } catch (const CodeNotRead&) {
                toast(this, t()("code_not_read"), true);
            } catch (...) {
                handleActionError(this, failed, {});
            }
        }
    }
    if (!self) co_return;
    // Cleared before the hold is released, so a code found among the released keys can start a run
    // of its own.
    _runningCodes = false;
    // Codes that wait for a question or for the items keep the keys held.
    if (!_codes.isEmpty()) co_return;
    focusSearch();
    // The keys typed meanwhile reach the search field now, in order; a code
    // among them starts the next round (and holds the keys again).
    _codeHold.reset();
    // Releasing the keys can queue a new code, which starts a new run, or end the page. Everything
    // is checked again, and a waiting pay starts only once no code is pending.
    if (!self || _runningCodes || !_codes.isEmpty()) co_return;
    if (_payWaiting) {
        // Pay waited for these codes; the cart now holds them all.
        _payWaiting = false;
        startPay();
    }
}

// Looks a code up in the store and adds the matching loaded item through tapItem, passing any
// serial or variant the code names. Lookup failures are thrown for runCodes to report.
QCoro::Task<> SellScreen::runCode(QString code) {
    QPointer<SellScreen> self(this);
    // Kept as a shared_ptr for the whole coroutine, so the repository outlives the lookup's await.
    std::shared_ptr<ItemsRepo> repo = container().read(itemsRepoProvider);
    std::optional<CodeMatch> match;
    std::exception_ptr lookupFailed;
    try {
        QFuture<std::optional<CodeMatch>> lookup = repo->findByCode(code);
        match = co_await lookup;
    } catch (...) {
        lookupFailed = std::current_exception();
    }
    if (!self) co_return;
    if (lookupFailed) {
        // The store's failure is the store's (said with its cause by the
        // caller); only a code whose lookup failed otherwise did not read.
        try {
            // The store's error types pass through unchanged so runCodes can report their cause;
            // any other failure becomes CodeNotRead.
            std::rethrow_exception(lookupFailed);
        } catch (const DbError&) {
            throw;
        } catch (const RowReadError&) {
            throw;
        } catch (const RowCountError&) {
            throw;
        } catch (const IntegrityError&) {
            throw;
        } catch (...) {
            throw CodeNotRead();
        }
    }
    // A product found by code but not among the loaded items counts as unknown, the same as no
    // match.
    const ItemView* item = match ? _model->itemById(match->productId) : nullptr;
    if (!match || !item) {
        toast(this, t()("unknown_barcode"), true);
        // The unknown code goes back to the field, selected, unless the
        // cashier has typed or scanned on meanwhile.
        if (_codes.isEmpty() && _search->text().isEmpty()) {
            _search->setText(code);
            _search->selectAll();
        }
        co_return;
    }
    // Copied because setItems or updateItems can replace the model's vector while tapItem awaits,
    // which would leave `item` dangling.
    const ItemView copy = *item;
    QCoro::Task<bool> adding = tapItem(copy, match->serialId, match->variantId);
    // The bool result is not needed here; every refusal or cancel inside tapItem or addLine has
    // already been toasted or was the cashier's own choice.
    co_await std::move(adding);
}

void SellScreen::tapShown(int row) {
    // Clicks and Return can arrive for a row that a new filter has just removed.
    if (row < 0 || row >= _model->rowCount()) return;
    const ItemView item = _model->shownItem(row);
    // Compared by clearSearchIf after the add, so letters typed during a serial, variant or unit
    // question are kept.
    const QString textWhenStarted = _search->text();
    QPointer<SellScreen> self(this);
    // Counted down on every path once the add ends, whether it returns or throws, as long as the
    // page still exists.
    ++_taps;
    guardedAsync(this, [self, item, textWhenStarted]() -> QCoro::Task<> {
        bool added = false;
        try {
            QCoro::Task<bool> adding = self->tapItem(item, std::nullopt, std::nullopt);
            added = co_await std::move(adding);
        } catch (...) {
            if (self) --self->_taps;
            throw;
        }
        if (!self) co_return;
        --self->_taps;
        // Only a line actually added clears the query; a cancelled choice leaves the search as it
        // was.
        if (added) self->clearSearchIf(textWhenStarted);
        self->focusSearch();
    });
}

void SellScreen::clearSearchIf(const QString& textWhenStarted) {
    // Keys typed since the tap are the cashier's next search: keep them.
    if (_search->text() == textWhenStarted) _search->clear();
}

// Asks in order for a serial (serial items only), a variant (items with variants) and a unit
// (non-serial items with two or more units), then adds one unit through addLine. Returns false
// when a choice is dismissed, nothing is in stock, or addLine refuses.
QCoro::Task<bool> SellScreen::tapItem(ItemView item, std::optional<QString> serialId,
                                      std::optional<QString> variantId) {
    QPointer<SellScreen> self(this);
    std::optional<QString> serialLabel;
    // Held by value because it is used across the awaits below.
    const Tr tr = t();
    if (item.type() == MeasureType::serial) {
        QFuture<std::vector<SerialItem>> reading = container().read(itemsRepoProvider)->serialsInStock(item.product.id);
        std::vector<SerialItem> serials = co_await reading;
        if (!self) co_return false;
        QSet<QString> inCart;
        for (const CartLine& line : _cart)
            if (line.serialId) inCart.insert(*line.serialId);
        const QString here = container().read(ctxProvider)->locationId;
        // A serial is offered only if it is not already in the cart and is at this location or has
        // no location.
        std::erase_if(serials, [&](const SerialItem& s) {
            return inCart.contains(s.id) || (s.locationId && *s.locationId != here);
        });
        // Without a serial from a scanned code the cashier picks one. A scanned serial must still
        // pass the filter above, so scanning the same one twice is refused.
        if (!serialId) {
            if (serials.empty()) {
                toast(this, tr("no_serials_left"), true);
                co_return false;
            }
            QList<Choice> choices;
            for (const SerialItem& s : serials) choices.append({s.serial});
            // `_run` is empty except during a typed sale, where it adds the run's position to the
            // title.
            QFuture<std::optional<int>> choosing = chooseOne(this, tr("pick_serial") + _run, choices);
            const std::optional<int> picked = co_await choosing;
            if (!self || !picked) co_return false;
            // The choice index maps straight into `serials`, because the choices were built from
            // it in the same order.
            serialId = serials[*picked].id;
            serialLabel = serials[*picked].serial;
        } else {
            const auto it =
                std::find_if(serials.begin(), serials.end(), [&](const SerialItem& s) { return s.id == *serialId; });
            if (it == serials.end()) {
                toast(this, tr("serial_not_in_stock"), true);
                co_return false;
            }
            serialLabel = it->serial;
        }
    } else {
        // Non-serial items never carry a serial, even if a code match gave one.
        serialId.reset();
    }

    std::optional<ProductVariant> variant;
    if (!item.variants.empty()) {
        // A variant named by the code is used if the item still has it; an unknown id falls
        // through to asking.
        if (variantId) {
            for (const ProductVariant& v : item.variants)
                if (v.id == *variantId) variant = v;
        }
        if (!variant) {
            QList<Choice> choices;
            for (const ProductVariant& v : item.variants) {
                // Each choice shows that variant's price for the base unit, or the translated
                // needs_fix text when the price is past its bound.
                choices.append({variantLabel(v),
                                {},
                                figureText(unitPriceFor(item, item.baseUnit(), &v), tr("needs_fix"), Bound::price)});
            }
            QFuture<std::optional<int>> choosing = chooseOne(this, tr("pick_variant") + _run, choices);
            const std::optional<int> picked = co_await choosing;
            if (!self || !picked) co_return false;
            variant = item.variants[*picked];
        }
    }

    UnitDef unit = item.baseUnit();
    // Serial lines are always sold by the base unit. Other items ask only when they have a second
    // unit.
    if (!serialId && item.allUnits().size() >= 2) {
        // The sheet shows the prices the line will get: a variant's own
        // price stands in for the item's.
        ItemView shown = item;
        if (variant && variant->sellPriceKobo) {
            shown.product.sellPriceKobo = *variant->sellPriceKobo;
            shown.locationPriceKobo.reset();
        }
        QFuture<std::optional<UnitDef>> choosing = pickUnit(this, shown, tr("needs_fix"));
        const std::optional<UnitDef> picked = co_await choosing;
        if (!self || !picked) co_return false;
        unit = *picked;
    }
    // Quantities are in thousandths of the chosen unit, so 1000 is one unit.
    co_return addLine(item, unit, 1000, variant ? &*variant : nullptr, serialId, serialLabel);
}

bool SellScreen::addLine(const ItemView& item, const UnitDef& unit, std::int64_t qtyMilli,
                         const ProductVariant* variant, const std::optional<QString>& serialId,
                         const std::optional<QString>& serialLabel) {
    // A unit whose own size or price is past its bound (a crate priced wrong)
    // is named, so the cashier sells by another unit and the owner knows what
    // to mend; the item's other units still sell. Every way in (scan, tap,
    // typed sale) says the same.
    const auto needsFix = [&](const QString& name) {
        toast(this, t()("unit_price_needs_fix", {{QStringLiteral("unit"), unit.unit}, {QStringLiteral("item"), name}}),
              true);
        return false;
    };
    // The variant's line name is used so the toast names what the cashier chose.
    const QString name = variant ? variantLineName(item.product.name, *variant) : item.product.name;
    CartLine line;
    try {
        // makeCartLine signals an overflowing line value with std::overflow_error, reported as
        // this unit needing attention.
        line = makeCartLine(item, unit, qtyMilli, variant, serialId, serialLabel);
    } catch (const std::overflow_error&) {
        return needsFix(name);
    }
    // Unit sizes are thousandths of the base unit, so anything under 1 would be no size at all.
    // Size and unit price must both lie within their bounds.
    if (line.unit.factorMilli < 1 || !withinBound(Bound::unitSize, line.unit.factorMilli) ||
        !withinBound(Bound::price, line.unitPriceKobo))
        return needsFix(line.name);
    // A line for the same goods may merge into an existing one; a false result is reported as an
    // amount too large.
    if (!addOrMerge(_cart, line)) {
        toast(this, t()("amount_too_large"), true);
        return false;
    }
    rebuildCart();
    return true;
}

// --- Cart --------------------------------------------------------------------

DiscountPolicy SellScreen::policy() {
    // The bigDiscount permission lifts the limit. Otherwise the business's maximum applies once
    // the business has loaded; before that, the DiscountPolicy default stays.
    DiscountPolicy p;
    p.bigDiscount = read(canProvider(Permission::bigDiscount));
    const AsyncValue<std::optional<Business>>& business = read(businessProvider);
    if (business.hasValue()) {
        const std::optional<Business>& shop = business.value();
        if (shop) p.limitBasisPoints = shop->maxDiscountBasisPoints;
    }
    return p;
}

// Allowed when the permission holds or discountAllowed accepts the share. The limit is in basis
// points, so 1000 stands for 10%, as formatPercent shows it in the toast.
bool SellScreen::discountOk(std::int64_t baseKobo, std::int64_t discountKobo) {
    const DiscountPolicy p = policy();
    if (p.bigDiscount || discountAllowed(discountKobo, baseKobo, p.limitBasisPoints)) return true;
    toast(this, t()("discount_needs_owner", {{QStringLiteral("max"), formatPercent(p.limitBasisPoints)}}), true);
    return false;
}

void SellScreen::tellFit(DiscountFit fit) {
    // Only a discount lowered to the limit is told; any other fit changes nothing the cashier
    // needs to hear about.
    if (fit == DiscountFit::loweredToLimit)
        toast(this, t()("discount_needs_owner", {{QStringLiteral("max"), formatPercent(policy().limitBasisPoints)}}),
              true);
}

void SellScreen::rebuildCart() {
    if (!_cartLayout) return;
    // The cart is ready for the keyboard at once: keys typed while a code
    // was read go on as soon as it is in, before the event loop turns. So
    // the old rows leave Tab's way now, and the new ones are shown now
    // (a widget added to a shown layout is otherwise shown a turn later).
    while (QLayoutItem* item = _cartLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deleted later, because the click that led here may still be running inside a button
            // of the old row.
            w->deleteLater();
        }
        delete item;
    }
    // Tab goes from the item list through the cart's rows, top to bottom, to "pay".
    QWidget* before = _list;
    for (int i = 0; i < static_cast<int>(_cart.size()); ++i) {
        QWidget* row = cartRow(i);
        _cartLayout->addWidget(row);
        row->show();
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            QWidget::setTabOrder(before, button);
            before = button;
        }
    }
    QWidget::setTabOrder(before, _pay);
    // The trailing stretch keeps the rows at the top of the scroll area.
    _cartLayout->addStretch(1);
    _cartEmpty->setVisible(_cart.empty());
    _cartScroll->setVisible(!_cart.empty());
    // An empty cart cannot be paid, which keeps startPay's own empty check a second guard.
    _pay->setEnabled(!_cart.empty());

    const VatRule vat = read(vatRuleProvider);
    const std::optional<SaleTotals> totals = safeTotals(_cart, 0, vat, 0);
    // A total past the bound (VAT on top of lines that fit) shows as too large
    // now, never as 0.
    _total->setAmount(totals ? totals->totalKobo : kHeldFigure);
    if (!totals) {
        _vatLine->setText(t()("amount_too_large"));
        _vatLine->show();
    } else if (totals->vatKobo > 0) {
        const Tr& tr = t();
        _vatLine->setText(tr(vat.inclusive ? "vat_included" : "vat_added",
                             {{QStringLiteral("rate"), formatPercent(vat.basisPoints)}}) +
                          QStringLiteral(": ") + figureText(totals->vatKobo, tr("needs_fix"), Bound::amount));
        _vatLine->show();
    } else {
        _vatLine->hide();
    }
    // The stacked layout's stretch depends on whether the cart is empty, so it is reapplied after
    // every change.
    relayout();
    emit cartChanged();
}

// Builds one cart row for `_cart[index]`. Its handlers capture the index, so each one checks it
// against the cart's size again, since the cart can shrink before a click lands.
QWidget* SellScreen::cartRow(int index) {
    const CartLine& line = _cart[static_cast<std::size_t>(index)];
    const Tr& tr = t();
    auto* row = new QFrame(_cartRows);
    row->setObjectName(QStringLiteral("cartRow"));
    row->setProperty("line", index);
    keepClearOfToasts(row);
    row->setStyleSheet(
        QStringLiteral("QFrame#cartRow { background: white; border: 1px solid %1; border-radius: 10px; }")
            .arg(QColor(theme::kLine).name()));
    auto* grid = new QHBoxLayout(row);
    grid->setContentsMargins(12, 8, 6, 8);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    QLabel* name = makeLabel(16, 700, theme::kDarkText, row);
    name->setObjectName(QStringLiteral("lineName"));
    // A serial line shows its serial under the name.
    name->setText(line.serialLabel ? line.name + QLatin1Char('\n') + *line.serialLabel : line.name);
    left->addWidget(name);
    // Serial lines have no quantity controls: each serial is its own line of one.
    if (!line.serialId) {
        auto* qtyRow = new QHBoxLayout;
        qtyRow->setSpacing(4);
        QPushButton* minus = iconButton(kRemoveIcon, row, 20);
        minus->setObjectName(QStringLiteral("lineMinus"));
        minus->setToolTip(tr("less"));
        QPushButton* qty =
            makeButton(figureText(line.qtyMilli, tr("needs_fix"), Bound::quantity) + QLatin1Char(' ') + line.unit.unit,
                       theme::kText, row);
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setAutoDefault(false);
        qty->setFont(theme::font(15, 700));
        QPushButton* plus = iconButton(kAddIcon, row, 20);
        plus->setObjectName(QStringLiteral("linePlus"));
        plus->setToolTip(tr("more"));
        qtyRow->addWidget(minus);
        qtyRow->addWidget(qty);
        qtyRow->addWidget(plus);
        // The discount shows as a minus amount next to the quantity.
        if (line.discountKobo > 0) {
            QLabel* discount = makeLabel(14, 600, theme::kSuccess, row);
            discount->setObjectName(QStringLiteral("lineDiscount"));
            discount->setText(QStringLiteral(" \u2212") +
                              figureText(line.discountKobo, tr("needs_fix"), Bound::amount));
            qtyRow->addWidget(discount);
        }
        qtyRow->addStretch(1);
        left->addLayout(qtyRow);
        connect(minus, &QPushButton::clicked, this, [this, index] {
            guarded(this, [this, index] {
                if (index >= static_cast<int>(_cart.size())) return;
                // minusOne can lower the line's discount to fit the smaller amount, and tellFit
                // says so.
                tellFit(minusOne(_cart, static_cast<std::size_t>(index), policy()));
                rebuildCart();
                focusSearch();
            });
        });
        connect(plus, &QPushButton::clicked, this, [this, index] {
            guarded(this, [this, index] {
                if (index >= static_cast<int>(_cart.size())) return;
                // On a refused increase the cart is still rebuilt, which redraws the same rows.
                if (!plusOne(_cart, static_cast<std::size_t>(index), policy()))
                    toast(this, t()("amount_too_large"), true);
                rebuildCart();
                focusSearch();
            });
        });
        // Opens editQty for this line's index.
        connect(qty, &QPushButton::clicked, this,
                [this, index] { guardedAsync(this, [this, index] { return editQty(index); }); });
    } else if (line.discountKobo > 0) {
        QLabel* discount = makeLabel(14, 600, theme::kSuccess, row);
        discount->setObjectName(QStringLiteral("lineDiscount"));
        discount->setText(QStringLiteral(" \u2212") + figureText(line.discountKobo, tr("needs_fix"), Bound::amount));
        left->addWidget(discount);
    }
    grid->addLayout(left, 1);
    // Shows the line's total after its discount.
    auto* total = new MoneyText(line.totalKobo(), 16, std::nullopt, 700, row);
    total->setObjectName(QStringLiteral("lineTotal"));
    grid->addWidget(total, 0, Qt::AlignTop);
    // A push button, as − and +: Return, Enter and Space open its menu.
    QPushButton* menu = iconButton(kMoreIcon, row, 22);
    menu->setObjectName(QStringLiteral("lineMenu"));
    menu->setToolTip(tr("more_actions"));
    grid->addWidget(menu, 0, Qt::AlignTop);
    // The menu's actions act on this row's index, rechecked when each one runs.
    connect(menu, &QPushButton::clicked, this,
            [this, index, menu] { guarded(this, [this, index, menu] { showMenu(index, menu); }); });
    return row;
}

void SellScreen::showMenu(int index, QWidget* anchor) {
    const Tr& tr = t();
    // WA_DeleteOnClose frees the menu once it closes, so one is made per press.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("lineActions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* discount = menu->addAction(tr("discount"));
    discount->setObjectName(QStringLiteral("menuDiscount"));
    // Price changes are offered only with the changePrices permission.
    if (read(canProvider(Permission::changePrices))) {
        QAction* price = menu->addAction(tr("change_price"));
        price->setObjectName(QStringLiteral("menuPrice"));
        connect(price, &QAction::triggered, this,
                [this, index] { guardedAsync(this, [this, index] { return editPrice(index); }); });
    }
    QAction* remove = menu->addAction(tr("remove"));
    remove->setObjectName(QStringLiteral("menuRemove"));
    connect(discount, &QAction::triggered, this,
            [this, index] { guardedAsync(this, [this, index] { return editDiscount(index); }); });
    connect(remove, &QAction::triggered, this, [this, index] {
        guarded(this, [this, index] {
            // The row is removed only if the index is still in range; the cart is redrawn either
            // way.
            if (index < static_cast<int>(_cart.size())) _cart.erase(_cart.begin() + index);
            rebuildCart();
            focusSearch();
        });
    });
    popUpMenu(menu, anchor);
}

QCoro::Task<> SellScreen::editQty(int index) {
    // A copy of the line is kept. After the dialog the edit applies only if the same line is still
    // at that index, so a line removed or changed meanwhile is never overwritten.
    if (index >= static_cast<int>(_cart.size())) co_return;
    const CartLine line = _cart[static_cast<std::size_t>(index)];
    QPointer<SellScreen> self(this);
    auto* field = new QtyField(line.unit.unit, line.unit.unit);
    field->setText(fieldText(line.qtyMilli, Bound::quantity));
    // Unreadable or too large (for the line too: its value and its quantity
    // in base units) stays in the dialog with its message.
    const TextProblem problem = [this, line](const QString& text) {
        const FieldValue v = fieldValueOf(readTypedMilli(text));
        if (v.isInvalid()) return fieldProblem(t(), v, t()("quantity"), false);
        // Blank or 0 is no quantity for a line: the dialog stays and says so.
        if (v.isBlank() || (v.isValue() && v.checked() <= 0))
            return t()("need_quantity", {TrArg(QStringLiteral("what"), t()("quantity"))});
        CartLine trial = line;
        if (v.isValue() && v.checked() > 0 && !setLineQty(trial, v.checked(), policy()))
            return fieldProblem(t(), FieldValue::tooLarge(), t()("quantity"), false);
        return QString();
    };
    QFuture<std::optional<QString>> asked = askText(this, t(), t()("quantity"), field, problem);
    const std::optional<QString> answer = co_await asked;
    if (!self) co_return;
    focusSearch();
    // Dropped if the dialog was dismissed, or if the line at this index is gone or no longer
    // equals the copy.
    if (!answer || index >= static_cast<int>(_cart.size()) || _cart[static_cast<std::size_t>(index)] != line) co_return;
    const std::optional<std::int64_t> qty = readTypedMilli(*answer).number();
    if (!qty || *qty <= 0) co_return;
    // nullopt means the new quantity pushes the line past its bounds. Otherwise the fit says
    // whether the discount was lowered to the limit.
    const std::optional<DiscountFit> fit = setLineQty(_cart[static_cast<std::size_t>(index)], *qty, policy());
    if (!fit) {
        toast(this, t()("amount_too_large"), true);
        co_return;
    }
    tellFit(*fit);
    rebuildCart();
}

QCoro::Task<> SellScreen::editPrice(int index) {
    if (index >= static_cast<int>(_cart.size())) co_return;
    const CartLine line = _cart[static_cast<std::size_t>(index)];
    QPointer<SellScreen> self(this);
    // The field's label and the problem text both name the price per the line's unit.
    auto* field = new MoneyField(t()("price_per", {{QStringLiteral("unit"), line.unit.unit}}));
    field->setText(fieldText(line.unitPriceKobo, Bound::price));
    const QString what = t()("price_per", {{QStringLiteral("unit"), line.unit.unit}});
    const TextProblem problem = [this, line, what](const QString& text) {
        // Typed prices are read against the price bound. A blank field passes the check and then
        // changes nothing, because number() is empty below.
        const FieldValue v = fieldValueOf(readTypedKobo(text, bounds::kPriceKobo));
        if (v.isInvalid()) return fieldProblem(t(), v, what, true);
        CartLine trial = line;
        if (v.isValue() && !setLinePrice(trial, v.checked(), policy()))
            return fieldProblem(t(), FieldValue::tooLarge(), what, true);
        return QString();
    };
    QFuture<std::optional<QString>> asked = askText(this, t(), t()("change_price"), field, problem);
    const std::optional<QString> answer = co_await asked;
    if (!self) co_return;
    focusSearch();
    if (!answer || index >= static_cast<int>(_cart.size()) || _cart[static_cast<std::size_t>(index)] != line) co_return;
    const std::optional<std::int64_t> price = readTypedKobo(*answer, bounds::kPriceKobo).number();
    if (!price) co_return;
    // setLinePrice can lower the discount to fit the new price, and tellFit reports that.
    const std::optional<DiscountFit> fit = setLinePrice(_cart[static_cast<std::size_t>(index)], *price, policy());
    if (!fit) {
        toast(this, t()("amount_too_large"), true);
        co_return;
    }
    tellFit(*fit);
    rebuildCart();
}

QCoro::Task<> SellScreen::editDiscount(int index) {
    if (index >= static_cast<int>(_cart.size())) co_return;
    const CartLine line = _cart[static_cast<std::size_t>(index)];
    QPointer<SellScreen> self(this);
    auto* field = new MoneyField(t()("discount_amount"), true);
    // The dialog checks only that the amount reads; its size against the line is checked after the
    // answer.
    const TextProblem problem = [this](const QString& text) {
        return fieldProblem(t(), fieldValueOf(readTypedKobo(text)), t()("discount_amount"), true);
    };
    QFuture<std::optional<QString>> asked = askText(this, t(), t()("discount"), field, problem);
    const std::optional<QString> answer = co_await asked;
    if (!self) co_return;
    focusSearch();
    if (!answer || index >= static_cast<int>(_cart.size()) || _cart[static_cast<std::size_t>(index)] != line) co_return;
    const std::optional<std::int64_t> amount = readTypedKobo(*answer).number();
    const std::int64_t gross = line.grossKobo();
    // An amount above the line's gross ends the edit with no change. For example, 12000 against a
    // gross of 10000 is dropped, while 3000 goes on to discountOk, which toasts the limit if it
    // refuses.
    if (!amount || *amount > gross) co_return;
    if (!discountOk(gross, *amount)) co_return;
    // Only the discount changes; the rest of the line is kept from the copy.
    _cart[static_cast<std::size_t>(index)] = line.copyWith({.discountKobo = *amount});
    rebuildCart();
}

void SellScreen::startPay() {
    // `_paying` keeps a second sheet from opening while one is up.
    if (_paying || _cart.empty()) return;
    guardedAsync(this, [this] { return pay(); });
}

bool SellScreen::endRunOnBack() {
    // While a typed-sale run is asking (`_run` non-empty), a back request ends the runs instead of
    // leaving the page, and true says it was taken.
    if (_run.isEmpty()) return false;
    _endRuns = true;
    return true;
}

std::optional<LeaveQuestion> SellScreen::workToLose() {
    // Only a cart with lines needs the leave question.
    if (_cart.empty()) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_sale_title"), tr("leave_sale_body")};
}

// The navigation argument is not used by the sell page.
QWidget* makeSellScreen(ProviderContainer& container, const QVariant&) { return new SellScreen(container); }

// --- Paying ------------------------------------------------------------------

QCoro::Task<> SellScreen::pay() {
    // Set first, so takeScan refuses scans and startPay refuses a second sheet until the sheet
    // returns.
    _paying = true;
    QPointer<SellScreen> self(this);
    std::optional<PaidSale> sale;
    try {
        // The operand is named first: no temporary lives across the suspension.
        DiscountCheck check = [self](std::int64_t base, std::int64_t discount) {
            return self ? self->discountOk(base, discount) : false;
        };
        QFuture<std::optional<PaidSale>> paying = openPaySheet(this, container(), _cart, check);
        sale = co_await paying;
    } catch (...) {
        // The flag is cleared before rethrowing, so a failed sheet does not block the next pay.
        if (self) self->_paying = false;
        throw;
    }
    if (!self) co_return;
    _paying = false;
    // A dismissed sheet leaves the cart as it was.
    if (!sale) {
        focusSearch();
        co_return;
    }
    // The stock of what was sold and traded in changed; no other row did.
    QStringList changed;
    // Products sold or traded in are reloaded, so their stock figures are current for the next
    // sale.
    for (const SaleLine& line : sale->saved.lines) changed << line.productId;
    for (const TradeIn& tradeIn : sale->tradeIns) changed << tradeIn.productId;
    // The cart is emptied before the receipt opens, so the next sale starts empty.
    _cart.clear();
    rebuildCart();
    container().notifier(tickProvider).bump();
    refreshItems(changed);
    openReceipt(this, container(), sale->saved.sale.id, sale->saved.changeKobo);
    // If the receipt is now the top page, it is remembered so eventFilter and takeScan can close
    // it when the next sale starts.
    if (Navigator* nav = Navigator::of(this); nav && nav->top() != this) {
        _receipt = nav->top();
        // A person's letters typed on the receipt start the next sale's search.
        _receipt->installEventFilter(this);
        // A scan on the receipt starts the next sale with its item.
        QPointer<SellScreen> page(this);
        // Held through QPointer because the receipt can outlive this page; scans then go nowhere.
        KeyStream::instance().addSink(_receipt, [page](const QString& code) {
            if (page) guarded(page, [&] { page->takeScan(code); });
        });
    }
    // The keys typed since "yes" reach the receipt now: a scan there starts
    // the next sale with its item.
    if (sale->keysHeld) sale->keysHeld->release();
}

// --- Typed sale --------------------------------------------------------------

QCoro::Task<> SellScreen::sayIt() {
    // Asks for a sentence, parses it against the loaded names and units, confirms the result, then
    // adds each piece. Serial and variant items are added one unit per choice.
    QPointer<SellScreen> self(this);
    const Tr tr = t();
    auto* field = new TextField(tr("say_the_sale_hint"));
    field->setObjectName(QStringLiteral("sentence"));
    QFuture<std::optional<QString>> asked = askText(this, tr, tr("say_the_sale"), field);
    const std::optional<QString> sentence = co_await asked;
    if (!self) co_return;
    if (!sentence || sentence->trimmed().isEmpty()) {
        focusSearch();
        co_return;
    }
    // Copied because the model's items can be replaced during the awaits below, and byId points
    // into this copy.
    const std::vector<ItemView> items = _model->allItems();
    TypedSaleItems names;
    QStringList units;
    // Each unit name goes to the parser once, however many items share it.
    QSet<QString> seen;
    for (const ItemView& item : items) {
        names.emplace_back(item.product.id, item.product.name);
        for (const UnitDef& u : item.allUnits()) {
            if (!seen.contains(u.unit)) {
                seen.insert(u.unit);
                units << u.unit;
            }
        }
    }
    const TypedSale read = readTypedSale(*sentence, names, units);
    const std::vector<ParsedItem>& parsed = read.items;
    // A piece whose quantity is no whole number is named, and adds nothing.
    QStringList unread;
    for (const QString& piece : read.unread) unread << tr("typed_not_read", {{QStringLiteral("piece"), piece}});
    if (parsed.empty()) {
        // "Nothing understood" only when no piece was; a piece whose number
        // did not read is named as it is.
        toast(this, (unread.isEmpty() ? QStringList{tr("did_not_understand")} : unread).join(QLatin1Char('\n')), true);
        focusSearch();
        co_return;
    }
    // A quantity past the bound is refused before anything is asked.
    for (const ParsedItem& p : parsed) {
        // Multiplied in 128 bits, so a huge typed count is refused instead of wrapping.
        if (!withinBound(Bound::quantity, wide::i128(p.qty) * 1000)) {
            toast(this, tr("quantity_too_large"), true);
            focusSearch();
            co_return;
        }
    }
    QStringList lines;
    for (const ParsedItem& p : parsed)
        lines << QStringLiteral("%1 %2 %3")
                     .arg(figureText(p.qty * 1000, tr("needs_fix"), Bound::quantity), p.unit.value_or(QString()),
                          p.name);
    lines << unread;
    QFuture<bool> confirming =
        confirm(this, tr("is_this_right"), lines.join(QLatin1Char('\n')), tr("cancel"), tr("add_to_sale"));
    const bool yes = co_await confirming;
    if (!self) co_return;
    if (!yes) {
        focusSearch();
        co_return;
    }
    QHash<QString, const ItemView*> byId;
    for (const ItemView& item : items) byId.insert(item.product.id, &item);
    for (const ParsedItem& p : parsed) {
        const ItemView* item = byId.value(p.productId);
        // A product no longer among the copied items is skipped.
        if (!item) continue;
        if (item->type() == MeasureType::serial || !item->variants.empty()) {
            // One choice a run. A run left without a choice goes on to the
            // next; a second one in a row, or a back request (endRunOnBack),
            // ends the runs, keeping what was added.
            _endRuns = false;
            int missed = 0;
            // One tapItem per unit, up to the typed count. With a count of 5, an add on the first
            // choice and dismissals on the next two bring `missed` to 2 after three tries: one
            // unit stays in the cart, the loop stops, and the outer loop's break skips the rest of
            // the sentence.
            for (std::int64_t i = 0; i < p.qty && missed < 2 && !_endRuns; ++i) {
                _run = QStringLiteral(" \u00B7 ") +
                       tr("run_of", {{QStringLiteral("n"), i + 1}, {QStringLiteral("count"), p.qty}});
                QCoro::Task<bool> adding = tapItem(*item, std::nullopt, std::nullopt);
                const bool added = co_await std::move(adding);
                if (!self) co_return;
                missed = added ? 0 : missed + 1;
            }
            // Cleared so later choice titles carry no run position.
            _run.clear();
            if (missed >= 2 || _endRuns) break;
            continue;
        }
        const std::vector<UnitDef> all = item->allUnits();
        // A unit is used only if it was said and the item has one by that name; otherwise the base
        // unit is used.
        const UnitDef* unit = p.unit ? unitNamed(all, *p.unit) : nullptr;
        std::int64_t qty;
        // A count whose thousandths would overflow adds nothing; the rest of the sentence goes on.
        if (__builtin_mul_overflow(p.qty, std::int64_t{1000}, &qty)) continue;
        // addLine toasts its own refusals, and the loop continues with the next piece.
        addLine(*item, unit ? *unit : item->baseUnit(), qty, nullptr, std::nullopt, std::nullopt);
    }
    focusSearch();
}

}  // namespace tavo
