#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/role.hpp"

namespace tarvel {

// A person who may sign in on the terminal: a local copy of a web or cloud user.
struct User {
    std::int64_t id = 0;
    std::optional<std::string> business_id;
    std::string username;
    std::string display_name;
    Role role = Role::Cashier;
    std::string password_hash;  // a PHC string, or empty when the user has no usable password here
    bool active = true;
    std::optional<std::string> google_sub;

    bool operator==(const User&) const = default;
};

// The form of a typed user name that every lookup and the lockout use: trimmed of Unicode white
// space, then in full Unicode lower case.
std::string normalize_username(std::string_view typed);

}  // namespace tarvel
