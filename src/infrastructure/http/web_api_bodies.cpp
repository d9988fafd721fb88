/*
 * Builds the JSON request bodies of the web API with nlohmann's ordered_json, which keeps keys in
 * the order they are written. Each body therefore lists its keys as its initializer does. compact
 * dumps the body without spaces and replaces the library's error on invalid UTF-8 with an app
 * error that leaves the message out.
 */
#include "infrastructure/http/web_api_bodies.hpp"

#include <nlohmann/json.hpp>

namespace tarvel {

namespace {

using Body = nlohmann::ordered_json;

Result<std::string> compact(const Body& body) {
    try {
        // dump with no indent writes the compact form, such as
        // {"refreshToken":"x","deviceId":"d"}, and throws for a string that is not valid UTF-8.
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        // The message would quote the offending bytes, which may belong to a password.
        return std::unexpected(
            AppError::internal("texto con UTF-8 inválido en la petición a la API de la web"));
    }
}

}  // namespace

Result<std::string> sign_in_body(std::string_view username, std::string_view password,
                                 std::string_view device_id) {
    return compact(Body{{"username", username}, {"password", password}, {"device_id", device_id}});
}

Result<std::string> refresh_body(std::string_view refresh_token, std::string_view device_id) {
    return compact(Body{{"refreshToken", refresh_token}, {"deviceId", device_id}});
}

Result<std::string> sign_out_body(std::string_view refresh_token) {
    return compact(Body{{"refreshToken", refresh_token}});
}

Result<std::string> create_user_body(const NewWebUser& user) {
    return compact(Body{{"displayName", user.display_name},
                        {"password", user.password},
                        {"role", role_text(user.role)},
                        {"username", user.username}});
}

Result<std::string> set_active_body(std::int64_t id, bool active) {
    // The users bodies list their keys in ascending order by hand, here "action", "active", "id".
    return compact(Body{{"action", "active"}, {"active", active}, {"id", id}});
}

Result<std::string> update_user_body(std::int64_t id, std::string_view display_name, Role role) {
    return compact(Body{{"displayName", display_name}, {"id", id}, {"role", role_text(role)}});
}

Result<std::string> reset_password_body(std::int64_t id, std::string_view password) {
    return compact(Body{{"action", "password"}, {"id", id}, {"password", password}});
}

}  // namespace tarvel
