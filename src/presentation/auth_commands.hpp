#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// auth_login, auth_google_login, auth_google_register, auth_restore_session, auth_renew_web_session,
// auth_logout, auth_forget_user.
CommandList auth_commands();

}  // namespace tarvel
