#include "ui/money/expenses_screen.h"

#include "data/report_repo.h"
#include "domain/money.h"
#include "domain/roles.h"
#include "ui/kit/card_list.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/guarded.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tavo {

namespace {

// The category words with their keys, in the order of the chips.
struct CategoryKey {
    const char* word;
    const char* key;
};
constexpr CategoryKey kCategories[] = {{"transport", trKey("exp_transport")},
                                       {"rent", trKey("exp_rent")},
                                       {"light", trKey("exp_light")},
                                       {"salary", trKey("exp_salary")},
                                       {"other", trKey("exp_other")}};

}  // namespace

QString expenseCategoryLabel(const Tr& tr, const QString& word) {
    for (const CategoryKey& c : kCategories)
        if (word == QLatin1String(c.word)) return tr(c.key);
    // A category this copy does not know (from a newer copy): its key when the
    // files hold it, else the word as stored.
    const QString key = QStringLiteral("exp_") + word;
    const QString text = tr(key);
    return text == key ? word : text;
}

const QStringList& expenseCategories() {
    static const QStringList words = [] {
        QStringList out;
        for (const CategoryKey& c : kCategories) out.append(QString::fromLatin1(c.word));
        return out;
    }();
    return words;
}

std::int64_t expensesWindowStart(std::int64_t nowMs) { return startOfDayAfter(nowMs, -30); }

const FutureProvider<std::vector<Expense>> recentExpensesProvider{
    "recentExpenses", [](Ref& ref) {
        ref.watch(tickProvider);
        const std::shared_ptr<Ctx> ctx = ref.watch(ctxProvider);
        return ref.watch(salesRepoProvider)->expenses(expensesWindowStart(ctx->now()));
    }};

ExpensesScreen::ExpensesScreen(ProviderContainer& container, QString fixId, QWidget* parent)
    : BarPage(container, parent), _fixId(std::move(fixId)) {
    setObjectName(QStringLiteral("expensesScreen"));
    _body = new QStackedWidget(this);

    auto* denied = new QWidget(_body);
    auto* deniedLayout = new QVBoxLayout(denied);
    deniedLayout->setContentsMargins(24, 24, 24, 24);
    _deniedText = makeLabel(17, 500, theme::kError, denied);
    _deniedText->setObjectName(QStringLiteral("notAllowed"));
    deniedLayout->addWidget(_deniedText, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto* main = new QWidget(_body);
    auto* form = new QWidget(main);
    // As wide as the cards of the list below (760), so the chips keep one row.
    form->setMaximumWidth(760);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    _fix = new InfoBanner(QString(), BannerKind::problem, QString(), {}, form);
    _fix->setObjectName(QStringLiteral("expenseFix"));
    _fix->hide();
    column->addWidget(_fix);
    _chips = new ChoiceChips(expenseCategories(), form);
    _chips->setObjectName(QStringLiteral("category"));
    column->addWidget(_chips);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    _amount = new MoneyField(QString(), true, form);
    _amount->setObjectName(QStringLiteral("amount"));
    _note = new TextField(QString(), form);
    _note->setObjectName(QStringLiteral("note"));
    fields->addWidget(_amount, 2);
    fields->addWidget(_note, 3);
    column->addLayout(fields);
    _save = makeButton(QString(), theme::kFilled, form);
    _save->setObjectName(QStringLiteral("saveExpense"));
    column->addWidget(_save);
    _listTitle = new SectionTitle(QString(), form);
    column->addSpacing(4);
    column->addWidget(_listTitle);

    _list = new CardListView(main);
    _list->setObjectName(QStringLiteral("expenses"));
    _list->setFocusPolicy(Qt::TabFocus);

    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(form, 1000);
    centred->addStretch(1);
    mainLayout->addLayout(centred);
    mainLayout->addWidget(_list, 1);

    _body->addWidget(denied);
    _body->addWidget(main);
    setContent(_body);

    QPointer<ExpensesScreen> self(this);
    onClickAsync(_save, this, [self]() -> QCoro::Task<> {
        if (self) co_await self->save();
    });
    // Enter in either field saves; while a save runs the button is disabled,
    // so a second Enter does nothing.
    for (QLineEdit* edit : {_amount->lineEdit(), _note->lineEdit()})
        connect(edit, &QLineEdit::returnPressed, _save, &QPushButton::click);
    connect(_amount->lineEdit(), &QLineEdit::textChanged, this, [this] { _amount->setError(QString()); });
    // A row that needs a fix, chosen (a click, Enter), is named with its Fix.
    connect(_list, &CardListView::cardActivated, this,
            [this](int row) { guarded(this, [this, row] { choose(row); }); });
    // Anything typed after a save makes the next Enter a save again.
    for (QLineEdit* edit : {_amount->lineEdit(), _note->lineEdit()})
        connect(edit, &QLineEdit::textEdited, this, [this] { _justSaved = false; });

    retranslate();
    refresh();
    _amount->lineEdit()->setFocus();
}

void ExpensesScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("add_expense"));
    QStringList labels;
    for (const CategoryKey& c : kCategories) labels.append(tr(c.key));
    _chips->setLabels(labels);
    _amount->setLabel(tr("amount"));
    _note->setLabel(tr("note_optional"));
    _save->setText(tr("save_expense"));
    _listTitle->setText(tr("last_30_days"));
    _deniedText->setText(tr("not_allowed"));
    _list->setEmptyText(tr("no_expenses_yet"));
    refresh();
}

void ExpensesScreen::refresh() {
    const bool allowed = watch(canProvider(Permission::recordExpense));
    _body->setCurrentIndex(allowed ? 1 : 0);
    if (!allowed) return;
    const AsyncValue<std::vector<Expense>>& value = watch(recentExpensesProvider);
    const Tr& tr = t();
    std::vector<CardItem> cards;
    for (const Expense& e : value.valueOrNone().value_or(std::vector<Expense>{})) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(e.createdAt).toLocalTime();
        CardItem card;
        card.title = expenseCategoryLabel(tr, e.category);
        // With its time: a lead names an expense by its day and time.
        card.subtitle = QStringLiteral("%1/%2 %3")
                            .arg(at.date().day())
                            .arg(at.date().month())
                            .arg(at.toString(QStringLiteral("HH:mm")));
        // The expense the page was opened (or chosen) to mend stays marked.
        card.marked = !_fixId.isEmpty() && e.id == _fixId && !withinBound(Bound::amount, e.amountKobo);
        if (!e.note.isEmpty()) card.subtitle += QStringLiteral(" · ") + e.note;
        card.trailing = figureText(e.amountKobo, tr("needs_fix"), Bound::amount);
        if (!withinBound(Bound::amount, e.amountKobo)) card.trailingColor = theme::kError;
        card.data = e.id;
        cards.push_back(std::move(card));
    }
    _list->cards()->setItems(std::move(cards));

    // The expense a lead opened the page for, or a row of the list chosen,
    // while it needs a fix: named, with its Fix for the owner (anyone else is
    // told who can mend it), and chosen on the list.
    _shown = value.valueOrNone().value_or(std::vector<Expense>{});
    const std::vector<Expense>& shown = _shown;
    const auto fix = std::find_if(shown.begin(), shown.end(), [this](const Expense& e) {
        return !_fixId.isEmpty() && e.id == _fixId && !withinBound(Bound::amount, e.amountKobo);
    });
    if (fix == shown.end()) {
        _fix->hide();
        return;
    }
    const QString named = fixLeadText({FixLead{FixLead::Kind::expense, fix->id, fix->category, fix->createdAt}, 1}, tr);
    if (read(canProvider(Permission::deleteRecords))) {
        _fix->setText(named);
        _fix->setAction(tr("fix_item"), [this] { mend(); });
        _fix->actionButton()->setObjectName(QStringLiteral("mendExpense"));
    } else {
        _fix->setText(named + u'\n' + tr("only_owner_can_fix"));
        _fix->setAction({}, {});
    }
    _fix->show();
    _list->setCurrentIndex(_list->model()->index(static_cast<int>(fix - shown.begin()), 0));
}

void ExpensesScreen::choose(int row) {
    const std::vector<CardItem>& cards = _list->cards()->items();
    if (row < 0 || row >= static_cast<int>(cards.size())) return;
    // Only a row that needs a fix has anything to do when chosen.
    for (const Expense& e : _shown)
        if (e.id == cards[static_cast<std::size_t>(row)].data.toString() && !withinBound(Bound::amount, e.amountKobo)) {
            _fixId = e.id;
            refresh();
            if (_fix->actionButton() && _fix->actionButton()->isVisible())
                _fix->actionButton()->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void ExpensesScreen::mend() {
    guardedAsync(this, [this]() -> QCoro::Task<> {
        QPointer<ExpensesScreen> self(this);
        ProviderContainer& c = container();
        const Tr& tr = t();
        QFuture<bool> asking = confirm(this, tr("fix_item"), tr("expense_needs_fix"), tr("cancel"), tr("fix_item"));
        const bool yes = co_await asking;
        if (!yes || !self) co_return;
        QFuture<bool> mending = c.read(salesRepoProvider)->mendExpense(_fixId);
        const bool done = co_await mending;
        c.notifier(tickProvider).bump();
        if (!self) co_return;
        if (done) toast(self, self->t()("expense_fixed"));
        // The keyboard goes back to the page's first control.
        self->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<> ExpensesScreen::save() {
    const FieldValue amount = readKobo(_amount->lineEdit());
    // Enter again on the fields a save has just emptied is not a new expense:
    // "Saved." stays, with no error on the empty field.
    if (_justSaved && amount.isBlank()) co_return;
    if (!amount.isValue() || amount.checked() < 1) {
        const QString text = amount.isTooLarge() || amount.isMarked()
                                 ? fieldProblem(t(), amount, _amount->label(), true)
                                 : t()("need_amount");
        _amount->setError(text);
        toast(this, text, true);
        _amount->lineEdit()->setFocus();
        co_return;
    }
    QPointer<ExpensesScreen> self(this);
    const QString category = _chips->currentValue();
    const QString note = _note->text().trimmed();
    const std::shared_ptr<StaffRepo> staff = read(staffRepoProvider);
    const std::shared_ptr<SalesRepo> sales = read(salesRepoProvider);
    ProviderContainer& state = container();
    // Plain statements around co_await: a temporary in a conditional
    // expression inside a co_await does not survive the suspension (g++ 12).
    std::optional<QString> shiftId;
    if (std::optional<Shift> shift = co_await staff->openShift()) shiftId = shift->id;
    QFuture<void> saved = sales->addExpense(category, amount.checked(), note, shiftId);
    co_await saved;
    if (self) {
        self->_amount->setText(QString());
        self->_note->setText(QString());
    }
    state.notifier(tickProvider).bump();
    if (!self) co_return;
    self->_justSaved = true;
    toast(self, self->t()("saved"));
    self->_amount->lineEdit()->setFocus();
}

std::optional<LeaveQuestion> ExpensesScreen::workToLose() {
    // While the save runs (its button off) the fields are on their way to the store.
    const bool typed = !_amount->text().trimmed().isEmpty() || !_note->text().trimmed().isEmpty();
    if (!typed || !_save->isEnabled() || _body->currentIndex() != 1) return std::nullopt;
    const Tr& tr = t();
    return LeaveQuestion{tr("leave_expense_title"), tr("leave_expense_body")};
}

void ExpensesScreen::focusInEvent(QFocusEvent* event) {
    // The page hands the focus on to where the cashier types first.
    BarPage::focusInEvent(event);
    if (QWidget* first = _body->currentIndex() == 1 ? static_cast<QWidget*>(_amount->lineEdit()) : nullptr)
        first->setFocus(event->reason());
}

}  // namespace tavo
