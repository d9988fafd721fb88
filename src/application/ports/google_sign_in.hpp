#pragma once

#include <string>

#include "domain/result.hpp"

namespace tarvel {

// A Google account's profile as Google's userinfo endpoint gives it.
struct UserInfo {
    std::string sub;    // Google's stable identifier of the account
    std::string email;  // as received; empty when Google sends none
    bool email_verified = false;
    std::string name;  // empty when Google sends none

    bool operator==(const UserInfo&) const = default;
};

// Signs a person in with a Google account through the system's browser.
class GoogleSignIn {
  public:
    virtual ~GoogleSignIn() = default;
    // Blocks for the whole exchange: the person's choice in the browser, then the calls to Google. A
    // profile answered always has an e-mail; whether Google verified it is the caller's concern.
    virtual Result<UserInfo> authorize() = 0;
};

}  // namespace tarvel
