/*
 * A failed lookup and an empty answer are treated alike, e.g. user 7 becomes "Usuario 7".
 */
#include "application/documents/user_display_name.hpp"

namespace tarvel {

std::string user_display_name(UserDirectory& users, std::int64_t user_id) {
    auto found = users.find_user_by_id(user_id);
    if (found && *found) return (*found)->display_name;
    return "Usuario " + std::to_string(user_id);
}

}  // namespace tarvel
