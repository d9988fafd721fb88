/*
 * Holds at most one remembered token in memory: saving overwrites it, deleting clears it, and
 * token() lets a test read it without going through the port. Each port method checks the failure
 * set by fail_with first and then returns without touching the token, so a failed save or delete
 * changes nothing.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "application/ports/remembered_session_store.hpp"

namespace tarvel {

// The one remembered token in memory; `fail_with` makes every operation fail like a broken store.
class FakeRememberedSessionStore : public RememberedSessionStore {
public:
    Result<void> save_remembered_token(std::string_view token) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        token_ = std::string(token);
        return {};
    }
    Result<std::optional<std::string>> load_remembered_token() override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // An empty optional before any save and after a delete; neither case is an error.
        return token_;
    }
    Result<void> delete_remembered_token() override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        token_.reset();
        return {};
    }

    std::optional<std::string> token() const {
        std::lock_guard lock(mutex_);
        return token_;
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> token_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
