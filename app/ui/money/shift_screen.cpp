/*
 * Runs the cashier's shift on one page. A stacked form either opens a shift with an opening float
 * or, while one is open, shows its cash rows and the expected drawer and closes the shift with the
 * counted cash. load() reads the open shift, its cash and, when the expected cash is held, the fix
 * leads; show() then redraws everything from those fields. openShift, closeShift and mendPayment
 * change the store and then load again. The result of a close stays in a banner until a shift is
 * open again, and focus is steered so that a doubled key never starts a new shift.
 */
#include "ui/money/shift_screen.h"

#include "domain/money.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/guarded.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QFrame>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>
#include <stdexcept>

namespace tavo {

namespace {

// These are the labels of the five cash rows, in the order show() fills their amounts. Each key
// also becomes the object name of its amount widget.
constexpr const char* kRowKeys[5] = {trKey("opening_float"), trKey("cash_sales"), trKey("cash_debt_payments"),
                                     trKey("cash_refunds"), trKey("cash_expenses")};

}  // namespace

ShiftScreen::ShiftScreen(ProviderContainer& container, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("shiftScreen"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    _banner = new InfoBanner(QString(), BannerKind::ok, {}, {}, content);
    _banner->setObjectName(QStringLiteral("shiftResult"));
    // After a close the result holds the keyboard, so a key pressed twice never
    // reaches the opening form: the next shift opens only when asked for.
    _banner->setFocusPolicy(Qt::TabFocus);
    _banner->hide();
    column->addWidget(_banner);
    _fixLead = new FixLeadBanner(content);
    column->addWidget(_fixLead);

    // Page 0 opens a shift and page 1 closes one. show() reads the current index before switching,
    // to tell whether the form just changed.
    _forms = new QStackedWidget(content);
    // No open shift: the form that opens one.
    auto* openForm = new QWidget(_forms);
    auto* openColumn = new QVBoxLayout(openForm);
    openColumn->setContentsMargins(0, 0, 0, 0);
    openColumn->setSpacing(14);
    _hint = makeLabel(16, 400, theme::kMutedText, openForm);
    _opening = new MoneyField(QString(), true, openForm);
    _opening->setObjectName(QStringLiteral("openingCash"));
    _open = makeButton(QString(), theme::kFilled, openForm);
    _open->setObjectName(QStringLiteral("openShift"));
    openColumn->addWidget(_hint);
    openColumn->addWidget(_opening);
    openColumn->addWidget(_open);
    openColumn->addStretch(1);

    // An open shift: its cash and the form that closes it.
    auto* closeForm = new QWidget(_forms);
    auto* closeColumn = new QVBoxLayout(closeForm);
    closeColumn->setContentsMargins(0, 0, 0, 0);
    closeColumn->setSpacing(14);
    auto* card = new QFrame(closeForm);
    card->setProperty("card", true);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(18, 14, 18, 14);
    cardColumn->setSpacing(10);
    for (int i = 0; i < 5; ++i) {
        _amounts[i] = new MoneyText(0, 16, std::nullopt, 700, card);
        _amounts[i]->setObjectName(QString::fromLatin1(kRowKeys[i]));
        _rows[i] = new KV(QString(), _amounts[i], card);
        cardColumn->addWidget(_rows[i]);
    }
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kLine).name()));
    cardColumn->addWidget(divider);
    _expected = new MoneyText(0, 22, std::nullopt, 700, card);
    _expected->setObjectName(QStringLiteral("expectedInDrawer"));
    _expectedRow = new KV(QString(), _expected, card);
    cardColumn->addWidget(_expectedRow);
    _counted = new MoneyField(QString(), false, closeForm);
    _counted->setObjectName(QStringLiteral("closingCash"));
    _close = makeButton(QString(), theme::kFilled, closeForm);
    _close->setObjectName(QStringLiteral("closeShift"));
    closeColumn->addWidget(card);
    closeColumn->addWidget(_counted);
    closeColumn->addWidget(_close);
    closeColumn->addStretch(1);

    _forms->addWidget(openForm);
    _forms->addWidget(closeForm);
    column->addWidget(_forms);
    column->addStretch(1);
    setContent(new PageBody(content, 760));

    // The handlers capture only a QPointer and check it before awaiting, so a page destroyed
    // before the click is handled is never touched.
    QPointer<ShiftScreen> self(this);
    onClickAsync(_open, this, [self]() -> QCoro::Task<> {
        if (self) co_await self->openShift();
    });
    onClickAsync(_close, this, [self]() -> QCoro::Task<> {
        if (self) co_await self->closeShift();
    });
    // Enter clicks the form's button, and click() does nothing on a disabled button, so a held
    // Close also ignores Enter.
    connect(_opening->lineEdit(), &QLineEdit::returnPressed, _open, &QPushButton::click);
    connect(_counted->lineEdit(), &QLineEdit::returnPressed, _close, &QPushButton::click);
    // Typing clears the error left by the last attempt.
    connect(_opening->lineEdit(), &QLineEdit::textChanged, this, [this] { _opening->setError(QString()); });
    connect(_counted->lineEdit(), &QLineEdit::textChanged, this, [this] { _counted->setError(QString()); });

    retranslate();
    show();
    // Watches the store's changes (a Fix on the page a lead opened, a sale,
    // a sync) and loads.
    refresh();
}

void ShiftScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("my_shift"));
    _hint->setText(tr("start_shift_hint"));
    _opening->setLabel(tr("opening_cash"));
    _open->setText(tr("open_shift"));
    for (int i = 0; i < 5; ++i) _rows[i]->setLabel(tr(kRowKeys[i]));
    _expectedRow->setLabel(tr("expected_in_drawer"));
    _counted->setLabel(tr("closing_cash_counted"));
    _close->setText(tr("close_shift"));
    show();
}

void ShiftScreen::refresh() {
    // Watching the tick ties this page to every bump, such as the one mendPayment makes.
    watch(tickProvider);
    load();
}

// The shift and its cash are read before the page is touched, and self is checked after each await
// because the page may close meanwhile. The four fields are set together, so show() sees one whole
// load.
void ShiftScreen::load() {
    QPointer<ShiftScreen> self(this);
    const std::shared_ptr<StaffRepo> repo = read(staffRepoProvider);
    guardedAsync(this, [self, repo]() -> QCoro::Task<> {
        const std::optional<Shift> shift = co_await repo->openShift();
        std::optional<ShiftCash> cash;
        if (shift) cash = co_await repo->shiftCash(*shift);
        if (!self) co_return;
        // A held drawer names the row behind it: the rows the drawer counts,
        // by shift.
        FixLeads leads;
        // Leads are looked up only when the expected cash is held; otherwise they stay empty.
        if (shift && cash && !cash->expectedHolds()) {
            QFuture<FixLeads> finding = repo->shiftFixLeads(*shift);
            leads = co_await finding;
            if (!self) co_return;
        }
        self->_shift = shift;
        self->_cash = cash;
        self->_leads = leads;
        self->_loaded = true;
        self->show();
    });
}

void ShiftScreen::show() {
    const Tr& tr = read(trProvider);
    const bool open = _shift.has_value() && _cash.has_value();
    // The result belongs to the shift just closed: once a shift is open again
    // (here or on another device) it would read as the new shift's.
    if (open) _result.reset();
    if (_result) {
        const std::int64_t r = *_result;
        // A negative result reads as short and a positive one as excess, each shown by its size:
        // -1500 shows the figure for 1500 under cash_short.
        if (r == 0) {
            _banner->setKind(BannerKind::ok);
            _banner->setText(tr("cash_correct"));
        } else {
            _banner->setKind(BannerKind::problem);
            const QString amount = figureText(r < 0 ? -r : r, tr("needs_fix"));
            _banner->setText(tr(r < 0 ? "cash_short" : "cash_excess", {{QStringLiteral("amount"), amount}}));
        }
    }
    // A held figure behind the expected cash: the drawer cannot be checked until it is mended.
    const bool held = open && !_cash->expectedHolds();
    if (held) {
        _banner->setKind(BannerKind::problem);
        _banner->setText(tr("shift_needs_fix"));
    }
    _banner->setVisible(_result.has_value() || held);
    if (held) {
        _fixLead->setLeads(_leads, tr);
        // A debt payment (or a payment of a sale the store does not have) is
        // mended here, by the owner; anyone else is told who can.
        if (_leads.first && _leads.first->kind == FixLead::Kind::payment) {
            // Only a user who may delete records gets the Fix button; everyone else sees the lead
            // followed by who can mend it.
            if (read(canProvider(Permission::deleteRecords))) {
                QPointer<ShiftScreen> self(this);
                const FixLead lead = *_leads.first;
                // The action keeps its own copy of the lead, so a later load that replaces _leads
                // does not change which payment is mended.
                _fixLead->setAction(tr("fix_item"), [self, lead] {
                    if (self)
                        guardedAsync(self, [self, lead]() -> QCoro::Task<> {
                            if (self) co_await self->mendPayment(lead);
                        });
                });
                _fixLead->actionButton()->setObjectName(QStringLiteral("mendPayment"));
            } else {
                _fixLead->setText(_fixLead->text() + u'\n' + tr("only_owner_can_fix"));
            }
        }
    } else {
        _fixLead->hide();
    }
    // While the expected cash is held, neither the button nor Enter can close the shift.
    _close->setEnabled(!held);
    const bool wasOpen = _forms->currentIndex() == 1;
    _forms->setCurrentIndex(open ? 1 : 0);
    if (open) {
        const ShiftCash& c = *_cash;
        // Refunds and expenses are shown negated, as cash going out of the drawer.
        const std::int64_t values[5] = {c.openingKobo, c.cashSalesKobo, c.cashDebtPaymentsKobo, -c.cashRefundsKobo,
                                        -c.cashExpensesKobo};
        for (int i = 0; i < 5; ++i) _amounts[i]->setAmount(values[i]);
        _expected->setFixText(tr("needs_fix"));
        _expected->setAmount(c.expectedKobo());
    }
    // Right after a close empties the form, the result banner takes the keyboard. Otherwise the
    // field of the shown form gets focus when the form changes or before the first load, unless
    // the banner already holds it.
    if (_result && !open && wasOpen) {
        _banner->setFocus(Qt::OtherFocusReason);
    } else if ((open != wasOpen || !_loaded) && !(_result && _banner->hasFocus())) {
        (open ? _counted : _opening)->lineEdit()->setFocus();
    }
}

// Asks before mending the payment that the lead names. The tick is bumped whether or not the mend
// succeeded, and before the self check, so other pages reload even if this one has gone; the
// container is taken before the awaits for that reason.
QCoro::Task<> ShiftScreen::mendPayment(FixLead lead) {
    QPointer<ShiftScreen> self(this);
    const Tr& tr = t();
    const QString named = fixLeadText({lead, 1}, tr);
    QFuture<bool> asking =
        confirm(this, tr("fix_item"), named + u'\n' + tr("payment_needs_fix"), tr("cancel"), tr("fix_item"));
    const bool yes = co_await asking;
    if (!yes || !self) co_return;
    const std::shared_ptr<DebtsRepo> repo = read(debtsRepoProvider);
    ProviderContainer& state = container();
    QFuture<bool> mending = repo->mendPayment(lead.id);
    const bool done = co_await mending;
    // Every page showing the drawer or the balance reads again, this one too.
    state.notifier(tickProvider).bump();
    if (!self) co_return;
    // The last argument is true when the mend failed, as with the page's other error toasts.
    toast(self, self->t()(done ? "payment_fixed" : "fix_not_done"), !done);
    self->_counted->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Used when the store refused a change because the shift had already changed elsewhere. It says
// why, then reloads so the form matches the store.
void ShiftScreen::changedElsewhere(const char* key) {
    toast(this, read(trProvider)(key), true);
    load();
}

// A blank field is accepted and checked(0) opens with zero. An invalid entry shows a detailed
// problem when too large or marked, need_amount otherwise, both on the field and as a toast, and
// nothing is stored.
QCoro::Task<> ShiftScreen::openShift() {
    // A blank field opens with no float; something unreadable is never ₦0.
    const FieldValue opening = readKobo(_opening->lineEdit());
    if (opening.isInvalid()) {
        const QString text = opening.isTooLarge() || opening.isMarked()
                                 ? fieldProblem(t(), opening, _opening->label(), true)
                                 : t()("need_amount");
        _opening->setError(text);
        toast(this, text, true);
        co_return;
    }
    QPointer<ShiftScreen> self(this);
    const std::shared_ptr<StaffRepo> repo = read(staffRepoProvider);
    try {
        co_await repo->startShift(opening.checked(0));
    } catch (const std::logic_error& e) {
        // Any other logic_error still propagates; only a shift opened elsewhere is turned into a
        // reload.
        if (std::string_view(e.what()) != "shift already open") throw;
        if (self) self->changedElsewhere(trKey("shift_already_open"));
        co_return;
    }
    if (!self) co_return;
    // Clearing the field before load keeps workToLose from asking about a float that is already
    // saved.
    self->_opening->setText(QString());
    self->load();
}

// Unlike opening, a blank field is refused here, so a count of zero has to be typed. A missing
// shift is refused with the same message.
QCoro::Task<> ShiftScreen::closeShift() {
    // A close is final and stored: it needs a counted amount ("0" is one).
    const FieldValue counted = readKobo(_counted->lineEdit());
    if (!counted.isValue() || !_shift) {
        const QString text = counted.isTooLarge() || counted.isMarked()
                                 ? fieldProblem(t(), counted, _counted->label(), true)
                                 : t()("need_amount");
        _counted->setError(text);
        toast(this, text, true);
        co_return;
    }
    QPointer<ShiftScreen> self(this);
    const std::shared_ptr<StaffRepo> repo = read(staffRepoProvider);
    std::int64_t result = 0;
    try {
        // closeShift returns the difference the banner shows: negative means short, positive means
        // excess and zero means correct.
        result = co_await repo->closeShift(*_shift, counted.checked());
    } catch (const TooLarge&) {
        // Nothing was stored: a figure behind the expected cash needs a fix first.
        if (self) self->changedElsewhere(trKey("shift_needs_fix"));
        co_return;
    } catch (const std::logic_error& e) {
        if (std::string_view(e.what()) != "shift already closed") throw;
        if (self) self->changedElsewhere(trKey("shift_already_closed"));
        co_return;
    }
    if (!self) co_return;
    self->_counted->setText(QString());
    // The result is set and the shift cleared before show(), so the open form appears at once with
    // the banner holding the focus; load() then reads the store again.
    self->_result = result;
    self->_shift.reset();
    self->_cash.reset();
    self->show();
    self->load();
}

// Asks only about the field of the shown form, and not while its button is disabled, since that
// entry could not be saved then.
std::optional<LeaveQuestion> ShiftScreen::workToLose() {
    const bool closing = _forms->currentIndex() == 1;
    const MoneyField* field = closing ? _counted : _opening;
    const QPushButton* action = closing ? _close : _open;
    if (field->text().trimmed().isEmpty() || !action->isEnabled()) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_shift_title"), tr(closing ? "leave_shift_close_body" : "leave_shift_open_body")};
}

void ShiftScreen::focusInEvent(QFocusEvent* event) {
    // The page hands the focus on to where the cashier types first.
    BarPage::focusInEvent(event);
    // The banner is visible on the open form only after a close, so the focus stays there rather
    // than jumping to the float field.
    if (_banner->isVisible() && _forms->currentIndex() == 0)
        _banner->setFocus(event->reason());  // the result of the close just made
    else (_forms->currentIndex() == 1 ? _counted : _opening)->lineEdit()->setFocus(event->reason());
}

}  // namespace tavo
