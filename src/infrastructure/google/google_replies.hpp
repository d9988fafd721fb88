#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "application/ports/google_sign_in.hpp"

namespace tarvel {

// The access token of a token endpoint reply, or what makes the reply unreadable (never its bytes).
std::expected<std::string, std::string> read_token_response(std::string_view body);

// The profile of a userinfo reply: "sub" required; "email" and "name" strings or null, empty when absent
// or null; "email_verified" a boolean, false when absent. Other members are ignored.
std::expected<UserInfo, std::string> read_user_info(std::string_view body);

}  // namespace tarvel
