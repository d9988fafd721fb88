#pragma once

#include <memory>

#include "application/auth_service.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/cloud_account_repository.hpp"
#include "application/ports/google_sign_in.hpp"
#include "application/ports/id_generator.hpp"
#include "application/terminal_context.hpp"

namespace tarvel {

// The `registration` state: what brings a Google account onto the terminal.
struct RegistrationState {
    std::shared_ptr<AuthService> auth;  // the same one as the `auth` state
    std::shared_ptr<TerminalContext> terminal;
    std::shared_ptr<GoogleSignIn> google;
    std::shared_ptr<IdGenerator> ids;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<CloudAccountRepository> accounts;  // only with the cloud database
};

}  // namespace tarvel
