#include "ui/shell/lock_screen.h"

#include "ui/kit/guarded.h"
#include "ui/kit/pin_pad.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/sync_status.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

namespace {
/// The widest a name may be on its chip, in pixels.
constexpr int kChipTextWidth = 220;
}  // namespace

const FutureProvider<std::vector<User>> lockUsersProvider{"lockUsers", [](Ref& ref) {
                                                              ref.watch(tickProvider);
                                                              return ref.watch(setupRepoProvider)->activeUsers();
                                                          }};

LockScreen::LockScreen(ProviderContainer& state, QWidget* parent) : Page(state, parent) {
    setObjectName(QStringLiteral("lockScreen"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BrandLogo(56, content), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    _title = makeLabel(24, 900, theme::kDarkText, content);
    _title->setObjectName(QStringLiteral("lockTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    column->addWidget(_title);
    column->addSpacing(20);

    _chips = new QWidget(content);
    _chips->setObjectName(QStringLiteral("userChips"));
    _chipRow = new WrapLayout(_chips, 8);
    column->addWidget(_chips);
    column->addSpacing(28);

    _padSlot = new QWidget(content);
    auto* padLayout = new QVBoxLayout(_padSlot);
    padLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_padSlot, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageBody(content, 480, true, this));
    retranslate();
    refresh();
}

std::optional<QString> LockScreen::selectedUserId() const {
    return _selected ? std::optional<QString>(_selected->id) : std::nullopt;
}

void LockScreen::retranslate() {
    const Tr& tr = t();
    _title->setText(tr("who_is_using"));
    if (_pad) _pad->setErrorText(_errorKey ? std::optional<QString>(tr(*_errorKey)) : std::nullopt);
}

void LockScreen::refresh() {
    // A device that joined a shop syncs as soon as it starts, before anyone
    // logs in: staff added on the shop's other devices are listed here once
    // pulled (the pull bumps Tick, which reloads the list).
    watch(syncProvider);
    const AsyncValue<std::vector<User>>& users = watch(lockUsersProvider);
    // While the first load runs, or when it failed, only the title shows.
    showUsers(users.valueOrNone().value_or(std::vector<User>{}));
}

void LockScreen::showUsers(const std::vector<User>& users) {
    if (users != _users || _chipRow->count() == 0) {
        _users = users;
        while (QLayoutItem* item = _chipRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const User& user : _users) {
            // A long name is cut with "…" (whole letters), the full one in its tooltip.
            QPushButton* chip = makeButton(QString(), theme::kChip, _chips);
            chip->ensurePolished();
            const QString shown = chip->fontMetrics().elidedText(user.name, Qt::ElideRight, kChipTextWidth);
            chip->setText(shown);
            if (shown != user.name) chip->setToolTip(user.name);
            chip->setAccessibleName(user.name);
            chip->setObjectName(QStringLiteral("userChip"));
            chip->setCheckable(true);
            // Chosen from the keyboard too: Tab or the arrows to a name, then Enter.
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->installEventFilter(this);
            chip->setProperty("userId", user.id);
            connect(chip, &QPushButton::clicked, this,
                    [this, user] { guarded(this, [this, &user] { select(user, true); }); });
            _chipRow->addWidget(chip);
            chip->show();
        }
        _chips->setVisible(!_users.empty());
    }
    // A shop with one person goes straight to the PIN pad; with several, the
    // keyboard starts on the first name.
    if (!_selected && _users.size() == 1) select(_users.front(), false);
    if (!_selected && _users.size() > 1) {
        const QList<QPushButton*> chips = _chips->findChildren<QPushButton*>(QStringLiteral("userChip"));
        QWidget* focus = QApplication::focusWidget();
        if (!chips.isEmpty() && !(focus && isAncestorOf(focus))) chips.first()->setFocus(Qt::OtherFocusReason);
    }
    for (auto* chip : _chips->findChildren<QPushButton*>(QStringLiteral("userChip"))) {
        chip->setChecked(_selected && chip->property("userId").toString() == _selected->id);
    }
}

bool LockScreen::eventFilter(QObject* watched, QEvent* event) {
    // The arrows move between the names, in the order they are shown; Enter
    // chooses the focused one.
    if (event->type() == QEvent::KeyPress && watched->objectName() == QLatin1String("userChip")) {
        const auto* key = static_cast<QKeyEvent*>(event);
        int step = 0;
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down) step = 1;
            if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up) step = -1;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            static_cast<QPushButton*>(watched)->click();  // Enter chooses the name, as Space does
            return true;
        }
        if (step != 0) {
            QList<QWidget*> chips;
            for (int i = 0; i < _chipRow->count(); ++i)
                if (QWidget* w = _chipRow->itemAt(i)->widget()) chips << w;
            const qsizetype at = chips.indexOf(static_cast<QWidget*>(watched));
            if (at >= 0 && at + step >= 0 && at + step < chips.size()) chips[at + step]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void LockScreen::select(const User& user, bool clearError) {
    const bool samePerson = _selected && _selected->id == user.id;
    _selected = user;
    if (clearError) _errorKey.reset();
    for (auto* chip : _chips->findChildren<QPushButton*>(QStringLiteral("userChip"))) {
        chip->setChecked(chip->property("userId").toString() == user.id);
    }
    if (!samePerson) {
        // A fresh, empty pad for each person. Its delivery may come after it is
        // gone, so it holds on to the screen weakly and to the person it was for.
        delete _pad;
        QPointer<LockScreen> self(this);
        _pad = new PinPad(
            [self, userId = user.id](const QString& pin) {
                if (self) guarded(self, [&] { self->checkPin(userId, pin); });
            },
            _padSlot);
        _pad->setObjectName(QStringLiteral("lockPinPad"));
        _padSlot->layout()->addWidget(_pad);
        _pad->show();
        _pad->setFocus();
    }
    setError(_errorKey);
}

void LockScreen::setError(std::optional<const char*> key) {
    _errorKey = key;
    if (_pad) _pad->setErrorText(key ? std::optional<QString>(read(trProvider)(*key)) : std::nullopt);
}

void LockScreen::checkPin(const QString& userId, const QString& pin) {
    const std::shared_ptr<Ctx> ctx = read(ctxProvider);
    if (_lockedUntil && ctx->now() < *_lockedUntil) {
        setError(trKey("pin_locked"));
        return;
    }
    const std::shared_ptr<SetupRepo> repo = read(setupRepoProvider);
    QPointer<LockScreen> self(this);
    guardedAsync(this, [self, repo, ctx, userId, pin]() -> QCoro::Task<> {
        const std::optional<User> user = co_await repo->checkPin(userId, pin);
        if (!self) co_return;
        if (!user) {
            if (++self->_failures >= kMaxFailures) {
                self->_lockedUntil = ctx->now() + kLockOutMs;
                self->_failures = 0;
            }
            self->setError(trKey("wrong_pin"));
            co_return;
        }
        self->container().notifier(sessionProvider).login(*user);
    });
}

}  // namespace tavo
