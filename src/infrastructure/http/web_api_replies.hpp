#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// A user as the web API sends it. The role is kept as sent; `into_user` checks it.
struct RemoteUser {
    std::int64_t id = 0;
    std::string username;
    std::string display_name;
    std::string role;
    std::string business_id;
};

// The reply of a sign-in and of a token refresh.
struct LoginResponse {
    RemoteUser user;
    std::string access_token;
    std::string refresh_token;
};

// Each reads a whole reply body strictly: required keys present and of their type, unknown keys ignored,
// nothing given twice, nothing after the value. A fault is the reader's description, free of reply bytes.
std::expected<LoginResponse, std::string> read_login_response_json(std::string_view body);
std::expected<RemoteUser, std::string> read_remote_user_json(std::string_view body);
std::expected<std::vector<RemoteUser>, std::string> read_remote_users_json(std::string_view body);

// The terminal's user of a web user: active, no password hash, no Google subject; Internal for a role
// that is not exactly one of the three role texts.
Result<User> into_user(RemoteUser remote);

}  // namespace tarvel
