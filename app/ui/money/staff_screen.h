// The owner's page for the people who use the till: every user with their
// role (switched-off ones in grey), adding staff with a role and a PIN,
// resetting a PIN, switching a user off or on, and the activity log; and one
// user's report of the last 7 days with the stock found missing on their
// shifts in the last 30.
#pragma once

#include "data/grow_repo.h"
#include "data/report_repo.h"
#include "data/tavo_db.h"
#include "domain/report.h"
#include "ui/kit/bar_page.h"

#include <QHash>

#include <utility>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tavo {

class CardListView;
class FloatingButton;
class TabPane;

/// Every user, switched-off ones included, in the store's order; loaded
/// again after every Tick.bump.
extern const FutureProvider<std::vector<User>> staffUsersProvider;
/// The 200 newest activity rows with their facts; loaded again after every Tick.bump.
extern const FutureProvider<std::vector<ActivityEntry>> activityProvider;

/// The first line of an activity row: the action's text, two spaces, the detail.
QString activityTitle(const Tr& tr, const ActivityEntry& entry);
/// The detail of an activity row in the current language, made from the
/// entry's facts (read from the rows of what it names): "8 items", "Expected
/// ₦5,000, counted ₦4,500", "Transport ₦2,000", "Ada (Sales)", every figure
/// through the formatter. An action without such facts, or whose rows are
/// not in this store, shows its detail as stored.
QString activityDetail(const Tr& tr, const ActivityEntry& entry);
/// The second line: who (from `names`, "?" when unknown), the local
/// "d/M HH:mm" and the device's first four characters.
QString activitySubtitle(const Tr& tr, const ActivityRow& row, const QHash<QString, QString>& names);

class StaffScreen : public BarPage {
    Q_OBJECT
public:
    /// `initialTab`: 0 staff, 1 activity log.
    explicit StaffScreen(ProviderContainer& container, int initialTab = 0, QWidget* parent = nullptr);

    TabPane* tabs() const { return _tabs; }
    CardListView* staffList() const { return _staff; }
    CardListView* activityList() const { return _activity; }
    FloatingButton* addButton() const { return _add; }
    const std::vector<User>& users() const { return _users; }

    /// The add-staff dialog and its saving.
    void addStaff();
    /// The menu of a user's card (none for the owner).
    void openMenu(int row);
    /// The new-PIN dialog of a user.
    void resetPin(const User& user);
    void setActive(const User& user, bool active);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void retranslate() override;
    void refresh() override;

private:
    QStackedWidget* _body;
    QLabel* _deniedText;
    TabPane* _tabs;
    CardListView* _staff;
    CardListView* _activity;
    FloatingButton* _add;
    std::vector<User> _users;
};

/// One user's figures: the report of the 7 days ending today and the counts
/// of the 30 days ending today that found stock missing while they were on duty.
struct StaffReport {
    DayReport report;
    std::vector<MissingReport> missing;
    FixLeads leads;  ///< the user's rows of the 7 days behind a figure that needs a fix
};

/// The staff report of one user id; loaded again after every Tick.bump.
extern const Family<FutureProvider<StaffReport>, QString> staffReportProvider;

class StaffReportScreen : public BarPage {
    Q_OBJECT
public:
    StaffReportScreen(ProviderContainer& container, User user, QWidget* parent = nullptr);
    /// The report of the user with that id (none: the logged-in user); the
    /// title follows once the staff list has the user's name.
    StaffReportScreen(ProviderContainer& container, const QString& userId, QWidget* parent = nullptr);
    const User& user() const { return _user; }

protected:
    void retranslate() override;
    void refresh() override;

private:
    void build();
    User _user;
    QStackedWidget* _stack;
    QWidget* _content;
    QVBoxLayout* _column;
};

}  // namespace tavo
