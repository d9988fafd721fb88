/*
 * Users kept in a map ordered by id, under one mutex. Username lookups, and the uniqueness that
 * save_user keeps, compare names through same_name, which folds ASCII letters to lower case. put
 * and get let a test seed and read rows without the port's failures or name rule. fail_with makes
 * every port call fail, while fail_saves_with makes only save_user fail.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

#include "application/ports/user_repository.hpp"

namespace tarvel {

// Users in memory by id; names compare regardless of the case of ASCII letters, as in the table.
class FakeUserRepository : public UserRepository {
public:
    Result<std::optional<User>> find_user_by_username(std::string_view username) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // Walks the map in id order, so if put seeded two names that differ only in case, the
        // lowest id wins.
        for (const auto& [id, user] : users_) {
            if (same_name(user.username, username)) return user;
        }
        return std::optional<User>{};
    }
    Result<std::optional<User>> find_user_by_id(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        const auto found = users_.find(id);
        if (found == users_.end()) return std::optional<User>{};
        return found->second;
    }
    Result<std::vector<User>> list_users_by_business(std::string_view business_id) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        std::vector<User> found;
        for (const auto& [id, user] : users_) {
            // An exact, case-sensitive comparison of the business id.
            if (user.business_id == business_id) found.push_back(user);
        }
        // Sorted by username in plain byte order, not with the case folding used for lookup; for
        // example "Zoe" sorts before "ana".
        std::ranges::sort(found, {}, &User::username);
        return found;
    }
    Result<void> save_user(const User& user) override {
        std::lock_guard lock(mutex_);
        // When both failures are set, the general one is returned.
        if (failure_ || save_failure_) return std::unexpected(failure_ ? *failure_ : *save_failure_);
        // Drops any other id holding the same name in another case, so a save never leaves two ids
        // answering to one name. The saved user's own id is kept here and overwritten below.
        std::erase_if(users_, [&](const auto& item) {
            return item.first != user.id && same_name(item.second.username, user.username);
        });
        users_[user.id] = user;
        return {};
    }
    Result<void> delete_user(std::int64_t id) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        users_.erase(id);
        return {};
    }
    Result<std::vector<std::int64_t>> list_user_ids() override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        std::vector<std::int64_t> ids;
        for (const auto& [id, user] : users_) ids.push_back(id);
        return ids;
    }

    // Skips the failures and the name rule.
    void put(const User& user) {
        std::lock_guard lock(mutex_);
        users_[user.id] = user;
    }
    std::optional<User> get(std::int64_t id) const {
        std::lock_guard lock(mutex_);
        const auto found = users_.find(id);
        if (found == users_.end()) return std::nullopt;
        return found->second;
    }
    // Every operation fails with it.
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    // Only saving fails with it.
    void fail_saves_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        save_failure_ = std::move(failure);
    }

private:
    // ranges::equal also requires equal lengths. The cast to unsigned char keeps tolower's
    // argument in its defined range for bytes above 127.
    static bool same_name(std::string_view left, std::string_view right) {
        return std::ranges::equal(left, right, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    }

    mutable std::mutex mutex_;
    std::map<std::int64_t, User> users_;
    std::optional<AppError> failure_;
    std::optional<AppError> save_failure_;
};

}  // namespace tarvel
