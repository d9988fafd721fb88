#include "infrastructure/http/web_api_replies.hpp"

#include <limits>

#include "domain/role.hpp"
#include "infrastructure/http/strict_json.hpp"

namespace tarvel {

namespace {

using nlohmann::json;
template <class T>
using Parsed = std::expected<T, std::string>;

Parsed<const json*> field(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    return &*found;
}

std::string in_field(std::string_view key, const std::string& fault) {
    return fault + " at `" + std::string(key) + "`";
}

Parsed<std::string> string_field(const json& object, std::string_view key) {
    const json& value = *TRY(field(object, key));
    if (!value.is_string()) return std::unexpected(in_field(key, invalid_type(value, "a string")));
    return value.get<std::string>();
}

// Any JSON integer within the signed 64-bit range; fractions, exponents and larger values are refused.
Parsed<std::int64_t> int64_field(const json& object, std::string_view key) {
    const json& value = *TRY(field(object, key));
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(in_field(key, "integer out of the i64 range"));
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(in_field(key, invalid_type(value, "i64")));
}

Parsed<RemoteUser> remote_user_from(const json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct RemoteUser"));
    RemoteUser user;
    user.id = TRY(int64_field(value, "id"));
    user.username = TRY(string_field(value, "username"));
    user.display_name = TRY(string_field(value, "displayName"));
    user.role = TRY(string_field(value, "role"));
    user.business_id = TRY(string_field(value, "businessId"));
    return user;
}

}  // namespace

std::expected<LoginResponse, std::string> read_login_response_json(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct LoginResponse"));
    LoginResponse response;
    response.user = TRY(remote_user_from(*TRY(field(value, "user"))));
    response.access_token = TRY(string_field(value, "accessToken"));
    response.refresh_token = TRY(string_field(value, "refreshToken"));
    return response;
}

std::expected<RemoteUser, std::string> read_remote_user_json(std::string_view body) {
    return remote_user_from(TRY(parse_strict_json(body)));
}

std::expected<std::vector<RemoteUser>, std::string> read_remote_users_json(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<RemoteUser> users;
    users.reserve(value.size());
    for (const json& element : value) users.push_back(TRY(remote_user_from(element)));
    return users;
}

Result<User> into_user(RemoteUser remote) {
    const auto role = parse_role(remote.role);
    if (!role) return std::unexpected(AppError::internal("La API devolvió un rol inválido."));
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
