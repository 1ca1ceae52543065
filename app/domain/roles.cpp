/*
 * Maps roles and permissions to their stored and log names, and answers whether a role holds a
 * permission by testing one bit per Permission against a fixed mask for each role.
 */
#include "domain/roles.h"

#include "domain/units.h"

namespace tavo {

namespace {

constexpr const char* kPermissionNames[] = {
    "sell",           "seeOwnSales",   "seeAllSales",   "receiveStock",  "countStock",  "seeReports",
    "seeProfit",      "changePrices",  "deleteRecords", "adjustStock",   "bigDiscount", "manageStaff",
    "manageSettings", "recordExpense", "manageDebts",   "transferStock",
};
// Names are looked up by the enum's numeric value, so this table must follow the enum's order as
// well as its length.
static_assert(std::size(kPermissionNames) == kPermissions.size());

// One bit per permission in an unsigned, so this holds only while there are fewer than 32
// permissions.
constexpr unsigned bit(Permission p) { return 1u << static_cast<unsigned>(p); }

constexpr unsigned kManager = bit(Permission::sell) | bit(Permission::seeOwnSales) | bit(Permission::seeAllSales) |
                              bit(Permission::receiveStock) | bit(Permission::countStock) |
                              bit(Permission::seeReports) | bit(Permission::recordExpense) |
                              bit(Permission::manageDebts) | bit(Permission::transferStock);
constexpr unsigned kSales = bit(Permission::sell) | bit(Permission::seeOwnSales);

}  // namespace

QString nameOf(Role r) {
    switch (r) {
    case Role::owner: return QStringLiteral("owner");
    case Role::manager: return QStringLiteral("manager");
    case Role::sales: return QStringLiteral("sales");
    }
    // Reached only by a value outside the enum, which is treated as the weakest role.
    return QStringLiteral("sales");
}

QString nameOf(Permission p) { return QString::fromLatin1(kPermissionNames[static_cast<int>(p)]); }

QString toString(Role r) { return QStringLiteral("Role.") + nameOf(r); }

QString toString(Permission p) { return QStringLiteral("Permission.") + nameOf(p); }

// Unknown or differently spelled text falls back to sales, never to a stronger role.
Role parseRole(const QString& text) { return parseByName(text, kRoles, Role::sales); }

bool can(Role role, Permission permission) {
    switch (role) {
    case Role::owner: return true;
    case Role::manager: return (kManager & bit(permission)) != 0;
    case Role::sales: return (kSales & bit(permission)) != 0;
    }
    // A value outside the enum is denied everything.
    return false;
}

}  // namespace tavo
