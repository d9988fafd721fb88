#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "application/ports/web_user_admin.hpp"
#include "domain/result.hpp"
#include "domain/role.hpp"

namespace tarvel {

// The request bodies of the web API, compact JSON with their keys in the order the web API expects:
// the sign-in, refresh and sign-out bodies in their own order, the users bodies in ascending key order.
// Each fails only for text that is not valid UTF-8.
Result<std::string> sign_in_body(std::string_view username, std::string_view password,
                                 std::string_view device_id);
Result<std::string> refresh_body(std::string_view refresh_token, std::string_view device_id);
Result<std::string> sign_out_body(std::string_view refresh_token);
Result<std::string> create_user_body(const NewWebUser& user);
Result<std::string> set_active_body(std::int64_t id, bool active);
Result<std::string> update_user_body(std::int64_t id, std::string_view display_name, Role role);
Result<std::string> reset_password_body(std::int64_t id, std::string_view password);

}  // namespace tarvel
