/*
 * Builds the owner's staff page and the one-user report page, and turns activity log rows into the
 * two lines of text each log card shows. StaffScreen stacks a refusal page over a tabbed page of
 * two card lists. refresh checks the manageStaff permission and rebuilds both lists from the
 * watched providers, keeping _users in the same order as the staff cards, so a card's row index
 * picks its user. The add-staff and reset-PIN dialogs copy what was typed into a shared holder on
 * save. A coroutine then awaits the dialog's answer, writes through SetupRepo and bumps
 * tickProvider, which every provider here watches, so the users, the activity and the reports load
 * again. StaffReportScreen watches staffReportProvider for its user id, shows a spinner until a
 * value exists, then empties and rebuilds its column.
 */
#include "ui/money/staff_screen.h"

#include "domain/money.h"
#include "domain/roles.h"
#include "domain/units.h"
#include "ui/kit/card_list.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/fix_lead.h"
#include "ui/kit/floating_button.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_bar.h"
#include "ui/kit/rows.h"
#include "ui/kit/tab_pane.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/money/expenses_screen.h"
#include "ui/money/form_dialog.h"

#include <QDateTime>
#include <QFrame>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QtConcurrent/QtConcurrent>

#include <limits>

namespace tavo {

namespace {

constexpr char16_t kAssessment = 0xe85c;

// The actions the repositories log, each with its key.
constexpr const char* kActionKeys[] = {
    trKey("act_adjust"),      trKey("act_add_item"),     trKey("act_add_location"), trKey("act_add_staff"),
    trKey("act_debt_added"),  trKey("act_debt_payment"), trKey("act_delete"),       trKey("act_disable_staff"),
    trKey("act_discount"),    trKey("act_enable_staff"), trKey("act_expense"),      trKey("act_fee"),
    trKey("act_mend"),        trKey("act_price_change"), trKey("act_receive"),      trKey("act_reset_pin"),
    trKey("act_return"),      trKey("act_sale"),         trKey("act_shift_close"),  trKey("act_shift_open"),
    trKey("act_stock_count"), trKey("act_trade_in"),     trKey("act_transfer_in"),  trKey("act_transfer_out"),
    trKey("act_vat_changed")};

// roleLabel compares each key, with its first five characters ("role_") cut off, against the role
// as stored.
constexpr const char* kRoleKeys[] = {trKey("role_owner"), trKey("role_manager"), trKey("role_sales")};
// Indexed by the add-staff chips' current index, so the order must stay the same as the chips':
// sales at 0, manager at 1.
constexpr const char* kRoleDescKeys[] = {trKey("role_sales_desc"), trKey("role_manager_desc")};

// Gives the translated name of a stored role: "manager" matches "role_manager" and returns
// tr("role_manager").
QString roleLabel(const Tr& tr, const QString& role) {
    for (const char* key : kRoleKeys)
        if (QLatin1String(key).mid(5) == role) return tr(key);
    // A role outside the list still builds its key the same way and hands it to tr.
    return tr(QStringLiteral("role_") + role);
}

// Owner cards get no menu in refresh, and openMenu returns early for an owner, so the owner can't
// be switched off or have a PIN reset from here.
bool isOwner(const User& user) { return user.role == QLatin1String("owner"); }

/// A PIN field: hidden while typed, digits only, at most four.
TextField* pinField(const QString& label, QWidget* parent) {
    auto* field = new TextField(label, parent);
    QLineEdit* edit = field->lineEdit();
    edit->setEchoMode(QLineEdit::Password);
    // The length cap and the validator both stop input at four characters. The validator accepts
    // zero to four digits so that a partial entry can be typed; whether the PIN is complete is
    // left to the dialog's check.
    edit->setMaxLength(4);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
    // Asks the input method for a digit keyboard, no predictions and no storing of the typed text.
    edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

// Used by the dialogs' checks, and again by the coroutines after the dialog has answered, before
// anything is written.
bool fourDigits(const QString& pin) { return isValidPin(pin); }

}  // namespace

// Watching tickProvider makes every bump of the tick load the users again.
const FutureProvider<std::vector<User>> staffUsersProvider{"staffUsers", [](Ref& ref) {
                                                               ref.watch(tickProvider);
                                                               return ref.watch(setupRepoProvider)->users();
                                                           }};

// Loads again on each tick bump, like staffUsersProvider, but through the staff repository.
const FutureProvider<std::vector<ActivityEntry>> activityProvider{"activity", [](Ref& ref) {
                                                                      ref.watch(tickProvider);
                                                                      return ref.watch(staffRepoProvider)->activity();
                                                                  }};

// Prefixes "act_" to the stored action, for example "sale" gives "act_sale". A listed key is
// translated through the table entry; any other action still goes to tr with the key it built. In
// both cases two spaces and the detail follow.
QString activityTitle(const Tr& tr, const ActivityEntry& entry) {
    QString action = QStringLiteral("act_") + entry.row.action;
    for (const char* key : kActionKeys)
        if (action == QLatin1String(key)) return tr(key) + QStringLiteral("  ") + activityDetail(tr, entry);
    return tr(action) + QStringLiteral("  ") + activityDetail(tr, entry);
}

// Picks a case by the pair of action and entity. A case that finds no usable fact leaves `out`
// empty, and the stored detail is returned instead.
QString activityDetail(const Tr& tr, const ActivityEntry& entry) {
    const ActivityRow& row = entry.row;
    const QString fix = tr("needs_fix");
    const auto is = [&](const char* action, const char* entity) {
        return row.action == QLatin1String(action) && row.entity == QLatin1String(entity);
    };
    // A count of things: "{n} lines", "{n} items", "{n} missing".
    const auto count = [&](const char* key, const char* keyOne) -> std::optional<QString> {
        // Gives no text when the count is absent, negative or too large for an int, so the value
        // can be passed as an int. Exactly 1 chooses the singular key: a receipt with 1 line uses
        // act_detail_lines_one, and one with 8 lines uses act_detail_lines with n = 8.
        if (!entry.count || *entry.count < 0 || *entry.count > std::numeric_limits<int>::max()) return std::nullopt;
        return tr(*entry.count == 1 ? keyOne : key, {{QStringLiteral("n"), int(*entry.count)}});
    };
    std::optional<QString> out;
    if (is("receive", "receipt")) {
        out = count(trKey("act_detail_lines"), trKey("act_detail_lines_one"));
    } else if (is("stock_count", "serial_count")) {
        out = count(trKey("act_detail_missing"), trKey("act_detail_missing_one"));
    } else if (is("stock_count", "stock_count") || is("transfer_out", "transfer")) {
        out = count(trKey("act_detail_items"), trKey("act_detail_items_one"));
    } else if (is("transfer_in", "transfer")) {
        // What is missing, item by item with its unit (a sum over pieces and
        // kilograms would mean nothing); more than a few items: the lines short.
        constexpr std::size_t kNamed = 3;
        // With no missing items listed but a count present, the plain missing count is shown. With
        // neither, `out` stays empty.
        if (entry.missing.empty()) {
            if (entry.count) out = count(trKey("act_detail_missing"), trKey("act_detail_missing_one"));
        } else if (entry.missing.size() <= kNamed) {
            QStringList items;
            for (const MissingItem& item : entry.missing) {
                // An item within the quantity bound reads "name quantity unit"; an item past it
                // reads "name: " followed by the needs-fix text.
                items << (withinBound(Bound::quantity, item.qtyMilli)
                              ? item.name + u' ' + figureText(item.qtyMilli, fix, Bound::quantity) + u' ' + item.unit
                              : item.name + QStringLiteral(": ") + fix);
            }
            out = tr("act_detail_missing_qty", {{QStringLiteral("qty"), items.join(QStringLiteral(", "))}});
        } else {
            // From four items up, the text comes from entry.count, not from the size of the
            // missing list.
            out = count(trKey("missing_in_transit_n"), trKey("missing_in_transit_n_one"));
        }
    } else if (is("shift_close", "shift")) {
        // Shown only when both figures are known. The expected figure is checked against the total
        // bound and the counted one against the amount bound.
        if (entry.expectedKobo && entry.countedKobo)
            out = tr("expected_counted", {{QStringLiteral("e"), figureText(*entry.expectedKobo, fix, Bound::total)},
                                          {QStringLiteral("c"), figureText(*entry.countedKobo, fix, Bound::amount)}});
    } else if (is("price_change", "product")) {
        // A cleared price takes precedence over a price figure.
        if (entry.priceCleared) out = tr("act_detail_location_price_cleared");
        else if (entry.priceKobo)
            out = tr("act_detail_location_price",
                     {{QStringLiteral("price"), figureText(*entry.priceKobo, fix, Bound::price)}});
    } else if (is("mend", "expense")) {
        // The expense taken out: its category (its amount was what needed the fix).
        if (!entry.category.isEmpty()) out = expenseCategoryLabel(tr, entry.category);
    } else if (is("expense", "expense")) {
        // Shown only when the amount is known. The category label and the amount are joined by one
        // space.
        if (entry.amountKobo)
            out = expenseCategoryLabel(tr, entry.category) + u' ' + figureText(*entry.amountKobo, fix, Bound::amount);
    } else if (is("add_staff", "user")) {
        // Shows "name (role)" using the translated role name, for example "Ada (Sales)".
        if (!entry.staffRole.isEmpty())
            out = entry.staffName + QStringLiteral(" (") + roleLabel(tr, entry.staffRole) + u')';
    }
    // Anything else (a sale's number and total, an item's old and new price)
    // is names and figures, shown as the store keeps it.
    return out.value_or(row.detail);
}

QString activitySubtitle(const Tr& tr, const ActivityRow& row, const QHash<QString, QString>& names) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(row.createdAt).toLocalTime();
    // The day and month are not padded, but the hour and minute are padded to two digits: 5 March
    // at 9:07 reads "5/3 09:07".
    const QString when = QStringLiteral("%1/%2 %3:%4")
                             .arg(at.date().day())
                             .arg(at.date().month())
                             .arg(at.time().hour(), 2, 10, QLatin1Char('0'))
                             .arg(at.time().minute(), 2, 10, QLatin1Char('0'));
    // A user id missing from `names` reads "?". Only the first four characters of the device id
    // are shown.
    return names.value(row.userId, QStringLiteral("?")) + QStringLiteral(" · ") + when + QStringLiteral(" · ") +
           tr("device") + u' ' + row.deviceId.left(4);
}

// ---------------------------------------------------------------------------
// Staff and activity

StaffScreen::StaffScreen(ProviderContainer& container, int initialTab, QWidget* parent) : BarPage(container, parent) {
    setObjectName(QStringLiteral("staffScreen"));
    // Index 0 of _body is the refusal page and index 1 the main page, given by the order of the
    // addWidget calls below. refresh and focusInEvent depend on this order.
    _body = new QStackedWidget(this);
    auto* denied = new QWidget(_body);
    auto* deniedLayout = new QVBoxLayout(denied);
    deniedLayout->setContentsMargins(24, 24, 24, 24);
    _deniedText = makeLabel(17, 500, theme::kError, denied);
    _deniedText->setObjectName(QStringLiteral("notAllowed"));
    deniedLayout->addWidget(_deniedText, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto* main = new QWidget(_body);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    _tabs = new TabPane(main);
    _staff = new CardListView(_tabs);
    _staff->setObjectName(QStringLiteral("staff"));
    _activity = new CardListView(_tabs);
    _activity->setObjectName(QStringLiteral("activity"));
    _tabs->addTab(_staff, QString());
    _tabs->addTab(_activity, QString());
    // Any value other than 1 opens the staff tab.
    _tabs->setCurrentIndex(initialTab == 1 ? 1 : 0);
    mainLayout->addWidget(_tabs);
    // The add button also answers Ctrl+N.
    _add = new FloatingButton(icons::kPersonAdd, QString(), main, QKeySequence(Qt::CTRL | Qt::Key_N));
    _add->setObjectName(QStringLiteral("addStaff"));
    connect(_add, &QPushButton::clicked, this, [this] { guarded(this, [this] { addStaff(); }); });
    // Focus follows the tab change into the newly shown list.
    connect(_tabs, &TabPane::currentChanged, this, [this] { _tabs->currentPage()->setFocus(); });

    connect(_staff, &CardListView::cardActivated, this, [this](int row) {
        guarded(this, [this, row] {
            // The row is checked against _users because refresh fills the cards and _users from
            // the same vector, in the same order.
            if (row < 0 || row >= static_cast<int>(_users.size())) return;
            // When no navigator is found, nothing is pushed. The report screen gets its own copy
            // of the user.
            if (Navigator* nav = Navigator::of(this))
                nav->push(new StaffReportScreen(this->container(), _users[static_cast<std::size_t>(row)]));
        });
    });
    connect(_staff, &CardListView::menuRequested, this,
            [this](int row) { guarded(this, [this, row] { openMenu(row); }); });

    _body->addWidget(denied);
    _body->addWidget(main);
    setContent(_body);
    // retranslate ends with refresh, so the lists are first filled here.
    retranslate();
    _tabs->currentPage()->setFocus();
}

// Ends with refresh because the card subtitles and the log texts are built with the current
// translation.
void StaffScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("staff_and_activity"));
    _tabs->setTabText(0, tr("staff"));
    _tabs->setTabText(1, tr("activity_log"));
    _add->setLabel(tr("add_staff"));
    _deniedText->setText(tr("not_allowed"));
    _activity->setEmptyText(tr("no_activity_yet"));
    refresh();
}

void StaffScreen::refresh() {
    // Without the permission, the refusal page is shown and the lists keep whatever they held
    // before; they are not cleared.
    const bool allowed = watch(canProvider(Permission::manageStaff));
    _body->setCurrentIndex(allowed ? 1 : 0);
    if (!allowed) return;
    const Tr& tr = t();
    const AsyncValue<std::vector<User>>& users = watch(staffUsersProvider);
    // While the users are loading, or after they failed, the list is empty and every card row
    // check fails.
    _users = users.valueOrNone().value_or(std::vector<User>{});
    // The names come from every user, switched-off ones included, so that their log rows still
    // show who acted.
    QHash<QString, QString> names;
    std::vector<CardItem> staffCards;
    for (const User& u : _users) {
        names.insert(u.id, u.name);
        CardItem card;
        card.title = u.name;
        card.titleColor = u.active ? theme::kDarkText : theme::kMutedText;
        card.subtitle = roleLabel(tr, u.role);
        if (!u.active) card.subtitle += QStringLiteral(" · ") + tr("switched_off");
        card.menu = !isOwner(u);
        // The card keeps the user id; activation and the menu use the row index instead.
        card.data = u.id;
        staffCards.push_back(std::move(card));
    }
    _staff->cards()->setItems(std::move(staffCards));

    const AsyncValue<std::vector<ActivityEntry>>& activity = watch(activityProvider);
    std::vector<CardItem> rows;
    for (const ActivityEntry& a : activity.valueOrNone().value_or(std::vector<ActivityEntry>{})) {
        CardItem row;
        row.title = activityTitle(tr, a);
        row.subtitle = activitySubtitle(tr, a.row, names);
        rows.push_back(std::move(row));
    }
    _activity->cards()->setItems(std::move(rows));
}

void StaffScreen::openMenu(int row) {
    if (row < 0 || row >= static_cast<int>(_users.size())) return;
    // The user is copied by value so that the action lambdas still hold it after a later refresh
    // replaces _users.
    const User user = _users[static_cast<std::size_t>(row)];
    if (isOwner(user)) return;
    const Tr& tr = t();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("staffMenu"));
    // The menu deletes itself once it closes, so a new one can be made on each request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* reset = menu->addAction(tr("reset_pin"));
    reset->setObjectName(QStringLiteral("resetPin"));
    QAction* toggle = menu->addAction(tr(user.active ? "switch_off" : "switch_on"));
    toggle->setObjectName(user.active ? QStringLiteral("switchOff") : QStringLiteral("switchOn"));
    // Each action checks the QPointer, so an action triggered after the screen is gone does
    // nothing.
    QPointer<StaffScreen> self(this);
    connect(reset, &QAction::triggered, this, [self, user] {
        if (self) guarded(self, [&] { self->resetPin(user); });
    });
    connect(toggle, &QAction::triggered, this, [self, user] {
        // Switches to the opposite of the state the user had when the menu opened.
        if (self) guarded(self, [&] { self->setActive(user, !user.active); });
    });
    // The menu pops up at the card's rectangle in the list's viewport.
    popUpMenu(menu, _staff->viewport(), _staff->cardRect(row));
}

void StaffScreen::resetPin(const User& user) {
    const Tr& tr = t();
    auto* dialog = new FormDialog(this, tr("new_pin"), QStringLiteral("newPinDialog"));
    TextField* pin = pinField(QString(), dialog);
    pin->setObjectName(QStringLiteral("pin"));
    dialog->addField(pin);
    dialog->addSave(tr("save"));
    dialog->setCheck([pin] { return fourDigits(pin->text()); });
    // The save callback copies the PIN into this shared string; the coroutine reads it from here,
    // not from the field.
    auto typed = std::make_shared<QString>();
    dialog->onSave([pin, typed] { *typed = pin->text(); });
    QFuture<bool> answer = dialog->ask(tr);
    pin->lineEdit()->setFocus();
    QPointer<StaffScreen> self(this);
    // The id is copied because the coroutine resumes after resetPin has returned, when the `user`
    // reference can no longer be relied on.
    guardedAsync(this, [self, answer, typed, id = user.id]() mutable -> QCoro::Task<> {
        const bool yes = co_await answer;
        // If the screen closed while the dialog was open, nothing is written and no tick is
        // bumped.
        if (!self) co_return;
        // The repository and the container are taken before the write is awaited. After it, `self`
        // is checked again before the toast.
        const std::shared_ptr<SetupRepo> repo = self->read(setupRepoProvider);
        ProviderContainer& state = self->container();
        // The PIN is checked again here, so that a cancel or an incomplete PIN writes nothing.
        if (yes && fourDigits(*typed)) {
            co_await repo->resetPin(id, *typed);
            if (self) toast(self, self->read(trProvider)("pin_changed"));
        }
        // The tick is bumped whether the PIN was saved or not, so the providers load again either
        // way.
        state.notifier(tickProvider).bump();
    });
}

void StaffScreen::setActive(const User& user, bool active) {
    QPointer<StaffScreen> self(this);
    // The repository and a pointer to the container are captured by value, so the task needs
    // nothing from the page once it has started. The tick bump then reloads the users, and the
    // card shows the new state.
    const std::shared_ptr<SetupRepo> repo = read(setupRepoProvider);
    ProviderContainer* state = &container();
    guardedAsync(this, [repo, state, id = user.id, active]() -> QCoro::Task<> {
        co_await repo->setUserActive(id, active);
        state->notifier(tickProvider).bump();
    });
}

void StaffScreen::addStaff() {
    const Tr& tr = t();
    auto* dialog = new FormDialog(this, tr("add_staff"), QStringLiteral("addStaffDialog"));
    auto* name = new TextField(tr("name"), dialog);
    name->setObjectName(QStringLiteral("name"));
    TextField* pin = pinField(tr("four_digit_pin"), dialog);
    pin->setObjectName(QStringLiteral("pin"));
    // The chip order (sales, manager) has to match the labels below and kRoleDescKeys.
    auto* role = new ChoiceChips({QStringLiteral("sales"), QStringLiteral("manager")}, dialog);
    role->setObjectName(QStringLiteral("role"));
    role->setLabels({tr("role_sales"), tr("role_manager")});
    auto* desc = makeLabel(14, 400, theme::kMutedText, dialog);
    desc->setObjectName(QStringLiteral("roleDesc"));
    // Translation is copied because describe runs again on every chip change, after addStaff has
    // returned.
    const Tr trCopy = tr;
    auto describe = [desc, role, trCopy] { desc->setText(trCopy(kRoleDescKeys[role->currentIndex()])); };
    describe();
    // The connection's context is `desc`, so the connection ends when the dialog's label is
    // destroyed.
    connect(role, &ChoiceChips::currentChanged, desc, [this, describe] { guarded(this, describe); });
    dialog->addField(name);
    dialog->addField(pin);
    dialog->addField(role);
    dialog->addField(desc);
    dialog->addCancel(tr("cancel"));
    dialog->addSave(tr("save"));
    // Save needs a name that is not blank once trimmed, and a PIN that passes fourDigits.
    dialog->setCheck([name, pin] { return !name->text().trimmed().isEmpty() && fourDigits(pin->text()); });

    // Holds the name, the PIN and the role, copied from the fields when Save is pressed.
    auto typed = std::make_shared<std::tuple<QString, QString, Role>>();
    dialog->onSave([=, this] {
        guarded(this, [&] {
            *typed = {name->text(), pin->text(), role->currentIndex() == 1 ? Role::manager : Role::sales};
        });
    });
    QFuture<bool> answer = dialog->ask(tr);
    name->lineEdit()->setFocus();
    QPointer<StaffScreen> self(this);
    guardedAsync(this, [self, answer, typed]() mutable -> QCoro::Task<> {
        // A cancelled dialog or a closed page ends the task without writing anything.
        if (!co_await answer || !self) co_return;
        const auto& [nameText, pinText, chosen] = *typed;
        // The same checks are run again on the copied values before the user is added.
        if (nameText.trimmed().isEmpty() || !fourDigits(pinText)) co_return;
        const std::shared_ptr<SetupRepo> repo = self->read(setupRepoProvider);
        ProviderContainer& state = self->container();
        co_await repo->addUser(nameText, pinText, chosen);
        state.notifier(tickProvider).bump();
    });
}

// ---------------------------------------------------------------------------
// One user's report

const Family<FutureProvider<StaffReport>, QString> staffReportProvider{
    "staffReport", [](Ref& ref, const QString& userId) {
        ref.watch(tickProvider);
        // The context supplies `now`; the tick makes every bump reload the report.
        const std::shared_ptr<Ctx> ctx = ref.watch(ctxProvider);
        const std::shared_ptr<ReportRepo> repo = ref.watch(reportRepoProvider);
        const std::int64_t now = ctx->now();
        // The report and the fix leads share the window from `from` to `end`, six day-starts back
        // to the start of the next day. The missing counts start at 29 day-starts back, which
        // gives the 7-day and 30-day spans the header describes.
        const std::int64_t end = startOfDayAfter(now, 1);
        // The queries go to the store's one worker, in this order.
        const std::int64_t from = startOfDayAfter(now, -6);
        QFuture<DayReport> report = repo->report(from, end, {.userId = userId});
        QFuture<std::vector<MissingReport>> missing = repo->missingForStaff(userId, startOfDayAfter(now, -29), end);
        QFuture<FixLeads> leads = repo->fixLeads(from, end, true, true, userId);
        using Done = std::variant<QFuture<DayReport>, QFuture<std::vector<MissingReport>>, QFuture<FixLeads>>;
        // whenAll keeps the order of its arguments, so done[i] holds the future passed in position
        // i and std::get<i> picks that future's type.
        return QtFuture::whenAll(report, missing, leads).then([](const QList<Done>& done) {
            return StaffReport{std::get<0>(done[0]).result(), std::get<1>(done[1]).result(),
                               std::get<2>(done[2]).result()};
        });
    }};

StaffReportScreen::StaffReportScreen(ProviderContainer& container, User user, QWidget* parent)
    : BarPage(container, parent), _user(std::move(user)) {
    build();
}

StaffReportScreen::StaffReportScreen(ProviderContainer& container, const QString& userId, QWidget* parent)
    : BarPage(container, parent) {
    // An empty id means the signed-in user, if there is one; otherwise the user stays empty.
    if (userId.isEmpty()) {
        if (const std::optional<User>& me = read(sessionProvider)) _user = *me;
    } else {
        // Only the id is known at this point; refresh fills in the name from the staff list.
        _user.id = userId;
    }
    build();
}

void StaffReportScreen::build() {
    setObjectName(QStringLiteral("staffReportScreen"));
    // Stack index 0 holds the spinner and index 1 the content. refresh switches between them.
    _stack = new QStackedWidget(this);
    auto* busy = new QWidget(_stack);
    auto* busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(new BusySpinner(40, busy), 0, Qt::AlignCenter);
    // The content widget has no parent of its own; PageBody takes it.
    _content = new QWidget;
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(16, 16, 16, 16);
    _column->setSpacing(12);
    _stack->addWidget(busy);
    _stack->addWidget(new PageBody(_content, 760));
    setContent(_stack);
    retranslate();
}

void StaffReportScreen::retranslate() {
    // The name can still be empty here for a screen opened by id; refresh sets the title once the
    // user is found.
    bar()->setTitle(_user.name);
    refresh();
}

void StaffReportScreen::refresh() {
    // The staff list is only watched while the name is missing. Once the user is found, the user,
    // and with it the title, is taken from that list.
    if (_user.name.isEmpty()) {
        for (const User& u : watch(staffUsersProvider).valueOrNone().value_or(std::vector<User>{}))
            if (u.id == _user.id) {
                _user = u;
                bar()->setTitle(_user.name);
            }
    }
    const AsyncValue<StaffReport>& value = watch(staffReportProvider(_user.id));
    if (!value.hasValue()) {
        // Until the first figures arrive (or when they failed) only the spinner.
        _stack->setCurrentIndex(0);
        return;
    }
    _stack->setCurrentIndex(1);
    const Tr& tr = t();
    const StaffReport& r = value.value();
    // Takes every item out of the column, spacing and stretch items included, and deletes each one
    // together with its widget, so that repeated refreshes don't stack copies.
    while (QLayoutItem* item = _column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QLabel* period = makeLabel(15, 500, theme::kMutedText, _content);
    period->setText(tr("last_7_days"));
    _column->addWidget(period);

    const auto cash = r.report.byMethod.find(PaymentMethod::cash);
    // A report without a cash entry counts its cash as 0.
    const std::int64_t cashKobo = cash == r.report.byMethod.end() ? 0 : cash->second;
    // The sale or expense behind a figure below that needs a fix, and the way
    // there: only while one does.
    bool held = false;
    for (const std::int64_t kobo :
         {r.report.salesKobo, r.report.discountKobo, r.report.refundsKobo, cashKobo, r.report.expensesKobo})
        held = held || !withinBound(Bound::total, kobo);
    auto* lead = new FixLeadBanner(_content);
    lead->setLeads(held ? r.leads : FixLeads{}, tr);
    _column->addWidget(lead);

    auto* card = new QFrame(_content);
    card->setProperty("card", true);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(18, 14, 18, 14);
    rows->setSpacing(10);
    auto addKv = [&](const char* key, QWidget* value) {
        value->setObjectName(QString::fromLatin1(key));
        rows->addWidget(new KV(tr(key), value, card));
    };
    const QString fix = tr("needs_fix");
    // Each figure gets its own MoneyText, which shows the needs-fix text for a figure it can't
    // show.
    const auto money = [&fix](std::int64_t kobo, int size) {
        auto* m = new MoneyText(0, size, std::nullopt, 700);
        m->setFixText(fix);
        m->setAmount(kobo);
        return m;
    };
    addKv(trKey("sales_total"), money(r.report.salesKobo, 20));
    QLabel* count = makeLabel(16, 400, theme::kDarkText);
    count->setText(QString::number(r.report.saleCount));
    addKv(trKey("number_of_sales"), count);
    addKv(trKey("discounts_given"), money(r.report.discountKobo, 16));
    addKv(trKey("refunds"), money(r.report.refundsKobo, 16));
    addKv(trKey("cash_taken"), money(cashKobo, 16));
    addKv(trKey("expenses"), money(r.report.expensesKobo, 16));
    _column->addWidget(card);

    _column->addSpacing(6);
    _column->addWidget(new SectionTitle(tr("missing_on_shifts"), _content));
    // With no missing counts in the window, one ok banner is shown and the loop below adds
    // nothing.
    if (r.missing.empty()) {
        auto* ok = new InfoBanner(tr("nothing_missing"), BannerKind::ok, {}, {}, _content);
        ok->setObjectName(QStringLiteral("nothingMissing"));
        _column->addWidget(ok);
    }
    for (const MissingReport& m : r.missing) {
        QStringList lines;
        for (const CountResult& line : m.missing)
            lines.append(line.name + u' ' + figureText(line.differenceMilli(), tr("needs_fix"), Bound::quantity));
        auto* row = new QFrame(_content);
        row->setProperty("card", true);
        row->setObjectName(QStringLiteral("missingCount"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(18, 12, 18, 12);
        h->setSpacing(14);
        auto* icon = new QLabel(QString(QChar(kAssessment)), row);
        icon->setFont(theme::iconFont(26));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kError).name()));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        QLabel* title = makeLabel(16, 700, theme::kDarkText, row);
        title->setObjectName(QStringLiteral("missingTitle"));
        // The title states how many lines went missing and their value.
        title->setText(tr("missing_summary", {{QStringLiteral("n"), static_cast<std::int64_t>(m.missing.size())},
                                              {QStringLiteral("value"), figureText(m.valueKobo(), fix)}}));
        QLabel* sub = makeLabel(14, 400, theme::kMutedText, row);
        sub->setObjectName(QStringLiteral("missingLines"));
        sub->setText(lines.join(QStringLiteral(", ")));
        text->addWidget(title);
        text->addWidget(sub);
        h->addLayout(text, 1);
        _column->addWidget(row);
    }
    _column->addStretch(1);
}

void StaffScreen::focusInEvent(QFocusEvent* event) {
    // The page hands the focus on to where the cashier types first.
    BarPage::focusInEvent(event);
    // Only the main page passes the focus on, to the current tab's list; the refusal page keeps
    // the focus itself.
    if (QWidget* first = _body->currentIndex() == 1 ? static_cast<QWidget*>(_tabs->currentPage()) : nullptr)
        first->setFocus(event->reason());
}

}  // namespace tavo
