/*
 * Runs a two-step sign-in by one-time code. The first press of go sends a code to the phone or
 * e-mail, and later presses verify it and then run the completion of the page that holds the form.
 * Four flags (_email, _codeSent, _verified, _busy) hold the whole state. showState derives what is
 * enabled, visible and read-only from them and ends with retranslate, so the labels follow the
 * same flags. busyChanged reports each real change of _busy.
 */
#include "ui/account/sign_in_form.h"

#include "data/account_repo.h"
#include "ui/account/account_widgets.h"
#include "ui/kit/choice_chips.h"
#include "ui/kit/guarded.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/state/sync_status.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavo {

SignInForm::SignInForm(ProviderContainer& container, Completion completion, QWidget* parent)
    : Page(container, parent), _completion(std::move(completion)) {
    setObjectName(QStringLiteral("signInForm"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _mode = new ChoiceChips({QStringLiteral("phone"), QStringLiteral("email")}, this);
    _mode->setObjectName(QStringLiteral("contactMode"));
    _mode->chip(0)->setIcon(glyphIcon(account_icons::kPhone, theme::kPrimary));
    _mode->chip(1)->setIcon(glyphIcon(account_icons::kEmail, theme::kPrimary));
    col->addWidget(_mode);
    col->addSpacing(16);

    _contact = new TextField({}, this);
    _contact->setObjectName(QStringLiteral("contact"));
    col->addWidget(_contact);
    col->addSpacing(16);

    _code = new TextField({}, this);
    _code->setObjectName(QStringLiteral("code"));
    col->addWidget(_code);
    _codeHint = makeLabel(14, 400, theme::kMutedText, this);
    _codeHint->setObjectName(QStringLiteral("codeHint"));
    // The hint is capped at three lines of its font plus four pixels, so a long translation cannot
    // push the buttons down.
    _codeHint->setMaximumHeight(QFontMetrics(_codeHint->font()).lineSpacing() * 3 + 4);
    col->addSpacing(6);
    col->addWidget(_codeHint);
    _change = makeButton({}, theme::kText, this);
    _change->setObjectName(QStringLiteral("changeContact"));
    col->addWidget(_change, 0, Qt::AlignLeft);
    col->addSpacing(16);

    _go = makeButton({}, theme::kFilled, this);
    _go->setObjectName(QStringLiteral("signInGo"));
    col->addWidget(_go);

    connect(_mode, &ChoiceChips::currentChanged, this,
            [this](int index) { guarded(this, [this, index] { setEmailMode(index == 1); }); });
    connect(_change, &QPushButton::clicked, this, [this] { guarded(this, [this] { changeContact(); }); });
    // go is not wrapped in guarded here because it wraps run in guardedAsync itself.
    connect(_go, &QPushButton::clicked, this, [this] { go(); });
    connect(_contact->lineEdit(), &QLineEdit::returnPressed, this, [this] { go(); });
    connect(_code->lineEdit(), &QLineEdit::returnPressed, this, [this] { go(); });

    // Sets phone mode's validator and hints before the first texts are filled.
    setEmailMode(false);
    retranslate();
}

void SignInForm::retranslate() {
    const Tr& tr = t();
    _mode->setLabels({tr("use_phone"), tr("use_email")});
    _contact->setLabel(tr(_email ? trKey("your_email") : trKey("your_phone")));
    _code->setLabel(tr(_email ? trKey("code_from_email") : trKey("code_from_sms")));
    _codeHint->setText(tr("code_or_link_hint"));
    _change->setText(tr("change_number_or_email"));
    // While busy the button reads "saving"; otherwise it reads sign_in once a code is sent, and
    // send_code before that.
    _go->setText(tr(_busy ? trKey("saving") : _codeSent ? trKey("sign_in") : trKey("send_code")));
}

void SignInForm::setEmailMode(bool email) {
    // The mode is locked once a code is sent; changeContact clears _codeSent first.
    if (_codeSent) return;
    const bool changed = email != _email;
    _email = email;
    // The chips are set only when they differ, so a call that came from currentChanged does not
    // set them again.
    if (_mode->currentIndex() != (email ? 1 : 0)) _mode->setCurrentIndex(email ? 1 : 0);
    // Switching modes clears the contact; choosing the same mode keeps it.
    if (changed) _contact->setText({});
    QLineEdit* contact = _contact->lineEdit();
    contact->setInputMethodHints(email ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly);
    // In e-mail mode the code field takes a pasted sign-in link whole; by SMS
    // only digits come.
    QLineEdit* code = _code->lineEdit();
    // The old filter is deleted before the new one is set, so repeated switches do not pile up
    // validators.
    delete code->validator();
    code->setValidator(email ? nullptr : new CharFilter(QStringLiteral("0123456789"), code));
    code->setInputMethodHints(email ? Qt::ImhNone : Qt::ImhDigitsOnly);
    showState();
}

void SignInForm::changeContact() {
    if (_busy) return;
    _codeSent = false;
    // With _verified cleared, the next code is checked again.
    _verified = false;
    _code->setText({});
    showState();
    _contact->lineEdit()->setFocus();
}

void SignInForm::showState() {
    _mode->setEnabled(!_codeSent && !_busy);
    _contact->lineEdit()->setReadOnly(_codeSent || _busy);
    _contact->setEnabled(!_codeSent);
    _code->setVisible(_codeSent);
    _codeHint->setVisible(_codeSent && _email);
    _change->setVisible(_codeSent);
    _change->setEnabled(!_busy);
    _go->setEnabled(!_busy);
    retranslate();
}

void SignInForm::setBusy(bool busy) {
    // Setting the same value emits nothing.
    if (_busy == busy) return;
    _busy = busy;
    showState();
    Q_EMIT busyChanged(busy);
}

void SignInForm::focusEntry() {
    QLineEdit* entry = _codeSent ? _code->lineEdit() : _contact->lineEdit();
    entry->setFocus();
}

void SignInForm::go() {
    if (_busy) return;
    guardedAsync(
        this, [this]() { return run(); }, accountErrors(t()));
}

QCoro::Task<> SignInForm::run() {
    QPointer<SignInForm> self(this);
    const std::shared_ptr<AccountRepo> repo = read(accountRepoProvider);
    // Everything run needs is copied before the first await: text typed meanwhile changes nothing,
    // and the copied completion stays callable even if the form goes away.
    const QString contact = _contact->text();
    const QString code = _code->text();
    const bool sending = !_codeSent;
    const bool verified = _verified;
    Completion completion = _completion;
    setBusy(true);
    try {
        // The first press only sends the code; the form then leaves busy and moves the keyboard to
        // the code field.
        if (sending) {
            auto asking = repo->sendCode(contact);
            co_await asking;
            if (self) {
                self->_codeSent = true;
                self->setBusy(false);
                self->_code->lineEdit()->setFocus();
            }
            co_return;
        }
        if (!verified) {
            auto checking = repo->verifyCode(contact, code);
            co_await checking;
            // The code is spent: a failing completion is retried alone.
            if (self) self->_verified = true;
        }
        // An empty completion ends the sign-in right after verification.
        if (completion) {
            auto completing = completion();
            co_await completing;
        }
    } catch (...) {
        // A failing send leaves _codeSent false, so the next press sends again. The error is
        // thrown on to guardedAsync to be shown.
        if (self) self->setBusy(false);
        throw;
    }
    if (self) self->setBusy(false);
}

}  // namespace tavo
