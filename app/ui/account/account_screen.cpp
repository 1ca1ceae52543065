/*
 * Runs the owner's backup page as a stack of three views: a spinner (index 0), the sign-in view
 * (1) and the backed-up view (2). A warning banner replaces the whole stack when no backup server
 * address is set. The constructor starts load(), which asks the account repo whether it is signed
 * in, for the sync business id and for the contact, then sets _backedUp, calls showState() to pick
 * the view and refresh() to fill it from the sync status. User actions go through act(), which
 * keeps the page busy until the action ends and turns an AccountError into a message. Completing
 * the sign-in form runs turnBackupOn(): claim, first sync, then load() again.
 */
#include "ui/account/account_screen.h"

#include "config.h"
#include "data/account_repo.h"
#include "data/setup_repo.h"
#include "domain/join_codes.h"
#include "domain/money.h"
#include "ui/account/account_widgets.h"
#include "ui/account/sign_in_form.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/kit/sync_pill.h"
#include "ui/kit/sync_conflicts_notice.h"
#include "ui/kit/destinations.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace tavo {

AccountScreen::AccountScreen(ProviderContainer& container, QWidget* parent, bool toConflicts)
    : BarPage(container, parent), _toConflicts(toConflicts) {
    setObjectName(QStringLiteral("accountScreen"));
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    // Without a backup server nothing is sent anywhere: the page says so and
    // where to read how to set one, in place of the sign-in.
    _noServer = new InfoBanner({}, BannerKind::warning, {}, {}, body);
    _noServer->setObjectName(QStringLiteral("noBackupServer"));
    // Read once here. When the base URL is empty, showState() hides the whole stack, so neither
    // the sign-in form nor the backed-up view can show.
    _serverless = read(accountRepoProvider)->baseUrl().isEmpty();
    outer->addWidget(_noServer);
    _views = new QStackedWidget(body);
    outer->addWidget(_views);

    // Loading: the spinner only.
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addSpacing(40);
    loadingLayout->addWidget(new BusySpinner(40, loading), 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    // Stack index 0, which showState() picks while _backedUp has no value yet.
    _views->addWidget(loading);

    // Not backed up: why, then the sign-in form.
    _notBackedUp = new QWidget;
    auto* off = new QVBoxLayout(_notBackedUp);
    off->setContentsMargins(0, 0, 0, 0);
    off->setSpacing(0);
    _why = new InfoBanner({}, BannerKind::info, {}, {}, _notBackedUp);
    _why->setObjectName(QStringLiteral("acctWhy"));
    off->addWidget(_why);
    off->addSpacing(20);
    // The form may call back after this screen is destroyed. The QPointer then reads null and
    // turnBackupOn is skipped.
    QPointer<AccountScreen> self(this);
    _form = new SignInForm(
        container,
        [self]() -> QCoro::Task<> {
            if (self) co_await self->turnBackupOn();
        },
        _notBackedUp);
    off->addWidget(_form);
    // The form's busy state is mirrored here, so "show QR" is disabled during sign-in and the
    // keyboard moves on when it ends.
    connect(_form, &SignInForm::busyChanged, this, [this](bool busy) { setBusy(busy); });
    // Stack index 1, the view for when the backup is off.
    _views->addWidget(_notBackedUp);

    _backedUpView = buildBackedUp();
    // Stack index 2; its texts are filled by retranslate() and refresh().
    _views->addWidget(_backedUpView);

    setContent(new PageBody(body, 760));
    // retranslate() must come after every widget exists, because it sets their texts and then
    // calls refresh(). showState() then shows the spinner, since _backedUp is still empty.
    retranslate();
    showState();
    // load() runs through guardedAsync, so the constructor returns at once and the page first
    // shows the spinner.
    guardedAsync(this, [self]() -> QCoro::Task<> {
        if (self) co_await self->load();
    });
}

// Builds the backed-up view with its labels empty. The held, kept-out, conflicts and code sections
// start hidden; refresh() and showState() show them when there is something to list.
QWidget* AccountScreen::buildBackedUp() {
    auto* view = new QWidget;
    auto* col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* card = new QFrame(view);
    card->setObjectName(QStringLiteral("signedInCard"));
    card->setStyleSheet(
        QStringLiteral("#signedInCard { background: white; border: 1px solid %1; border-radius: 16px; }")
            .arg(QColor(theme::kLine).name()));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto* mark = new QLabel(icons::glyph(account_icons::kVerified), card);
    mark->setFont(theme::iconFont(36));
    mark->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(QColor(theme::kSuccess).name()));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    _signedInAs = makeLabel(17, 700, theme::kDarkText, card);
    _signedInAs->setObjectName(QStringLiteral("signedInAs"));
    _signedInAs->setStyleSheet(QStringLiteral("border: none;"));
    _lastSynced = makeLabel(15, 400, theme::kMutedText, card);
    _lastSynced->setObjectName(QStringLiteral("lastSynced"));
    _lastSynced->setStyleSheet(QStringLiteral("border: none;"));
    texts->addWidget(_signedInAs);
    texts->addWidget(_lastSynced);
    row->addLayout(texts, 1);
    col->addWidget(card);
    col->addSpacing(16);

    // orderTabs() finds this pill with findChild to put its buttons in the tab chain, so it has to
    // stay a descendant of the screen.
    col->addWidget(new SyncPill(container(), view));
    col->addSpacing(16);

    // The rows the backend refused, each with its reason; they stay on this
    // device until they are changed.
    _held = new QWidget(view);
    _held->setObjectName(QStringLiteral("heldRows"));
    auto* held = new QVBoxLayout(_held);
    held->setContentsMargins(0, 0, 0, 16);
    held->setSpacing(8);
    _heldTitle = new SectionTitle({}, _held);
    held->addWidget(_heldTitle);
    _heldList = makeLabel(15, 400, theme::kDarkText, _held);
    _heldList->setObjectName(QStringLiteral("heldList"));
    // Plain text, so the row names from sync data are shown as typed, never read as markup.
    _heldList->setTextFormat(Qt::PlainText);
    _heldList->setWordWrap(true);
    held->addWidget(_heldList);
    col->addWidget(_held);
    _held->hide();

    // Rows that came from another device and were not taken in here, named as
    // the shop knows them, with what to do about them.
    _kept = new QWidget(view);
    _kept->setObjectName(QStringLiteral("keptRows"));
    auto* kept = new QVBoxLayout(_kept);
    kept->setContentsMargins(0, 0, 0, 16);
    kept->setSpacing(8);
    _keptTitle = new SectionTitle({}, _kept);
    kept->addWidget(_keptTitle);
    _keptHint = makeLabel(14, 400, theme::kMutedText, _kept);
    _keptHint->setTextFormat(Qt::PlainText);
    _keptHint->setWordWrap(true);
    kept->addWidget(_keptHint);
    _keptList = makeLabel(15, 400, theme::kDarkText, _kept);
    _keptList->setObjectName(QStringLiteral("keptList"));
    _keptList->setTextFormat(Qt::PlainText);
    _keptList->setWordWrap(true);
    kept->addWidget(_keptList);
    col->addWidget(_kept);
    _kept->hide();

    // What the shop's devices did that contradicts itself, each with a way to
    // its item, until looked at.
    _conflicts = new QWidget(view);
    _conflicts->setObjectName(QStringLiteral("conflicts"));
    auto* conflicts = new QVBoxLayout(_conflicts);
    conflicts->setContentsMargins(0, 0, 0, 16);
    conflicts->setSpacing(8);
    _conflictsTitle = new SectionTitle({}, _conflicts);
    conflicts->addWidget(_conflictsTitle);
    _conflictRows = new QWidget(_conflicts);
    auto* rows = new QVBoxLayout(_conflictRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    conflicts->addWidget(_conflictRows);
    _lookedAt = makeButton({}, theme::kOutlined, _conflicts);
    _lookedAt->setObjectName(QStringLiteral("conflictsLookedAt"));
    conflicts->addWidget(_lookedAt, 0, Qt::AlignLeft);
    // The keys are read from the sync status at click time, not from the rows last drawn.
    connect(_lookedAt, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            QStringList keys;
            for (const SyncConflict& c : read(syncProvider).conflicts) keys << c.key();
            container().notifier(syncProvider).lookedAt(keys);
        });
    });
    col->addWidget(_conflicts);
    _conflicts->hide();

    _syncNow = makeButton({}, theme::kOutlined, view);
    _syncNow->setObjectName(QStringLiteral("syncNow"));
    _syncNow->setIcon(glyphIcon(account_icons::kSync, theme::kPrimary));
    col->addWidget(_syncNow, 0, Qt::AlignLeft);
    connect(_syncNow, &QPushButton::clicked, this, [this] {
        // The banner shows the run; nothing waits for it here.
        guarded(this, [this] { (void)container().notifier(syncProvider).run(); });
    });

    _devices = new QWidget(view);
    _devices->setObjectName(QStringLiteral("addDevice"));
    auto* dev = new QVBoxLayout(_devices);
    dev->setContentsMargins(0, 24, 0, 0);
    dev->setSpacing(8);
    _devicesTitle = new SectionTitle({}, _devices);
    dev->addWidget(_devicesTitle);
    _devicesHint = makeLabel(15, 400, theme::kMutedText, _devices);
    dev->addWidget(_devicesHint);
    dev->addSpacing(8);
    _showQr = makeButton({}, theme::kFilled, _devices);
    _showQr->setObjectName(QStringLiteral("showQr"));
    _showQr->setIcon(glyphIcon(account_icons::kQrCode, 0xFFFFFFFF));
    dev->addWidget(_showQr, 0, Qt::AlignLeft);
    connect(_showQr, &QPushButton::clicked, this, [this] {
        // A click while another action is running is ignored.
        if (_busy) return;
        QPointer<AccountScreen> self(this);
        act([self]() -> QCoro::Task<> {
            const std::shared_ptr<AccountRepo> repo = self->read(accountRepoProvider);
            auto reading = repo->syncBusinessId();
            const std::optional<QString> shop = co_await reading;
            // With no sync business id there is nothing to join. This AccountError reaches
            // accountErrors(), which shows its translated key.
            if (!shop) throw AccountError(QStringLiteral("acct_sign_in_first"));
            auto asking = repo->joinCode(*shop);
            const QString code = co_await asking;
            // The page may have been closed while the code was fetched.
            if (!self) co_return;
            self->_joinCode = code;
            // Draws the code and its QR. Through showState() it also hides "show QR" and shows the
            // code box.
            self->showJoinCode();
        });
    });

    _codeBox = new QWidget(_devices);
    auto* box = new QVBoxLayout(_codeBox);
    box->setContentsMargins(0, 8, 0, 0);
    box->setSpacing(12);
    _qr = new QrCodeView(220, _codeBox);
    box->addWidget(_qr, 0, Qt::AlignHCenter);
    _noLink = makeLabel(15, 400, theme::kMutedText, _codeBox);
    _noLink->setObjectName(QStringLiteral("noJoinLink"));
    _noLink->setAlignment(Qt::AlignHCenter);
    box->addWidget(_noLink);
    _codeText = new QLabel(_codeBox);
    _codeText->setObjectName(QStringLiteral("joinCode"));
    _codeText->setTextFormat(Qt::PlainText);
    QFont big = theme::font(34, 900);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    _codeText->setFont(big);
    _codeText->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kDarkText).name()));
    _codeText->setAlignment(Qt::AlignHCenter);
    // The code can be selected and copied. StrongFocus lets showJoinCode() give it the keyboard,
    // and lets it close the tab chain.
    _codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _codeText->setFocusPolicy(Qt::StrongFocus);
    box->addWidget(_codeText);
    _codeNote = makeLabel(14, 400, theme::kMutedText, _codeBox);
    _codeNote->setAlignment(Qt::AlignHCenter);
    box->addWidget(_codeNote);
    dev->addWidget(_codeBox);
    // Hidden until a join code exists; showState() toggles it from _joinCode.
    _codeBox->hide();

    col->addWidget(_devices);
    col->addStretch(1);
    return view;
}

namespace {

/// A figure shown inside a row's name only when it is one: a figure past its
/// bound is the reason the row is listed, never a name.
std::optional<QString> amountIn(const Tr& tr, const std::optional<std::int64_t>& kobo) {
    // Gives nothing when the row has no amount or the amount is outside the bound. The caller then
    // uses the wording without a figure, such as "a payment".
    if (!kobo || !withinBound(Bound::amount, *kobo)) return std::nullopt;
    return figureText(*kobo, tr("needs_fix"), Bound::amount);
}

}  // namespace

// Picks the wording by the row's table. For example, a payments row with an amount in bound and
// sale number "AB0-1" uses kept_payment_for_sale with both. The same row with its amount past the
// bound uses kept_a_payment_for_sale. A sales row without a label, or any other table without one,
// falls through to the generic kind at the end.
QString syncRowName(const Tr& tr, const HeldRow& row) {
    const QString sale = row.saleNumber;
    const QString& table = row.table;
    if (table == QLatin1String("sales") && !row.label.isEmpty())
        return tr("kept_sale", {{QStringLiteral("number"), row.label}});
    if (table == QLatin1String("payments")) {
        if (const std::optional<QString> amount = amountIn(tr, row.amountKobo))
            return sale.isEmpty() ? tr("kept_payment", {{QStringLiteral("amount"), *amount}})
                                  : tr("kept_payment_for_sale",
                                       {{QStringLiteral("amount"), *amount}, {QStringLiteral("number"), sale}});
        return sale.isEmpty() ? tr("kept_a_payment")
                              : tr("kept_a_payment_for_sale", {{QStringLiteral("number"), sale}});
    }
    // A line without a sale number or a label falls through to its own label, or to "a record".
    if (table == QLatin1String("sale_lines") && !sale.isEmpty() && !row.label.isEmpty())
        return tr("kept_line", {{QStringLiteral("name"), row.label}, {QStringLiteral("number"), sale}});
    if (table == QLatin1String("stock_movements")) {
        if (row.label.isEmpty())
            return sale.isEmpty() ? tr("kept_a_stock_change")
                                  : tr("kept_a_stock_change_for_sale", {{QStringLiteral("number"), sale}});
        return sale.isEmpty() ? tr("kept_stock_change", {{QStringLiteral("name"), row.label}})
                              : tr("kept_stock_change_for_sale",
                                   {{QStringLiteral("name"), row.label}, {QStringLiteral("number"), sale}});
    }
    if (!row.label.isEmpty()) return row.label;
    // A row without a name of its own: what kind of record it is, never its id.
    return tr(table == QLatin1String("sales") ? trKey("kept_a_sale") : trKey("kept_a_record"));
}

namespace {

/// A row pulled and kept out, as the shop knows it, then why it waits.
QString keptRowText(const Tr& tr, const HeldRow& row) {
    // Any reason other than the two checked below, including an empty one, reads as waiting for
    // its parent row.
    const char* why = trKey("kept_waits_for_parent");
    if (row.reason == QLatin1String("too_large")) why = trKey("kept_too_large");
    if (row.reason == QLatin1String("waits_for_cause")) why = trKey("kept_waits_for_cause");
    return tr(why, {{QStringLiteral("what"), syncRowName(tr, row)}});
}

}  // namespace

// Sets every fixed text in the current language. The conflict rows are built with texts from tr
// inside refresh(), so they are marked stale here to be rebuilt in the new language.
void AccountScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr("account_and_devices"));
    _why->setText(tr("acct_why"));
    _syncNow->setText(tr("sync_now"));
    _devicesTitle->setText(tr("add_a_device"));
    _devicesHint->setText(tr("add_a_device_hint"));
    _showQr->setText(tr("show_qr"));
    _codeNote->setText(tr("code_10_minutes"));
    _noLink->setText(tr("join_no_link"));
    _heldTitle->setText(tr("sync_held_title"));
    _keptTitle->setText(tr("sync_kept_title"));
    _keptHint->setText(tr("sync_kept_hint"));
    _conflictsTitle->setText(tr("conflicts_title"));
    _lookedAt->setText(tr("conflicts_looked_at"));
    _conflictsStale = true;
    _noServer->setText(tr("backup_no_server"));
    refresh();
}

void AccountScreen::refresh() {
    const Tr& tr = t();
    // The page reads the sync status and the staff permission through watch(), not read().
    const SyncStatus& status = watch(syncProvider);
    const bool manageStaff = watch(canProvider(Permission::manageStaff));
    // Without a stored contact, the card says it is signed in as this device.
    _signedInAs->setText(tr("signed_in_as", {{QStringLiteral("phone"), _contact.value_or(tr("this_device"))}}));
    if (status.lastSyncedAt) {
        const QString time =
            QDateTime::fromMSecsSinceEpoch(*status.lastSyncedAt).toLocalTime().toString(QStringLiteral("HH:mm"));
        _lastSynced->setText(tr("last_synced", {{QStringLiteral("time"), time}}));
    } else {
        _lastSynced->setText(tr("not_synced_yet"));
    }
    // Adding a device is offered only to users who may manage staff.
    _devices->setVisible(manageStaff);
    QStringList held;
    for (const HeldRow& row : status.held) {
        // Built once for the process. A reason not in the table, for example an unknown text,
        // keeps the generic sync_held_refused wording.
        static const struct {
            QLatin1StringView reason;
            const char* key;
        } kReasons[] = {{QLatin1StringView("bad_text"), trKey("sync_held_bad_text")},
                        {QLatin1StringView("id_taken"), trKey("sync_held_id_taken")},
                        {QLatin1StringView("parent_missing"), trKey("sync_held_parent_missing")},
                        {QLatin1StringView("owner_row"), trKey("sync_held_owner_row")}};
        const char* key = trKey("sync_held_refused");
        for (const auto& r : kReasons)
            if (row.reason == r.reason) key = r.key;
        held << tr(key, {{QStringLiteral("name"), syncRowName(tr, row)}});
    }
    // One row per line; the section shows only when at least one row is held.
    _heldList->setText(held.join(QLatin1Char('\n')));
    _held->setVisible(!held.isEmpty());
    QStringList kept;
    for (const HeldRow& row : status.keptOut) kept << keptRowText(tr, row);
    _keptList->setText(kept.join(QLatin1Char('\n')));
    _kept->setVisible(!kept.isEmpty());
    // Rebuilt only when the list changed, so a focused link keeps its place.
    if (status.conflicts != _shownConflicts || _conflictsStale) {
        _shownConflicts = status.conflicts;
        _conflictsStale = false;
        // The layout set on _conflictRows in buildBackedUp() is a QVBoxLayout, so this cast holds.
        auto* rows = static_cast<QVBoxLayout*>(_conflictRows->layout());
        // takeAt(0) until it returns null removes every row. Both the widget and its layout item
        // are deleted, and the list of buttons pointing at them is emptied next.
        while (QLayoutItem* item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        _conflictButtons.clear();
        for (const SyncConflict& c : status.conflicts) {
            auto* text = makeLabel(15, 400, theme::kDarkText, _conflictRows);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setText(syncConflictText(tr, c));
            rows->addWidget(text);
            // A transfer confirmed twice names no item: its transfer is the way in.
            if (!c.productId.isEmpty()) {
                auto* open = makeButton(tr("conflicts_open_item"), theme::kText, _conflictRows);
                open->setObjectName(QStringLiteral("openConflictItem"));
                rows->addWidget(open, 0, Qt::AlignLeft);
                _conflictButtons << open;
                const QString product = c.productId;
                connect(open, &QPushButton::clicked, this, [this, product] {
                    guarded(this, [this, product] { openDestination(this, QStringLiteral("item_detail"), product); });
                });
            }
            // The sales it names, where a return mends it or the returns show.
            for (qsizetype i = 0; i < c.saleIds.size(); ++i) {
                auto* sale = makeButton(tr("conflicts_open_sale", {{QStringLiteral("sale"), c.sales.value(i)}}),
                                        theme::kText, _conflictRows);
                sale->setObjectName(QStringLiteral("openConflictSale"));
                rows->addWidget(sale, 0, Qt::AlignLeft);
                const QString id = c.saleIds[i];
                connect(sale, &QPushButton::clicked, this, [this, id] {
                    guarded(this, [this, id] { openDestination(this, QStringLiteral("sale_detail"), id); });
                });
                _conflictButtons << sale;
            }
            // The transfer it names, where its arrival is confirmed.
            if (!c.transferId.isEmpty()) {
                auto* transfer = makeButton(tr("conflicts_open_transfer"), theme::kText, _conflictRows);
                transfer->setObjectName(QStringLiteral("openConflictTransfer"));
                rows->addWidget(transfer, 0, Qt::AlignLeft);
                const QString id = c.transferId;
                connect(transfer, &QPushButton::clicked, this, [this, id] {
                    guarded(this, [this, id] { openDestination(this, QStringLiteral("transfers"), id); });
                });
                _conflictButtons << transfer;
            }
            // A phone sent twice: the other transfer that sent it.
            if (!c.otherTransferId.isEmpty()) {
                auto* other = makeButton(tr("conflicts_open_other_transfer"), theme::kText, _conflictRows);
                other->setObjectName(QStringLiteral("openConflictOtherTransfer"));
                rows->addWidget(other, 0, Qt::AlignLeft);
                const QString id = c.otherTransferId;
                connect(other, &QPushButton::clicked, this, [this, id] {
                    guarded(this, [this, id] { openDestination(this, QStringLiteral("transfers"), id); });
                });
                _conflictButtons << other;
            }
        }
        // New buttons were created, so the tab chain is rebuilt to include them.
        orderTabs();
    }
    _conflicts->setVisible(!status.conflicts.isEmpty());
    // Focus moves only once the page is known to be backed up and idle. _toConflicts is cleared
    // after the first success, so later refreshes do not take the keyboard again.
    if (_toConflicts && _backedUp == true && !_busy && focusConflicts()) _toConflicts = false;
}

// Chains the back button, the pill's buttons, every conflict link, "looked at", "sync now", "show
// QR" and the code text in that order. Each pair is linked by setTabOrder.
void AccountScreen::orderTabs() {
    QList<QWidget*> stops{bar()->backButton()};
    for (QPushButton* b : findChild<SyncPill*>()->findChildren<QPushButton*>()) stops << b;
    stops << _conflictButtons << _lookedAt << _syncNow << _showQr << _codeText;
    for (qsizetype i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1], stops[i]);
}

bool AccountScreen::focusConflicts() {
    // Fails while loading, when the section is hidden, or when the listed conflicts name no item,
    // sale or transfer and so have no buttons. isVisibleTo(this) judges against the screen, so it
    // works before the screen itself is shown.
    if (_conflictButtons.isEmpty() || !_conflicts->isVisibleTo(this)) return false;
    QWidget* first = _conflictButtons.front();
    first->setFocus(Qt::OtherFocusReason);
    // The heading above the list shows too, at the top where the page allows.
    QScrollArea* scroll = nullptr;
    for (QWidget* w = _conflicts->parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    if (scroll && scroll->widget()) {
        // The rows may have just been rebuilt, so the layout is applied first, or the position
        // mapped below would be stale.
        scroll->widget()->layout()->activate();
        // Puts the section's top 8 pixels below the viewport top. ensureWidgetVisible then scrolls
        // again only if the first button is still out of view, keeping 16 pixels above and below
        // it.
        scroll->verticalScrollBar()->setValue(_conflicts->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
        scroll->ensureWidgetVisible(first, 0, 16);
    }
    return true;
}

void AccountScreen::showState() {
    // A shop backed up before reads that its server is missing here, not that
    // backup was never set up.
    _noServer->setText(t()(_backedUp == true ? "backup_no_server_backed_up" : "backup_no_server"));
    _noServer->setVisible(_serverless);
    _views->setVisible(!_serverless);
    // An empty _backedUp gives 0 (spinner), false gives 1 (sign-in form) and true gives 2
    // (backed-up view).
    _views->setCurrentIndex(!_backedUp ? 0 : *_backedUp ? 2 : 1);
    // Once a code is shown, the button gives way to the code box.
    _showQr->setVisible(!_joinCode);
    _showQr->setEnabled(!_busy);
    _codeBox->setVisible(_joinCode.has_value());
}

void AccountScreen::setBusy(bool busy) {
    // True only on the change from busy to idle, not on repeated calls with false.
    const bool ended = _busy && !busy;
    _busy = busy;
    showState();
    // A visible sign-in form or a shown code handle the keyboard themselves, so focus moves only
    // when neither is on the page.
    if (ended && !_form->isVisibleTo(this) && !_joinCode) focusNextAction();
}

void AccountScreen::showJoinCode() {
    if (!_joinCode) return;
    // The QR is drawn only when a link can be made and it encodes. Otherwise the no-link note
    // shows, and the code text is shown in both cases.
    const std::optional<QString> link = joinLink(*_joinCode, config::joinPageBase());
    const bool drawn = link && _qr->setText(*link);
    _qr->setVisible(drawn);
    _noLink->setVisible(!drawn);
    _codeText->setText(*_joinCode);
    showState();
    _codeText->setFocus();
}

// Busy is set before the action starts and cleared on both success and exception. The exception is
// rethrown so that guardedAsync can report it with accountErrors(), which is built with the
// language at call time.
void AccountScreen::act(std::function<QCoro::Task<>()> action) {
    QPointer<AccountScreen> self(this);
    setBusy(true);
    guardedAsync(
        this,
        [self, action]() -> QCoro::Task<> {
            try {
                auto running = action();
                co_await running;
            } catch (...) {
                if (self) self->setBusy(false);
                throw;
            }
            if (self) self->setBusy(false);
        },
        accountErrors(t()));
}

// The sync business id is asked only when signed in, and the page counts as backed up only when
// both are present. The contact is asked in every case.
QCoro::Task<> AccountScreen::load() {
    QPointer<AccountScreen> self(this);
    const std::shared_ptr<AccountRepo> repo = read(accountRepoProvider);
    auto asking = repo->signedIn();
    const bool signedIn = co_await asking;
    std::optional<QString> shop;
    if (signedIn) {
        auto reading = repo->syncBusinessId();
        shop = co_await reading;
    }
    auto naming = repo->contact();
    const std::optional<QString> contact = co_await naming;
    // The screen may be gone after any of the waits above, so members are reached only through
    // self from here on.
    if (!self) co_return;
    const bool backedUp = signedIn && shop.has_value();
    self->_backedUp = backedUp;
    self->_contact = contact;
    self->showState();
    self->refresh();
    // The keyboard goes where the owner acts next (once the action that
    // turned the backup on has ended and the button is on again).
    if (!backedUp) {
        if (self->_form->isVisibleTo(self)) self->_form->focusEntry();
        else self->focusFirstControl();  // no server to back up to: the form is hidden
    } else {
        self->focusNextAction();
    }
}

void AccountScreen::focusNextAction() {
    // Does nothing while an action runs or while the page is not known to be backed up.
    if (_busy || _backedUp != true) return;
    if (focusConflicts()) {
        _toConflicts = false;
        return;
    }
    // "Show QR" comes first when the user may add devices and no code is shown. Otherwise "sync
    // now" gets the keyboard, unless a code is shown, since showJoinCode() already focused it.
    if (_devices->isVisibleTo(this) && _showQr->isVisibleTo(this)) {
        _showQr->setFocus();
    } else if (!_joinCode) {
        _syncNow->setFocus();
    }
}

// Called by the sign-in form once sign-in succeeds. Any exception here goes back to the form's
// caller.
QCoro::Task<> AccountScreen::turnBackupOn() {
    QPointer<AccountScreen> self(this);
    ProviderContainer& state = container();
    const std::shared_ptr<AccountRepo> repo = read(accountRepoProvider);
    const std::shared_ptr<SetupRepo> setup = read(setupRepoProvider);
    QFuture<std::optional<Business>> reading = setup->business();
    const std::optional<Business> shop = co_await reading;
    // Claiming needs the shop's id from setup; without a shop nothing is claimed.
    if (!shop) throw std::logic_error("no shop to back up");
    auto claiming = repo->claim(shop->id);
    co_await claiming;
    // The first push. A run of the schedule that began before the claim ends
    // without an engine and this one returns at once: then run once more.
    SyncNotifier& sync = state.notifier(syncProvider);
    QFuture<void> first = sync.run();
    co_await first;
    // The retry happens only when the first run left the sync state at notSignedIn.
    if (state.read(syncProvider).state == SyncState::notSignedIn) {
        QFuture<void> again = sync.run();
        co_await again;
    }
    // The sync runs use the container and notifier taken before, so the screen is needed only from
    // here.
    if (!self) co_return;
    auto loading = self->load();
    co_await loading;
    // The toast comes after load(), so the page already shows the backed-up view.
    if (self) toast(self, self->t()("backup_on_now"));
}

QWidget* makeAccountScreen(ProviderContainer& container, const QVariant& arg) {
    // Only the argument "conflicts" opens the page aimed at the conflicts list; any other value,
    // or none, gives the plain page.
    return new AccountScreen(container, nullptr, arg.toString() == QLatin1String("conflicts"));
}

}  // namespace tavo
