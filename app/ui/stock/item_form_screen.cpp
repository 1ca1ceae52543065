/*
 * A form for adding one item, where each field writes its text straight into the form state `_s`
 * and save() builds the item from that state alone. The measure-type chips set `_s.type`, and
 * showType() then shows or hides the sections that type needs and relabels them through
 * updateLabels(). startUp() runs once the widgets exist and loads the held barcodes, the suggested
 * units and the business's allowed types in the background. Any type not yet allowed is marked
 * with "+ " and is added to the business when the item is saved. workToLose() decides whether
 * leaving the page must ask first.
 */
#include "ui/stock/item_form_screen.h"

#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/navigator.h"
#include "ui/kit/serial_refusal.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/stock/stock_icons.h"
#include "ui/stock/stock_texts.h"
#include "ui/stock/stock_widgets.h"

#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace tavo {

using stock_ui::label;

namespace {

// Each pack type is added to the drop-down as both its shown text and its stored data, so
// `_s.packType` holds one of these words exactly.
const QStringList kPackTypes{QStringLiteral("carton"), QStringLiteral("crate"), QStringLiteral("pack"),
                             QStringLiteral("dozen"), QStringLiteral("bale")};

// Lays the widgets side by side, each taking width in proportion to its stretch: {name 3, factor
// 2, price 3} gives them about 3/8, 2/8 and 3/8 of the row.
QWidget* rowOf(std::initializer_list<std::pair<QWidget*, int>> widgets, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    for (auto [w, stretch] : widgets) h->addWidget(w, stretch, Qt::AlignTop);
    return row;
}

/// Keeps `field` and `target` equal: every change of the text is stored.
void bind(TextField* field, QString* target) {
    // The field is filled from the state before the connection exists, so this first fill does not
    // run the lambda below or clear an error.
    field->setText(*target);
    // The connection lives only as long as the field, so `target` must stay valid for that long.
    // Each edit also clears any error shown on the field.
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, field, [field, target](const QString& text) {
        *target = text;
        field->setError({});
    });
}

}  // namespace

// Every section is built once, and showType() only hides or shows them; nothing is rebuilt when
// the type changes except the grid, the serial list and the unit rows.
ItemFormScreen::ItemFormScreen(ProviderContainer& state, QWidget* parent) : BarPage(state, parent) {
    setObjectName(QStringLiteral("itemForm"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(12);

    _heading = label(QString(), 17, 700, theme::kDarkText, body);
    v->addWidget(_heading);
    auto* chips = new QWidget(body);
    auto* wrap = new WrapLayout(chips, 8);
    // Chips are made in kMeasureTypes order, and retranslate() and showType() index `_typeChips`
    // by that same order.
    for (MeasureType type : kMeasureTypes) {
        QPushButton* chip = stock_ui::button(QString(), theme::kChip, QStringLiteral("type_") + nameOf(type), chips);
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, type] {
            guarded(this, [this, type] {
                // Marked before setType so that a later answer in startUp() keeps the user's
                // choice instead of the stored start type.
                _typePicked = true;
                setType(type);
            });
        });
        wrap->addWidget(chip);
        _typeChips.push_back(chip);
    }
    v->addWidget(chips);

    _name = new TextField(QString(), body);
    _name->setObjectName(QStringLiteral("name"));
    bind(_name, &_s.name);
    _category = new TextField(QString(), body);
    _category->setObjectName(QStringLiteral("category"));
    bind(_category, &_s.category);
    _barcode = new TextField(QString(), body);
    _barcode->setObjectName(QStringLiteral("barcode"));
    bind(_barcode, &_s.barcode);
    KeyStream::instance().addCodeField(_barcode->lineEdit());
    _barcodeHeld = label(QString(), 14, 500, theme::kMutedText, body);
    _barcodeHeld->setObjectName(QStringLiteral("barcodeHeld"));
    _barcodeHeld->hide();
    // Each edit checks the code again against the held barcodes.
    connect(_barcode->lineEdit(), &QLineEdit::textChanged, this,
            [this] { guarded(this, [this] { showBarcodeHeld(); }); });
    v->addWidget(_name);
    v->addWidget(_category);
    v->addWidget(_barcode);
    v->addWidget(_barcodeHeld);

    // Measure: the base unit.
    _measureBox = new QWidget(body);
    auto* mv = new QVBoxLayout(_measureBox);
    mv->setContentsMargins(0, 0, 0, 0);
    _baseLabel = label(QString(), 14, 500, theme::kMutedText, _measureBox);
    _base = new DropDown(_measureBox);
    _base->setObjectName(QStringLiteral("baseUnit"));
    _custom = new TextField(QString(), _measureBox);
    _custom->setObjectName(QStringLiteral("customUnit"));
    bind(_custom, &_s.customUnit);
    // updateLabels() reads the base unit through baseOf(_s), so a custom name changes the " /
    // unit" labels as it is typed.
    connect(_custom->lineEdit(), &QLineEdit::textChanged, this, [this] { guarded(this, [this] { updateLabels(); }); });
    mv->addWidget(_baseLabel);
    mv->addWidget(_base);
    mv->addWidget(_custom);
    // `activated` fires only on a user choice, so the setCurrentIndex in rebuildBaseChoices()
    // never writes back here. showType() runs rather than updateLabels() because the custom-name
    // field is shown only while the base unit is "custom".
    connect(_base, &QComboBox::activated, this, [this](int index) {
        guarded(this, [this, index] {
            _s.baseUnit = _base->itemData(index).toString();
            showType();
        });
    });
    v->addWidget(_measureBox);

    // Pack: its type, size and prices.
    _packBox = new QWidget(body);
    auto* pv = new QVBoxLayout(_packBox);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(12);
    auto* typeBox = new QWidget(_packBox);
    auto* tv = new QVBoxLayout(typeBox);
    tv->setContentsMargins(0, 0, 0, 0);
    _packTypeLabel = label(QString(), 14, 500, theme::kMutedText, typeBox);
    _packType = new DropDown(typeBox);
    _packType->setObjectName(QStringLiteral("packType"));
    for (const QString& p : kPackTypes) _packType->addItem(p, p);
    tv->addWidget(_packTypeLabel);
    tv->addWidget(_packType);
    // The pack type is named inside the pack labels ("pieces in a carton"), so they are rewritten
    // on each choice.
    connect(_packType, &QComboBox::activated, this, [this](int index) {
        guarded(this, [this, index] {
            _s.packType = _packType->itemData(index).toString();
            updateLabels();
        });
    });
    _packSize = new QtyField(QString(), QString(), _packBox);
    _packSize->setObjectName(QStringLiteral("packSize"));
    bind(_packSize, &_s.packSize);
    _packCost = new MoneyField(QString(), false, _packBox);
    _packCost->setObjectName(QStringLiteral("packCost"));
    bind(_packCost, &_s.packCost);
    _packPrice = new MoneyField(QString(), false, _packBox);
    _packPrice->setObjectName(QStringLiteral("packPrice"));
    bind(_packPrice, &_s.packPrice);
    // Two rows of two equal halves: type beside size, then pack cost beside pack price.
    pv->addWidget(rowOf({{typeBox, 1}, {_packSize, 1}}, _packBox));
    pv->addWidget(rowOf({{_packCost, 1}, {_packPrice, 1}}, _packBox));
    v->addWidget(_packBox);

    // Prices.
    _cost = new MoneyField(QString(), false, body);
    _cost->setObjectName(QStringLiteral("cost"));
    bind(_cost, &_s.cost);
    _sell = new MoneyField(QString(), false, body);
    _sell->setObjectName(QStringLiteral("sell"));
    bind(_sell, &_s.sell);
    _pricesRow = rowOf({{_cost, 1}, {_sell, 1}}, body);
    v->addWidget(_pricesRow);

    // Variant: sizes, colours and the grid.
    _variantBox = new QWidget(body);
    auto* vv = new QVBoxLayout(_variantBox);
    vv->setContentsMargins(0, 0, 0, 0);
    vv->setSpacing(12);
    _sizes = new TextField(QString(), _variantBox);
    _sizes->setObjectName(QStringLiteral("sizes"));
    bind(_sizes, &_s.sizes);
    _colours = new TextField(QString(), _variantBox);
    _colours->setObjectName(QStringLiteral("colours"));
    bind(_colours, &_s.colours);
    for (TextField* f : {_sizes, _colours})
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { guarded(this, [this] { rebuildGrid(); }); });
    _gridTitle = new SectionTitle(QString(), _variantBox);
    _grid = stock_ui::card(_variantBox);
    _grid->setObjectName(QStringLiteral("grid"));
    // A widget takes only one layout, so the card's own layout is removed before a QGridLayout can
    // be installed on it.
    delete _grid->layout();
    _gridLayout = new QGridLayout(_grid);
    _gridLayout->setContentsMargins(12, 12, 12, 12);
    vv->addWidget(_sizes);
    vv->addWidget(_colours);
    vv->addWidget(_gridTitle);
    vv->addWidget(_grid);
    v->addWidget(_variantBox);

    // Measure: further units.
    _unitsBox = new QWidget(body);
    auto* uv = new QVBoxLayout(_unitsBox);
    uv->setContentsMargins(0, 0, 0, 0);
    _otherUnits = new SectionTitle(QString(), _unitsBox);
    _otherHint = label(QString(), 14, 400, theme::kMutedText, _unitsBox);
    _unitRows = new QVBoxLayout;
    _addUnit = stock_ui::button(QString(), theme::kText, QStringLiteral("addUnit"), _unitsBox);
    uv->addWidget(_otherUnits);
    uv->addWidget(_otherHint);
    uv->addLayout(_unitRows);
    uv->addWidget(_addUnit, 0, Qt::AlignLeft);
    // The state row must be appended before addUnitRow(), which reads
    // `_s.extraUnits[_unitWidgets.size()]`. With one row shown, the push makes index 1 valid for
    // the new row.
    connect(_addUnit, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            _s.extraUnits.push_back({});
            addUnitRow();
            _unitWidgets.back().name->lineEdit()->setFocus();
        });
    });
    v->addWidget(_unitsBox);

    // Quantities.
    _packs = new QtyField(QString(), QString(), body);
    _packs->setObjectName(QStringLiteral("packs"));
    bind(_packs, &_s.packs);
    _qty = new QtyField(QString(), QString(), body);
    _qty->setObjectName(QStringLiteral("qty"));
    bind(_qty, &_s.qty);
    _low = new QtyField(QString(), QString(), body);
    _low->setObjectName(QStringLiteral("low"));
    bind(_low, &_s.low);
    _qtyRow = rowOf({{_packs, 1}, {_qty, 1}, {_low, 1}}, body);
    v->addWidget(_qtyRow);

    // Serial: the entry and the list.
    _serialBox = new QWidget(body);
    auto* sv = new QVBoxLayout(_serialBox);
    sv->setContentsMargins(0, 0, 0, 0);
    _serialEntry = new TextField(QString(), _serialBox);
    _serialEntry->setObjectName(QStringLiteral("serialEntry"));
    _serialCount = label(QString(), 16, 700, theme::kDarkText, _serialBox);
    _serialCount->setObjectName(QStringLiteral("serialCount"));
    _serialList = new QVBoxLayout;
    sv->addWidget(_serialEntry);
    sv->addWidget(_serialCount);
    sv->addLayout(_serialList);
    // Enter turns the entry's text into serials and empties the entry. Any pending mend is
    // dropped, since the typed line itself has been entered.
    connect(_serialEntry->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        guarded(this, [this] {
            _mending.clear();
            addSerials(_s, _serialEntry->text());
            _serialEntry->lineEdit()->clear();
            rebuildSerials();
        });
    });
    // A scanned serial is one more phone, as a typed line and Enter are; what
    // was typed in the entry stays (Save names it), except an entry's text put
    // back by Edit: the scan is its mend and takes its place.
    KeyStream::instance().addSink(_serialEntry->lineEdit(), [this](const QString& code) {
        guarded(this, [&] {
            // A non-empty `_mending` means the entry still holds a serial put back by the "edit"
            // action in rebuildSerials(), which the scan replaces.
            if (!_mending.isEmpty()) _serialEntry->lineEdit()->clear();
            _mending.clear();
            addSerials(_s, code);
            rebuildSerials();
        });
    });
    v->addWidget(_serialBox);

    _save = stock_ui::button(QString(), theme::kFilled, QStringLiteral("saveItem"), body);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    v->addWidget(_save);
    v->addStretch(1);

    // The first unit row is made without a push, so `_s.extraUnits` must already hold a row at
    // index 0 at this point.
    addUnitRow();
    stock_ui::tabInReadingOrder(body, _save);
    setContent(new PageBody(body));
    retranslate();
    showType();
    stock_ui::focusWhenShown(_name->lineEdit());
    // Started last because every answer it waits for touches widgets made above.
    startUp();
}

void ItemFormScreen::startUp() {
    // If the read fails, the error is reported and `_heldCodes` is left as it was, so the
    // held-barcode note is decided without it.
    whenDone(this, read(itemsRepoProvider)->barcodesHeld(), [this](QFuture<QSet<QString>> done) {
        try {
            _heldCodes = done.result();
        } catch (...) {
            reportUncaughtError(std::current_exception());
            return;
        }
        showBarcodeHeld();
    });
    // Both reads start before either is awaited; per the comment below, `business` is finished
    // when `units` is.
    QFuture<std::optional<Business>> business = read(setupRepoProvider)->business();
    QFuture<std::optional<QString>> units = read(dbProvider)->getSetting(QStringLiteral("suggested_units"));
    // The worker answers in order: the business is read when the setting is.
    whenDone(this, units, [this, business](QFuture<std::optional<QString>> done) mutable {
        try {
            const std::optional<Business> b = business.result();
            // A missing setting is read as the empty string.
            _suggested = suggestedUnits(done.result().value_or(QString()));
            // With no business stored, allowedTypes receives nullopt.
            _allowed = allowedTypes(b ? std::optional(b->measureTypes) : std::nullopt);
        } catch (...) {
            // Loading is marked done even when it fails, before the error is reported.
            _loaded = true;
            reportUncaughtError(std::current_exception());
            return;
        }
        // The stored types pick the start only while the user has not picked one.
        if (!_typePicked) _s.type = startType(_allowed);
        _loaded = true;
        // The base choices were first built from the empty suggestion list and are rebuilt now.
        // Rows made earlier copied the old list into their completer models in addUnitRow(), so
        // those models get the new list too.
        rebuildBaseChoices();
        for (const UnitRowWidgets& row : _unitWidgets)
            if (auto* completer = row.name->lineEdit()->completer())
                static_cast<QStringListModel*>(completer->model())->setStringList(_suggested);
        showType();
    });
}

// isVisibleTo(this) hides the note whenever the barcode field is hidden (serial items). Trimming
// lets " 123 " match a held "123".
void ItemFormScreen::showBarcodeHeld() {
    // The owner may keep the code: a scan of it offers every item that has it.
    _barcodeHeld->setVisible(_barcode->isVisibleTo(this) && _heldCodes.contains(_s.barcode.trimmed()));
}

// The base choices are rebuilt because the "custom" entry's text is translated, and the serial
// list because its count line is.
void ItemFormScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("add_item"));
    _heading->setText(tr("how_is_it_sold"));
    for (std::size_t i = 0; i < _typeChips.size(); ++i)
        _typeChips[i]->setText(tr(measureKey(nameOf(kMeasureTypes[i]))));
    _name->setLabel(tr("item_name"));
    _category->setLabel(tr("category_optional"));
    _barcode->setLabel(tr("barcode_optional"));
    _barcodeHeld->setText(tr("barcode_held_by_other"));
    _baseLabel->setText(tr("base_unit"));
    _custom->setLabel(tr("custom_unit_name"));
    _packTypeLabel->setText(tr("pack_type"));
    _sizes->setLabel(tr("sizes_hint"));
    _colours->setLabel(tr("colours_hint"));
    _gridTitle->setText(tr("quantity_each"));
    _otherUnits->setText(tr("other_units"));
    _addUnit->setText(QStringLiteral("+  ") + tr("add_unit"));
    _serialEntry->setLabel(tr("serial_or_imei"));
    rebuildBaseChoices();
    updateLabels();
    rebuildSerials();
}

void ItemFormScreen::setType(MeasureType type) {
    _s.type = type;
    showType();
}

// A chip for a type outside `_allowed` gets the "addsType" property and a "+ " prefix. Its text is
// set here, on top of retranslate(), so the prefix survives. Choosing such a chip is allowed, and
// save() adds the type to the business.
void ItemFormScreen::showType() {
    const MeasureType type = _s.type;
    for (std::size_t i = 0; i < _typeChips.size(); ++i) {
        _typeChips[i]->setChecked(kMeasureTypes[i] == type);
        const bool allowed = std::find(_allowed.begin(), _allowed.end(), kMeasureTypes[i]) != _allowed.end();
        _typeChips[i]->setProperty("addsType", !allowed);
        const QString text = t()(measureKey(nameOf(kMeasureTypes[i])));
        _typeChips[i]->setText(allowed ? text : QStringLiteral("+ ") + text);
    }
    // For example, a pack item shows the pack box and the packs field and hides the per-piece
    // cost. A serial item hides the barcode and the quantity row and shows the serial box.
    const bool isPack = type == MeasureType::pack;
    const bool isMeasure = type == MeasureType::measure;
    _barcode->setVisible(type != MeasureType::serial);
    showBarcodeHeld();
    _measureBox->setVisible(isMeasure);
    _custom->setVisible(isMeasure && _s.baseUnit == QLatin1String("custom"));
    _unitsBox->setVisible(isMeasure);
    _packBox->setVisible(isPack);
    _cost->setVisible(!isPack);
    _variantBox->setVisible(type == MeasureType::variant);
    _qtyRow->setVisible(type == MeasureType::count || isMeasure || isPack);
    _packs->setVisible(isPack);
    _serialBox->setVisible(type == MeasureType::serial);
    // A variant grid is redrawn so it matches the current sizes and colours when that type is
    // entered.
    if (type == MeasureType::variant) rebuildGrid();
    updateLabels();
}

// For a measure item with base "kg", cost and sell are labelled "... / kg" and both quantity
// fields carry the unit "kg". For a pack item, sell becomes the piece price, qty the loose pieces,
// and the low level is counted in "piece".
void ItemFormScreen::updateLabels() {
    const Tr& tr = t();
    const QString base = baseOf(_s);
    const bool isMeasure = _s.type == MeasureType::measure;
    const bool isPack = _s.type == MeasureType::pack;
    const QString per = isMeasure ? QStringLiteral(" / ") + base : QString();
    _cost->setLabel(tr("cost_price") + per);
    _sell->setLabel(isPack ? tr("piece_price") : tr("selling_price") + per);
    const QList<TrArg> pack{TrArg(QStringLiteral("pack"), _s.packType)};
    _packSize->setLabel(tr("pieces_in_pack", pack));
    _packCost->setLabel(tr("pack_cost", pack));
    _packPrice->setLabel(tr("pack_price", pack));
    _packs->setLabel(tr("packs_in_stock", pack));
    _qty->setLabel(isPack ? tr("loose_pieces") : tr("quantity_in_stock"));
    _low->setLabel(tr("low_stock_level"));
    const QString unit = isMeasure ? base : isPack ? QStringLiteral("piece") : QString();
    _qty->setUnit(isMeasure ? base : QString());
    _low->setUnit(unit);
    _otherHint->setText(tr("other_units_hint", {TrArg(QStringLiteral("base"), base)}));
    for (const UnitRowWidgets& row : _unitWidgets) {
        row.name->setLabel(tr("unit_name"));
        row.factor->setLabel(QStringLiteral("= ") + base);
        row.price->setLabel(tr("price"));
    }
    // The Save button's text and its enabled state follow `_busy`, so every change of `_busy` must
    // be followed by a call here.
    _save->setText(_busy ? tr("saving") : tr("save_item"));
    _save->setEnabled(!_busy);
}

// "custom" is shown translated but keeps "custom" as its data, which showType() compares against.
// clear() and setCurrentIndex do not emit `activated`, so `_s.baseUnit` is not touched.
void ItemFormScreen::rebuildBaseChoices() {
    const QStringList choices = baseUnitChoices(_suggested);
    _base->clear();
    for (const QString& c : choices) _base->addItem(c == QLatin1String("custom") ? t()("custom") : c, c);
    int index = _base->findData(_s.baseUnit);
    // A base unit that is not among the choices is added as its own entry, so the current choice
    // stays shown.
    if (index < 0) {
        _base->addItem(_s.baseUnit, _s.baseUnit);
        index = _base->count() - 1;
    }
    _base->setCurrentIndex(index);
}

void ItemFormScreen::rebuildGrid() {
    // Cells are ensured for the current sizes and colours before cellOf looks them up.
    ensureCells(_s);
    // Layout items are removed and their widgets only hidden. Editors found again below by name
    // are shown again with their typed quantities.
    while (QLayoutItem* item = _gridLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide();
        delete item;
    }
    // Cell editors stay (hidden) for the life of the page, like their cells.
    const QStringList sizes = gridSizes(_s);
    const QStringList colours = gridColours(_s);
    // Old headers are found by name and deleted later, because they were hidden above and new ones
    // take their places.
    for (QLabel* old : _grid->findChildren<QLabel*>(QStringLiteral("gridHead"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    // Colours head the columns and sizes head the rows; (0,0) stays empty. With sizes "S,M" and
    // colour "Red": Red sits at (0,1), S at (1,0), M at (2,0), and the editors at (1,1) and (2,1).
    for (int c = 0; c < colours.size(); ++c) {
        QLabel* head = label(colours[c], 15, 700, theme::kDarkText, _grid);
        head->setObjectName(QStringLiteral("gridHead"));
        head->setAlignment(Qt::AlignCenter);
        _gridLayout->addWidget(head, 0, c + 1);
    }
    for (int r = 0; r < sizes.size(); ++r) {
        QLabel* head = label(sizes[r], 15, 700, theme::kDarkText, _grid);
        head->setObjectName(QStringLiteral("gridHead"));
        _gridLayout->addWidget(head, r + 1, 0);
        for (int c = 0; c < colours.size(); ++c) {
            GridCell* cell = cellOf(_s, sizes[r], colours[c]);
            // cellOf returns a pointer into `_s.cells`, so the difference is the cell's index. The
            // lambda keeps that index and not the pointer, which a later growth of `_s.cells`
            // could leave dangling.
            const int index = static_cast<int>(cell - _s.cells.data());
            const QString name = QStringLiteral("cell_%1").arg(index);
            auto* edit = _grid->findChild<QLineEdit*>(name, Qt::FindDirectChildrenOnly);
            if (!edit) {
                edit = new QLineEdit(_grid);
                edit->setObjectName(name);
                edit->setAlignment(Qt::AlignCenter);
                edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
                // The text is copied from the cell only when the editor is made; from then on the
                // editor writes the cell.
                edit->setText(cell->qty);
                connect(edit, &QLineEdit::textChanged, this,
                        [this, index](const QString& text) { _s.cells[static_cast<std::size_t>(index)].qty = text; });
            }
            _gridLayout->addWidget(edit, r + 1, c + 1);
            edit->show();
        }
    }
    // New editors change the tab order, so it is set again. `_save` is checked because it is made
    // late in the constructor.
    if (_save) stock_ui::tabInReadingOrder(_heading->parentWidget(), _save);
}

// Unlike grid editors, serial rows and their notes are deleted outright and made again from
// `_s.serials`.
void ItemFormScreen::rebuildSerials() {
    while (QLayoutItem* item = _serialList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _serialCount->setText(t()("serials_count", {TrArg(QStringLiteral("n"), static_cast<int>(_s.serials.size()))}));
    for (int i = 0; i < _s.serials.size(); ++i) {
        auto* row = new QWidget(_serialBox);
        row->setObjectName(QStringLiteral("serialRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(label(_s.serials[i], 16, 500, theme::kDarkText, row), 1);
        QPushButton* remove = stock_ui::button(QString(QChar(stock_icons::kClose)), theme::kText,
                                               QStringLiteral("removeSerial_%1").arg(i), row);
        remove->setFont(theme::iconFont(20));
        remove->setToolTip(t()("remove"));
        // The button keeps the serial's text, so removal goes by text: the first equal serial
        // goes, along with any unsure mark for it.
        connect(remove, &QPushButton::clicked, this, [this, serial = _s.serials[i]] {
            guarded(this, [this, &serial] {
                _s.serials.removeOne(serial);
                _s.unsureSerials.removeAll(serial);
                rebuildSerials();
            });
        });
        h->addWidget(remove);
        _serialList->addWidget(row);
        // An entry that is not whole serials as written is named under it, and
        // waits to be kept as one serial or taken back into the entry to mend.
        if (_s.unsureSerials.contains(_s.serials[i])) {
            const QString serial = _s.serials[i];
            _serialList->addWidget(stock_ui::unsureSerialNote(
                t(), serial,
                [this, serial] {
                    _s.unsureSerials.removeAll(serial);
                    rebuildSerials();
                    _serialEntry->lineEdit()->setFocus();
                },
                [this, serial] {
                    _s.serials.removeOne(serial);
                    _s.unsureSerials.removeAll(serial);
                    rebuildSerials();
                    _mending = serial;
                    _serialEntry->lineEdit()->setText(serial);
                    _serialEntry->lineEdit()->setFocus();
                },
                _serialBox));
        }
    }
    if (_save) stock_ui::tabInReadingOrder(_heading->parentWidget(), _save);
}

// Precondition: `_s.extraUnits` already has an element at `_unitWidgets.size()`. Object names
// carry that index.
void ItemFormScreen::addUnitRow() {
    const std::size_t index = _unitWidgets.size();
    UnitRowWidgets w;
    w.name = new TextField(QString(), _unitsBox);
    w.name->setObjectName(QStringLiteral("unitName_%1").arg(index));
    w.factor = new QtyField(QString(), QString(), _unitsBox);
    w.factor->setObjectName(QStringLiteral("unitFactor_%1").arg(index));
    w.price = new MoneyField(QString(), false, _unitsBox);
    w.price->setObjectName(QStringLiteral("unitPrice_%1").arg(index));
    // The list holds what unitSuggestions offers for the typed text; the
    // completer's own filter matches it (contained, any case).
    auto* suggestions = new QStringListModel(_suggested, w.name);
    auto* completer = new QCompleter(suggestions, w.name);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    w.name->lineEdit()->setCompleter(completer);
    connect(w.name->lineEdit(), &QLineEdit::textEdited, this, [this, suggestions](const QString& text) {
        guarded(this, [this, suggestions, &text] { suggestions->setStringList(unitSuggestions(_suggested, text)); });
    });
    // Rows are only appended, so their index into the state stays valid.
    ExtraUnitRow& row = _s.extraUnits[index];
    // The name is filled before the connections below, so this fill does not write back into the
    // state.
    w.name->setText(row.name);
    connect(w.name->lineEdit(), &QLineEdit::textChanged, this,
            [this, index](const QString& text) { _s.extraUnits[index].name = text; });
    connect(w.factor->lineEdit(), &QLineEdit::textChanged, this,
            [this, index](const QString& text) { _s.extraUnits[index].factor = text; });
    connect(w.price->lineEdit(), &QLineEdit::textChanged, this,
            [this, index](const QString& text) { _s.extraUnits[index].price = text; });
    _unitRows->addWidget(rowOf({{w.name, 3}, {w.factor, 2}, {w.price, 3}}, _unitsBox));
    _unitWidgets.push_back(w);
    updateLabels();
    if (_save) stock_ui::tabInReadingOrder(_heading->parentWidget(), _save);
}

void ItemFormScreen::save() {
    guarded(this, [this] {
        // A second press while saving does nothing.
        if (_busy) return;
        // Keys typed just before still being judged reach their field first:
        // Save reads all that was typed.
        KeyStream::instance().letTypingGo();
        // Only the serials the page shows are stored: text typed in the entry
        // and not entered stops the save, named, with the keyboard there.
        if (_s.type == MeasureType::serial && !_serialEntry->text().trimmed().isEmpty()) {
            toast(this,
                  t()("serial_typed_not_entered", {TrArg(QStringLiteral("what"), _serialEntry->text().trimmed())}),
                  true);
            _serialEntry->lineEdit()->setFocus();
            return;
        }
        // Either a complete ItemInput or the first problem found, which is shown as a red toast
        // and stops the save.
        std::variant<ItemInput, InputProblem> built = buildItemInput(_s);
        if (const auto* problem = std::get_if<InputProblem>(&built)) {
            toast(this, problemText(t(), *problem), true);
            return;
        }
        ItemInput input = std::get<ItemInput>(std::move(built));
        // When this holds a value, the business's measure types are written after the item is
        // added; that happens only when it is present.
        const std::optional<QString> types = measureTypesAfter(_allowed, _s.type);
        _busy = true;
        updateLabels();
        guardedAsync(
            this,
            [this, input = std::move(input), types]() -> QCoro::Task<> {
                // The page may be closed during an await, so `self` is checked before touching it
                // after each wait.
                QPointer<ItemFormScreen> self(this);
                ProviderContainer& c = container();
                try {
                    co_await c.read(itemsRepoProvider)->addItem(input);
                    // The business is updated only after the item is stored. If the update fails,
                    // the item stays added and the error is rethrown below.
                    if (types) {
                        BusinessesCompanion change;
                        change.measureTypes = *types;
                        co_await c.read(setupRepoProvider)->updateBusiness(change);
                    }
                } catch (const SerialProblem& problem) {
                    if (!self) co_return;
                    self->_busy = false;
                    self->updateLabels();
                    // Named, with the way to the unit it already is; the keyboard
                    // stays in the serials.
                    self->_serialEntry->lineEdit()->setFocus();
                    showSerialRefusal(self, self->t(), problem);
                    co_return;
                } catch (...) {
                    if (self) {
                        self->_busy = false;
                        self->updateLabels();
                    }
                    throw;
                }
                if (!self) co_return;
                _busy = false;
                toast(this, t()("saved"));
                if (Navigator* nav = Navigator::of(this)) nav->pop();
            },
            [this](std::exception_ptr error) { return stock_ui::serialProblemText(t(), error); });
    });
}

namespace {

/// Whether the user typed anything the form would save; the type chosen and
/// the prefilled lists are not typed values.
bool typedAnything(const ItemFormState& s) {
    // A default state gives the prefilled values to compare against. Text made only of spaces
    // counts as nothing typed.
    const ItemFormState fresh;
    for (const QString* text : {&s.name, &s.category, &s.barcode, &s.cost, &s.sell, &s.qty, &s.low, &s.customUnit,
                                &s.packSize, &s.packCost, &s.packPrice, &s.packs, &s.colours})
        if (!text->trimmed().isEmpty()) return true;
    // Sizes are compared to their default because they start prefilled; any serial at all counts.
    if (s.sizes != fresh.sizes || !s.serials.isEmpty()) return true;
    // The empty starting unit row does not count; only a row with some field filled does.
    for (const ExtraUnitRow& row : s.extraUnits)
        if (!row.name.trimmed().isEmpty() || !row.factor.trimmed().isEmpty() || !row.price.trimmed().isEmpty())
            return true;
    for (const GridCell& cell : s.cells)
        if (!cell.qty.trimmed().isEmpty()) return true;
    return false;
}

}  // namespace

// No question is asked during a save or when nothing was typed. Otherwise it returns the title,
// the body and the keep-editing button text.
std::optional<LeaveQuestion> ItemFormScreen::workToLose() {
    if (_busy || !typedAnything(_s)) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_item_title"), tr("leave_item_body"), tr("keep_editing")};
}

}  // namespace tavo
