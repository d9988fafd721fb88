#pragma once

#include <optional>
#include <string_view>

#include "domain/enum_texts.hpp"

namespace tarvel {

// Who a user is on the terminal; the order is the one the role texts and the cloud tables use.
enum class Role {
    SuperAdmin,
    Admin,
    Cashier,
};

inline constexpr EnumTexts<Role, 3> ROLE_TEXTS = {{
    {Role::SuperAdmin, "super_admin"},
    {Role::Admin, "admin"},
    {Role::Cashier, "cashier"},
}};

// "super_admin", "admin" or "cashier".
std::string_view role_text(Role role);

// The role of an exact, case-sensitive role text; none for any other text.
std::optional<Role> parse_role(std::string_view text);

}  // namespace tarvel
