#pragma once

#include <string_view>

#include "application/ports/google_sign_in.hpp"
#include "domain/result.hpp"
#include "domain/user.hpp"

namespace tarvel {

// Sign-in and sign-out through the business's web API, when it is configured.
class WebAuthClient {
public:
    virtual ~WebAuthClient() = default;
    // The web user (active, no password hash), or InvalidCredentials when the web API rejects the
    // password; the web session's tokens are kept by the client for that user only, and only when the
    // sign-in succeeds.
    virtual Result<User> web_login(std::string_view username, std::string_view password) = 0;
    // The web user linked to a verified Google profile.
    virtual Result<User> web_google_login(const UserInfo& profile) = 0;
    // Ends the web session: drops its tokens here before answering, and tells the web API without waiting
    // for it, so that a web API that does not answer holds up no sign-in or sign-out.
    virtual Result<void> web_logout() = 0;
};

}  // namespace tarvel
