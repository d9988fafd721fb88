#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "domain/role.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A user to create on the web, every text exactly as typed.
struct NewWebUser {
    std::string username;
    std::string display_name;
    std::string password;
    Role role = Role::Cashier;
};

// The business's users as the web API keeps them. The terminal keeps nothing of them here: a web user's
// local copy is written only when that user signs in.
//
// Each request acts for `acting_user`, the user signed in here: it goes out only with the web session
// issued to that user, and answers NotAuthenticated, with nothing sent, when that user holds none.
class WebUserAdmin {
  public:
    virtual ~WebUserAdmin() = default;
    // In the web API's order; every user comes back active, with no password hash.
    virtual Result<std::vector<User>> list_web_users(std::int64_t acting_user) = 0;
    virtual Result<User> create_web_user(std::int64_t acting_user, const NewWebUser& user) = 0;
    virtual Result<void> set_web_user_active(std::int64_t acting_user, std::int64_t id, bool active) = 0;
    virtual Result<void> update_web_user(std::int64_t acting_user, std::int64_t id,
                                         std::string_view display_name, Role role) = 0;
    virtual Result<void> reset_web_user_password(std::int64_t acting_user, std::int64_t id,
                                                 std::string_view password) = 0;
};

}  // namespace tarvel
