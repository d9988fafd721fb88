#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

UserDto to_user_dto(const User& user);
Json to_json(const UserDto& dto);

}  // namespace tarvel
