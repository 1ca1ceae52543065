// The owner's page for the cloud backup and the shop's devices. Before the
// backup is on: why to turn it on, and the sign-in form, whose completion
// claims this shop for the account and runs a first sync. Once on: who is
// signed in, when the last sync ended, the sync banner, "sync now", and for
// users who manage staff a join code with its QR code for another device.
#pragma once

#include "data/sync.h"
#include "data/sync_conflicts.h"
#include "ui/kit/bar_page.h"

#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tavo {

class QrCodeView;
class SignInForm;

/// A row of the held or kept-out lists as the shop knows it ("Sale AB0-…",
/// "Payment of ₦8,750 for sale AB0-…", an item's name): never its id, and
/// never a figure past its bound inside the name.
QString syncRowName(const Tr& tr, const HeldRow& row);

class AccountScreen : public BarPage {
    Q_OBJECT
public:
    /// `toConflicts`: opened to see what two devices disagree on (home's
    /// notice): the page shows that list, the keyboard on its first button.
    explicit AccountScreen(ProviderContainer& container, QWidget* parent = nullptr, bool toConflicts = false);

    /// None while loading; then whether the backup is on.
    std::optional<bool> backedUp() const { return _backedUp; }
    bool isBusy() const { return _busy; }
    /// The join code shown, or an empty text.
    QString joinCode() const { return _joinCode.value_or(QString()); }

protected:
    void retranslate() override;
    void refresh() override;

private:
    QWidget* buildBackedUp();
    QCoro::Task<> load();
    QCoro::Task<> turnBackupOn();
    void showJoinCode();
    /// Gives the keyboard to what needs the owner: the first button of the
    /// conflicts when any are listed, else the backed-up view's next action.
    void focusNextAction();
    /// Shows the conflicts' heading and gives the keyboard to their first button.
    bool focusConflicts();
    /// Tab follows the page from top to bottom.
    void orderTabs();
    /// Runs an action of this page: busy while it runs, AccountError as a toast.
    void act(std::function<QCoro::Task<>()> action);
    void setBusy(bool busy);
    void showState();

    std::optional<bool> _backedUp;
    std::optional<QString> _contact;
    std::optional<QString> _joinCode;
    bool _busy = false;

    QStackedWidget* _views;
    QWidget* _notBackedUp;
    QWidget* _backedUpView;
    class InfoBanner* _why;
    SignInForm* _form;
    QLabel* _signedInAs;
    QLabel* _lastSynced;
    QPushButton* _syncNow;
    QWidget* _devices;
    class SectionTitle* _devicesTitle;
    QLabel* _devicesHint;
    QPushButton* _showQr;
    QWidget* _codeBox;
    QrCodeView* _qr;
    QLabel* _codeText;
    QLabel* _codeNote;
    QLabel* _noLink;
    class InfoBanner* _noServer;
    /// No backup server is set for this copy.
    bool _serverless = false;
    QWidget* _held;
    class SectionTitle* _heldTitle;
    QLabel* _heldList;
    QWidget* _kept;
    class SectionTitle* _keptTitle;
    QLabel* _keptHint;
    QLabel* _keptList;
    QWidget* _conflicts;
    class SectionTitle* _conflictsTitle;
    QWidget* _conflictRows;
    QPushButton* _lookedAt;
    QList<SyncConflict> _shownConflicts;
    bool _conflictsStale = true;
    /// Opened to see the conflicts, and they have not had the keyboard yet.
    bool _toConflicts = false;
    QList<QWidget*> _conflictButtons;
};

/// The home destinations' factory of the account page.
QWidget* makeAccountScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
