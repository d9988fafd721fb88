#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/role.hpp"

namespace tarvel {

// What a command may demand of the signed-in user; the numbers are fixed, the page relies on the order.
enum class Permission : std::uint8_t {
    Sell = 0,
    ViewCash = 1,
    OpenCloseCash = 2,
    GrantCredit = 3,
    ReceiveCreditPayments = 4,
    ManageCatalog = 5,
    VoidSale = 6,
    ApplyLargeDiscount = 7,
    ManagePurchases = 8,
    AdjustStock = 9,
    ViewAllReports = 10,
    ManageSettings = 11,
};

inline constexpr std::array<Permission, 12> ALL_PERMISSIONS = {
    Permission::Sell,           Permission::ViewCash,         Permission::OpenCloseCash,
    Permission::GrantCredit,    Permission::ReceiveCreditPayments, Permission::ManageCatalog,
    Permission::VoidSale,       Permission::ApplyLargeDiscount, Permission::ManagePurchases,
    Permission::AdjustStock,    Permission::ViewAllReports,   Permission::ManageSettings,
};

// "sell", "view_cash", ... as the page names them.
std::string_view permission_name(Permission permission);

// The role table: a cashier holds the counter work (0 to 4), an admin everything but the cash drawer,
// a super_admin nothing on a terminal.
bool role_grants(Role role, Permission permission);

// The permissions a role holds, in permission order.
std::vector<Permission> permissions_of(Role role);

}  // namespace tarvel
