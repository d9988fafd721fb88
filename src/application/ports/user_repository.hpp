#pragma once

#include <cstdint>
#include <vector>

#include "application/ports/user_directory.hpp"

namespace tarvel {

// The local copies of the users of this terminal's business.
class UserRepository : public UserDirectory {
public:
    // Stores the user under its id; another row holding the same name (ignoring ASCII case) gives way.
    virtual Result<void> save_user(const User& user) = 0;
    // Removes the user and its remembered sessions; an unknown id is no error.
    virtual Result<void> delete_user(std::int64_t id) = 0;
    // Every id, ascending.
    virtual Result<std::vector<std::int64_t>> list_user_ids() = 0;
};

}  // namespace tarvel
