/*
 * Keeps at most one terminal in memory. ensure_terminal creates it with the given id and no
 * business the first time, then returns the stored one and ignores any new id. assign_business
 * sets a business only while none is set, then reports whichever business the terminal holds. The
 * time arguments are ignored.
 */
#pragma once

#include <mutex>
#include <optional>

#include "application/ports/terminal_repository.hpp"

namespace tarvel {

// The one terminal row in memory, with the same first-binding-stands rule as the real table.
class FakeTerminalRepository : public TerminalRepository {
public:
    Result<Terminal> ensure_terminal(const EntityId& new_terminal_id, EpochMillis) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        if (!terminal_) terminal_ = Terminal{new_terminal_id, std::nullopt};
        return *terminal_;
    }

    Result<std::optional<EntityId>> assign_business(const EntityId& business_id, EpochMillis) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // With no terminal there is nothing to bind; this is answered as an empty optional, not as
        // an error.
        if (!terminal_) return std::nullopt;
        // Example: a terminal bound to A that gets a call with B keeps A, and the call returns A.
        if (!terminal_->business_id) terminal_->business_id = business_id;
        return terminal_->business_id;
    }

    std::optional<Terminal> terminal() const {
        std::lock_guard lock(mutex_);
        return terminal_;
    }
    void set_terminal(std::optional<Terminal> terminal) {
        std::lock_guard lock(mutex_);
        terminal_ = std::move(terminal);
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    std::optional<Terminal> terminal_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
