#include "domain/role.hpp"

namespace tarvel {

std::string_view role_text(Role role) {
    switch (role) {
        case Role::SuperAdmin: return "super_admin";
        case Role::Admin: return "admin";
        case Role::Cashier: return "cashier";
    }
    return "cashier";
}

std::optional<Role> parse_role(std::string_view text) {
    if (text == "super_admin") return Role::SuperAdmin;
    if (text == "admin") return Role::Admin;
    if (text == "cashier") return Role::Cashier;
    return std::nullopt;
}

}  // namespace tarvel
