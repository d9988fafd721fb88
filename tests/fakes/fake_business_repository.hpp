/*
 * Keeps at most one business in memory. While fail_with holds a failure, get_business and
 * save_business return it and the stored business stays as it was; set_business seeds or clears
 * the business directly and ignores the failure.
 */
#pragma once

#include <mutex>
#include <optional>

#include "application/ports/business_repository.hpp"

namespace tarvel {

// At most one business in memory, as on a terminal.
class FakeBusinessRepository : public BusinessRepository {
public:
    Result<std::optional<Business>> get_business() override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        return business_;
    }

    // The time argument is ignored; a save replaces any business held.
    Result<void> save_business(const Business& business, EpochMillis) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        business_ = business;
        return {};
    }

    void set_business(std::optional<Business> business) {
        std::lock_guard lock(mutex_);
        business_ = std::move(business);
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    std::optional<Business> business_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
