#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "application/ports/web_user_admin.hpp"
#include "domain/result.hpp"
#include "domain/role.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A web user as an administrator types it; the role is still the page's text.
struct UserDraft {
    std::string username;
    std::string display_name;
    std::string role;
    std::string password;
};

// A change of a web user's display name and role.
struct UserChange {
    std::int64_t id = 0;
    std::string display_name;
    std::string role;
};

// The roles the terminal may give: "admin" and "cashier", byte for byte. A super_admin is made only on
// the web (Forbidden); any other text asks the administrator to choose.
Result<Role> assignable_role(std::string_view text);

// Each applies the role rule, then makes its one call to the web API for the acting user with the texts
// exactly as typed.
Result<User> create_web_user_from(WebUserAdmin& users, std::int64_t acting_user, const UserDraft& draft);
Result<void> change_web_user(WebUserAdmin& users, std::int64_t acting_user, const UserChange& change);

}  // namespace tarvel
