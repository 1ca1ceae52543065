/*
 * Runs a stock count: a two-column table of product names and count fields where the user types
 * counted quantities, which Finish then validates and saves. CountModel holds the loaded items,
 * their folded names for search, the indices of the rows that are shown, and the typed texts keyed
 * by product id in the order they were first typed. Because texts are keyed by id and not by row,
 * they survive searches. CountDelegate paints each row as a field and opens an editor that commits
 * every keystroke; it hands Enter and Tab back to the screen through onEnter and onTab.
 * CountScreen loads the items, drops items with variants and serial items, wires search, focus and
 * keys, and on finish saves through the report repository and bumps Tick.
 */
#include "ui/stock/count_screen.h"

#include "domain/fold.h"

#include "ui/kit/dialog_frame.h"
#include "ui/kit/field_takes.h"
#include "ui/kit/guarded.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/imei_screen.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_inputs.h"
#include "ui/stock/stock_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace tavo {

namespace {
// Used both by the delegate's sizeHint and by the table's fixed row size, so the two agree.
constexpr int kRowHeight = 56;
// The count column is this plus 12 px of margin, both in sizeHint and in resizeSection.
constexpr int kFieldWidth = 140;
}  // namespace

// Replaces the items but leaves the typed texts untouched, so a count for an id that is still
// present survives a reload.
void CountModel::setItems(std::vector<ItemView>&& items) {
    beginResetModel();
    _items = std::move(items);
    _foldedNames.clear();
    _foldedNames.reserve(_items.size());
    // The folded names are indexed like _items, so setSearch matches without folding each name
    // again.
    for (const ItemView& item : _items) _foldedNames.push_back(foldCase(item.product.name));
    _shown.clear();
    _shown.reserve(_items.size());
    // Shows every item until setSearch filters; three items give _shown = {0, 1, 2}.
    for (int i = 0; i < static_cast<int>(_items.size()); ++i) _shown.push_back(i);
    endResetModel();
}

void CountModel::setSearch(const QString& text) {
    // The needle goes through the same foldCase as the names, so both sides are compared in one
    // form; an empty needle shows every item.
    const QString needle = foldCase(text);
    beginResetModel();
    _shown.clear();
    for (int i = 0; i < static_cast<int>(_items.size()); ++i)
        if (needle.isEmpty() || _foldedNames[static_cast<std::size_t>(i)].contains(needle)) _shown.push_back(i);
    endResetModel();
}

// The pairs come in first-typed order and include fields that were emptied later and rows the
// search now hides.
std::vector<std::pair<QString, QString>> CountModel::counted() const {
    std::vector<std::pair<QString, QString>> out;
    for (const QString& id : _order) out.emplace_back(id, _texts.value(id));
    return out;
}

// Counts only non-blank texts: {"a": "3", "b": " "} gives 1, so a field typed in and then cleared
// does not count.
int CountModel::countedCount() const {
    int n = 0;
    for (auto it = _texts.begin(); it != _texts.end(); ++it)
        if (!it.value().trimmed().isEmpty()) ++n;
    return n;
}

void CountModel::setCounted(const QString& productId, const QString& text) {
    // Only the first edit records the order; editing the product again does not move it.
    if (!_texts.contains(productId)) _order << productId;
    _texts.insert(productId, text);
    // The product's shown row is found by a linear scan; a product hidden by the search gets no
    // dataChanged, but its text is still stored.
    for (int row = 0; row < rowCount(); ++row)
        if (_items[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])].product.id == productId) {
            emit dataChanged(index(row, 1), index(row, 1));
            break;
        }
    // Emitted even for hidden rows, so the Finish button always follows the total.
    emit countedChanged();
}

// Returns -1 when the search hides the product.
int CountModel::rowOf(const QString& productId) const {
    for (int row = 0; row < rowCount(); ++row)
        if (_items[static_cast<std::size_t>(_shown[static_cast<std::size_t>(row)])].product.id == productId) return row;
    return -1;
}

int CountModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

int CountModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant CountModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The view's row goes through _shown to reach the item's index in _items.
    const ItemView& item = _items[static_cast<std::size_t>(_shown[static_cast<std::size_t>(index.row())])];
    switch (role) {
    case Qt::DisplayRole:
    // Column 0 gives the name; column 1 gives the typed text, or an empty string when nothing was
    // typed.
    case Qt::EditRole: return index.column() == 0 ? item.product.name : _texts.value(item.product.id);
    case UnitRole: return item.product.baseUnit;
    case IdRole: return item.product.id;
    default: return {};
    }
}

bool CountModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 1 || role != Qt::EditRole) return false;
    const QString id = data(index, IdRole).toString();
    // A field passed by Tab or clicked but not typed in counts nothing: only
    // what was typed (and a row typed in, then emptied) is part of the count.
    if (_texts.value(id) == value.toString()) return true;
    setCounted(id, value.toString());
    return true;
}

Qt::ItemFlags CountModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // With AllEditTriggers on the view, these flags are what limit editors to the count column.
    if (index.column() == 1) f |= Qt::ItemIsEditable;
    return f;
}

void CountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Every cell is painted over in the surface colour with a separator line along its bottom.
    painter->fillRect(option.rect, theme::color(theme::kSurface));
    painter->setPen(theme::color(theme::kLine));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (index.column() == 0) {
        const QFont font = theme::font(16, 700);
        painter->setFont(font);
        painter->setPen(theme::color(theme::kDarkText));
        // The name is elided to fit between 12 px of left padding and 8 px of right padding.
        const QRect r = option.rect.adjusted(12, 0, -8, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, r.width()));
    } else {
        // The same rectangle as updateEditorGeometry, so an open editor sits exactly over the
        // painted field.
        const QRect field = option.rect.adjusted(4, 8, -8, -8);
        const bool current = option.state & QStyle::State_HasFocus;
        // The focused cell's frame as a focused field's: 2 whole pixels of the brand colour.
        const qreal inset = current ? 1 : 0.5;
        QPainterPath path;
        // Insetting by half the pen width keeps the stroke inside the field: a 2 px pen is inset
        // by 1, a 1 px pen by 0.5.
        path.addRoundedRect(QRectF(field).adjusted(inset, inset, -inset, -inset), 8, 8);
        painter->fillPath(path, theme::color(theme::kSurface));
        painter->setPen(QPen(theme::color(current ? theme::kPrimary : theme::kLine), current ? 2 : 1));
        painter->drawPath(path);
        const QString text = index.data().toString();
        const QString unit = index.data(CountModel::UnitRole).toString();
        const QRect inner = field.adjusted(10, 0, -10, 0);
        painter->setFont(theme::font(14, 400));
        painter->setPen(theme::color(theme::kMutedText));
        // The unit and the count share one inner rect, the unit right-aligned and the count
        // left-aligned.
        painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, unit);
        painter->setFont(theme::font(16, text.isEmpty() ? 400 : 600));
        painter->setPen(theme::color(text.isEmpty() ? theme::kMutedText : theme::kDarkText));
        // An empty field shows the placeholder in muted regular weight; a typed count is drawn
        // darker and bolder.
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text.isEmpty() ? _placeholder : text);
    }
    painter->restore();
}

QSize CountDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // 300 is only a hint for the name column, which stretches; the count column matches the
    // table's fixed section.
    return {index.column() == 1 ? kFieldWidth + 12 : 300, kRowHeight};
}

QWidget* CountDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* edit = new AffixLineEdit(parent);
    edit->setObjectName(QStringLiteral("countedEdit"));
    setFieldTakes(edit, FieldTakes::amount);
    edit->setSuffix(index.data(CountModel::UnitRole).toString());
    edit->setPlaceholderText(_placeholder);
    // Whatever is typed stays as typed: "1e9" is a typo the count names, never 19.
    const int row = index.row();
    // The row is kept on the editor so that eventFilter's Tab handling knows which row it belongs
    // to.
    edit->setProperty("row", row);
    connect(edit, &QLineEdit::returnPressed, this, [this, edit, row] {
        guarded(edit, [this, edit, row] {
            emit const_cast<CountDelegate*>(this)->commitData(edit);
            // After the view has closed this editor (queued by the view on Enter), open the next.
            if (onEnter)
                QMetaObject::invokeMethod(
                    const_cast<CountDelegate*>(this), [this, row] { onEnter(row); }, Qt::QueuedConnection);
        });
    });
    // Every keystroke reaches the model, so the finish button follows the typing.
    connect(edit, &QLineEdit::textEdited, this,
            [this, edit] { guarded(edit, [this, edit] { emit const_cast<CountDelegate*>(this)->commitData(edit); }); });
    return edit;
}

// Qt installs the delegate as an event filter on each editor it creates, so every key and focus
// change of the field passes through here.
bool CountDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    // A question over the page ("Leave the count?"), or a click on its back
    // arrow, which leaves the keyboard on the page itself, leaves the row's
    // field open as it stands, so "Stay" gives the keyboard back to it.
    if (editor && event->type() == QEvent::FocusOut) {
        const QWidget* now = QApplication::focusWidget();
        // Returning false keeps the editor open when a question covers the window, or when focus
        // moved to an ancestor of the editor that is not the item view.
        if (questionShows(editor->window()) ||
            (now && now->isAncestorOf(editor) && !qobject_cast<const QAbstractItemView*>(now)))
            return false;
    }
    if (!editor || event->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(object, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Tab is handled here and not by the default delegate: the editor closes with NoHint, and the
    // screen, not the view, chooses the next field, so the name column is never visited.
    if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        // Backtab, or Tab with Shift, both mean backwards.
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        const int row = editor->property("row").toInt();
        emit commitData(editor);
        emit closeEditor(editor, NoHint);
        if (onTab) onTab(row, forward);
        return true;
    }
    // A key the field refuses types nothing, and must not wipe the selected
    // count either (the validator would see the selection replaced by nothing).
    if (plain && editor->validator()) {
        bool printable = false;
        bool taken = false;
        // Each printable character is tried alone against the validator; keys with no printable
        // text, such as arrows or Backspace, pass through.
        for (QChar c : key->text()) {
            if (!c.isPrint()) continue;
            printable = true;
            QString one(c);
            int at = 0;
            if (editor->validator()->validate(one, at) != QValidator::Invalid && !one.isEmpty()) taken = true;
        }
        // A key none of whose characters the validator accepts is swallowed before the editor sees
        // it.
        if (printable && !taken) return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void CountDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = static_cast<QLineEdit*>(editor);
    // The text is set only when it differs, because every keystroke is committed and the model's
    // echo would otherwise reset the cursor and selection while typing.
    if (edit->text() != index.data().toString()) edit->setText(index.data().toString());
}

void CountDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    // Goes through CountModel::setData, which ignores a value equal to the stored text.
    model->setData(index, static_cast<QLineEdit*>(editor)->text());
}

void CountDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex&) const {
    // Matches the field rectangle that paint draws.
    editor->setGeometry(option.rect.adjusted(4, 8, -8, -8));
}

CountScreen::CountScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("countScreen"));
    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 12, 16, 12);
    auto* column = new QWidget(body);
    // The column is capped at 760 px and centred by the equal stretches on either side.
    column->setMaximumWidth(760);
    outer->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    _hint = new InfoBanner(QString(), BannerKind::info, {}, {}, column);
    // The action label here is only a placeholder; retranslate sets the real label and action.
    _serialHint = new InfoBanner(
        QString(), BannerKind::info, QStringLiteral(" "),
        [this] {
            if (Navigator* nav = Navigator::of(this)) nav->push(new SerialCountScreen(container()));
        },
        column);
    _serialHint->setObjectName(QStringLiteral("serialHint"));
    _serialHint->hide();
    _search = new QLineEdit(column);
    _search->setObjectName(QStringLiteral("search"));
    addLeadingGlyph(_search, stock_icons::kSearch);
    _search->setClearButtonEnabled(true);
    _busyBar = new BusyBar(column);
    _model = new CountModel(this);
    _delegate = new CountDelegate(this);
    _table = new QTableView(column);
    _table->setObjectName(QStringLiteral("countList"));
    _table->setModel(_model);
    _table->setItemDelegate(_delegate);
    _table->horizontalHeader()->hide();
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    _table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    _table->horizontalHeader()->resizeSection(1, kFieldWidth + 12);
    _table->setShowGrid(false);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any click or key can open an editor, but flags limit that to the count column.
    _table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setFrameShape(QFrame::NoFrame);
    // With Tab navigation off, Tab leaves the table through the focus chain; between fields the
    // delegate's filter and tabFrom handle it instead.
    _table->setTabKeyNavigation(false);
    _empty = new EmptyState(QString(), column);
    _finish = stock_ui::button(QString(), theme::kFilled, QStringLiteral("finishCount"), column);
    v->addWidget(_hint);
    v->addWidget(_serialHint);
    v->addWidget(_search);
    v->addWidget(_busyBar);
    v->addWidget(_table, 1);
    v->addWidget(_empty, 1);
    v->addWidget(_finish);
    _empty->hide();
    stock_ui::tabInReadingOrder(column, _finish);
    setContent(body);

    // Enter moves to the next row; from the last row, editRow sends focus back to the search.
    _delegate->onEnter = [this](int row) { editRow(row + 1); };
    _delegate->onTab = [this](int row, bool forward) { tabFrom(row, forward); };
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        guarded(this, [this, &text] {
            _model->setSearch(text);
            // The empty state appears only after loading, so it does not show before the items
            // arrive.
            _empty->setVisible(_loaded && _model->rowCount() == 0);
            _table->setVisible(!_empty->isVisible());
            showEmptyText();
        });
    });
    // Enter in the search opens the first shown row, or returns to the search when nothing
    // matches.
    connect(_search, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { editRow(0); }); });
    // Down from the search goes to the first row's field, like Enter.
    stock_ui::onEvent(_search, [this](QEvent* event) {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Down) return false;
        editRow(0);
        return true;
    });
    // The table always has a counted field current while it has the focus, so
    // a digit typed on a row goes into its field.
    stock_ui::onEvent(_table, [this](QEvent* event) {
        if (event->type() == QEvent::FocusIn && _model->rowCount() > 0) {
            const QModelIndex current = _table->currentIndex();
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab opens the current row's field, Shift+Tab the last row's (the row
            // before Finish): the list never holds the focus without a field shown.
            const int row = reason == Qt::BacktabFocusReason ? _model->rowCount() - 1
                            : current.isValid()              ? current.row()
                                                             : 0;
            // The edit is queued, so it opens after this focus-in event has been handled.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                QMetaObject::invokeMethod(
                    this, [this, row] { editRow(row); }, Qt::QueuedConnection);
            else _table->setCurrentIndex(_model->index(row, 1));
        }
        // Returns false so the table still handles the focus event itself.
        return false;
    });
    connect(_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Keeps the current cell on the count column: clicking a name moves the current cell to
        // that row's field.
        if (current.isValid() && current.column() != 1) _table->setCurrentIndex(_model->index(current.row(), 1));
    });
    connect(_model, &CountModel::countedChanged, this, [this] { guarded(this, [this] { updateFinish(); }); });
    connect(_finish, &QPushButton::clicked, this, [this] { finish(); });

    retranslate();
    _busyBar->setBusy(true);
    whenDone(this, read(itemsRepoProvider)->items(), [this](QFuture<std::vector<ItemView>> f) {
        _busyBar->setBusy(false);
        std::vector<ItemView> all;
        try {
            // On failure the error is reported, the list stays empty and _loaded stays false, so
            // no empty state shows; the busy bar is already off.
            all = f.takeResult();
        } catch (...) {
            reportUncaughtError(std::current_exception());
            return;
        }
        // Sizes and colours are counted per variant elsewhere; serial items by their serials.
        bool serials = false;
        // An item with variants, or of serial type, is removed; any serial item also makes the
        // serial hint visible.
        std::erase_if(all, [&serials](const ItemView& item) {
            if (item.type() == MeasureType::serial) serials = true;
            return !item.variants.empty() || item.type() == MeasureType::serial;
        });
        _serialHint->setVisible(serials);
        _model->setItems(std::move(all));
        // Applies whatever was typed into the search while the items were loading.
        _model->setSearch(_search->text());
        _loaded = true;
        _empty->setVisible(_model->rowCount() == 0);
        _table->setVisible(!_empty->isVisible());
        showEmptyText();
    });
    stock_ui::focusWhenShown(_search);
}

void CountScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("stock_count"));
    _hint->setText(tr("count_hint"));
    _serialHint->setText(tr("count_serial_hint"));
    // The action is installed again on each retranslate, together with its translated label.
    _serialHint->setAction(tr("count_phones"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->push(new SerialCountScreen(container()));
    });
    _search->setPlaceholderText(tr("search_by_name"));
    // The same placeholder serves the painted empty fields and the open editors.
    _delegate->setPlaceholder(tr("counted"));
    showEmptyText();
    updateFinish();
    // Repaints so the painted placeholders switch language.
    _table->viewport()->update();
}

void CountScreen::showEmptyText() {
    // No items at all, or none that the search matches.
    _empty->setText(t()(_model->items().empty() ? "no_items_yet" : "no_items_match"));
}

void CountScreen::updateFinish() {
    const int n = _model->countedCount();
    // n counts only non-blank texts; the button stays disabled while nothing is counted or a save
    // is running.
    _finish->setText(t()("finish_count_n", {TrArg(QStringLiteral("n"), n)}));
    _finish->setEnabled(n > 0 && !_busy);
}

void CountScreen::editRow(int row) {
    // An out-of-range row, such as -1 or rowCount, returns to the search with its text selected,
    // so the next typing replaces it.
    if (row < 0 || row >= _model->rowCount()) {
        _search->setFocus();
        _search->selectAll();
        return;
    }
    const QModelIndex index = _model->index(row, 1);
    _table->setCurrentIndex(index);
    _table->scrollTo(index);
    _table->edit(index);
}

void CountScreen::tabFrom(int row, bool forward) {
    const int next = forward ? row + 1 : row - 1;
    // With three rows, Tab from row 1 opens row 2; from row 2, next is 3 and the focus chain is
    // used instead.
    if (next >= 0 && next < _model->rowCount()) {
        editRow(next);
        return;
    }
    // Past the last row (or before the first): the table passes the key on, as
    // its own Tab does when no field is open.
    _table->setCurrentIndex(_model->index(row, 1));
    for (QWidget* w = forward ? _table->nextInFocusChain() : _table->previousInFocusChain(); w && w != _table;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // Skips the table's own children (its editor), widgets of other windows, and hidden,
        // disabled, non-tab-focusable or proxied widgets.
        if (_table->isAncestorOf(w) || w->window() != window() || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
    }
    // When no other widget qualifies, the table keeps the focus.
    _table->setFocus(Qt::OtherFocusReason);
}

// Opens the first entry, in typing order, whose text reads as blank or invalid; when the search
// hides it, clearing the search first shows it again so rowOf finds it.
void CountScreen::editRefusedRow() {
    for (const auto& [id, text] : _model->counted()) {
        const Reading q = readQuantity(text);
        if (!q.isBlank() && !q.isInvalid()) continue;
        if (_model->rowOf(id) < 0) _search->clear();
        editRow(_model->rowOf(id));
        return;
    }
}

void CountScreen::finish() {
    guarded(this, [this] {
        // A second Finish while a save is running does nothing.
        if (_busy) return;
        QHash<QString, QString> names;
        // The product names, by id, go to buildCount together with the typed pairs.
        for (const ItemView& item : _model->items()) names.insert(item.product.id, item.product.name);
        auto built = buildCount(_model->counted(), names);
        // On an InputProblem nothing is saved: a toast names the problem and the first refused
        // field opens.
        if (const auto* problem = std::get_if<InputProblem>(&built)) {
            toast(this, problemText(t(), *problem), true);
            editRefusedRow();
            return;
        }
        QMap<QString, std::int64_t> counts = std::get<QMap<QString, std::int64_t>>(std::move(built));
        // _busy is set before the save so Finish is disabled and workToLose stops asking while it
        // runs.
        _busy = true;
        updateFinish();
        guardedAsync(this, [this, counts]() -> QCoro::Task<> {
            // The QPointer tells whether the screen was destroyed while the save was awaited.
            QPointer<CountScreen> self(this);
            // The container reference is taken before the await, so Tick can still be bumped after
            // the screen is gone.
            ProviderContainer& c = container();
            try {
                co_await c.read(reportRepoProvider)->saveCount(counts);
            } catch (...) {
                // Nothing was stored: the texts stay and the count can be finished again.
                if (self) {
                    self->_busy = false;
                    self->updateFinish();
                }
                // Rethrown after the button is restored, so the failure still leaves this task.
                throw;
            }
            // Tick is bumped even if the screen closed meanwhile, so every provider watching it
            // reloads the saved stock.
            c.notifier(tickProvider).bump();
            if (!self) co_return;
            // The toast and the pop happen only while the screen still exists.
            toast(this, t()("count_saved"));
            if (Navigator* nav = Navigator::of(this)) nav->pop();
        });
    });
}

std::optional<LeaveQuestion> CountScreen::workToLose() {
    // No question is asked while a save is running or when every typed field is blank.
    if (_busy || _model->countedCount() == 0) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_count"), tr("leave_count_body")};
}

}  // namespace tavo
