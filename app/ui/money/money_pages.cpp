/*
 * Lists the money and people pages as destinations. Each entry gives a route name, a title key, an
 * icon, the permission it needs (none for the shift), where it is placed, a factory, and, for
 * some, an argument. The factories turn that argument, a QVariant, into what each screen's
 * constructor takes.
 */
#include "ui/money/money_pages.h"

#include "l10n/tr.h"
#include "ui/kit/icons.h"
#include "ui/money/debts_screen.h"
#include "ui/money/expenses_screen.h"
#include "ui/money/shift_screen.h"
#include "ui/money/staff_screen.h"

namespace tavo {

namespace {

// An empty QVariant gives tab 0 here and an empty string for the expense and user ids, so a page
// opened with no argument gets its first tab, no expense to fix, or the logged-in user.
QWidget* makeDebts(ProviderContainer& c, const QVariant& tab) { return new DebtsScreen(c, tab.toInt()); }
QWidget* makeExpenses(ProviderContainer& c, const QVariant& arg) { return new ExpensesScreen(c, arg.toString()); }
QWidget* makeShift(ProviderContainer& c, const QVariant&) { return new ShiftScreen(c); }
QWidget* makeStaff(ProviderContainer& c, const QVariant& tab) { return new StaffScreen(c, tab.toInt()); }
QWidget* makeStaffReport(ProviderContainer& c, const QVariant& userId) {
    return new StaffReportScreen(c, userId.toString());
}

}  // namespace

std::vector<Destination> moneyPages() {
    using P = Permission;
    using Place = DestinationPlace;
    // who_owes_me and who_i_owe share the debts screen through tabs 0 and 1, and staff and
    // activity share the staff screen the same way. The inner entries reuse the titles and icons
    // of the tiles.
    return {
        {"expenses", trKey("add_expense"), icons::kPayments, P::recordExpense, Place::tile,
         makeExpenses},  // arg: an expense to fix
        {"who_owes_me", trKey("who_owes_me"), icons::kCallReceived, P::manageDebts, Place::tile, makeDebts, 0},
        {"who_i_owe", trKey("who_i_owe"), icons::kCallMade, P::manageDebts, Place::tile, makeDebts, 1},
        {"shift", trKey("my_shift"), icons::kSchedule, std::nullopt, Place::row, makeShift},
        {"staff", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::row, makeStaff, 0},
        // Pages that other areas open.
        {"debts", trKey("who_owes_me"), icons::kCallReceived, P::manageDebts, Place::inner, makeDebts, 0},  // arg: tab
        {"activity", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::inner, makeStaff, 1},
        {"staff-report", trKey("staff_and_activity"), icons::kBadge, P::manageStaff, Place::inner,
         makeStaffReport},  // arg: a user id; none: the logged-in user
    };
}

}  // namespace tavo
