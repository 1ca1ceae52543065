// The snap pages. SnapScreen: photograph (choose) up to five pages of a stock
// book or a supplier's invoice, straighten and crop each in the photo editor,
// queue them and have them read; the snaps still waiting are listed to be read
// again or deleted. SnapReviewScreen: the rows read, each corrected, kept or
// not and matched to an item; saving adds the new items and receives the
// matched rows in one step. A snap leaves the queue only once its rows are
// saved.
#pragma once

#include "data/items_types.h"
#include "data/snap_repo.h"
#include "ui/kit/bar_page.h"
#include "ui/state/provider.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavo {

class DropDown;
class InfoBanner;
class SectionTitle;
class TextField;

/// The app's SnapRepo, over the context and the account client.
extern const Provider<std::shared_ptr<SnapRepo>> snapRepoProvider;

/// The most pages the add button offers.
inline constexpr int kSnapMaxPages = 5;

class SnapScreen : public BarPage {
    Q_OBJECT
public:
    explicit SnapScreen(ProviderContainer& container, QWidget* parent = nullptr);

    QString kind() const { return _kind; }
    const QStringList& pages() const { return _pages; }
    bool busy() const { return _busy; }
    const QJsonArray& queued() const { return _queued; }

protected:
    void retranslate() override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> take();
    QCoro::Task<> edit(int index);
    QCoro::Task<> readNow();
    QCoro::Task<> readSnap(QString id);
    QCoro::Task<> reload();
    QCoro::Task<> removeSnap(QString id);
    void showPages();
    /// After the photo editor: the keyboard goes to reading the pages, or to
    /// adding one while there is none.
    void focusNextAction();
    void showQueue();
    void showBusy();

    std::shared_ptr<SnapRepo> _repo;
    QString _kind = QStringLiteral("book");
    bool _busy = false;
    QStringList _pages;
    QJsonArray _queued;
    /// Counts reloads: only the newest one shows its list.
    int _reloads = 0;

    InfoBanner* _hint;
    InfoBanner* _noBackup;
    QPushButton* _book;
    QPushButton* _invoice;
    QButtonGroup* _kinds;
    QWidget* _pagesBox;
    QGridLayout* _pagesLayout;
    QPushButton* _readNow;
    SectionTitle* _waitingTitle;
    QWidget* _queueBox;
    QVBoxLayout* _queueLayout;
};

class SnapReviewScreen : public BarPage {
    Q_OBJECT
public:
    SnapReviewScreen(ProviderContainer& container, std::vector<SnapRow> rows, bool invoice, QWidget* parent = nullptr);

    const std::vector<SnapRow>& rows() const { return _rows; }
    bool itemsLoaded() const { return _itemsLoaded; }

protected:
    void retranslate() override;
    /// The rows as corrected, once anything was changed, while no save runs.
    std::optional<LeaveQuestion> workToLose() override;

private:
    struct RowWidgets {
        QWidget* card;
        QCheckBox* keep;
        TextField* name;
        TextField* quantity;
        TextField* unit;
        TextField* price;
        DropDown* match;
        QLabel* note;
    };
    QCoro::Task<> loadItems();
    QCoro::Task<> confirm();
    void fillMatches();
    /// Shows under a kept row's quantity and price why it does not read (a
    /// typo, too large); clears it otherwise. False when the row cannot be saved.
    bool flag(int row);
    void tint(int row);
    void showButton();

    std::vector<SnapRow> _rows;
    bool _invoice;
    std::vector<bool> _keep;
    bool _busy = false;
    bool _itemsLoaded = false;
    bool _edited = false;  ///< a row was corrected, ticked off or matched by the user
    std::vector<ItemView> _items;

    InfoBanner* _hint;
    std::vector<RowWidgets> _cards;
    QPushButton* _confirm;
};

/// The home destinations' factory of the "snap" row.
QWidget* makeSnapScreen(ProviderContainer& container, const QVariant& arg);

}  // namespace tavo
