// Starting a new device from a shop that is already backed up: join it with
// the code that the owner's account page shows, or restore it by signing in
// with the owner's phone number or e-mail address and picking one of the
// account's shops. The shop is then downloaded, setup counts as done, and the
// lock screen shows the downloaded staff.
#pragma once

#include "data/account_repo.h"
#include "ui/kit/bar_page.h"

#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tavo {

class BusyBar;
class InfoBanner;
class ListRow;
class SignInForm;
class TextField;

class RestoreOrJoinScreen : public BarPage {
    Q_OBJECT
public:
    /// `join`: join with a code (started with `code`), else restore my shop.
    RestoreOrJoinScreen(ProviderContainer& container, bool join, const QString& code = {}, QWidget* parent = nullptr);

    bool isJoin() const { return _join; }
    bool isBusy() const { return _busy; }
    /// The account's shops once listed.
    const std::optional<QList<ShopRef>>& shops() const { return _shops; }
    QString progress() const { return _progress; }

    /// What a typed or scanned entry of the code field stands for: the "code"
    /// of a join link (scanned or pasted), else the text itself.
    static QString typedCode(const QString& entry);

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;

private:
    void joinShop();
    void pickShop(const QString& shopId);
    QCoro::Task<> listShops();
    QCoro::Task<> download(QString shopId);
    void act(std::function<QCoro::Task<>()> action);
    void setBusy(bool busy);
    void showState();
    void showShops();
    void focusEntry();

    bool _join;
    bool _busy = false;
    std::optional<QList<ShopRef>> _shops;
    QString _progress;

    InfoBanner* _progressBanner;
    InfoBanner* _noServer;
    /// No backup server is set for this copy.
    bool _serverless = false;
    BusyBar* _progressBar;
    QWidget* _joinBox;
    QLabel* _joinHint;
    TextField* _code;
    QPushButton* _joinButton;
    QWidget* _restoreBox;
    QLabel* _restoreHint;
    SignInForm* _form;
    QWidget* _shopsBox;
    InfoBanner* _noShops;
    QWidget* _shopList;
    QList<ListRow*> _shopRows;
};

/// The home destinations' factory: `join` true joins with a code, false restores.
QWidget* makeRestoreOrJoinScreen(ProviderContainer& container, const QVariant& join);

}  // namespace tavo
