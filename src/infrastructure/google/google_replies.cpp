/*
 * Turns the bodies of the token and userinfo replies into an access token or a UserInfo. It reads
 * them with the strict JSON reader, so a repeated key or trailing text is refused. Each fault
 * comes from the strict JSON helpers, with the member's name added, and never quotes the body.
 */
#include "infrastructure/google/google_replies.hpp"

#include "domain/result.hpp"
#include "infrastructure/http/strict_json.hpp"

namespace tarvel {
namespace {

using nlohmann::json;
using Parsed = std::expected<std::string, std::string>;

// A member that is missing or null reads as an empty string. Any other non-string is a fault
// naming the key, so {"email": 3} gives "invalid type: integer, expected a string at `email`".
Parsed optional_string_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::string();
    if (!found->is_string()) return std::unexpected(at_member(key, invalid_type(*found, "a string")));
    return found->get<std::string>();
}

// Unlike the string reader, null is not treated as absent here: {"email_verified": null} is a type
// fault, and only a missing member reads as false.
std::expected<bool, std::string> optional_bool_member(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (!found->is_boolean()) return std::unexpected(at_member(key, invalid_type(*found, "a boolean")));
    return found->get<bool>();
}

}  // namespace

std::expected<std::string, std::string> read_token_response(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct TokenResponse"));
    return string_member(value, "access_token");
}

std::expected<UserInfo, std::string> read_user_info(std::string_view body) {
    const json value = TRY(parse_strict_json(body));
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct UserInfo"));
    UserInfo profile;
    profile.sub = TRY(string_member(value, "sub"));
    profile.email = TRY(optional_string_member(value, "email"));
    profile.email_verified = TRY(optional_bool_member(value, "email_verified"));
    profile.name = TRY(optional_string_member(value, "name"));
    return profile;
}

}  // namespace tarvel
