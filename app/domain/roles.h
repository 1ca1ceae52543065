// Staff roles and what each may see and do.
#pragma once

#include <QString>

#include <array>

namespace tavo {

/// A staff user's role; stored by name in users.role.
enum class Role { owner, manager, sales };
inline constexpr std::array kRoles{Role::owner, Role::manager, Role::sales};

/// What a user may see or do; never stored.
enum class Permission {
    sell,
    seeOwnSales,
    seeAllSales,
    receiveStock,
    countStock,
    seeReports,
    seeProfit,
    changePrices,
    deleteRecords,
    adjustStock,
    bigDiscount,
    manageStaff,
    manageSettings,
    recordExpense,
    manageDebts,
    transferStock,
};
inline constexpr std::array kPermissions{
    Permission::sell,           Permission::seeOwnSales,   Permission::seeAllSales, Permission::receiveStock,
    Permission::countStock,     Permission::seeReports,    Permission::seeProfit,   Permission::changePrices,
    Permission::deleteRecords,  Permission::adjustStock,   Permission::bigDiscount, Permission::manageStaff,
    Permission::manageSettings, Permission::recordExpense, Permission::manageDebts, Permission::transferStock,
};

/// The stored name ("owner", "manager", "sales").
QString nameOf(Role r);
/// The permission's name ("seeAllSales", ...).
QString nameOf(Permission p);
/// "Role.owner", for logs and debugging.
QString toString(Role r);
/// "Permission.sell", for logs and debugging.
QString toString(Permission p);

/// The role of that exact name; sales for any other text. Never fails.
Role parseRole(const QString& text);

/// Whether a user of the role holds the permission: the owner holds all, a
/// manager a fixed set of nine, sales only sell and seeOwnSales.
bool can(Role role, Permission permission);

}  // namespace tavo
