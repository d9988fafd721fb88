#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// users_list, users_create, users_update, users_set_active, users_reset_password: the business's users,
// administered through the web API.
CommandList user_commands();

}  // namespace tarvel
