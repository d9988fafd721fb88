/*
 * The web's users kept in memory for tests. Every method first records the acting user and a text
 * line naming the call and its arguments, then returns the failure set by fail_with, if any, so
 * the log includes calls that failed. Only create and update change users_; activation and
 * password changes are logged but leave the list as it is.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/web_user_admin.hpp"

namespace tarvel {

// The web's users in memory, in creation order; it records a line per call it received, and whom each
// call acted for.
class FakeWebUserAdmin : public WebUserAdmin {
  public:
    Result<std::vector<User>> list_web_users(std::int64_t acting_user) override {
        std::lock_guard lock(mutex_);
        // Recorded before the failure check, so acting_users() and calls() gain one entry per
        // call, failed or not.
        acting_users_.push_back(acting_user);
        calls_.push_back("list");
        if (failure_) return std::unexpected(*failure_);
        return users_;
    }
    Result<User> create_web_user(std::int64_t acting_user, const NewWebUser& user) override {
        std::lock_guard lock(mutex_);
        acting_users_.push_back(acting_user);
        // The password appears in clear in the line, so a test can match the exact arguments that
        // were sent.
        calls_.push_back("create " + user.username + " " + user.display_name + " " + user.password + " " +
                         std::string(role_text(user.role)));
        if (failure_) return std::unexpected(*failure_);
        // Ids start at next_id_, which is 100, and rise by one for each successful create; a
        // failed create uses no id. The fields not taken from the request get fixed values.
        User created{next_id_++, "biz-1", user.username, user.display_name,
                     user.role,  "",      true,          std::nullopt};
        // Appended, so list_web_users answers in creation order.
        users_.push_back(created);
        return created;
    }
    Result<void> set_web_user_active(std::int64_t acting_user, std::int64_t id, bool active) override {
        std::lock_guard lock(mutex_);
        acting_users_.push_back(acting_user);
        calls_.push_back("active " + std::to_string(id) + (active ? " true" : " false"));
        if (failure_) return std::unexpected(*failure_);
        return {};
    }
    Result<void> update_web_user(std::int64_t acting_user, std::int64_t id, std::string_view display_name,
                                 Role role) override {
        std::lock_guard lock(mutex_);
        acting_users_.push_back(acting_user);
        calls_.push_back("update " + std::to_string(id) + " " + std::string(display_name) + " " +
                         std::string(role_text(role)));
        if (failure_) return std::unexpected(*failure_);
        // An unknown id changes nothing, and the call still succeeds.
        for (User& user : users_) {
            if (user.id == id) {
                user.display_name = display_name;
                user.role = role;
            }
        }
        return {};
    }
    Result<void> reset_web_user_password(std::int64_t acting_user, std::int64_t id,
                                         std::string_view password) override {
        std::lock_guard lock(mutex_);
        acting_users_.push_back(acting_user);
        calls_.push_back("password " + std::to_string(id) + " " + std::string(password));
        if (failure_) return std::unexpected(*failure_);
        return {};
    }

    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::int64_t> acting_users() const {
        std::lock_guard lock(mutex_);
        return acting_users_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<User> users_;
    std::int64_t next_id_ = 100;
    std::optional<AppError> failure_;
    std::vector<std::string> calls_;
    std::vector<std::int64_t> acting_users_;
};

}  // namespace tarvel
