/*
 * Runs the first-run setup as four pages in a stacked widget, whose indices match the Step values:
 * shop name, phone and language, then the owner's name, then a PIN typed twice, then the kinds of
 * goods sold. Each step checks its own input before moving on. The PIN pad is rebuilt after each
 * first entry, mismatch or back press, and a generation counter makes any older pad's input be
 * ignored. Finishing sends one SetupInput to SetupRepo::completeSetup, then looks up the new owner
 * to log in, marks setup done, bumps the tick and stores a flag for the backup prompt.
 */
#include "ui/shell/setup_screen.h"

#include "data/setup_repo.h"
#include "ui/kit/guarded.h"
#include "ui/kit/icons.h"
#include "ui/kit/pin_pad.h"
#include "ui/kit/destinations.h"
#include "ui/kit/theme.h"
#include "ui/kit/typing_filter.h"
#include "ui/kit/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavo {

namespace {

// One entry of kTypeLooks: the business type, the icon glyph drawn on its tile and the translation
// key of its label.
struct TypeLook {
    BusinessType type;
    char16_t icon;
    const char* labelKey;
};

// The order here sets each tile's place in the grid (row index/2, column index%2), so the seven
// kinds fill three full rows and one half row. retranslate labels _tiles[i] with
// kTypeLooks[i].labelKey, so _tiles must be built in this same order.
const TypeLook kTypeLooks[] = {
    {BusinessType::phones, icons::kSmartphone, trKey("type_phones")},
    {BusinessType::clothes, icons::kCheckroom, trKey("type_clothes")},
    {BusinessType::foodstuff, icons::kRiceBowl, trKey("type_foodstuff")},
    {BusinessType::provisions, icons::kLocalDrink, trKey("type_provisions")},
    {BusinessType::building, icons::kConstruction, trKey("type_building")},
    {BusinessType::cosmetics, icons::kSpa, trKey("type_cosmetics")},
    {BusinessType::other, icons::kCategory, trKey("type_other")},
};

/// One kind of goods on the last step: its icon over its label; a picked tile
/// is tinted with a brand-coloured border.
class TypeTile : public QAbstractButton {
public:
    // Checkable so that isChecked drives the picked look in paintEvent; after a click, showChoice
    // resets the checked state from _chosen, so the two stay in step.
    TypeTile(char16_t icon, QWidget* parent) : QAbstractButton(parent), _icon(icon) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(88);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {220, 88}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool picked = isChecked();
        const qreal pen = picked ? 2 : 1;
        // The border is stroked on the path's edge, so the box is inset by half the pen to keep
        // the stroke inside the widget: a picked tile's 2-pixel pen gives an inset of 1 on each
        // side, an unpicked tile's pen an inset of 0.5.
        const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        QPainterPath path;
        path.addRoundedRect(box, 16, 16);
        p.fillPath(path, theme::color(picked ? theme::kPrimaryTint : theme::kSurface));
        // The faint hover wash is drawn only on unpicked tiles and over their fill; enterEvent and
        // leaveEvent repaint so it appears and clears as the mouse moves.
        if (underMouse() && !picked) p.fillPath(path, QColor(61, 59, 243, 10));
        p.setPen(QPen(theme::color(picked ? theme::kPrimary : theme::kLine), pen));
        p.drawPath(path);
        if (hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 16, 16);
            p.setPen(theme::focusPen());
            p.drawPath(ring);
        }

        const int iconSize = 36;
        const QFont label = theme::font(16, 700);
        const int labelHeight = QFontMetrics(label).height();
        // Centres the icon, an 8-pixel gap and the label as one block: with the 88 height and a
        // label 22 high, y = (88 - 36 - 8 - 22) / 2 = 11, so the label starts at 55.
        int y = (height() - iconSize - 8 - labelHeight) / 2;
        p.setFont(theme::iconFont(iconSize));
        p.setPen(theme::color(theme::kPrimary));
        p.drawText(QRect(0, y, width(), iconSize), Qt::AlignCenter, icons::glyph(_icon));
        y += iconSize + 8;
        p.setFont(label);
        p.setPen(theme::color(picked ? theme::kPrimary : theme::kDarkText));
        // The label keeps 8 pixels clear on each side so long translations stop short of the
        // rounded border.
        p.drawText(QRect(8, y, width() - 16, labelHeight), Qt::AlignCenter, text());
    }
    // paintEvent reads underMouse, which Qt does not repaint for on its own, so entering and
    // leaving ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    char16_t _icon;
};

/// A step's column inside the page body (at most 560 wide).
QWidget* stepPage(QWidget* content, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageBody(content, 560, true, page));
    return page;
}

// Top and bottom margins only, with zero spacing: each builder adds every gap itself with
// addSpacing.
QVBoxLayout* column(QWidget* content) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

// The steps must be added in Step order, since setStep uses the enum value as the page index.
// renewPad has to come before retranslate, because retranslate calls showPinState, which writes to
// _pad. _step already holds welcome, so the closing setStep hides no toast and only sets the
// focus.
SetupScreen::SetupScreen(ProviderContainer& state, QWidget* parent) : Page(state, parent), _steps(new QStackedWidget) {
    setObjectName(QStringLiteral("setupScreen"));
    markSetupScreen(this);
    _steps->addWidget(buildWelcome());
    _steps->addWidget(buildOwner());
    _steps->addWidget(buildPin());
    _steps->addWidget(buildSell());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_steps);
    renewPad();
    showChoice();
    retranslate();
    setStep(welcome);
}

QWidget* SetupScreen::buildWelcome() {
    auto* content = new QWidget;
    QVBoxLayout* col = column(content);
    col->addWidget(new BrandLogo(84, content), 0, Qt::AlignHCenter);
    col->addSpacing(20);
    _welcomeTitle = makeLabel(28, 900, theme::kDarkText, content);
    _welcomeTitle->setAlignment(Qt::AlignHCenter);
    col->addWidget(_welcomeTitle);
    col->addSpacing(6);
    _welcomeSub = makeLabel(16, 400, theme::kMutedText, content);
    _welcomeSub->setAlignment(Qt::AlignHCenter);
    col->addWidget(_welcomeSub);
    col->addSpacing(28);

    _languageLabel = new QLabel(content);
    _languageLabel->setTextFormat(Qt::PlainText);
    _languageLabel->setProperty("role", QStringLiteral("fieldLabel"));
    _language = new DropDown(content);
    _language->setObjectName(QStringLiteral("language"));
    ignoreTypingWhileClosed(_language);
    // Each entry holds its language code as item data; retranslate picks the current entry by
    // looking that code up.
    for (const auto& [code, name] : Tr::languages()) _language->addItem(name, code);
    _languageLabel->setBuddy(_language);
    col->addWidget(_languageLabel);
    col->addSpacing(6);
    col->addWidget(_language);
    col->addSpacing(16);

    _businessName = new TextField({}, content);
    _businessName->setObjectName(QStringLiteral("businessName"));
    col->addWidget(_businessName);
    col->addSpacing(16);
    _businessPhone = new TextField({}, content);
    _businessPhone->setObjectName(QStringLiteral("businessPhone"));
    // Hints a dial-pad keyboard on touch devices; it does not stop other characters being typed.
    _businessPhone->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    col->addWidget(_businessPhone);
    col->addSpacing(24);

    _welcomeNext = makeButton({}, theme::kFilled, content);
    _welcomeNext->setObjectName(QStringLiteral("welcomeNext"));
    col->addWidget(_welcomeNext);

    // Or start from a shop that is backed up already.
    col->addSpacing(20);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(QColor(theme::kLine).name()));
    col->addWidget(divider);
    col->addSpacing(12);
    auto* others = new QHBoxLayout;
    others->setSpacing(12);
    _restoreShop = makeButton({}, theme::kText, content);
    _restoreShop->setObjectName(QStringLiteral("restoreMyShop"));
    _joinShop = makeButton({}, theme::kText, content);
    _joinShop->setObjectName(QStringLiteral("joinAShop"));
    // Each glyph is drawn on a 40×40 pixmap with device pixel ratio 2, which makes a 20×20 logical
    // icon that stays sharp on high-density screens; the glyph's rectangle is given in those
    // logical units.
    for (auto [button, icon] :
         {std::pair{_restoreShop, icons::kRestore}, std::pair{_joinShop, icons::kQrCodeScanner}}) {
        QPixmap glyph(QSize(40, 40));
        glyph.setDevicePixelRatio(2);
        glyph.fill(Qt::transparent);
        QPainter painter(&glyph);
        painter.setFont(theme::iconFont(20));
        painter.setPen(theme::color(theme::kPrimary));
        painter.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, icons::glyph(icon));
        painter.end();
        button->setIcon(QIcon(glyph));
        others->addWidget(button, 1);
    }
    col->addLayout(others);
    connect(_restoreShop, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { (void)openDestination(this, QStringLiteral("restore")); }); });
    connect(_joinShop, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { (void)openDestination(this, QStringLiteral("join")); }); });

    // activated fires only on a user's choice, not on setCurrentIndex, so retranslate selecting
    // the current language does not call setLanguage again.
    connect(_language, &QComboBox::activated, this, [this](int index) {
        const QString code = _language->itemData(index).toString();
        guardedAsync(this,
                     [this, code]() -> QCoro::Task<> { co_await container().notifier(trProvider).setLanguage(code); });
    });
    connect(_welcomeNext, &QPushButton::clicked, this, [this] { guarded(this, [this] { nextFromWelcome(); }); });
    // Pressing Return in either field works like Next, with the same check of the name.
    for (TextField* field : {_businessName, _businessPhone}) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this,
                [this] { guarded(this, [this] { nextFromWelcome(); }); });
    }
    return stepPage(content, this);
}

QWidget* SetupScreen::buildOwner() {
    auto* content = new QWidget;
    QVBoxLayout* col = column(content);
    _ownerTitle = makeLabel(24, 900, theme::kDarkText, content);
    col->addWidget(_ownerTitle);
    col->addSpacing(20);
    _ownerName = new TextField({}, content);
    _ownerName->setObjectName(QStringLiteral("ownerName"));
    col->addWidget(_ownerName);
    col->addSpacing(24);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _ownerBack = makeButton({}, theme::kOutlined, content);
    _ownerBack->setObjectName(QStringLiteral("ownerBack"));
    _ownerBack->setStyleSheet(
        QStringLiteral("QPushButton { min-height: 54px; }"));  // with its border, as tall as "next"
    _ownerNext = makeButton({}, theme::kFilled, content);
    _ownerNext->setObjectName(QStringLiteral("ownerNext"));
    buttons->addWidget(_ownerBack, 1);
    buttons->addWidget(_ownerNext, 1);
    col->addLayout(buttons);

    // Going back keeps what was typed on the welcome step, since the fields are only hidden.
    connect(_ownerBack, &QPushButton::clicked, this, [this] { guarded(this, [this] { setStep(welcome); }); });
    connect(_ownerNext, &QPushButton::clicked, this, [this] { guarded(this, [this] { nextFromOwner(); }); });
    connect(_ownerName->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded(this, [this] { nextFromOwner(); }); });
    return stepPage(content, this);
}

QWidget* SetupScreen::buildPin() {
    auto* content = new QWidget;
    QVBoxLayout* col = column(content);
    _pinTitle = makeLabel(22, 900, theme::kDarkText, content);
    _pinTitle->setObjectName(QStringLiteral("pinTitle"));
    _pinTitle->setAlignment(Qt::AlignHCenter);
    col->addWidget(_pinTitle);
    col->addSpacing(6);
    _pinSub = makeLabel(16, 400, theme::kMutedText, content);
    _pinSub->setAlignment(Qt::AlignHCenter);
    col->addWidget(_pinSub);
    col->addSpacing(24);
    _padSlot = new QWidget(content);
    auto* padLayout = new QVBoxLayout(_padSlot);
    padLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_padSlot, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    _pinBack = makeButton({}, theme::kText, content);
    _pinBack->setObjectName(QStringLiteral("pinBack"));
    col->addWidget(_pinBack, 0, Qt::AlignHCenter);

    // Leaving the PIN step drops a first PIN already typed and swaps in an empty pad, so on return
    // the owner starts with the first entry again.
    connect(_pinBack, &QPushButton::clicked, this, [this] {
        guarded(this, [this] {
            _firstPin.reset();
            renewPad();
            setStep(owner);
        });
    });
    return stepPage(content, this);
}

QWidget* SetupScreen::buildSell() {
    auto* content = new QWidget;
    QVBoxLayout* col = column(content);
    _sellTitle = makeLabel(24, 900, theme::kDarkText, content);
    col->addWidget(_sellTitle);
    col->addSpacing(4);
    _sellSub = makeLabel(16, 400, theme::kMutedText, content);
    col->addWidget(_sellSub);
    col->addSpacing(20);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    int index = 0;
    for (const TypeLook& look : kTypeLooks) {
        auto* tile = new TypeTile(look.icon, content);
        tile->setObjectName(QStringLiteral("type_") + nameOf(look.type));
        grid->addWidget(tile, index / 2, index % 2);
        // _tiles keeps the kTypeLooks order, which retranslate relies on for labels and showChoice
        // for the checked state.
        _tiles.emplace_back(look.type, tile);
        connect(tile, &QAbstractButton::clicked, this,
                [this, type = look.type] { guarded(this, [this, type] { toggle(type); }); });
        ++index;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);
    col->addSpacing(16);
    _units = new InfoBanner({}, BannerKind::ok, {}, {}, content);
    _units->setObjectName(QStringLiteral("unitsBanner"));
    // Its place is kept while no kind is picked: the tiles and the button stay
    // where they are when the first pick shows it.
    QSizePolicy unitsPolicy = _units->sizePolicy();
    unitsPolicy.setRetainSizeWhenHidden(true);
    _units->setSizePolicy(unitsPolicy);
    col->addWidget(_units);
    col->addSpacing(16);
    _finish = makeButton({}, theme::kFilled, content);
    _finish->setObjectName(QStringLiteral("finishSetup"));
    col->addWidget(_finish);
    connect(_finish, &QPushButton::clicked, this, [this] { guarded(this, [this] { finish(); }); });
    return stepPage(content, this);
}

void SetupScreen::retranslate() {
    const Tr& tr = t();
    _welcomeTitle->setText(tr("setup_welcome"));
    _welcomeSub->setText(tr("setup_welcome_sub"));
    _languageLabel->setText(tr("language"));
    // A language code with no entry in the list falls back to the first entry instead of leaving
    // the box blank.
    const int current = _language->findData(tr.code());
    _language->setCurrentIndex(current >= 0 ? current : 0);
    _businessName->setLabel(tr("business_name"));
    _businessPhone->setLabel(tr("business_phone"));
    _welcomeNext->setText(tr("next"));
    _restoreShop->setText(tr("restore_my_shop"));
    _joinShop->setText(tr("join_a_shop"));

    _ownerTitle->setText(tr("setup_owner"));
    _ownerName->setLabel(tr("your_name"));
    _ownerBack->setText(tr("back"));
    _ownerNext->setText(tr("next"));

    _pinSub->setText(tr("setup_pin_sub"));
    _pinBack->setText(tr("back"));
    // Redoes the PIN title and error message, which are chosen by state and so are not set
    // directly here.
    showPinState();

    _sellTitle->setText(tr("what_do_you_sell"));
    _sellSub->setText(tr("pick_all_that_apply"));
    for (std::size_t i = 0; i < _tiles.size(); ++i) _tiles[i].second->setText(tr(kTypeLooks[i].labelKey));
    // Redoes the units banner and the finish button, whose texts depend on the picks and on _busy.
    showChoice();
}

void SetupScreen::setStep(Step step) {
    if (step != _step) hideToast(this);  // a step's message is about that step
    _step = step;
    // The index is the enum value: welcome 0, owner 1, pin 2, sell 3.
    _steps->setCurrentIndex(static_cast<int>(step));
    focusStep();
}

void SetupScreen::focusStep() {
    // The step's first entry takes the keyboard.
    QWidget* focus = _step == welcome ? static_cast<QWidget*>(_businessName->lineEdit())
                     : _step == owner ? static_cast<QWidget*>(_ownerName->lineEdit())
                     : _step == pin   ? static_cast<QWidget*>(_pad)
                                      : nullptr;
    if (focus) focus->setFocus();
}

void SetupScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    QWidget* focused = QApplication::focusWidget();
    // Focus is moved only when it is nowhere, on the screen itself or outside it, so a field the
    // user has already clicked keeps it.
    if (!focused || focused == this || !isAncestorOf(focused)) focusStep();
}

void SetupScreen::nextFromWelcome() {
    // A name of only spaces counts as empty; the phone is optional and is not checked.
    if (_businessName->text().trimmed().isEmpty()) {
        toast(this, read(trProvider)("need_business_name"), true);
        _businessName->lineEdit()->setFocus();
        return;
    }
    setStep(owner);
}

void SetupScreen::nextFromOwner() {
    if (_ownerName->text().trimmed().isEmpty()) {
        toast(this, read(trProvider)("need_your_name"), true);
        _ownerName->lineEdit()->setFocus();
        return;
    }
    setStep(pin);
}

void SetupScreen::renewPad() {
    // A new, empty pad whenever the first PIN is taken or dropped. A delivery
    // from a pad that has since been replaced is dropped.
    const bool hadFocus = _pad && _pad->hasFocus();
    delete _pad;
    // Each pad captures its own generation. For example, after pads 1 and 2, an entry arriving
    // from pad 1 sees _padGeneration 2 and is dropped, as is any entry that arrives after the
    // screen has left the PIN step.
    const int generation = ++_padGeneration;
    QPointer<SetupScreen> self(this);
    _pad = new PinPad(
        [self, generation](const QString& entry) {
            if (self && self->_padGeneration == generation && self->_step == SetupScreen::pin)
                guarded(self, [&] { self->enterPin(entry); });
        },
        _padSlot);
    _pad->setObjectName(QStringLiteral("setupPinPad"));
    _padSlot->layout()->addWidget(_pad);
    _pad->show();
    showPinState();
    // The new pad takes the keyboard if the old one had it or the PIN step is showing.
    if (hadFocus || _step == pin) _pad->setFocus();
}

void SetupScreen::showPinState() {
    const Tr& tr = read(trProvider);
    _pinTitle->setText(_firstPin ? tr("setup_pin_again") : tr("setup_pin"));
    // The error is held as a key and translated each time it is shown, so changing the language
    // also changes a mismatch message already on screen.
    _pad->setErrorText(_pinErrorKey ? std::optional<QString>(tr(*_pinErrorKey)) : std::nullopt);
}

void SetupScreen::enterPin(const QString& entry) {
    // A first entry is stored and clears any old error. A matching second entry moves on to sell,
    // keeping _firstPin for finish without a new pad. A different second entry, such as 1234 then
    // 1243, drops the first PIN and sets pin_mismatch, so a fresh pad asks for the first PIN
    // again.
    if (!_firstPin) {
        _firstPin = entry;
        _pinErrorKey.reset();
    } else if (*_firstPin == entry) {
        setStep(sell);
        return;
    } else {
        _firstPin.reset();
        _pinErrorKey = trKey("pin_mismatch");
    }
    renewPad();
}

void SetupScreen::toggle(BusinessType type) {
    // A second tap on a kind removes it, so _chosen never holds duplicates and keeps the order of
    // the picks.
    const auto it = std::find(_chosen.begin(), _chosen.end(), type);
    if (it == _chosen.end()) {
        _chosen.push_back(type);
    } else {
        _chosen.erase(it);
    }
    showChoice();
}

void SetupScreen::showChoice() {
    for (const auto& tile : _tiles) {
        tile.second->setChecked(std::find(_chosen.begin(), _chosen.end(), tile.first) != _chosen.end());
    }
    const Tr& tr = read(trProvider);
    // The banner is hidden while nothing is picked; its space is kept by the size policy set in
    // buildSell. Its text joins the units that choicesFor gives for the picks with ", ", so units
    // A and B show as "A, B".
    _units->setVisible(!_chosen.empty());
    if (!_chosen.empty()) {
        _units->setText(
            tr("we_switched_on", {{QStringLiteral("units"), choicesFor(_chosen).units.join(QStringLiteral(", "))}}));
    }
    _finish->setText(_busy ? tr("saving") : tr("finish_setup"));
    // Finish is usable only with at least one pick and no save running, and reads "saving" while
    // one runs.
    _finish->setEnabled(!_busy && !_chosen.empty());
}

void SetupScreen::finish() {
    // Ignores repeated clicks while a save is running, and does nothing with no pick or before a
    // PIN has been confirmed.
    if (_busy || _chosen.empty() || !_firstPin) return;
    _busy = true;
    showChoice();
    // The input is copied out of the fields before the task starts, so edits made while it runs do
    // not change what is stored.
    const SetupInput input{_businessName->text(), _businessPhone->text(), _ownerName->text(), *_firstPin, _chosen};
    const std::shared_ptr<SetupRepo> repo = read(setupRepoProvider);
    const std::shared_ptr<Ctx> ctx = read(ctxProvider);
    // The screen may be destroyed while the task waits, so every step after an await checks self
    // first.
    QPointer<SetupScreen> self(this);
    // repo and ctx are held by shared pointers in the task, so they outlive the screen while the
    // setup call runs.
    guardedAsync(this, [self, input, repo, ctx]() -> QCoro::Task<> {
        try {
            co_await repo->completeSetup(input);
        } catch (const SetupAlreadyDone&) {
            // Finished elsewhere first: nothing of this one is stored; the lock
            // screen takes over.
            if (!self) co_return;
            self->_busy = false;
            toast(self->window(), self->read(trProvider)("setup_already_done"), true);
            self->container().notifier(setupDoneProvider).done();
            co_return;
        } catch (...) {
            // Nothing of the failed setup is stored: say so and let the owner try again.
            reportUncaughtError(std::current_exception());
            if (!self) co_return;
            self->_busy = false;
            self->showChoice();
            toast(self, self->read(trProvider)("setup_failed"), true);
            co_return;
        }
        // The owner logged in is the one this setup made: the id it put in the context.
        const QString ownerId = ctx->userId;
        std::optional<User> owner;
        try {
            // If the owner's id is not among the active users, owner stays empty and no one is
            // logged in; setup is still marked done.
            const std::vector<User> users = co_await repo->activeUsers();
            const auto it = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.id == ownerId; });
            if (it != users.end()) owner = *it;
        } catch (...) {
            // The shop is set up all the same: the lock screen asks for the PIN instead.
            reportUncaughtError(std::current_exception());
        }
        if (!self) co_return;
        ProviderContainer& state = self->container();
        // The session is set before setupDone, so when setup is reported finished the owner is
        // already logged in.
        if (owner) state.notifier(sessionProvider).login(*owner);
        state.notifier(setupDoneProvider).done();
        // Bumping the tick makes providers that depend on it, such as the locations list, load
        // again with the new business.
        state.notifier(tickProvider).bump();
        // Written last, after the shop exists and the owner is logged in; a failure here leaves
        // setup complete and reaches guardedAsync.
        co_await state.read(dbProvider)->setSetting(QStringLiteral("show_backup_after_setup"), QStringLiteral("1"));
    });
}

}  // namespace tavo
