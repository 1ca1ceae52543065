#include "ui/sell/sale_detail_screen.h"

#include "domain/serials.h"

#include "domain/money.h"
#include "domain/units.h"
#include "ui/kit/guarded.h"
#include "ui/kit/dialog_frame.h"
#include "ui/kit/question.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/sell/receipt_screen.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavo {

namespace {

constexpr char16_t kUndoIcon = 0xe166;

QFrame* card(QWidget* parent, const QString& name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 10px; }")
                         .arg(name, QColor(theme::kLine).name()));
    return f;
}

/// A stored amount of one row as shown: held (needs a fix) past an amount's
/// bound, which no line, payment or sale total may pass.
std::int64_t amountOf(std::int64_t kobo) { return withinBound(Bound::amount, kobo) ? kobo : kHeldFigure; }

}  // namespace

std::optional<PaymentMethod> refundMethodFor(const std::vector<Payment>& payments) {
    // What is left of each method once its refunds (stored below 0) are taken
    // off, in the order the sale's payments were made.
    std::vector<std::pair<QString, std::int64_t>> left;
    for (const Payment& p : payments) {
        auto it = std::find_if(left.begin(), left.end(), [&](const auto& m) { return m.first == p.method; });
        if (it == left.end()) {
            if (p.kind != QLatin1String("sale")) continue;
            it = left.insert(left.end(), {p.method, 0});
        }
        it->second += p.amountKobo;
    }
    for (const auto& [name, amount] : left) {
        const PaymentMethod m = parsePaymentMethod(name);
        // A trade-in is never paid back as a phone.
        if (amount > 0 && m != PaymentMethod::tradeIn) return m;
    }
    return std::nullopt;
}

SaleDetailScreen::SaleDetailScreen(ProviderContainer& container, QString saleId, QWidget* parent)
    : BarPage(container, parent), _saleId(std::move(saleId)) {
    setObjectName(QStringLiteral("saleDetailScreen"));
    _receipt = bar()->addAction(icons::kReceipt, QString(), QStringLiteral("showReceipt"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);
    _spinner = new BusySpinner(40, content);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _error = new InfoBanner(QString(), BannerKind::problem, QString(), {}, content);
    _error->setObjectName(QStringLiteral("loadError"));
    column->addWidget(_error);
    _body = new QWidget(content);
    _rows = new QVBoxLayout(_body);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    column->addWidget(_body);
    column->addStretch(1);
    setContent(new PageBody(content, 760));
    connect(_receipt, &QAbstractButton::clicked, this, [this] {
        guarded(this, [this] {
            if (_sale) openReceipt(this, this->container(), _saleId, 0);
        });
    });
    retranslate();
    refresh();
}

void SaleDetailScreen::retranslate() {
    const Tr& tr = t();
    _receipt->setToolTip(tr("receipt"));
    _error->setText(tr("loading_failed"));
    _error->setAction(tr("retry"), [this] { guardedAsync(this, [this] { return load(); }); });
    show();
}

void SaleDetailScreen::refresh() {
    watch(tickProvider);
    guardedAsync(this, [this] { return load(); });
}

QCoro::Task<> SaleDetailScreen::load() {
    QPointer<SaleDetailScreen> self(this);
    const std::uint64_t generation = ++_generation;
    _loading = true;
    _failed = false;
    show();
    std::shared_ptr<SalesRepo> repo = read(salesRepoProvider);
    std::optional<SavedSale> sale;
    QHash<QString, std::int64_t> returned;
    bool needsFix = false, off = false;
    // The page may be gone when a read ends: nothing of it is touched before
    // the check below.
    const QString saleId = _saleId;
    try {
        QFuture<std::optional<SavedSale>> reading = repo->saleDetail(saleId);
        sale = co_await reading;
        if (sale) {
            QFuture<bool> past = repo->saleNeedsFix(saleId);
            needsFix = co_await past;
            if (needsFix) {
                QFuture<bool> adds = repo->saleNoLongerAddsUp(saleId);
                off = co_await adds;
            }
            for (const SaleLine& line : sale->lines) {
                QFuture<std::int64_t> back = repo->returnedFor(line.id);
                const std::int64_t qty = co_await back;
                returned.insert(line.id, qty);
            }
        }
    } catch (const std::exception&) {
        if (!self || generation != self->_generation) co_return;
        _loading = false;
        _failed = true;
        show();
        co_return;
    }
    if (!self || generation != self->_generation) co_return;
    _loading = false;
    _returning = false;
    _sale = std::move(sale);
    _returned = std::move(returned);
    _needsFix = needsFix;
    _off = off;
    show();
}

void SaleDetailScreen::mend() {
    guardedAsync(this, [this]() -> QCoro::Task<> {
        QPointer<SaleDetailScreen> self(this);
        ProviderContainer& c = container();
        const Tr& tr = t();
        const bool off = _off;
        QFuture<bool> asking = confirm(this, tr("fix_item"), tr(off ? "sale_off_needs_fix" : "sale_needs_fix"),
                                       tr("cancel"), tr("fix_item"));
        const bool yes = co_await asking;
        if (!yes || !self) co_return;
        QFuture<int> mending = c.read(salesRepoProvider)->mendSale(_saleId);
        const int changed = co_await mending;
        c.notifier(tickProvider).bump();
        if (!self) co_return;
        if (changed > 0 && off) {
            // The sale is gone from every figure: the page has nothing left
            // to show, and goes back to the one that led here.
            QWidget* window = self->window();
            if (Navigator* nav = Navigator::of(self); nav && nav->top() == self) nav->pop();
            toast(window, self->t()("sale_off_fixed"));
        } else if (changed > 0) {
            toast(self, self->t()("sale_fixed"));
        }
    });
}

void SaleDetailScreen::show() {
    _spinner->setVisible(!_sale && !_failed);
    _error->setVisible(_failed);
    _receipt->setEnabled(_sale.has_value());
    // The line whose return button has the keyboard keeps it (or passes it on)
    // across the rebuild of the rows.
    // (While a dialog or another window is active, the one this window will give
    // the focus back to.)
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window()) focus = window()->focusWidget();
    const bool focusInRows = focus && _body->isAncestorOf(focus);
    const bool keepFocus = focusInRows && !focus->property("saleLineId").isNull();
    const bool fixHadFocus = focusInRows && focus->objectName() == QLatin1String("mendSale");
    if (keepFocus) _focusLine = focus->property("saleLineId").toString();
    _returnButtons.clear();
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (!_sale) {
        bar()->setTitle(QString());
        return;
    }
    const Tr& tr = t();
    bar()->setTitle(_sale->sale.number);
    // Numbers past their bounds (written before the store refused them): the
    // owner can set them to 0 here, as an item's page mends its own.
    QPushButton* fixButton = nullptr;
    if (_needsFix) {
        const bool canMend = read(canProvider(Permission::deleteRecords));
        // Anyone else is told who can mend it.
        const QString said = tr(_off ? "sale_off_needs_fix" : "sale_needs_fix");
        const QString text = canMend ? said : said + u'\n' + tr("only_owner_can_fix");
        auto* fix =
            new InfoBanner(text, BannerKind::problem, canMend ? tr("fix_item") : QString(),
                           canMend ? std::function<void()>([this] { mend(); }) : std::function<void()>(), _body);
        fix->setObjectName(QStringLiteral("needsFixBanner"));
        if (canMend) fix->actionButton()->setObjectName(QStringLiteral("mendSale"));
        _rows->addWidget(fix);
        fixButton = canMend ? fix->actionButton() : nullptr;
    }
    for (const SaleLine& line : _sale->lines) {
        QFrame* row = card(_body, QStringLiteral("saleLine"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 10, 8, 10);
        auto* left = new QVBoxLayout;
        QLabel* name = makeLabel(16, 700, theme::kDarkText, row);
        name->setObjectName(QStringLiteral("lineName"));
        name->setText(line.productName);
        QLabel* qty = makeLabel(14, 400, theme::kMutedText, row);
        qty->setObjectName(QStringLiteral("lineQty"));
        const std::int64_t back = _returned.value(line.id);
        // A quantity past its bound (a row from before the store refused it) is marked, in the page's language.
        QString qtyText =
            figureText(line.qtyMilli, tr("needs_fix"), Bound::quantity) + QLatin1Char(' ') + line.unitName;
        if (back >= 1 && withinBound(Bound::unitSize, line.unitFactorMilli) && line.unitFactorMilli > 0)
            qtyText +=
                QStringLiteral(" · ") +
                tr("returned_qty", {{QStringLiteral("q"), figureText(withinBound(Bound::quantity, back)
                                                                         ? fromBaseMilli(back, line.unitFactorMilli)
                                                                         : kHeldFigure,
                                                                     tr("needs_fix"), Bound::quantity)}});
        qty->setText(qtyText);
        left->addWidget(name);
        left->addWidget(qty);
        layout->addLayout(left, 1);
        auto* lineTotal = new MoneyText(amountOf(line.lineTotalKobo), 16, std::nullopt, 700, row);
        lineTotal->setFixText(tr("needs_fix"));
        layout->addWidget(lineTotal);
        // A line whose unit size needs a fix (a stored size below a thousandth
        // or past its bound, as a Fix of the sale leaves it) has no quantity
        // to give back in its unit: it offers no return.
        const bool sizeUsable = line.unitFactorMilli >= 1 && withinBound(Bound::unitSize, line.unitFactorMilli);
        if (back < line.baseQtyMilli && sizeUsable) {
            QPushButton* undo = makeIconButton(kUndoIcon, tr("return"), row);
            undo->setObjectName(QStringLiteral("returnLine"));
            undo->setProperty("saleLineId", line.id);
            _returnButtons.push_back(undo);
            layout->addWidget(undo);
            connect(undo, &QPushButton::clicked, this, [this, line, back] {
                if (_returning) return;
                guardedAsync(
                    this, [this, line, back] { return returnLine(line, back); },
                    [this](std::exception_ptr e) -> std::optional<QString> {
                        try {
                            std::rethrow_exception(e);
                        } catch (const SaleProblem& p) {
                            return t()(QStringLiteral("sale_") + p.code());
                        } catch (...) {
                            return std::nullopt;
                        }
                    });
            });
        }
        _rows->addWidget(row);
    }
    for (const Payment& p : _sale->payments) {
        const QString method = tr(QStringLiteral("method_") + p.method);
        const QString label = p.kind == QLatin1String("refund")
                                  ? tr("refund") + QStringLiteral(" (") + method + QLatin1Char(')')
                                  : method;
        auto* paid = new MoneyText(amountOf(p.amountKobo), 16, std::nullopt, 700, _body);
        paid->setFixText(tr("needs_fix"));
        auto* kv = new KV(label, paid, _body);
        kv->setObjectName(QStringLiteral("paymentRow"));
        _rows->addWidget(kv);
    }
    auto* totalText = new MoneyText(amountOf(_sale->sale.totalKobo), 22, std::nullopt, 800, _body);
    totalText->setFixText(tr("needs_fix"));
    auto* total = new KV(tr("total"), totalText, _body);
    total->setObjectName(QStringLiteral("totalRow"));
    _rows->addWidget(total);
    if (fixButton && (!_fixOffered || fixHadFocus) && !keepFocus) {
        // A page opened to be mended (by keys or a click) hands the keyboard
        // to its Fix once, as it first shows; a Fix that had it keeps it
        // across a reload.
        _fixOffered = true;
        fixButton->setFocus(Qt::OtherFocusReason);
        // A row added to a shown page shows in a queued call: the focus is
        // given again once it is in sight.
        QTimer::singleShot(0, fixButton, [fix = QPointer<QPushButton>(fixButton)] {
            if (fix && fix->isVisible() && !fix->hasFocus() && !questionShows(fix->window()))
                fix->setFocus(Qt::OtherFocusReason);
        });
    } else if (keepFocus) {
        focusReturnButton();
    } else if (focusInRows) {
        // The control that had the keyboard (the Fix of a mended sale) is gone
        // with the old rows: the page keeps it, for Escape and Alt+Left.
        setFocus(Qt::OtherFocusReason);
    }
}

void SaleDetailScreen::focusReturnButton() {
    if (_focusLine.isEmpty() || !_sale) return;
    // The line's own return button, else the next line's, else the last one before it.
    const auto position = [this](const QString& lineId) {
        for (std::size_t i = 0; i < _sale->lines.size(); ++i)
            if (_sale->lines[i].id == lineId) return static_cast<qsizetype>(i);
        return qsizetype{-1};
    };
    const qsizetype own = position(_focusLine);
    QPushButton* target = nullptr;
    for (const QPointer<QPushButton>& b : _returnButtons) {
        if (!b) continue;
        target = b;
        if (position(b->property("saleLineId").toString()) >= own) break;
    }
    if (!target) {
        // Nothing left to return: the page keeps the keyboard for Escape and Alt+Left.
        _focusLine.clear();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    _focusLine = target->property("saleLineId").toString();
    target->parentWidget()->show();
    target->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> SaleDetailScreen::returnLine(SaleLine line, std::int64_t returnedBase) {
    QPointer<SaleDetailScreen> self(this);
    const Tr tr = t();
    const std::int64_t remaining = line.baseQtyMilli - returnedBase;
    const bool serial = line.serialItemId.has_value();
    const bool hasCustomer = _sale && _sale->sale.customerId.has_value();

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QtyField* qty = nullptr;
    if (!serial) {
        qty = new QtyField(tr("quantity"), line.unitName, content);
        qty->setObjectName(QStringLiteral("returnQty"));
        qty->setText(fieldText(fromBaseMilli(remaining, line.unitFactorMilli), Bound::quantity));
        layout->addWidget(qty);
    }
    QLabel* methodLabel = makeLabel(14, 500, theme::kMutedText, content);
    methodLabel->setText(tr("refund_by"));
    layout->addWidget(methodLabel);
    auto* method = new DropDown(content);
    method->setObjectName(QStringLiteral("refundBy"));
    for (PaymentMethod m : {PaymentMethod::cash, PaymentMethod::transfer, PaymentMethod::pos, PaymentMethod::credit}) {
        // A refund to credit needs the sale's customer to hold it.
        if (m == PaymentMethod::credit && !hasCustomer) continue;
        method->addItem(tr(QStringLiteral("method_") + nameOf(m)), nameOf(m));
    }
    if (const std::optional<PaymentMethod> paid = _sale ? refundMethodFor(_sale->payments) : std::nullopt) {
        const int at = method->findData(nameOf(*paid));
        if (at >= 0) method->setCurrentIndex(at);
    }
    layout->addWidget(method);
    auto* reason = new TextField(tr("reason_optional"), content);
    reason->setObjectName(QStringLiteral("returnReason"));
    layout->addWidget(reason);
    struct Refund {
        std::int64_t baseQty = 0;
        PaymentMethod method = PaymentMethod::cash;
        std::optional<QString> reason;
    };
    Question<Refund> question(QStringLiteral("returnDialog"),
                              tr("return_item", {{QStringLiteral("item"), line.productName}}),
                              {{tr("cancel"), QStringLiteral("returnCancel")}});
    question.content = content;
    question.width = 420;
    question.acts = {{tr("return"), QStringLiteral("returnOk")}};
    // Return in a field returns the line when the fields read; a field that does not says why.
    question.returnInFieldActs = true;
    question.workToLose = fieldsChangedFromNow(content, tr);
    question.take = [=](int) -> std::optional<Refund> {
        Refund a;
        if (qty) {
            const FieldValue v = qty->reading();
            std::int64_t base = 0;
            bool fits = v.isValue();
            if (fits) {
                try {
                    base = toBaseMilli(v.checked(), line.unitFactorMilli);
                    fits = withinBound(Bound::quantity, base);
                } catch (const std::exception&) {
                    fits = false;
                }
            }
            if (fits && base > remaining) {
                // More than is left: the field says so and keeps what was typed.
                qty->setError(tr("sale_return_too_much"));
                return std::nullopt;
            }
            if (!fits || base <= 0) {
                // A blank or nought returns nothing: the field says so.
                qty->setError(v.isBlank() || (fits && base <= 0)
                                  ? tr("need_quantity", {TrArg(QStringLiteral("what"), tr("quantity"))})
                                  : fieldProblem(tr, v.isValue() ? FieldValue::tooLarge() : v, tr("quantity"), false));
                return std::nullopt;
            }
            a.baseQty = base;
        } else {
            a.baseQty = remaining;
        }
        a.method = parsePaymentMethod(method->currentData().toString());
        const QString r = reason->text().trimmed();
        if (!r.isEmpty()) a.reason = r;
        // From the moment the return is answered until the sale is read again
        // after it (or the store refuses it), the line's Return opens nothing:
        // a Return pressed twice never starts a second return on the rest.
        _returning = true;
        return a;
    };
    QFuture<std::optional<Refund>> asked = ask(this, std::move(question));
    if (qty) {
        qty->lineEdit()->setFocus();
        qty->lineEdit()->selectAll();
    }
    const std::optional<Refund> answer = co_await asked;
    if (!self) co_return;
    // The keyboard goes back to the line's return button (or the next one).
    _focusLine = line.id;
    focusReturnButton();
    if (!answer) co_return;
    const Refund a = *answer;
    QFuture<std::int64_t> returning = read(salesRepoProvider)->returnLine(line.id, a.baseQty, a.method, a.reason);
    std::int64_t refund = 0;
    std::optional<QString> againSerial;
    try {
        refund = co_await returning;
    } catch (const SerialProblem& p) {
        // The phone came into stock again after this sale: only one of the
        // two can stand, and the cashier says which.
        if (self) _returning = false;
        if (p.problems().size() != 1 || p.problems().front().second != QLatin1String(serialProblem::receivedAgain))
            throw;
        againSerial = p.problems().front().first;
    } catch (...) {
        if (self) _returning = false;
        throw;
    }
    if (!self) co_return;
    if (againSerial) {
        Question<UnitBack> which(QStringLiteral("returnReceivedAgain"),
                                 tr("return_received_again_title", {{QStringLiteral("serial"), *againSerial}}),
                                 {{tr("cancel"), QStringLiteral("returnAgainCancel")}});
        which.body = tr("return_received_again_body");
        which.acts = {{tr("return_refund_only"), QStringLiteral("returnRefundOnly")},
                      {tr("return_take_back"), QStringLiteral("returnTakeBack")}};
        which.take = [](int act) -> std::optional<UnitBack> {
            return act == 0 ? UnitBack::refundOnly : UnitBack::takeBack;
        };
        QFuture<std::optional<UnitBack>> answering = ask(this, std::move(which));
        const std::optional<UnitBack> stands = co_await answering;
        if (!self || !stands) co_return;
        _returning = true;
        QFuture<std::int64_t> again =
            read(salesRepoProvider)->returnLine(line.id, a.baseQty, a.method, a.reason, *stands);
        try {
            refund = co_await again;
        } catch (...) {
            if (self) _returning = false;
            throw;
        }
        if (!self) co_return;
    }
    container().notifier(tickProvider).bump();
    toast(this, tr("refund_done", {{QStringLiteral("amount"), figureText(refund, tr("needs_fix"), Bound::amount)}}));
}

}  // namespace tavo
