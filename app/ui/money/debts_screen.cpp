/*
 * Shows who owes the business and whom it owes, in two tabs of party cards with a total, and opens
 * a bottom sheet of actions for a chosen party. debtBalancesProvider loads the balances of one
 * party type and watches tickProvider, so each save here ends by bumping the tick, which makes the
 * balances load again. DebtsScreen switches between a refusal page and the tabs on the manageDebts
 * permission. A chosen card's sheet answers with a string that the screen turns into a dialog
 * (addDebt, recordPayment), a sale to open or mendEntry. Dialog values are copied out in onSave,
 * and each coroutine checks that the screen still exists after a co_await before using it.
 */
#include "ui/money/debts_screen.h"

#include "domain/debts.h"
#include "domain/money.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/card_list.h"
#include "ui/kit/destinations.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/floating_button.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/links.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/rows.h"
#include "ui/kit/share.h"
#include "ui/kit/tab_pane.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/money/form_dialog.h"
#include "ui/state/state.h"

#include "engine/channels.h"

#include <QHBoxLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavo {

namespace {

// Icon-font glyphs of the party sheet's rows, in order: took more, payment, reminder, statement
// and statement PDF.
constexpr char16_t kAddCircle = 0xe147;
constexpr char16_t kPayments = 0xef63;
constexpr char16_t kChat = 0xe0b7;
constexpr char16_t kReceipt = 0xe8b0;
constexpr char16_t kPdf = 0xe415;

// Any party type other than kCustomer is handled as a supplier throughout this file.
bool isCustomer(const QString& partyType) { return partyType == kCustomer; }

/// The amount of a money field when it reads as at least 1 kobo.
std::optional<std::int64_t> positiveAmount(const QLineEdit* edit) {
    // A blank field and one reading 0 both give none here, as do unreadable, too large and marked
    // readings, since number() is empty for them.
    const std::optional<std::int64_t> v = readKobo(edit).number();
    if (!v || *v < 1) return std::nullopt;
    return v;
}

/// Shows "need_amount" under a money field that holds something unreadable,
/// and that it is too large past an amount's bound. True when the field is
/// blank or readable.
bool checkAmountField(MoneyField* field, const Tr& tr) {
    // The order of the tests matters: isInvalid is also true for marked and too large readings, so
    // it is tested last, after them. A blank or readable field clears any earlier error.
    const FieldValue v = readKobo(field->lineEdit());
    field->setError(v.isMarked()     ? fieldProblem(tr, v, field->label(), true)
                    : v.isTooLarge() ? tr("amount_too_large")
                    : v.isInvalid()  ? tr("need_amount")
                                     : QString());
    // A blank field passes; callers that need an amount also test positiveAmount.
    return !v.isInvalid();
}

}  // namespace

// Keyed by party type, so customers and suppliers load apart; watching tickProvider makes every
// bump after a save reload them.
const Family<FutureProvider<std::vector<PartyBalance>>, QString> debtBalancesProvider{
    "debtBalances", [](Ref& ref, const QString& partyType) {
        ref.watch(tickProvider);
        return ref.watch(debtsRepoProvider)->balances(partyType, true);
    }};

// Keeps only the digits and turns a leading 0 into 234: "0803-123 4567" gives "08031234567", then
// "2348031234567". "+234803..." keeps its digits as "234803...", and an empty phone gives an empty
// string.
QString reminderNumber(const QString& phone) {
    QString digits;
    for (QChar c : phone)
        if (c >= u'0' && c <= u'9') digits.append(c);
    if (digits.startsWith(u'0')) digits.replace(0, 1, QStringLiteral("234"));
    return digits;
}

// ---------------------------------------------------------------------------
// One tab

PartyList::PartyList(ProviderContainer& container, QString partyType, QWidget* parent)
    : Page(container, parent), _type(std::move(partyType)) {
    // The object name tells the two tabs apart. The header holds, top to bottom, the total row,
    // the nobody-owes banner and the fix banner.
    setObjectName(isCustomer(_type) ? QStringLiteral("customersTab") : QStringLiteral("suppliersTab"));
    auto* header = new QWidget(this);
    // As wide as the cards below, so the total sits at their right edge.
    header->setMaximumWidth(760);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(18, 16, 18, 4);
    column->setSpacing(12);
    auto* totalRow = new QHBoxLayout;
    _totalLabel = makeLabel(17, 600, theme::kMutedText, header);
    _total = new MoneyText(0, 22, std::nullopt, 700, header);
    _total->setObjectName(QStringLiteral("total"));
    totalRow->addWidget(_totalLabel, 1);
    totalRow->addWidget(_total);
    column->addLayout(totalRow);
    _banner = new InfoBanner(QString(), BannerKind::ok, {}, {}, header);
    _banner->setObjectName(QStringLiteral("nobodyOwes"));
    _banner->hide();
    column->addWidget(_banner);
    // A total that needs a fix names the person behind it and opens their sheet.
    _fix = new FixLeadBanner(header);
    column->addWidget(_fix);

    _list = new CardListView(this);
    _list->setObjectName(QStringLiteral("parties"));
    // A row outside _parties is ignored rather than indexing past the vector.
    connect(_list, &CardListView::cardActivated, this, [this](int row) {
        guarded(this, [this, row] {
            if (row >= 0 && row < static_cast<int>(_parties.size()))
                emit partyChosen(_parties[static_cast<std::size_t>(row)]);
        });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretches of 1 on each side of a header stretch of 1000 keep the header centred while it
    // grows to its 760 limit.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(header, 1000);
    centred->addStretch(1);
    layout->addLayout(centred);
    layout->addWidget(_list, 1);
    // Focus given to the tab goes on to the card list.
    setFocusProxy(_list);
    // retranslate already ends in refresh, so the constructor runs refresh twice.
    retranslate();
    refresh();
}

void PartyList::retranslate() {
    const Tr& tr = t();
    _totalLabel->setText(tr("total"));
    // The empty-total text depends on which side this tab shows.
    _banner->setText(tr(isCustomer(_type) ? "no_one_owes_you" : "you_owe_no_one"));
    refresh();
}

void PartyList::refresh() {
    const AsyncValue<std::vector<PartyBalance>>& value = watch(debtBalancesProvider(_type));
    // Until the first list arrives (or when it failed) the list is empty; while
    // it reloads the last one stays.
    _parties = value.valueOrNone().value_or(std::vector<PartyBalance>{});
    const Tr& tr = t();
    const QString fix = tr("needs_fix");
    // Only positive balances add to the total, so a party at 0 or in credit adds nothing.
    FigureSum total;
    std::vector<CardItem> cards;
    cards.reserve(_parties.size());
    for (const PartyBalance& p : _parties) {
        if (p.balanceKobo > 0) total.add(p.balanceKobo);
        CardItem card;
        card.title = p.name;
        // A balance under 1 kobo reads as owing nothing, whatever its days. Otherwise 0 days reads
        // as today, and 3 days gives days_overdue with n = 3.
        card.subtitle = p.balanceKobo < 1   ? tr("owes_nothing")
                        : p.daysOverdue < 1 ? tr("owed_since_today")
                                            : tr("days_overdue", {{QStringLiteral("n"), p.daysOverdue}});
        // figureText shows `fix` in place of a balance past the total's bound.
        card.trailing = figureText(p.balanceKobo, fix);
        card.trailingColor = p.balanceKobo >= 1 ? theme::kError : theme::kMutedText;
        card.data = p.id;
        cards.push_back(std::move(card));
    }
    _total->setFixText(fix);
    _total->setAmount(total.figure());
    // These pointers into _parties last only until the next refresh replaces the vector, so the
    // fix callback captures a copy of the first held party, not a pointer to it.
    std::vector<const PartyBalance*> held;
    for (const PartyBalance& p : _parties)
        if (!withinBound(Bound::total, p.balanceKobo)) held.push_back(&p);
    if (held.empty()) {
        _fix->hide();
    } else {
        _fix->setPerson(
            held.front()->name, static_cast<std::int64_t>(held.size()),
            [this, party = *held.front()] { emit partyChosen(party); }, tr);
    }
    // Shown only once a list has loaded and the positive balances add to 0, so a pending or failed
    // load never claims that nobody owes.
    _banner->setVisible(value.hasValue() && total.figure() == 0);
    // No empty text is set before a list has loaded, so nothing claims there are no parties yet.
    _list->setEmptyText(value.hasValue() ? tr(isCustomer(_type) ? "no_customers_yet" : "no_suppliers_yet") : QString());
    _list->cards()->setItems(std::move(cards));
}

// ---------------------------------------------------------------------------
// The page

DebtsScreen::DebtsScreen(ProviderContainer& container, int initialTab, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("debtsScreen"));
    // Page 0 holds the refusal text and page 1 the tabs; refresh picks between them.
    _body = new QStackedWidget(this);

    _denied = new QWidget(_body);
    auto* deniedLayout = new QVBoxLayout(_denied);
    deniedLayout->setContentsMargins(24, 24, 24, 24);
    _deniedText = makeLabel(17, 500, theme::kError, _denied);
    _deniedText->setObjectName(QStringLiteral("notAllowed"));
    deniedLayout->addWidget(_deniedText, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto* main = new QWidget(_body);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    _tabs = new TabPane(main);
    _customers = new PartyList(container, kCustomer, _tabs);
    _suppliers = new PartyList(container, kSupplier, _tabs);
    _tabs->addTab(_customers, QString());
    _tabs->addTab(_suppliers, QString());
    // Any initialTab other than 0 opens on the suppliers tab.
    _tabs->setCurrentIndex(initialTab == 0 ? 0 : 1);
    mainLayout->addWidget(_tabs);
    // Ctrl+N adds a person to the side of the tab that shows: tab 0 adds a customer, any other a
    // supplier.
    _add = new FloatingButton(icons::kPersonAdd, QString(), main, QKeySequence(Qt::CTRL | Qt::Key_N));
    _add->setObjectName(QStringLiteral("addPerson"));
    connect(_add, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { addParty(_tabs->currentIndex() == 0 ? kCustomer : kSupplier); }); });
    // Both tabs send a chosen party to the same sheet, each with its own party type.
    for (PartyList* list : {_customers, _suppliers}) {
        connect(list, &PartyList::partyChosen, this,
                [this, list](const PartyBalance& party) { openActions(list->partyType(), party); });
    }
    // Switching tabs moves the keyboard into the new tab's list.
    connect(_tabs, &TabPane::currentChanged, this, [this] { _tabs->currentPage()->setFocus(); });

    _body->addWidget(_denied);
    _body->addWidget(main);
    setContent(_body);
    retranslate();
    refresh();
    _tabs->currentPage()->setFocus();
}

void DebtsScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("debtors_creditors"));
    _tabs->setTabText(0, tr("who_owes_me"));
    _tabs->setTabText(1, tr("who_i_owe"));
    _add->setLabel(tr("add_person"));
    _deniedText->setText(tr("not_allowed"));
}

void DebtsScreen::refresh() {
    // Without manageDebts the refusal page hides everything, the add button too, since the button
    // is a child of the tabs page.
    const bool allowed = watch(canProvider(Permission::manageDebts));
    _body->setCurrentIndex(allowed ? 1 : 0);
}

void DebtsScreen::addParty(const QString& partyType) {
    const Tr& tr = t();
    const bool customer = isCustomer(partyType);
    auto* dialog =
        new FormDialog(this, tr(customer ? "add_customer" : "add_supplier"), QStringLiteral("addPartyDialog"));
    auto* name = new TextField(tr("name"), dialog);
    name->setObjectName(QStringLiteral("name"));
    auto* phone = new TextField(tr("phone"), dialog);
    phone->setObjectName(QStringLiteral("phone"));
    phone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto* opening = new MoneyField(tr(customer ? "they_owe_now" : "i_owe_now"), false, dialog);
    opening->setObjectName(QStringLiteral("opening"));
    // Stays null for suppliers, who have no credit limit; the check and the save both test it.
    MoneyField* limit = nullptr;
    dialog->addField(name);
    dialog->addField(phone);
    dialog->addField(opening);
    if (customer) {
        limit = new MoneyField(tr("credit_limit"), false, dialog);
        limit->setObjectName(QStringLiteral("creditLimit"));
        dialog->addField(limit);
    }
    dialog->addCancel(tr("cancel"));
    dialog->addSave(tr("save"));
    const Tr trCopy = tr;
    dialog->setCheck([=] {
        // When the opening amount fails, && skips the limit's check, so the limit's error shows
        // only once the opening reads. The name is tested last.
        const bool amountsOk = checkAmountField(opening, trCopy) && (!limit || checkAmountField(limit, trCopy));
        return amountsOk && !name->text().trimmed().isEmpty();
    });
    // What was typed is read when the dialog answers, before it is deleted.
    auto typed = std::make_shared<std::tuple<QString, QString, std::int64_t, std::int64_t>>();
    // Blank amount fields are saved as 0 kobo through checked(0).
    dialog->onSave([=, this] {
        guarded(this, [&] {
            *typed = std::make_tuple(name->text(), phone->text(), readKobo(opening->lineEdit()).checked(0),
                                     limit ? readKobo(limit->lineEdit()).checked(0) : std::int64_t{0});
        });
    });
    QFuture<bool> answer = dialog->ask(tr);
    name->lineEdit()->setFocus();
    QPointer<DebtsScreen> self(this);
    // The coroutine outlives this call; self turns null if the screen is deleted while the dialog
    // is open or while the save runs.
    guardedAsync(this, [self, answer, typed, partyType]() mutable -> QCoro::Task<> {
        if (!co_await answer || !self) co_return;
        const auto& [nameText, phoneText, openingKobo, limitKobo] = *typed;
        // A blank name never reaches the repo, even when the dialog answered yes.
        if (nameText.trimmed().isEmpty()) co_return;
        // repo and state are taken while self is known to be alive; the tick bump after the save
        // goes through state, not self.
        const std::shared_ptr<DebtsRepo> repo = self->read(debtsRepoProvider);
        ProviderContainer& state = self->container();
        if (isCustomer(partyType)) {
            // The opening balance is clamped at 0, and suppliers get no credit limit.
            co_await repo->addCustomer(nameText, phoneText, limitKobo, std::max<std::int64_t>(openingKobo, 0));
        } else {
            co_await repo->addSupplier(nameText, phoneText, std::max<std::int64_t>(openingKobo, 0));
        }
        // The bump reloads debtBalancesProvider, so both tabs and any open sheet read the new
        // party.
        state.notifier(tickProvider).bump();
    });
}

void DebtsScreen::openActions(const QString& partyType, const PartyBalance& party) {
    QPointer<DebtsScreen> self(this);
    // setup is read now, while this is alive; later the coroutine reaches the screen only through
    // a checked self.
    const std::shared_ptr<SetupRepo> setup = read(setupRepoProvider);
    guardedAsync(this, [self, setup, partyType, party]() -> QCoro::Task<> {
        // The business name goes into reminders and statements, and is empty when there is no
        // business.
        const std::optional<Business> business = co_await setup->business();
        if (!self) co_return;
        // A balance that needs a fix names the entry behind it.
        FixLeads leads;
        // Leads are fetched only for a balance past the total's bound; otherwise leads stays
        // empty.
        if (!withinBound(Bound::total, party.balanceKobo)) {
            QFuture<FixLeads> finding = self->read(reportRepoProvider)->debtFixLeads(party.id);
            leads = co_await finding;
            if (!self) co_return;
        }
        const QString businessName = business ? business->name : QString();
        const Tr& tr = self->read(trProvider);
        // The party as the sheet shows it now: what its rows act on.
        auto current = std::make_shared<PartyBalance>(party);
        const bool customer = isCustomer(partyType);

        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("partyActions"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* title = makeLabel(18, 700, theme::kDarkText, content);
        title->setText(party.name);
        column->addWidget(title);
        // Each row goes under the title with a translated label and an object name for lookup.
        auto addRow = [&](char16_t icon, const char* key, const QString& objectName) {
            auto* row = new ListRow(icon, tr(key), QString(), content);
            row->setObjectName(objectName);
            column->addWidget(row);
            return row;
        };
        ListRow* more = addRow(kAddCircle, customer ? "they_took_more" : "i_took_more", QStringLiteral("tookMore"));
        ListRow* pay = addRow(kPayments, customer ? "record_payment" : "i_paid", QStringLiteral("recordPayment"));
        // Took more and payment answer the sheet, which closes it; the matching dialog opens after
        // BottomSheet::open returns.
        QObject::connect(more, &QAbstractButton::clicked, content, [content] {
            guarded(content, [content] { BottomSheet::of(content)->answer(QStringLiteral("more")); });
        });
        QObject::connect(pay, &QAbstractButton::clicked, content, [content] {
            guarded(content, [content] { BottomSheet::of(content)->answer(QStringLiteral("pay")); });
        });
        if (customer) {
            // These leave the sheet open: each tap starts a run of its own.
            ListRow* remind = addRow(kChat, "send_reminder", QStringLiteral("sendReminder"));
            ListRow* statement = addRow(kReceipt, "statement", QStringLiteral("statement"));
            ListRow* statementPdf = addRow(kPdf, "statement_pdf", QStringLiteral("statementPdf"));
            QObject::connect(remind, &QAbstractButton::clicked, content, [self, current, businessName] {
                if (self) self->sendReminder(*current, businessName);
            });
            QObject::connect(statement, &QAbstractButton::clicked, content, [self, current, businessName] {
                if (self) self->shareStatement(*current, businessName);
            });
            QObject::connect(statementPdf, &QAbstractButton::clicked, content,
                             [self, current, businessName, statementPdf] {
                                 // The PDF row goes to shareStatementPdf together with the error
                                 // mapping it uses.
                                 if (self) self->shareStatementPdf(*current, businessName, statementPdf);
                             });
        }
        auto* balance = makeLabel(16, 600, theme::kMutedText, content);
        balance->setObjectName(QStringLiteral("partyBalance"));
        balance->setContentsMargins(16, 8, 16, 4);
        column->addWidget(balance);
        auto* fix = new FixLeadBanner(content);
        column->addWidget(fix);
        // The balance and the row behind it, shown again whenever the balances
        // change (a Fix, a payment, a sync), whoever made the change.
        auto shownLeads = std::make_shared<FixLeads>();
        // Read once when the sheet opens: it decides in showBalance between a mend button and the
        // only-owner note.
        const bool owner = self->read(canProvider(Permission::deleteRecords));
        const Tr trCopy = tr;
        const auto showBalance = [balance, fix, shownLeads, owner, content, trCopy](const PartyBalance& p,
                                                                                    const FixLeads& l) {
            const Tr& tr = trCopy;
            // A balance that needs a fix reads in the error colour.
            const bool holds = withinBound(Bound::total, p.balanceKobo);
            balance->setStyleSheet(
                QStringLiteral("color: %1;").arg(QColor(holds ? theme::kMutedText : theme::kError).name()));
            balance->setText(tr("balance") + QStringLiteral(": ") + figureText(p.balanceKobo, tr("needs_fix")));
            *shownLeads = holds ? FixLeads{} : l;
            fix->setLeads(*shownLeads, tr);
            // A debt entry of no sale is mended on this sheet: the owner takes it
            // out, after asking; anyone else is told who can.
            if (shownLeads->first && shownLeads->first->kind == FixLead::Kind::entry) {
                if (owner) {
                    fix->setAction(tr("fix_item"),
                                   [content] { BottomSheet::of(content)->answer(QStringLiteral("mend")); });
                    fix->actionButton()->setObjectName(QStringLiteral("mendEntry"));
                } else {
                    fix->setText(fix->text() + u'\n' + tr("only_owner_can_fix"));
                }
            } else if (shownLeads->first && fix->actionButton()) {
                // The sale opens once the sheet has closed, not under it.
                fix->setAction(tr("open_to_fix"),
                               [content] { BottomSheet::of(content)->answer(QStringLiteral("fix")); });
            }
        };
        // The first paint uses the party and leads as they were when the card was tapped.
        showBalance(*current, leads);
        // Held through a shared pointer so that the Watcher's callback, made before the function
        // is assigned, can call it afterwards.
        auto reread = std::make_shared<std::function<void()>>();
        // Parented to content, so the watcher goes when the sheet's content is deleted.
        auto* watcher = new Watcher(self->container(), content, [reread] { (*reread)(); });
        *reread = [self, watcher, current, partyType, showBalance, content]() {
            const AsyncValue<std::vector<PartyBalance>>& value = watcher->watch(debtBalancesProvider(partyType));
            // A pending or failed reload leaves the sheet as it is.
            if (!self || !value.hasValue()) return;
            const std::vector<PartyBalance> parties = value.valueOrNone().value_or(std::vector<PartyBalance>{});
            for (const PartyBalance& p : parties) {
                // Only this party's entry starts a new read of leads, and only when it differs
                // from what the sheet shows.
                if (p.id != current->id || p == *current) continue;
                *current = p;
                // Leads are fetched again for the new balance. The result is shown only if content
                // still exists and current still equals p, so an older, slower fetch cannot
                // overwrite a newer balance.
                guardedAsync(self,
                             [self, current, p, showBalance, content = QPointer<QWidget>(content)]() -> QCoro::Task<> {
                                 FixLeads found;
                                 if (!withinBound(Bound::total, p.balanceKobo)) {
                                     QFuture<FixLeads> finding = self->read(reportRepoProvider)->debtFixLeads(p.id);
                                     found = co_await finding;
                                 }
                                 if (!self || !content || !(*current == p)) co_return;
                                 showBalance(p, found);
                             });
            }
        };
        (*reread)();
        more->setFocus();

        // No choice means the sheet was dismissed without an answer.
        const std::optional<QVariant> choice = co_await BottomSheet::open(self, content);
        if (!self || !choice) co_return;
        // The dispatch uses the balance and the lead as they were when the sheet closed.
        const PartyBalance now = *current;
        const std::optional<FixLead> lead = shownLeads->first;
        // "fix" and "mend" need a lead; without one the choice does nothing.
        if (choice->toString() == QLatin1String("more")) self->addDebt(partyType, now);
        else if (choice->toString() == QLatin1String("pay")) self->recordPayment(partyType, now);
        else if (choice->toString() == QLatin1String("fix") && lead)
            openDestination(self, QStringLiteral("sale_detail"), lead->id);
        else if (choice->toString() == QLatin1String("mend") && lead) self->mendEntry(*lead);
    });
}

void DebtsScreen::mendEntry(const FixLead& lead) {
    QPointer<DebtsScreen> self(this);
    guardedAsync(this, [self, lead]() -> QCoro::Task<> {
        const Tr& tr = self->t();
        // The text names this one lead, with a count of 1.
        const QString named = fixLeadText({lead, 1}, tr);
        QFuture<bool> asking =
            confirm(self, tr("fix_item"), named + u'\n' + tr("entry_needs_fix"), tr("cancel"), tr("fix_item"));
        const bool yes = co_await asking;
        if (!yes || !self) co_return;
        const std::shared_ptr<DebtsRepo> repo = self->read(debtsRepoProvider);
        ProviderContainer& state = self->container();
        // The tick is bumped whether or not the mend took anything out, so the balances reload
        // either way.
        QFuture<bool> mending = repo->mendEntry(lead.id);
        const bool done = co_await mending;
        state.notifier(tickProvider).bump();
        if (!self) co_return;
        // A Fix that found nothing to take out says so, never nothing.
        toast(self, self->t()(done ? "entry_fixed" : "fix_not_done"), !done);
        // The keyboard goes back to the page's first control.
        self->setFocus(Qt::OtherFocusReason);
    });
}

void DebtsScreen::addDebt(const QString& partyType, const PartyBalance& party) {
    const Tr& tr = t();
    // The title depends on the side: the customer took more, or the business did.
    auto* dialog = new FormDialog(this, tr(isCustomer(partyType) ? "they_took_more" : "i_took_more"),
                                  QStringLiteral("addDebtDialog"));
    auto* amount = new MoneyField(tr("amount"), true, dialog);
    amount->setObjectName(QStringLiteral("amount"));
    auto* note = new TextField(tr("what_for"), dialog);
    note->setObjectName(QStringLiteral("whatFor"));
    dialog->addField(amount);
    dialog->addField(note);
    dialog->addCancel(tr("cancel"));
    dialog->addSave(tr("save"));
    const Tr trCopy = tr;
    // Save needs a readable, positive amount. checkAmountField shows why a field fails, and
    // positiveAmount refuses blank and 0.
    dialog->setCheck([=] { return checkAmountField(amount, trCopy) && positiveAmount(amount->lineEdit()); });

    auto typed = std::make_shared<std::pair<std::int64_t, QString>>();
    dialog->onSave([=, this] {
        guarded(this, [&] {
            // Unreadable or nought: typed stays 0 and nothing is saved.
            if (const std::optional<std::int64_t> v = positiveAmount(amount->lineEdit())) *typed = {*v, note->text()};
        });
    });
    QFuture<bool> answer = dialog->ask(tr);
    amount->lineEdit()->setFocus();
    QPointer<DebtsScreen> self(this);
    guardedAsync(this, [self, answer, typed, partyType, id = party.id]() mutable -> QCoro::Task<> {
        // typed->first stays 0 when onSave found no positive amount, so nothing is recorded.
        if (!co_await answer || !self || typed->first < 1) co_return;
        const std::shared_ptr<DebtsRepo> repo = self->read(debtsRepoProvider);
        ProviderContainer& state = self->container();
        co_await repo->addDebt(partyType, id, typed->first, typed->second);
        state.notifier(tickProvider).bump();
    });
}

void DebtsScreen::recordPayment(const QString& partyType, const PartyBalance& party) {
    const Tr& tr = t();
    auto* dialog = new FormDialog(this, tr("record_payment"), QStringLiteral("paymentDialog"));
    auto* amount = new MoneyField(tr("amount"), true, dialog);
    amount->setObjectName(QStringLiteral("amount"));
    auto* method = new DropDown(dialog);
    method->setObjectName(QStringLiteral("method"));
    // The item data is the key without its 7-character "method_" prefix: "method_cash" gives
    // "cash", then "transfer" and "pos".
    for (const char* key : {trKey("method_cash"), trKey("method_transfer"), trKey("method_pos")})
        method->addItem(tr(key), QString::fromLatin1(key).mid(7));
    dialog->addField(amount);
    dialog->addField(method);
    dialog->addSave(tr("save"));
    const Tr trCopy = tr;
    dialog->setCheck([=] { return checkAmountField(amount, trCopy) && positiveAmount(amount->lineEdit()); });

    auto typed = std::make_shared<std::pair<std::int64_t, QString>>();
    dialog->onSave([=, this] {
        guarded(this, [&] {
            if (const std::optional<std::int64_t> v = positiveAmount(amount->lineEdit()))
                *typed = {*v, method->currentData().toString()};
        });
    });
    QFuture<bool> answer = dialog->ask(tr);
    amount->lineEdit()->setFocus();
    QPointer<DebtsScreen> self(this);
    guardedAsync(this, [self, answer, typed, partyType, id = party.id]() mutable -> QCoro::Task<> {
        if (!co_await answer || !self || typed->first < 1) co_return;
        const std::shared_ptr<DebtsRepo> repo = self->read(debtsRepoProvider);
        const std::shared_ptr<StaffRepo> staff = self->read(staffRepoProvider);
        ProviderContainer& state = self->container();
        // Plain statements around co_await: a temporary in a conditional
        // expression inside a co_await does not survive the suspension (g++ 12).
        std::optional<QString> shiftId;
        // A payment taken while a shift is open is linked to that shift; without one, shiftId
        // stays empty.
        if (std::optional<Shift> shift = co_await staff->openShift()) shiftId = shift->id;
        QFuture<void> saved = repo->recordPayment(partyType, id, typed->first, typed->second, shiftId);
        co_await saved;
        // The bump reloads the balances, so the tabs and the open sheet show the payment.
        state.notifier(tickProvider).bump();
    });
}

bool DebtsScreen::balanceHolds(const PartyBalance& party) {
    // A balance within the total's bound passes silently; otherwise an error toast shows and the
    // caller stops.
    if (withinBound(Bound::total, party.balanceKobo)) return true;
    toast(this, t()("balance_needs_fix"), true);
    return false;
}

void DebtsScreen::sendReminder(const PartyBalance& party, const QString& businessName) {
    // A held balance is never sent to a customer.
    if (!balanceHolds(party)) return;
    QPointer<DebtsScreen> self(this);
    const std::shared_ptr<DebtsRepo> repo = read(debtsRepoProvider);
    ProviderContainer* state = &container();
    guardedAsync(this, [self, repo, state, party, businessName]() -> QCoro::Task<> {
        // The items on the customer's credit go into the message together with the balance.
        const QStringList items = co_await repo->creditItems(party.id);
        if (!self) co_return;
        const QString text = reminderMessage(businessName, party.name, items, party.balanceKobo);
        // The phone is put through reminderNumber before it goes into the link; state was taken
        // while the screen was alive.
        co_await openUrl(*state, whatsAppMessageLink(reminderNumber(party.phone), text));
    });
}

void DebtsScreen::shareStatement(const PartyBalance& party, const QString& businessName) {
    if (!balanceHolds(party)) return;
    QPointer<DebtsScreen> self(this);
    const std::shared_ptr<DebtsRepo> repo = read(debtsRepoProvider);
    ProviderContainer* state = &container();
    guardedAsync(this, [self, repo, state, party, businessName]() -> QCoro::Task<> {
        const QString text = co_await repo->statement(party.id, businessName);
        if (!self) co_return;
        // balanceHolds looked only at the balance, so a statement whose text carries the needs-fix
        // words is refused as well.
        if (text.contains(needsFixWords())) {
            toast(self, self->t()("balance_needs_fix"), true);
            co_return;
        }
        co_await shareText(*state, text);
    });
}

void DebtsScreen::shareStatementPdf(const PartyBalance& party, const QString& businessName, QAbstractButton* row) {
    if (!balanceHolds(party)) return;
    QPointer<DebtsScreen> self(this);
    const std::shared_ptr<DebtsRepo> repo = read(debtsRepoProvider);
    ProviderContainer* state = &container();
    const Tr tr = t();
    // The file cannot be written, or the share sheet refused it: the cashier
    // is told; anything else (an unreadable font) is a fault of the program.
    const ExpectedErrors expected = [tr](std::exception_ptr error) -> std::optional<QString> {
        try {
            std::rethrow_exception(error);
        } catch (const ChannelError&) {
            return tr("share_failed");
        } catch (const FontAssetError&) {
            return std::nullopt;
        } catch (const std::runtime_error&) {
            return tr("file_not_saved");
        } catch (...) {
            return std::nullopt;
        }
    };
    guardedAsync(
        this,
        [self, repo, state, party, businessName, tr]() -> QCoro::Task<> {
            // The PDF is built from the statement's rows and takes its party name from the
            // statement, not from the card.
            const CustomerStatement statement = co_await repo->statementRows(party.id);
            if (!self) co_return;
            const AssetBundle* assets = state->read(assetsProvider);
            QFuture<QByteArray> built = buildStatementPdf(*assets, businessName, statement.name, statement.rows, tr);
            const QByteArray bytes = co_await built;
            if (!self) co_return;
            // The bytes are saved under statementFileName with the PDF media type.
            const QString fileName = statementFileName(statement.name);
            QCoro::Task<> saving = saveDocument(self, *state, fileName, bytes, QStringLiteral("application/pdf"));
            co_await std::move(saving);
        },
        expected, row);
}

void DebtsScreen::focusInEvent(QFocusEvent* event) {
    // The page hands the focus on to where the cashier types first.
    BarPage::focusInEvent(event);
    // The focus goes on only while the tabs page shows; on the refusal page the screen keeps it.
    if (QWidget* first = _body->currentIndex() == 1 ? static_cast<QWidget*>(_tabs->currentPage()) : nullptr)
        first->setFocus(event->reason());
}

}  // namespace tavo
