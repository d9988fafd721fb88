#pragma once

#include <cstdint>
#include <string>

#include "application/ports/user_directory.hpp"

namespace tarvel {

// The name a document prints for a user: the display name, or "Usuario " and the id when the user is
// gone (the cloud pull replaces the local users) or cannot be read. A missing name never fails a report,
// so the lookup error is dropped here on purpose.
std::string user_display_name(UserDirectory& users, std::int64_t user_id);

}  // namespace tarvel
