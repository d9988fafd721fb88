#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// The users of the cloud database, when it is configured. Names are compared exactly (they are
// stored in lower case there).
class CloudUserDirectory {
public:
    virtual ~CloudUserDirectory() = default;
    virtual Result<std::optional<User>> find_cloud_user_by_username(std::string_view username) = 0;
    virtual Result<std::optional<User>> find_cloud_user_by_id(std::int64_t id) = 0;
    virtual Result<std::vector<User>> list_cloud_users_by_business(std::string_view business_id) = 0;
};

}  // namespace tarvel
