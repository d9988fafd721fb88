#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// Secrets kept by the desktop's credential store under the application identifier, one per account.
// A missing entry is not an error: reading gives none and deleting succeeds.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual Result<std::optional<std::string>> read_secret(std::string_view account) = 0;
    virtual Result<void> write_secret(std::string_view account, std::string_view secret) = 0;
    virtual Result<void> delete_secret(std::string_view account) = 0;
};

}  // namespace tarvel
