/*
 * Checks the permission tables and the user texts against fixed lists. It covers the ordered
 * permissions each role grants, the numeric position and name of every permission, exact role
 * parsing, and username normalization. Every test calls free functions directly and shares no
 * state.
 */
#include "domain/permission.hpp"

#include <algorithm>

#include "domain/user.hpp"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Checks the table from both sides: permissions_of must return exactly the listed names in that
// order, and role_grants must be true for exactly those names across ALL_PERMISSIONS. A grant kept
// in only one of the two functions fails. SuperAdmin's expected list is empty, so both functions
// must grant it nothing.
TEST(RoleTable, GrantsEachRoleExactlyItsPermissions) {
    struct Case {
        Role role;
        std::vector<std::string_view> granted;
    };
    const Case cases[] = {
        {Role::SuperAdmin, {}},
        {Role::Cashier, {"sell", "view_cash", "open_close_cash", "grant_credit", "receive_credit_payments"}},
        {Role::Admin,
         {"sell", "view_cash", "grant_credit", "receive_credit_payments", "manage_catalog", "void_sale",
          "apply_large_discount", "manage_purchases", "adjust_stock", "view_all_reports", "manage_settings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(role_text(c.role));
        std::vector<std::string_view> names;
        for (const Permission permission : permissions_of(c.role)) names.push_back(permission_name(permission));
        EXPECT_EQ(names, c.granted);
        for (const Permission permission : ALL_PERMISSIONS) {
            const bool listed = std::ranges::find(c.granted, permission_name(permission)) != c.granted.end();
            EXPECT_EQ(role_grants(c.role, permission), listed) << permission_name(permission);
        }
    }
}

TEST(RoleTable, PermissionNumbersFollowThePageOrder) {
    const std::string_view expected[] = {"sell",           "view_cash",        "open_close_cash",
                                         "grant_credit",   "receive_credit_payments", "manage_catalog",
                                         "void_sale",      "apply_large_discount", "manage_purchases",
                                         "adjust_stock",   "view_all_reports", "manage_settings"};
    // Each permission's numeric value must equal its index, so ALL_PERMISSIONS lists them from
    // zero upward with no gap or reordering.
    for (std::size_t number = 0; number < ALL_PERMISSIONS.size(); ++number) {
        EXPECT_EQ(static_cast<std::size_t>(ALL_PERMISSIONS[number]), number);
        EXPECT_EQ(permission_name(ALL_PERMISSIONS[number]), expected[number]);
    }
}

// Parsing takes no case folding and no trimming: a capital letter, a leading blank or an empty
// text all give nullopt.
TEST(RoleText, ParsesOnlyTheExactTexts) {
    EXPECT_EQ(parse_role("super_admin"), Role::SuperAdmin);
    EXPECT_EQ(parse_role("admin"), Role::Admin);
    EXPECT_EQ(parse_role("cashier"), Role::Cashier);
    EXPECT_EQ(parse_role("Admin"), std::nullopt);
    EXPECT_EQ(parse_role(" admin"), std::nullopt);
    EXPECT_EQ(parse_role(""), std::nullopt);
}

// The no-break and ideographic spaces count as blanks to trim. The lowering covers É and Greek
// capitals, with the word-final capital sigma becoming the final form ς.
TEST(NormalizeUsername, TrimsUnicodeBlanksAndLowersFully) {
    EXPECT_EQ(normalize_username("  Ana\u00A0"), "ana");
    EXPECT_EQ(normalize_username("\u3000JOSÉ "), "josé");
    EXPECT_EQ(normalize_username("ΟΔΟΣ"), "οδος");
}

}  // namespace
}  // namespace tarvel
