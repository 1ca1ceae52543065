/*
 * Pins the permission table for every role, and the text forms of roles and permissions.
 */
#include "domain/roles.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavo;

namespace {

TEST(RolesTest, CanForEveryRoleAndPermission) {
    using P = Permission;
    const std::set<P> manager = {P::sell,       P::seeOwnSales,   P::seeAllSales, P::receiveStock, P::countStock,
                                 P::seeReports, P::recordExpense, P::manageDebts, P::transferStock};
    const std::set<P> sales = {P::sell, P::seeOwnSales};
    for (P p : kPermissions) {
        EXPECT_TRUE(can(Role::owner, p)) << nameOf(p).toStdString();
        // The owner holds every permission, while manager and sales hold exactly the listed sets,
        // so any grant outside these sets fails here.
        EXPECT_EQ(can(Role::manager, p), manager.count(p) == 1) << nameOf(p).toStdString();
        EXPECT_EQ(can(Role::sales, p), sales.count(p) == 1) << nameOf(p).toStdString();
    }
    EXPECT_FALSE(can(Role::manager, P::seeProfit));
    EXPECT_FALSE(can(Role::manager, P::bigDiscount));
    EXPECT_FALSE(can(Role::sales, P::seeReports));
}

TEST(RolesTest, ParseAndNames) {
    for (Role r : kRoles) EXPECT_EQ(parseRole(nameOf(r)), r);
    EXPECT_EQ(parseRole("manager"), Role::manager);
    // Parsing is exact and case-sensitive; any other text, the empty string included, falls back
    // to the sales role.
    for (const char* text : {"Manager", " manager", "", "admin"}) EXPECT_EQ(parseRole(text), Role::sales) << text;
    EXPECT_EQ(toString(Role::owner), "Role.owner");
    EXPECT_EQ(toString(Permission::seeAllSales), "Permission.seeAllSales");
    EXPECT_EQ(nameOf(Permission::transferStock), "transferStock");
}

}  // namespace
