#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// Read-only view of the local users, for whoever only needs to name them.
class UserDirectory {
public:
    virtual ~UserDirectory() = default;
    // Matches the name regardless of the case of ASCII letters.
    virtual Result<std::optional<User>> find_user_by_username(std::string_view username) = 0;
    virtual Result<std::optional<User>> find_user_by_id(std::int64_t id) = 0;
    // Ordered by user name.
    virtual Result<std::vector<User>> list_users_by_business(std::string_view business_id) = 0;
};

}  // namespace tarvel
