#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "application/auth_service.hpp"
#include "domain/user.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The user as the page sees it: never the business, the password hash or the Google subject.
struct UserDto {
    std::int64_t id = 0;
    std::string username;
    std::string display_name;
    std::string role;
    bool active = false;
    std::vector<std::string> permissions;  // what the role grants, in permission order
    // Whether the user signs in through the web, whose user administration then needs a web session.
    bool signs_in_through_web = false;
};

UserDto to_user_dto(const User& user, SignInPath path);
Json to_json(const UserDto& dto);
// The JSON of the user's `UserDto`, told how this terminal signs the user in.
Json user_json(const User& user, const AuthService& auth);

}  // namespace tarvel
