/*
 * Builds the page's view of a user: to_user_dto copies the plain fields and lists the permissions
 * the user's role grants. to_json writes that view in a fixed key order, and user_json asks
 * AuthService how this terminal signs the user in before building it.
 */
#include "presentation/user_dto.hpp"

#include "domain/permission.hpp"

namespace tarvel {

UserDto to_user_dto(const User& user, SignInPath path) {
    // The permissions start empty and are filled from the role below.
    UserDto dto{user.id, user.username, user.display_name, std::string(role_text(user.role)), user.active, {}};
    // Only the Web path sets the flag; any other path leaves it false.
    dto.signs_in_through_web = path == SignInPath::Web;
    for (const Permission permission : permissions_of(user.role)) {
        dto.permissions.emplace_back(permission_name(permission));
    }
    return dto;
}

Json to_json(const UserDto& dto) {
    Json json = Json::object();
    json["id"] = dto.id;
    json["username"] = dto.username;
    json["displayName"] = dto.display_name;
    json["role"] = dto.role;
    json["active"] = dto.active;
    json["permissions"] = Json::array();
    for (const std::string& name : dto.permissions) json["permissions"].push_back(name);
    json["signsInThroughWeb"] = dto.signs_in_through_web;
    return json;
}

Json user_json(const User& user, const AuthService& auth) {
    return to_json(to_user_dto(user, auth.sign_in_path(user)));
}

}  // namespace tarvel
