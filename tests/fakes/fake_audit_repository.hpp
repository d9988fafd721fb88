#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "application/ports/audit_repository.hpp"

namespace tarvel {

// Keeps the entries in the order they were written; a set failure makes every insert fail with it.
class FakeAuditRepository : public AuditRepository {
public:
    Result<void> insert_audit_entry(const AuditEntry& entry) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        entries_.push_back(entry);
        return {};
    }

    std::vector<AuditEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

private:
    mutable std::mutex mutex_;
    std::vector<AuditEntry> entries_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
