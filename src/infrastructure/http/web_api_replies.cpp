/*
 * Turns the web API's reply bodies into RemoteUser and LoginResponse values, and a RemoteUser into
 * the terminal's User. Each reader parses the whole body with parse_strict_json, checks the
 * top-level shape, then reads members through the helpers here. A user alone, a user inside a
 * login reply and each user of a list all go through remote_user_from, so all three are checked
 * alike.
 */
#include "infrastructure/http/web_api_replies.hpp"

#include <limits>

#include "domain/role.hpp"
#include "infrastructure/http/strict_json.hpp"

namespace tarvel {

namespace {

using nlohmann::json;
template <class T>
using Parsed = std::expected<T, std::string>;

// Any JSON integer within the signed 64-bit range; fractions, exponents and larger values are refused.
Parsed<std::int64_t> int64_field(const json& object, std::string_view key) {
    const json& value = *TRY(required_member(object, key));
    // The unsigned test comes first because the JSON library also reports non-negative integers as
    // integers, and reading 2^63 as int64 would wrap. For example, 9223372036854775808 is refused,
    // while -5 is stored signed and reaches the integer branch. A value like 1.0 fails both tests.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(at_member(key, "integer out of the i64 range"));
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(at_member(key, invalid_type(value, "i64")));
}

Parsed<RemoteUser> remote_user_from(const json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct RemoteUser"));
    RemoteUser user;
    // Members are read in this order, and the first one missing or of the wrong type ends the read
    // with its description. The role stays as text here.
    user.id = TRY(int64_field(value, "id"));
    user.username = TRY(string_member(value, "username"));
    user.display_name = TRY(string_member(value, "displayName"));
    user.role = TRY(string_member(value, "role"));
    user.business_id = TRY(string_member(value, "businessId"));
    return user;
}

// A token goes to the credential store and into headers as a C string: a NUL would cut it short there.
Parsed<std::string> token_member(const json& value, std::string_view key) {
    std::string token = TRY(string_member(value, key));
    if (token.find('\0') != std::string::npos) {
        return std::unexpected(at_member(key, "invalid value: a string holding U+0000"));
    }
    return token;
}

}  // namespace

std::expected<LoginResponse, std::string> read_login_response_json(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct LoginResponse"));
    LoginResponse response;
    // The "user" member must itself be an object, which remote_user_from checks.
    response.user = TRY(remote_user_from(*TRY(required_member(value, "user"))));
    response.access_token = TRY(token_member(value, "accessToken"));
    response.refresh_token = TRY(token_member(value, "refreshToken"));
    return response;
}

std::expected<RemoteUser, std::string> read_remote_user_json(std::string_view body) {
    return remote_user_from(TRY(parse_strict_json(body)));
}

std::expected<std::vector<RemoteUser>, std::string> read_remote_users_json(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    // An empty array yields an empty list.
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<RemoteUser> users;
    users.reserve(value.size());
    // One malformed element fails the whole list; no partial list is returned.
    for (const json& element : value) users.push_back(TRY(remote_user_from(element)));
    return users;
}

Result<User> into_user(RemoteUser remote) {
    const auto role = parse_role(remote.role);
    // A role text that parse_role does not accept fails the conversion with a validation error.
    if (!role) return std::unexpected(AppError::validation("La API devolvió un rol inválido."));
    // RemoteUser carries no active flag, password hash or Google subject, so every converted user
    // is active with an empty hash and no subject.
    return User{.id = remote.id,
                .business_id = std::move(remote.business_id),
                .username = std::move(remote.username),
                .display_name = std::move(remote.display_name),
                .role = *role,
                .password_hash = "",
                .active = true,
                .google_sub = std::nullopt};
}

}  // namespace tarvel
