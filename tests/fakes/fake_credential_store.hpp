#pragma once

#include <map>
#include <mutex>

#include "application/ports/credential_store.hpp"

namespace tarvel {

// An in-memory credential store; `failing` makes every operation fail like an unreachable store,
// `failing_writes` and `failing_deletes` only those. `late_writes` makes a write keep its secret but answer
// as a store that did not answer in time, as a stopped keyring that goes on later does; `unanswered_reads`
// reads answer so before the store answers again.
class FakeCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> read_secret(std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (failing) return std::unexpected(AppError::internal("credential store unavailable"));
        if (unanswered_reads > 0) {
            --unanswered_reads;
            return std::unexpected(credential_store_no_answer());
        }
        const auto found = secrets_.find(std::string(account));
        if (found == secrets_.end()) return std::optional<std::string>{};
        return found->second;
    }
    Result<void> write_secret(std::string_view account, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (failing || failing_writes)
            return std::unexpected(AppError::internal("credential store unavailable"));
        secrets_[std::string(account)] = std::string(secret);
        if (late_writes) return std::unexpected(credential_store_no_answer());
        return {};
    }
    Result<void> delete_secret(std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (failing || failing_deletes)
            return std::unexpected(AppError::internal("credential store unavailable"));
        secrets_.erase(std::string(account));
        return {};
    }

    bool failing = false;
    bool failing_writes = false;
    bool failing_deletes = false;
    bool late_writes = false;
    int unanswered_reads = 0;

private:
    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace tarvel
