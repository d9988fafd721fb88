#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// Secrets kept by the desktop's credential store under the application identifier, one per account.
// A missing entry is not an error: reading gives none and deleting succeeds.
//
// The store is a peer outside this program that may stop answering (a hung or locked keyring): each call
// ends within CREDENTIAL_STORE_CALL_LIMIT, failing like an unreachable store when the limit passes.
inline constexpr std::chrono::milliseconds CREDENTIAL_STORE_CALL_LIMIT = std::chrono::seconds(3);

// How a call fails that the store left unanswered past its limit.
inline AppError credential_store_no_answer() {
    return AppError::internal("el llavero del sistema no respondió a tiempo");
}

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual Result<std::optional<std::string>> read_secret(std::string_view account) = 0;
    virtual Result<void> write_secret(std::string_view account, std::string_view secret) = 0;
    virtual Result<void> delete_secret(std::string_view account) = 0;
};

}  // namespace tarvel
