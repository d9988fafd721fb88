/*
 * Derives each role's permissions from rules instead of a stored table: role_grants decides one
 * pair, and permissions_of walks ALL_PERMISSIONS in order and keeps the granted ones.
 */
#include "domain/permission.hpp"

namespace tarvel {

std::string_view permission_name(Permission permission) {
    switch (permission) {
        case Permission::Sell: return "sell";
        case Permission::ViewCash: return "view_cash";
        case Permission::OpenCloseCash: return "open_close_cash";
        case Permission::GrantCredit: return "grant_credit";
        case Permission::ReceiveCreditPayments: return "receive_credit_payments";
        case Permission::ManageCatalog: return "manage_catalog";
        case Permission::VoidSale: return "void_sale";
        case Permission::ApplyLargeDiscount: return "apply_large_discount";
        case Permission::ManagePurchases: return "manage_purchases";
        case Permission::AdjustStock: return "adjust_stock";
        case Permission::ViewAllReports: return "view_all_reports";
        case Permission::ManageSettings: return "manage_settings";
    }
    // A value outside the listed enumerators gets an empty name.
    return "";
}

bool role_grants(Role role, Permission permission) {
    const auto number = static_cast<int>(permission);
    switch (role) {
        // A super admin holds no permission on a terminal.
        case Role::SuperAdmin: return false;
        // Relies on the numbering: Sell through ReceiveCreditPayments are 0 to 4, so a permission
        // numbered inside that range also goes to cashiers.
        case Role::Cashier: return number <= static_cast<int>(Permission::ReceiveCreditPayments);
        // An admin holds every permission, including any added later, except opening and closing
        // the cash drawer.
        case Role::Admin: return permission != Permission::OpenCloseCash;
    }
    return false;
}

std::vector<Permission> permissions_of(Role role) {
    std::vector<Permission> granted;
    for (const Permission permission : ALL_PERMISSIONS) {
        if (role_grants(role, permission)) granted.push_back(permission);
    }
    return granted;
}

}  // namespace tarvel
