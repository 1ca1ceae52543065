#include "ui/sell/pay_sheet.h"

#include "domain/money.h"
#include "domain/serials.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/guarded.h"
#include "ui/kit/key_stream.h"
#include "ui/kit/question.h"
#include "ui/kit/rows.h"
#include "ui/kit/serial_refusal.h"
#include "ui/kit/theme.h"
#include "ui/kit/when_done.h"
#include "ui/kit/widgets.h"
#include "ui/sell/sell_cart.h"
#include "ui/sell/sell_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoro/QCoroFuture>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {

constexpr PaymentMethod kSheetMethods[] = {PaymentMethod::cash, PaymentMethod::transfer, PaymentMethod::pos,
                                           PaymentMethod::credit};

/// A typed amount: blank as 0, none when unreadable or too large.
std::optional<std::int64_t> amountOf(const MoneyField* field) {
    const FieldValue v = field->reading();
    if (v.isInvalid() || (v.isValue() && (v.checked() < 0 || v.checked() > kMaxAmountKobo))) return std::nullopt;
    return v.checked(0);
}

QString typed(std::int64_t kobo) { return fieldText(kobo, Bound::amount); }

MoneyText* moneyValue(QWidget* parent, int size = 16, int weight = 600) {
    return new MoneyText(0, size, std::nullopt, weight, parent);
}

}  // namespace

PaySheet::PaySheet(ProviderContainer& container, std::vector<CartLine> cart, DiscountCheck discountOk, QWidget* parent)
    : Page(container, parent), _cart(std::move(cart)), _discountOk(std::move(discountOk)) {
    setObjectName(QStringLiteral("paySheet"));
    // The sheet's white panel shows through, not the page grey.
    setAutoFillBackground(false);
    const VatRule rule = read(vatRuleProvider);
    _vatOn = rule.basisPoints > 0;
    _vatBp = rule.basisPoints > 0 ? rule.basisPoints : 750;
    _vatInclusive = rule.basisPoints > 0 ? rule.inclusive : false;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(10);

    _toPayLabel = makeLabel(15, 500, theme::kMutedText, this);
    _toPay = new MoneyText(0, 34, std::nullopt, 900, this);
    _toPay->setObjectName(QStringLiteral("toPay"));
    column->addWidget(_toPayLabel);
    column->addWidget(_toPay);
    // A sale past the bound says so under its total as the sheet opens, not
    // only when approving.
    _tooLarge = new InfoBanner(QString(), BannerKind::problem, {}, {}, this);
    _tooLarge->setObjectName(QStringLiteral("payTooLarge"));
    _tooLarge->hide();
    column->addWidget(_tooLarge);
    _itemsRow = new KV(QString(), moneyValue(this), this);
    _itemsRow->setObjectName(QStringLiteral("itemsBought"));
    _vatRow = new KV(QString(), moneyValue(this), this);
    _vatRow->setObjectName(QStringLiteral("vatRow"));
    _feeRow = new KV(QString(), moneyValue(this), this);
    _feeRow->setObjectName(QStringLiteral("feeRow"));
    column->addWidget(_itemsRow);
    column->addWidget(_vatRow);
    column->addWidget(_feeRow);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kLine).name()));
    column->addWidget(line);

    // VAT switch and rate.
    auto* vatRow = new QHBoxLayout;
    _vatSwitch = new QCheckBox(this);
    _vatSwitch->setObjectName(QStringLiteral("addVat"));
    _vatSwitch->setChecked(_vatOn);
    _rateButton = makeButton(QString(), theme::kText, this);
    _rateButton->setObjectName(QStringLiteral("vatRate"));
    _rateButton->setAutoDefault(false);
    vatRow->addWidget(_vatSwitch);
    vatRow->addWidget(_rateButton);
    vatRow->addStretch(1);
    column->addLayout(vatRow);

    // Fee.
    auto* feeRow = new QHBoxLayout;
    _fee = new MoneyField(QString(), false, this);
    _fee->setObjectName(QStringLiteral("feeAmount"));
    _feeNote = new TextField(QString(), this);
    _feeNote->setObjectName(QStringLiteral("feeNote"));
    feeRow->addWidget(_fee, 2);
    feeRow->addWidget(_feeNote, 3);
    column->addLayout(feeRow);
    // Chip rows wrap: in a long language they take two lines, never more width.
    auto* feeChipRow = new QWidget(this);
    feeChipRow->setObjectName(QStringLiteral("feeChips"));
    auto* feeChips = new WrapLayout(feeChipRow);
    feeChips->setAlignment(Qt::AlignLeft);
    for (const char* key : {trKey("fee_pos"), trKey("fee_transfer"), trKey("fee_delivery")}) {
        QPushButton* chip = makeButton(QString(), theme::kChip, feeChipRow);
        chip->setObjectName(QStringLiteral("feeChip_") + QString::fromLatin1(key));
        chip->setProperty("key", QString::fromLatin1(key));
        chip->setAutoDefault(false);
        feeChips->addWidget(chip);
        _feeChips << chip;
        connect(chip, &QPushButton::clicked, this, [this, chip] {
            guarded(this, [this, chip] {
                _feeNote->setText(t()(chip->property("key").toString()));
                show();
            });
        });
    }
    column->addWidget(feeChipRow);

    // One method for everything.
    auto* allChipRow = new QWidget(this);
    allChipRow->setObjectName(QStringLiteral("allChips"));
    auto* allChips = new WrapLayout(allChipRow);
    allChips->setAlignment(Qt::AlignLeft);
    for (PaymentMethod m : kSheetMethods) {
        QPushButton* chip = makeButton(QString(), theme::kChip, allChipRow);
        chip->setObjectName(QStringLiteral("all_") + nameOf(m));
        chip->setAutoDefault(false);
        allChips->addWidget(chip);
        _allChips << chip;
        connect(chip, &QPushButton::clicked, this, [this, m] { guarded(this, [this, m] { only(m); }); });
    }
    column->addWidget(allChipRow);

    // Method fields.
    auto* methods = new QHBoxLayout;
    for (PaymentMethod m : kSheetMethods) {
        auto* field = new MoneyField(QString(), false, this);
        field->setObjectName(QStringLiteral("method_") + nameOf(m));
        methods->addWidget(field);
        _methods.insert(m, field);
        connect(field->lineEdit(), &QLineEdit::textChanged, this, [this] { guarded(this, [this] { show(); }); });
    }
    column->addLayout(methods);

    // Customer for credit: a list that filters as the cashier types.
    _customerRow = new QWidget(this);
    auto* customerColumn = new QVBoxLayout(_customerRow);
    customerColumn->setContentsMargins(0, 0, 0, 0);
    customerColumn->addWidget(makeLabel(14, 500, theme::kMutedText, _customerRow));
    _customers = new DropDown(_customerRow);
    _customers->setObjectName(QStringLiteral("customer"));
    _customers->setEditable(true);
    _customers->setInsertPolicy(QComboBox::NoInsert);
    _customers->completer()->setFilterMode(Qt::MatchContains);
    _customers->completer()->setCompletionMode(QCompleter::PopupCompletion);
    _customers->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    customerColumn->addWidget(_customers);
    column->addWidget(_customerRow);
    // The customer debited is the one the field shows: a pick from the list,
    // or typed text that is exactly a customer's name. Other text names no
    // one, and is taken away when the cashier leaves the field.
    connect(_customers, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { pickCustomer(); }); });
    connect(_customers, &QComboBox::editTextChanged, this, [this] { guarded(this, [this] { pickCustomer(); }); });
    // Leaving the field is followed through the application's focus, not the
    // field's focus-out: while the completer's list shows, Tab moves the
    // keyboard on without a focus-out reaching the field.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { guarded(this, [&] { leaveCustomer(old, now); }); });

    // Trade-ins.
    _tradeInRows = new QVBoxLayout;
    column->addLayout(_tradeInRows);
    _addTradeIn = makeButton(QString(), theme::kText, this);
    _addTradeIn->setObjectName(QStringLiteral("addTradeIn"));
    _addTradeIn->setAutoDefault(false);
    column->addWidget(_addTradeIn, 0, Qt::AlignLeft);

    // Sale discount.
    _discountCard = new ExpandableCard(QString(), this);
    _discountCard->setObjectName(QStringLiteral("discountOnSale"));
    auto* discountBody = new QWidget;
    auto* discountRow = new QHBoxLayout(discountBody);
    discountRow->setContentsMargins(0, 0, 0, 0);
    _discount = new MoneyField(QString(), false, discountBody);
    _discount->setObjectName(QStringLiteral("saleDiscount"));
    _discountReason = new TextField(QString(), discountBody);
    _discountReason->setObjectName(QStringLiteral("discountReason"));
    discountRow->addWidget(_discount, 2);
    discountRow->addWidget(_discountReason, 3);
    _discountCard->setBody(discountBody);
    column->addWidget(_discountCard);

    _paidRow = new KV(QString(), moneyValue(this, 18, 800), this);
    _paidRow->setObjectName(QStringLiteral("paid"));
    _changeRow = new KV(QString(), new MoneyText(0, 24, theme::color(theme::kSuccess), 800, this), this);
    _changeRow->setObjectName(QStringLiteral("change"));
    column->addWidget(_paidRow);
    column->addWidget(_changeRow);
    _error = new InfoBanner(QString(), BannerKind::problem, {}, {}, this);
    _error->setObjectName(QStringLiteral("payError"));
    _error->hide();
    column->addWidget(_error);
    _approve = makeButton(QString(), theme::kFilled, this);
    _approve->setObjectName(QStringLiteral("approve"));
    _approve->setAutoDefault(false);
    _approve->setMinimumHeight(52);
    column->addWidget(_approve);

    // --- Wiring ------------------------------------------------------------
    connect(_fee->lineEdit(), &QLineEdit::textChanged, this,
            [this] { guarded(this, [this] { retotal(_lastToPay); }); });
    connect(_discount->lineEdit(), &QLineEdit::textChanged, this,
            [this] { guarded(this, [this] { retotal(_lastToPay); }); });
    connect(_feeNote->lineEdit(), &QLineEdit::textChanged, this, [this] { guarded(this, [this] { show(); }); });
    connect(_vatSwitch, &QCheckBox::toggled, this,
            [this](bool on) { guarded(this, [this, on] { changeVat([this, on] { _vatOn = on; }); }); });
    connect(_rateButton, &QPushButton::clicked, this, [this] { guardedAsync(this, [this] { return askRate(); }); });
    connect(_addTradeIn, &QPushButton::clicked, this, [this] { guardedAsync(this, [this] { return addTradeIn(); }); });
    connect(_approve, &QPushButton::clicked, this, [this] {
        if (_confirming || _saving) return;
        guardedAsync(this, [this] { return confirm(); });
    });
    installEventFilter(this);

    // Start: the whole amount in cash, customers loading.
    retranslate();
    if (const std::optional<Figures> f = figures()) {
        if (f->toPay >= 0) write(PaymentMethod::cash, f->toPay);
        _lastToPay = f->toPay;
    }
    show();
    QPointer<PaySheet> self(this);
    whenDone(this, read(debtsRepoProvider)->customers(), [self](QFuture<std::vector<Customer>> done) {
        if (!self) return;
        std::vector<Customer> rows;
        try {
            rows = done.takeResult();
        } catch (...) {
            return;  // no customers to offer; credit waits for one
        }
        self->_customerRows = std::move(rows);
        const QSignalBlocker block(self->_customers);
        self->_customers->clear();
        for (const Customer& c : self->_customerRows) self->_customers->addItem(c.name, c.id);
        self->_customers->setCurrentIndex(-1);
    });
}

PaySheet::~PaySheet() {
    // Keys held for a sheet that goes away while recording never reach its fields.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    _keysHeld.reset();
}

void PaySheet::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (_focusedOnce) return;
    _focusedOnce = true;
    // The cashier types the cash received next: the offered amount is
    // selected, so typing replaces it.
    // A sale past the bound has nothing to pay yet: the keyboard starts on
    // what brings it back (the VAT, the fee), near the top, so the sheet opens
    // with its total and the message in sight.
    if (_tooLarge->isVisibleTo(this)) {
        if (_vatOn) _vatSwitch->setFocus(Qt::OtherFocusReason);
        else _fee->lineEdit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    QLineEdit* cash = _methods.value(PaymentMethod::cash)->lineEdit();
    cash->setFocus(Qt::OtherFocusReason);
    cash->selectAll();
}

void PaySheet::retranslate() {
    const Tr& tr = t();
    _toPayLabel->setText(tr("to_pay"));
    _toPay->setFixText(tr("too_large"));
    for (KV* row : {_itemsRow, _vatRow, _feeRow}) static_cast<MoneyText*>(row->value())->setFixText(tr("too_large"));
    _itemsRow->setLabel(tr("items_bought"));
    _vatSwitch->setText(tr("add_vat"));
    _fee->setLabel(tr("fee_amount"));
    _feeNote->setLabel(tr("fee_what"));
    for (QPushButton* chip : _feeChips) chip->setText(tr(chip->property("key").toString()));
    for (int i = 0; i < _allChips.size(); ++i)
        _allChips[i]->setText(tr(QStringLiteral("all_") + nameOf(kSheetMethods[i])));
    for (auto it = _methods.begin(); it != _methods.end(); ++it)
        it.value()->setLabel(tr(QStringLiteral("method_") + nameOf(it.key())));
    _customerRow->findChild<QLabel*>()->setText(tr("customer_for_credit"));
    _customers->lineEdit()->setPlaceholderText(tr("customer_for_credit"));
    _addTradeIn->setText(tr("add_trade_in"));
    _discountCard->setTitle(tr("discount_on_sale"));
    _discount->setLabel(tr("discount_amount"));
    _discountReason->setLabel(tr("reason_optional"));
    _paidRow->setLabel(tr("paid"));
    _changeRow->setLabel(tr("change"));
    show();
}

VatRule PaySheet::vat() const { return _vatOn ? VatRule{_vatBp, _vatInclusive} : VatRule{0, true}; }

std::optional<PaySheet::Figures> PaySheet::figures() const {
    const std::optional<std::int64_t> fee = amountOf(_fee);
    const std::optional<std::int64_t> discount = amountOf(_discount);
    if (!fee || !discount) return std::nullopt;
    const std::optional<SaleTotals> totals = safeTotals(_cart, *discount, vat(), *fee);
    if (!totals) return std::nullopt;
    Figures f;
    f.totals = *totals;
    for (const TradeIn& t : _tradeIns) f.tradeInKobo += t.valueKobo;
    f.toPay = totals->totalKobo - f.tradeInKobo;
    for (PaymentMethod m : kSheetMethods) {
        const std::optional<std::int64_t> amount = amountOf(_methods.value(m));
        if (!amount) return std::nullopt;
        if (*amount >= 1) f.parts.push_back({m, *amount});
    }
    return f;
}

std::optional<std::int64_t> PaySheet::amountToPay() const {
    const std::optional<Figures> f = figures();
    return f ? std::optional<std::int64_t>(f->toPay) : std::nullopt;
}

void PaySheet::write(PaymentMethod method, std::int64_t kobo) {
    // A negative amount is never written into a field.
    _methods.value(method)->setText(kobo >= 0 ? typed(kobo) : QString());
}

void PaySheet::retotal(std::optional<std::int64_t> previous) {
    const std::optional<Figures> f = figures();
    if (f) {
        if (f->parts.size() == 1 && previous && f->parts.front().amountKobo == *previous)
            write(f->parts.front().method, f->toPay);
        // Back from a total that could not be counted (past the bound) with
        // nothing typed: the whole amount is offered in cash, as on opening.
        else if (f->parts.empty() && !previous && f->toPay >= 0) write(PaymentMethod::cash, f->toPay);
        _lastToPay = f->toPay;
    }
    show();
}

void PaySheet::only(PaymentMethod method) {
    const std::optional<Figures> f = figures();
    if (!f) {
        checkFields();
        return;
    }
    for (MoneyField* field : _methods) field->setText(QString());
    write(method, f->toPay);
    _lastToPay = f->toPay;
    show();
}

void PaySheet::changeVat(std::function<void()> apply) {
    const std::optional<std::int64_t> before = amountToPay();
    apply();
    retotal(before);
}

bool PaySheet::checkFields() {
    bool ok = true;
    QList<MoneyField*> fields = _methods.values();
    fields << _fee << _discount;
    for (MoneyField* field : fields) {
        const bool bad = !amountOf(field);
        const FieldValue reading = field->reading();
        field->setError(!bad ? QString()
                             : t()(reading.isMarked()     ? "scan_left_keys_wait"
                                   : reading.isTooLarge() ? "amount_too_large"
                                                          : "amount_unreadable"));
        ok = ok && !bad;
    }
    return ok;
}

void PaySheet::show() {
    if (!_approve) return;
    const Tr& tr = t();
    const bool fieldsRead = checkFields();
    const std::optional<Figures> f = figures();
    const VatRule rule = vat();
    if (f) {
        _toPay->setAmount(f->toPay);
        static_cast<MoneyText*>(_itemsRow->value())->setAmount(f->totals.itemsKobo());
        static_cast<MoneyText*>(_vatRow->value())->setAmount(f->totals.vatKobo);
        static_cast<MoneyText*>(_feeRow->value())->setAmount(f->totals.feeKobo);
        wide::i128 paid = 0;  // each part is within an amount's bound
        for (const PaymentPart& p : f->parts) paid += p.amountKobo;
        static_cast<MoneyText*>(_paidRow->value())->setAmount(wide::saturate(paid));
        const std::int64_t change = changeDue(f->toPay, f->parts);
        static_cast<MoneyText*>(_changeRow->value())->setAmount(change);
        _vatRow->setVisible(f->totals.vatKobo > 0);
        _feeRow->setVisible(f->totals.feeKobo > 0);
        // Below 0 there is nothing to pay and no change: the refusal shows now,
        // not when approving.
        const bool negative = f->toPay < 0;
        _changeRow->setVisible(change > 0 && !negative);
        if (negative) {
            setErrorText(tr("sale_negative_total"));
            _errorKey = QStringLiteral("sale_negative_total");
        } else if (!_errorKey.isEmpty()) {
            setErrorText({});
        }
        _tooLarge->hide();
    } else {
        _changeRow->hide();
        const std::optional<std::int64_t> fee = amountOf(_fee);
        const std::optional<std::int64_t> discount = amountOf(_discount);
        if (fieldsRead && fee && discount) {
            // Every field reads, so the sale's own figures are past the bound:
            // its lines show as they are, the total and the message say so
            // now, never an old figure or 0.
            const SaleBreakdown b = saleBreakdown(_cart, *discount, rule, *fee);
            _toPay->setAmount(kHeldFigure);
            static_cast<MoneyText*>(_itemsRow->value())->setAmount(b.itemsKobo);
            static_cast<MoneyText*>(_vatRow->value())->setAmount(b.vatKobo);
            static_cast<MoneyText*>(_feeRow->value())->setAmount(b.feeKobo);
            _vatRow->setVisible(b.vatKobo != 0);
            _feeRow->setVisible(b.feeKobo != 0);
            _tooLarge->setText(
                tr("pay_too_large", {{QStringLiteral("max"), figureText(bounds::kAmountKobo, {}, Bound::amount)}}));
            _tooLarge->show();
            if (_errorKey == QLatin1String("amount_too_large")) setErrorText({});
        } else {
            _tooLarge->hide();
        }
    }
    _vatRow->setLabel(
        tr(rule.inclusive ? "vat_included" : "vat_added", {{QStringLiteral("rate"), formatPercent(_vatBp)}}));
    const QString note = _feeNote->text().trimmed();
    _feeRow->setLabel(note.isEmpty() ? tr("fee") : note);
    _rateButton->setVisible(_vatOn);
    _rateButton->setText(formatPercent(_vatBp));
    const std::optional<std::int64_t> credit = amountOf(_methods.value(PaymentMethod::credit));
    _customerRow->setVisible(credit && *credit > 0);
    _approve->setText(tr(_saving ? "saving" : "approve_payment"));
    _approve->setEnabled(!_saving);
}

void PaySheet::setErrorText(const QString& text) {
    _errorKey.clear();
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

void PaySheet::leaveCustomer(QWidget* old, QWidget* now) {
    const auto inField = [this](QWidget* w) { return w && (w == _customers || _customers->isAncestorOf(w)); };
    if (!inField(old) || inField(now)) return;
    // The field's own lists (the drop-down, the completer) are still the field.
    if (now && now->window()->windowType() == Qt::Popup) return;
    pickCustomer();
    if (!_customerId && !_customers->currentText().isEmpty()) _customers->setEditText(QString());
}

void PaySheet::pickCustomer() {
    const QString text = _customers->currentText().trimmed();
    int index = _customers->currentIndex();
    if (index < 0 || _customers->itemText(index).compare(text, Qt::CaseInsensitive) != 0)
        index = text.isEmpty() ? -1 : _customers->findText(text, Qt::MatchFixedString);
    const std::optional<QString> id =
        index >= 0 ? std::optional<QString>(_customers->itemData(index).toString()) : std::nullopt;
    if (id == _customerId) return;
    _customerId = id;
    if (index >= 0 && index != _customers->currentIndex()) {
        const QSignalBlocker block(_customers);
        _customers->setCurrentIndex(index);
    }
}

// --- Trade-ins ---------------------------------------------------------------

QCoro::Task<> PaySheet::addTradeIn() {
    QPointer<PaySheet> self(this);
    const Tr tr = t();
    // Operands of co_await are named first: no temporary lives across a suspension.
    QFuture<std::vector<ItemView>> loading = read(itemsRepoProvider)->items({});
    std::vector<ItemView> items = co_await loading;
    if (!self) co_return;
    std::erase_if(items,
                  [](const ItemView& i) { return parseMeasureType(i.product.measureType) != MeasureType::serial; });
    if (items.empty()) {
        toast(this, tr("trade_in_needs_item"), true);
        co_return;
    }
    QFuture<QHash<QString, LiveUnitRefusal>> reading = read(itemsRepoProvider)->liveUnitRefusals();
    const QHash<QString, LiveUnitRefusal> live = co_await reading;
    if (!self) co_return;
    // A serial is refused when a live unit holds it, or a trade-in of this sale.
    QSet<QString> existing;
    for (auto it = live.cbegin(); it != live.cend(); ++it) existing.insert(it.key());
    QSet<QString> taken;
    for (const TradeIn& t : _tradeIns) taken.insert(serialIdentity(t.serial));
    existing.unite(taken);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* itemLabel = makeLabel(14, 500, theme::kMutedText, content);
    itemLabel->setText(tr("item_name"));
    layout->addWidget(itemLabel);
    auto* item = new DropDown(content);
    item->setObjectName(QStringLiteral("tradeInItem"));
    for (const ItemView& i : items) item->addItem(i.product.name, i.product.id);
    layout->addWidget(item);
    auto* serial = new TextField(tr("serial_or_imei"), content);
    serial->setObjectName(QStringLiteral("tradeInSerial"));
    auto* value = new MoneyField(tr("trade_in_value"), false, content);
    value->setObjectName(QStringLiteral("tradeInValue"));
    // Shown once a serial that is not a whole IMEI as written was refused:
    // ticked, it is taken as one serial as it stands.
    auto* keep = new QCheckBox(tr("keep_as_one_serial"), content);
    keep->setObjectName(QStringLiteral("tradeInKeepSerial"));
    keep->hide();
    QObject::connect(serial->lineEdit(), &QLineEdit::textEdited, keep, [keep] {
        guarded(keep, [keep] {
            keep->setChecked(false);
            keep->hide();
        });
    });
    layout->addWidget(serial);
    layout->addWidget(keep);
    layout->addWidget(value);

    Question<TradeIn> question(QStringLiteral("tradeInDialog"), tr("add_trade_in"),
                               {{tr("cancel"), QStringLiteral("tradeInCancel")}});
    question.content = content;
    question.width = 420;
    question.acts = {{tr("add"), QStringLiteral("tradeInAdd")}};
    // Return in a field adds the trade-in (or says what is missing).
    question.returnInFieldActs = true;
    question.workToLose = fieldsChangedFromNow(content, tr);
    question.take = [=](int) -> std::optional<TradeIn> {
        // One trade-in is one phone: its line reads as one serial (an
        // IMEI typed in groups is one), or the field says so. What is not a
        // whole serial as written is named, and taken only when kept.
        const SerialReads read = serialsOfLine(serial->text());
        if (read.size() > 1) {
            serial->setError(tr("trade_in_one_serial"));
            return std::nullopt;
        }
        const QString s = read.empty() ? QString() : read.front().serial;
        if (!read.empty() && read.front().unsure && !keep->isChecked()) {
            const QString why = read.front().why;
            serial->setError(
                tr(why.isEmpty() ? QStringLiteral("serial_unsure") : QStringLiteral("serial_unsure_") + why,
                   {{QStringLiteral("what"), s}}));
            keep->show();
            return std::nullopt;
        }
        serial->setError({});
        const FieldValue v = value->reading();
        if (v.isInvalid() || (v.isValue() && v.checked() > kMaxAmountKobo)) {
            value->setError(tr(v.isTooLarge() ? "amount_too_large" : "amount_unreadable"));
            return std::nullopt;
        }
        value->setError({});
        if (s.isEmpty()) {
            serial->setError(tr("trade_in_one_serial"));
            return std::nullopt;
        }
        // Judged by the unit it is: a serial kept with a label beside a
        // phone's number is that phone.
        SerialProblems problems = serialProblems({serialIdentity(s)}, existing);
        if (!problems.empty()) {
            // Named as the store refuses it (in stock, counted missing, on the
            // way), with the item the phone already is.
            QHash<QString, QString> details;
            QHash<QString, ExistingUnit> units;
            for (auto& [named, word] : problems) {
                if (word != QLatin1String(serialProblem::alreadyInStock)) continue;
                const auto unit = live.constFind(named);
                if (unit == live.cend() || taken.contains(named)) {
                    word = QString::fromLatin1(serialProblem::duplicate);
                    continue;
                }
                word = unit->word;
                if (!unit->detail.isEmpty()) details.insert(named, unit->detail);
                units.insert(named, unit->unit);
            }
            const SerialProblem refused(std::move(problems), std::move(details), std::move(units));
            QString text = serialRefusalText(tr, refused);
            for (const QString& named : refused.serials())
                if (const std::optional<ExistingUnit> unit = refused.existingUnit(named);
                    unit && !unit->productName.isEmpty()) {
                    text += u' ' + tr("serial_existing_item", {{QStringLiteral("item"), unit->productName}});
                    break;
                }
            serial->setError(text);
            return std::nullopt;
        }
        if (!v.isValue() || v.checked() <= 0) {
            value->setError(tr("trade_in_needs_value"));
            return std::nullopt;
        }
        return TradeIn{item->currentData().toString(), s, v.checked()};
    };
    // A phone's code scanned into its field stands there whole; its Return
    // neither adds the trade-in nor asks before the typed work goes.
    KeyStream::instance().addCodeField(serial->lineEdit());
    QFuture<std::optional<TradeIn>> asked = ask(this, std::move(question));
    serial->lineEdit()->setFocus();
    const std::optional<TradeIn> result = co_await asked;
    if (!self || !result) co_return;
    _tradeIns.push_back(*result);
    auto* row = new QLabel(this);
    row->setObjectName(QStringLiteral("tradeInRow"));
    row->setTextFormat(Qt::PlainText);
    row->setText(QStringLiteral("\u21c4  ") + tr("method_tradeIn") + QStringLiteral(": ") + result->serial +
                 QStringLiteral("   ") + figureText(-result->valueKobo, tr("needs_fix"), Bound::amount));
    _tradeInRows->addWidget(row);
    only(PaymentMethod::cash);
}

// --- Confirmation ------------------------------------------------------------

QCoro::Task<bool> PaySheet::approve(const Figures& f) {
    const Tr tr = t();
    // With change to give, the question names the cash in hand and the change,
    // so a wrong cash figure shows before the sale is recorded.
    const std::int64_t change = changeDue(f.toPay, f.parts);
    std::int64_t cash = 0;
    for (const PaymentPart& p : f.parts)
        if (p.method == PaymentMethod::cash) cash += p.amountKobo;
    const QString title =
        change > 0
            ? tr("did_you_receive_change",
                 {{QStringLiteral("cash"), figureText(cash, tr("needs_fix"), Bound::amount)},
                  {QStringLiteral("change"), figureText(change, tr("needs_fix"), Bound::amount)}})
            : tr("did_you_receive", {{QStringLiteral("amount"), figureText(f.toPay, tr("needs_fix"), Bound::amount)}});
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto addRow = [&](const QString& label, std::int64_t kobo, const QString& name, int size = 16) {
        auto* kv = new KV(label, new MoneyText(kobo, size, std::nullopt, size > 16 ? 800 : 600, content), content);
        kv->setObjectName(name);
        layout->addWidget(kv);
    };
    addRow(tr("items_bought"), f.totals.itemsKobo(), QStringLiteral("approveItems"));
    if (f.totals.vatKobo > 0)
        addRow(tr(_vatInclusive ? "vat_included" : "vat_added", {{QStringLiteral("rate"), formatPercent(_vatBp)}}),
               f.totals.vatKobo, QStringLiteral("approveVat"));
    if (f.totals.feeKobo > 0) {
        const QString note = _feeNote->text().trimmed();
        addRow(note.isEmpty() ? tr("fee") : note, f.totals.feeKobo, QStringLiteral("approveFee"));
    }
    if (!_tradeIns.empty()) addRow(tr("method_tradeIn"), -f.tradeInKobo, QStringLiteral("approveTradeIn"));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    addRow(tr("total"), f.toPay, QStringLiteral("approveTotal"), 20);
    bool check = false;
    for (const PaymentPart& p : settledPayments(f.toPay, f.parts)) {
        addRow(tr(QStringLiteral("method_") + nameOf(p.method)), p.amountKobo,
               QStringLiteral("approve_") + nameOf(p.method));
        check = check || p.method == PaymentMethod::transfer || p.method == PaymentMethod::pos;
    }
    if (check) {
        auto* warning = new InfoBanner(tr("check_alert"), BannerKind::warning, {}, {}, content);
        warning->setObjectName(QStringLiteral("checkAlert"));
        layout->addWidget(warning);
    }
    Question<bool> question(QStringLiteral("approveDialog"), title,
                            {{tr("not_received"), QStringLiteral("notReceived")}});
    question.content = content;
    question.width = 420;
    question.acts = {{QStringLiteral("\u2713 ") + tr("yes_received"), QStringLiteral("yesReceived")}};
    // Like every question it opens on its safe answer: a stray Return, Escape
    // or a click outside answer "not received"; "yes" is chosen on purpose
    // (Tab, then Return, or a click). A scan never answers it (the counter
    // takes scans as codes, and refuses them while paying).
    question.take = [this](int) -> std::optional<bool> {
        // From "yes" until the page after the sale shows, nothing takes a
        // key: the cashier may scan the next customer's first item at once.
        _keysHeld = std::make_shared<KeyHold>(KeyHold::Mode::scansOnly);
        return true;
    };
    QFuture<std::optional<bool>> asked = ask(this, std::move(question));
    const std::optional<bool> answer = co_await asked;
    co_return answer.value_or(false);
}

QCoro::Task<> PaySheet::confirm() {
    _confirming = true;
    QPointer<PaySheet> self(this);
    const Tr tr = t();
    struct Release {
        QPointer<PaySheet> sheet;
        ~Release() {
            if (!sheet) return;
            const bool recorded = sheet->_saving;
            sheet->_confirming = false;
            sheet->_saving = false;
            if (BottomSheet* s = BottomSheet::of(sheet)) s->setDismissable(true);
            sheet->show();
            // The disabled button lost the keyboard while it recorded; a refused
            // recording gives it back, so the next key is not another control's.
            if (recorded && sheet->isVisible()) sheet->_approve->setFocus(Qt::OtherFocusReason);
            // Keys typed while it recorded reach the sheet now (a recorded sale
            // took them along to the page that follows it).
            sheet->_keysHeld.reset();
        }
    } release{self};
    // From the first press until the recording ends the sheet stays.
    if (BottomSheet* s = BottomSheet::of(this)) s->setDismissable(false);

    if (!checkFields()) co_return;
    const std::optional<Figures> f = figures();
    if (!f) {
        // The message under the total says why already; Approve points to it.
        if (!_tooLarge->isVisible()) setErrorText(tr("amount_too_large"));
        co_return;
    }
    const std::optional<std::int64_t> credit = amountOf(_methods.value(PaymentMethod::credit));
    pickCustomer();
    if (!_customerId && !_customers->currentText().isEmpty()) _customers->setEditText(QString());
    if (credit && *credit > 0 && !_customerId) {
        setErrorText(tr("credit_needs_customer"));
        co_return;
    }
    const std::int64_t saleDiscount = f->totals.saleDiscountKobo;
    if (saleDiscount > 0) {
        const std::optional<SaleTotals> plain = safeTotals(_cart);
        if (!plain || !_discountOk(plain->totalKobo, saleDiscount)) co_return;
    }
    if (const std::optional<QString> problem = paymentProblem(f->toPay, f->parts)) {
        setErrorText(tr(QStringLiteral("sale_") + *problem));
        co_return;
    }
    QCoro::Task<bool> asking = approve(*f);
    const bool received = co_await std::move(asking);
    if (!self || !received) co_return;

    _saving = true;
    setErrorText({});
    show();

    NewSale sale{.lines = _cart,
                 .customerId = _customerId,
                 .discountReason = _discountReason->text().trimmed().isEmpty()
                                       ? std::nullopt
                                       : std::optional<QString>(_discountReason->text().trimmed()),
                 .feeKobo = f->totals.feeKobo,
                 .feeNote = _feeNote->text(),
                 .payments = f->parts,
                 .saleDiscountKobo = saleDiscount,
                 .vat = vat(),
                 .shiftId = std::nullopt,
                 .tradeIns = _tradeIns};
    try {
        QFuture<std::optional<Shift>> shiftRead = read(staffRepoProvider)->openShift();
        const std::optional<Shift> shift = co_await shiftRead;
        if (!self) co_return;
        if (shift) sale.shiftId = shift->id;
        QFuture<SavedSale> recording = read(salesRepoProvider)->recordSale(sale);
        const SavedSale saved = co_await recording;
        if (!self) co_return;
        emit recorded(saved);
    } catch (const NotEnoughStock& e) {
        if (self)
            setErrorText(tr("not_enough_stock",
                            {{QStringLiteral("item"), e.item()},
                             {QStringLiteral("have"), figureText(e.haveMilli(), tr("needs_fix"), Bound::movement)}}));
    } catch (const SaleProblem& e) {
        if (self) setErrorText(tr(QStringLiteral("sale_") + e.code()));
    } catch (const SerialProblem& e) {
        if (self) setErrorText(serialRefusalText(tr, e));
    } catch (const std::exception&) {
        // Nothing was recorded; the store's own cause (a full disk, a file
        // that cannot be written) is named as on every other page.
        if (self) handleActionError(this, std::current_exception(), {});
    }
}

QCoro::Task<> PaySheet::askRate() {
    QPointer<PaySheet> self(this);
    auto* field = new TextField(t()("vat_rate"));
    field->lineEdit()->setSuffix(QStringLiteral("%"));
    field->setText(formatPercent(_vatBp).remove(QLatin1Char('%')));
    const TextProblem problem = [this](const QString& typed) {
        return readVatRate(typed) ? QString() : t()("vat_rate_range");
    };
    QFuture<std::optional<QString>> asked = askText(this, t(), t()("vat_rate"), field, problem);
    const std::optional<QString> text = co_await asked;
    if (!self || !text) co_return;
    const std::optional<std::int64_t> bp = readVatRate(*text);
    if (!bp) co_return;
    changeVat([this, v = *bp] { _vatBp = v; });
}

// --- Opening -----------------------------------------------------------------

bool PaySheet::holdsWork() const {
    if (!_tradeIns.empty()) return true;
    int paid = 0;
    for (MoneyField* field : _methods)
        if (!field->text().trimmed().isEmpty()) ++paid;
    return paid > 1 || !_fee->text().trimmed().isEmpty() || !_discount->text().trimmed().isEmpty();
}

QFuture<std::optional<PaidSale>> openPaySheet(QWidget* context, ProviderContainer& container,
                                              const std::vector<CartLine>& cart, DiscountCheck discountOk) {
    auto* sheet = new PaySheet(container, cart, std::move(discountOk));
    auto sale = std::make_shared<std::optional<PaidSale>>();
    QObject::connect(sheet, &PaySheet::recorded, sheet, [sheet, sale](const SavedSale& s) {
        guarded(sheet, [sheet, sale, &s] {
            *sale = PaidSale{s, sheet->tradeIns(), sheet->keysHeld()};
            if (BottomSheet* b = BottomSheet::of(sheet)) b->answer(QVariant(true));
        });
    });
    auto promise = std::make_shared<QPromise<std::optional<PaidSale>>>();
    promise->start();
    // The answer always comes, with none when the sheet or the page goes away
    // first: whoever waits never reads a future without a result.
    const auto answer = [promise, sale] {
        if (promise->future().isFinished()) return;
        promise->addResult(*sale);
        promise->finish();
    };
    auto* watcher = new QFutureWatcher<BottomSheet::Answer>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, answer] {
        answer();
        watcher->deleteLater();
    });
    QObject::connect(watcher, &QObject::destroyed, [answer] { answer(); });
    watcher->setFuture(BottomSheet::open(context, sheet));
    // Typed amounts, a split or a trade-in are work: Escape or a click beside
    // the sheet asks before they go.
    if (BottomSheet* b = BottomSheet::of(sheet)) {
        const Tr tr = container.read(trProvider);
        b->setWorkToLose([sheet, leave = typedWorkQuestion(tr)] {
            return sheet->holdsWork() ? std::optional<LeaveQuestion>(leave) : std::nullopt;
        });
    }
    return promise->future();
}

}  // namespace tavo
