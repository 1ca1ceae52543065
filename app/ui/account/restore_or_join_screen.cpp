/*
 * Builds the page that sets up this device from a shop that is already backed up. The mode is
 * fixed at construction: join with a typed or scanned code, or restore by signing in through an
 * embedded SignInForm and then picking one of the account's shops. Every box's visibility comes
 * from showState, which reads a few fields (_join, _serverless, _shops, _progress, _busy), so
 * methods change those fields and then call showState. Joining and picking go through act, which
 * holds the busy flag for one coroutine. Each path ends in download, which pulls the shop, marks
 * setup done and pops the navigator.
 */
#include "ui/account/restore_or_join_screen.h"

#include "data/account_repo.h"
#include "data/setup_repo.h"
#include "data/sync.h"
#include "ui/account/account_widgets.h"
#include "ui/account/sign_in_form.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/rows.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/state.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace tavo {

RestoreOrJoinScreen::RestoreOrJoinScreen(ProviderContainer& container, bool join, const QString& code, QWidget* parent)
    : BarPage(container, parent), _join(join) {
    setObjectName(QStringLiteral("restoreOrJoinScreen"));
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Without a backup server nothing can be restored or joined: the page
    // says so and where to read how to set one.
    _noServer = new InfoBanner({}, BannerKind::warning, {}, {}, body);
    _noServer->setObjectName(QStringLiteral("noBackupServer"));
    col->addWidget(_noServer);
    // Read once: a backup server set later changes nothing until the page is built again.
    _serverless = read(accountRepoProvider)->baseUrl().isEmpty();

    _progressBanner = new InfoBanner({}, BannerKind::info, {}, {}, body);
    _progressBanner->setObjectName(QStringLiteral("progress"));
    col->addWidget(_progressBanner);
    _progressBar = new BusyBar(body);
    _progressBar->setObjectName(QStringLiteral("progressBar"));
    col->addSpacing(6);
    col->addWidget(_progressBar);
    col->addSpacing(16);

    // Join with a code.
    _joinBox = new QWidget(body);
    auto* joinCol = new QVBoxLayout(_joinBox);
    joinCol->setContentsMargins(0, 0, 0, 0);
    joinCol->setSpacing(0);
    _joinHint = makeLabel(16, 400, theme::kDarkText, _joinBox);
    joinCol->addWidget(_joinHint);
    joinCol->addSpacing(16);
    _code = new TextField({}, _joinBox);
    _code->setObjectName(QStringLiteral("joinCode"));
    _code->setText(code);
    joinCol->addWidget(_code);
    joinCol->addSpacing(16);
    _joinButton = makeButton({}, theme::kFilled, _joinBox);
    _joinButton->setObjectName(QStringLiteral("join"));
    joinCol->addWidget(_joinButton);
    col->addWidget(_joinBox);
    // Both the button and Return start the join; joinShop returns while busy, so a press during a
    // run does nothing.
    connect(_joinButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { joinShop(); }); });
    connect(_code->lineEdit(), &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { joinShop(); }); });

    // Restore: sign in, then the account's shops.
    _restoreBox = new QWidget(body);
    auto* restoreCol = new QVBoxLayout(_restoreBox);
    restoreCol->setContentsMargins(0, 0, 0, 0);
    restoreCol->setSpacing(0);
    _restoreHint = makeLabel(16, 400, theme::kDarkText, _restoreBox);
    restoreCol->addWidget(_restoreHint);
    restoreCol->addSpacing(20);
    // The completion runs after the form's awaits, when this page may already be deleted; the
    // QPointer lets it skip listShops then.
    QPointer<RestoreOrJoinScreen> self(this);
    _form = new SignInForm(
        container,
        [self]() -> QCoro::Task<> {
            if (self) co_await self->listShops();
        },
        _restoreBox);
    restoreCol->addWidget(_form);
    // The form's busy state becomes this page's. Shop rows made during its completion stay
    // disabled until it ends, and then setBusy moves the keyboard to them.
    connect(_form, &SignInForm::busyChanged, this, [this](bool busy) { setBusy(busy); });
    col->addWidget(_restoreBox);

    _shopsBox = new QWidget(body);
    auto* shopsCol = new QVBoxLayout(_shopsBox);
    shopsCol->setContentsMargins(0, 0, 0, 0);
    shopsCol->setSpacing(10);
    _noShops = new InfoBanner({}, BannerKind::warning, {}, {}, _shopsBox);
    _noShops->setObjectName(QStringLiteral("noShops"));
    shopsCol->addWidget(_noShops);
    _shopList = new QWidget(_shopsBox);
    auto* list = new QVBoxLayout(_shopList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    shopsCol->addWidget(_shopList);
    col->addWidget(_shopsBox);
    col->addStretch(1);

    setContent(new PageBody(body, 520));
    // Texts are filled before showState decides what shows.
    retranslate();
    showState();
}

QString RestoreOrJoinScreen::typedCode(const QString& entry) {
    static const QRegularExpression link(QStringLiteral(R"(https?://\S+)"));
    const QRegularExpressionMatch m = link.match(entry.trimmed());
    if (!m.hasMatch()) return entry;
    const QUrl url(m.captured(0));
    // Form encoding writes a blank as "+".
    QString query = url.query(QUrl::FullyEncoded);
    // QUrlQuery leaves "+" as it is, so it becomes "%20" before decoding; a plus sent as "%2B" is
    // not touched.
    query.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery items(query);
    if (!items.hasQueryItem(QStringLiteral("code"))) return entry;
    return items.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
}

void RestoreOrJoinScreen::retranslate() {
    const Tr& tr = t();
    bar()->setTitle(tr(_join ? trKey("join_a_shop") : trKey("restore_my_shop")));
    _joinHint->setText(tr("join_hint"));
    _code->setLabel(tr("or_type_code"));
    _joinButton->setText(tr("join"));
    _restoreHint->setText(tr("restore_hint"));
    _noShops->setText(tr("no_shops_for_phone"));
    _noServer->setText(tr("backup_no_server"));
    // The progress text is only replaced while a download is shown; when idle it stays empty.
    if (!_progress.isEmpty()) _progressBanner->setText(tr("downloading"));
}

void RestoreOrJoinScreen::showEvent(QShowEvent* event) {
    BarPage::showEvent(event);
    // After the navigator has given the page itself the focus.
    QTimer::singleShot(0, this, [this] {
        // The page may be hidden again before the zero-delay timer fires.
        if (isVisible()) focusEntry();
    });
}

void RestoreOrJoinScreen::focusEntry() {
    // With no server no entry is shown, so nothing takes focus. Otherwise join mode focuses the
    // code field, restore focuses the form until the shops are listed, and then the first row; an
    // empty list focuses nothing.
    if (_serverless) return;
    if (_join) {
        _code->lineEdit()->setFocus();
    } else if (!_shops) {
        _form->focusEntry();
    } else if (!_shopRows.isEmpty()) {
        _shopRows.front()->setFocus();
    }
}

void RestoreOrJoinScreen::showState() {
    // A non-empty progress text shows the banner and the running bar together.
    _progressBanner->setVisible(!_progress.isEmpty());
    _progressBanner->setText(_progress);
    _progressBar->setVisible(!_progress.isEmpty());
    _progressBar->setBusy(!_progress.isEmpty());
    _noServer->setVisible(_serverless);
    // With a server set, exactly one box shows: the join box in join mode, otherwise the sign-in
    // box until _shops is set, and after that the shop box.
    _joinBox->setVisible(_join && !_serverless);
    _restoreBox->setVisible(!_join && !_shops && !_serverless);
    _shopsBox->setVisible(!_join && _shops.has_value() && !_serverless);
    _noShops->setVisible(_shops && _shops->isEmpty());
    _joinButton->setEnabled(!_busy);
    // Read-only rather than disabled, so the typed code stays readable while busy.
    _code->lineEdit()->setReadOnly(_busy);
    for (ListRow* row : _shopRows) row->setEnabled(!_busy);
}

void RestoreOrJoinScreen::setBusy(bool busy) {
    _busy = busy;
    showState();
    // The shop cards are made while the sign-in still runs, switched off: once
    // it ends the first one takes the keyboard.
    if (!busy && _shops && !_shopRows.contains(QApplication::focusWidget())) focusEntry();
}

void RestoreOrJoinScreen::showShops() {
    // The rows are dropped from _shopRows at once, so showState and focusEntry below see only the
    // new ones.
    for (ListRow* row : _shopRows) row->deleteLater();
    _shopRows.clear();
    if (!_shops) return;
    int index = 0;
    for (const ShopRef& shop : *_shops) {
        auto* row = new ListRow(account_icons::kStorefront, shop.name, {}, _shopList);
        // Names follow list order: shop_0, shop_1 and so on.
        row->setObjectName(QStringLiteral("shop_%1").arg(index++));
        auto* icon = new QLabel(icons::glyph(account_icons::kDownload), row);
        icon->setFont(theme::iconFont(24));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme::kPrimary).name()));
        row->setTrailing(icon);
        // The id is copied into the lambda, so a click still names its shop after _shops is
        // replaced.
        const QString id = shop.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { pickShop(id); });
        _shopList->layout()->addWidget(row);
        _shopRows.append(row);
    }
    showState();
    focusEntry();
}

void RestoreOrJoinScreen::act(std::function<QCoro::Task<>()> action) {
    // A second action while one runs is dropped.
    if (_busy) return;
    QPointer<RestoreOrJoinScreen> self(this);
    setBusy(true);
    guardedAsync(
        this,
        [self, action]() -> QCoro::Task<> {
            // The progress and busy flag are released on success and on failure alike. The error
            // is thrown on so that guardedAsync shows it through accountErrors. Both paths check
            // self, because the page may be deleted during the await.
            try {
                auto running = action();
                co_await running;
            } catch (...) {
                if (self) {
                    self->_progress.clear();
                    self->setBusy(false);
                }
                throw;
            }
            if (self) {
                self->_progress.clear();
                self->setBusy(false);
            }
        },
        accountErrors(t()));
}

void RestoreOrJoinScreen::joinShop() {
    if (_busy) return;
    QPointer<RestoreOrJoinScreen> self(this);
    // The code is parsed before the coroutine starts, so editing the field during the join changes
    // nothing.
    const QString typed = typedCode(_code->text());
    act([self, typed]() -> QCoro::Task<> {
        const std::shared_ptr<AccountRepo> repo = self->read(accountRepoProvider);
        auto joining = repo->join(typed);
        // join resolves to the joined shop's id, which is then downloaded like a picked shop.
        const QString shopId = co_await joining;
        if (!self) co_return;
        auto downloading = self->download(shopId);
        co_await downloading;
    });
}

void RestoreOrJoinScreen::pickShop(const QString& shopId) {
    if (_busy) return;
    QPointer<RestoreOrJoinScreen> self(this);
    act([self, shopId]() -> QCoro::Task<> {
        if (!self) co_return;
        auto downloading = self->download(shopId);
        co_await downloading;
    });
}

// Exactly one shop is downloaded straight away with no list shown. No shops or several are listed;
// an empty list shows the no-shops banner.
QCoro::Task<> RestoreOrJoinScreen::listShops() {
    QPointer<RestoreOrJoinScreen> self(this);
    const std::shared_ptr<AccountRepo> repo = read(accountRepoProvider);
    auto listing = repo->myShops();
    const QList<ShopRef> shops = co_await listing;
    if (!self) co_return;
    if (shops.size() == 1) {
        try {
            auto downloading = self->download(shops.front().id);
            co_await downloading;
        } catch (...) {
            // Only the progress is cleared here. The busy flag is released by the sign-in form
            // when its completion throws, and reaches this page through busyChanged.
            if (self) {
                self->_progress.clear();
                self->showState();
            }
            throw;
        }
        co_return;
    }
    // Stored while the form is still busy; the rows are built disabled.
    self->_shops = shops;
    self->showShops();
}

// shopId is taken by value so the coroutine frame keeps its own copy across the awaits.
QCoro::Task<> RestoreOrJoinScreen::download(QString shopId) {
    QPointer<RestoreOrJoinScreen> self(this);
    // The container, repositories and ctx are taken before the first await. The download then goes
    // on even if the page is deleted; only the steps that touch the page check self.
    ProviderContainer& state = container();
    const std::shared_ptr<AccountRepo> repo = read(accountRepoProvider);
    const std::shared_ptr<SetupRepo> setup = read(setupRepoProvider);
    const std::shared_ptr<Ctx> ctx = read(ctxProvider);

    QFuture<void> beginning = setup->beginDownload(shopId);
    co_await beginning;
    if (self) {
        // The downloading text shows only after beginDownload completes.
        self->_progress = self->t()("downloading");
        self->showState();
    }
    auto making = repo->engine();
    std::unique_ptr<SyncEngine> engine = co_await making;
    // No engine means no signed-in session, reported as an AccountError with that key.
    if (!engine) throw AccountError(QStringLiteral("acct_sign_in_first"));
    try {
        auto pulling = engine->pull();
        co_await pulling;
    } catch (const SyncOffline&) {
        // An offline pull becomes a translated AccountError instead of the raw SyncOffline.
        throw AccountError(QStringLiteral("needs_internet"));
    }
    QFuture<std::optional<QString>> finishing = setup->finishDownload();
    const std::optional<QString> location = co_await finishing;
    // Without a location from finishDownload, ctx keeps the location it had.
    if (location) ctx->locationId = *location;
    // Setup is marked done and the tick bumped even when the page is already gone.
    state.notifier(setupDoneProvider).done();
    state.notifier(tickProvider).bump();
    if (!self) co_return;
    // Every page above the root is popped; without a navigator nothing is popped.
    if (Navigator* nav = Navigator::of(self)) {
        while (nav->depth() > 0) nav->pop();
    }
}

QWidget* makeRestoreOrJoinScreen(ProviderContainer& container, const QVariant& join) {
    // The code field starts empty.
    return new RestoreOrJoinScreen(container, join.toBool());
}

}  // namespace tavo
