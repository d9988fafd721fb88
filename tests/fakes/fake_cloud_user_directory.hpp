/*
 * Answers cloud user lookups from a map keyed by user id that put fills. Each of the three lookups
 * counts itself before checking the failure set by fail_with, so failed lookups count too. By name
 * the first match in id order is returned; by business the users come back sorted by username.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "application/ports/cloud_user_directory.hpp"

namespace tarvel {

// Cloud users in memory by id; names compare exactly, as in the cloud table. Lookups are counted.
class FakeCloudUserDirectory : public CloudUserDirectory {
public:
    Result<std::optional<User>> find_cloud_user_by_username(std::string_view username) override {
        std::lock_guard lock(mutex_);
        ++lookups_;
        if (failure_) return std::unexpected(*failure_);
        for (const auto& [id, user] : users_) {
            // Names are compared with no case folding; among users with the same name the lowest
            // id wins, since the map iterates in id order.
            if (user.username == username) return user;
        }
        return std::optional<User>{};
    }
    Result<std::optional<User>> find_cloud_user_by_id(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        ++lookups_;
        if (failure_) return std::unexpected(*failure_);
        const auto found = users_.find(id);
        if (found == users_.end()) return std::optional<User>{};
        return found->second;
    }
    Result<std::vector<User>> list_cloud_users_by_business(std::string_view business_id) override {
        std::lock_guard lock(mutex_);
        ++lookups_;
        if (failure_) return std::unexpected(*failure_);
        std::vector<User> found;
        for (const auto& [id, user] : users_) {
            if (user.business_id == business_id) found.push_back(user);
        }
        // Example: "luis" and "ana" come back as "ana", "luis"; the sort is not stable, so users
        // with equal names keep no set order.
        std::ranges::sort(found, {}, &User::username);
        return found;
    }

    void put(const User& user) {
        std::lock_guard lock(mutex_);
        // A put with an existing id replaces that user.
        users_[user.id] = user;
    }
    // Every lookup fails with it.
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    int lookups() const {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, User> users_;
    int lookups_ = 0;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
