// Sign-in by a one-time code: phone or e-mail, the contact, then the code that
// the backend sent (or, in e-mail mode, the sign-in link pasted whole). Once
// the code checks out the form runs the completion action of the page that
// holds it (turn the backup on, list the account's shops).
//
// A completion that fails after the code was accepted is retried alone by the
// next press: the session is kept, and the spent code is not sent again.
#pragma once

#include "ui/kit/page.h"

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;

namespace tavo {

class ChoiceChips;
class TextField;

class SignInForm : public Page {
    Q_OBJECT
public:
    using Completion = std::function<QCoro::Task<>()>;

    SignInForm(ProviderContainer& container, Completion completion, QWidget* parent = nullptr);

    bool emailMode() const { return _email; }
    bool codeSent() const { return _codeSent; }
    bool isBusy() const { return _busy; }
    /// Gives the keyboard to the field the user types in next.
    void focusEntry();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void retranslate() override;

private:
    void setEmailMode(bool email);
    void changeContact();
    void go();
    QCoro::Task<> run();
    void setBusy(bool busy);
    void showState();

    Completion _completion;
    bool _email = false;
    bool _codeSent = false;
    bool _verified = false;
    bool _busy = false;

    ChoiceChips* _mode;
    TextField* _contact;
    TextField* _code;
    QLabel* _codeHint;
    QPushButton* _change;
    QPushButton* _go;
};

}  // namespace tavo
