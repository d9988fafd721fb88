#pragma once

#include <string_view>

namespace tarvel {

// Checks typed passwords against stored PHC strings. A malformed or unsupported stored hash is simply
// a mismatch: there is no error result.
class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
    virtual bool verify_password(std::string_view password, std::string_view stored_hash) const = 0;
    // The same work against a hash that matches no user, so a rejected name costs as much as a wrong
    // password.
    virtual bool verify_decoy(std::string_view password) const = 0;
};

}  // namespace tarvel
