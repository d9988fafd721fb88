#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application/ports/web_auth_client.hpp"

namespace tarvel {

// A web API that knows a few users by name and password; it records the names it was asked about and
// how often it was asked to sign out. A Google sign-in answers the one linked user, if any.
class FakeWebAuthClient : public WebAuthClient {
public:
    Result<User> web_login(std::string_view username, std::string_view password) override {
        std::lock_guard lock(mutex_);
        logins_.emplace_back(username);
        if (failure_) return std::unexpected(*failure_);
        const auto found = accounts_.find(std::string(username));
        if (found == accounts_.end() || found->second.first != password) {
            return std::unexpected(AppError::invalid_credentials());
        }
        return found->second.second;
    }
    Result<User> web_google_login(const UserInfo& profile) override {
        std::lock_guard lock(mutex_);
        google_logins_.push_back(profile);
        if (failure_) return std::unexpected(*failure_);
        if (!google_user_)
            return std::unexpected(
                AppError::validation("El login de Google por API aún no está habilitado."));
        return *google_user_;
    }
    Result<void> web_logout() override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            ++logouts_;
            hook = on_logout_;
        }
        if (hook) hook();
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        return {};
    }

    // Runs inside each sign-out, as the web API is being told.
    void on_logout(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        on_logout_ = std::move(hook);
    }

    // The web user as the web API would answer it: active, without a password hash.
    void add_account(const User& user, std::string password) {
        std::lock_guard lock(mutex_);
        accounts_[user.username] = {std::move(password), user};
    }
    // The user a Google sign-in answers; none: the web API's refusal.
    void link_google_user(std::optional<User> user) {
        std::lock_guard lock(mutex_);
        google_user_ = std::move(user);
    }
    std::vector<UserInfo> google_logins() const {
        std::lock_guard lock(mutex_);
        return google_logins_;
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    std::vector<std::string> logins() const {
        std::lock_guard lock(mutex_);
        return logins_;
    }
    int logouts() const {
        std::lock_guard lock(mutex_);
        return logouts_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, User>> accounts_;
    std::optional<AppError> failure_;
    std::vector<std::string> logins_;
    std::optional<User> google_user_;
    std::vector<UserInfo> google_logins_;
    int logouts_ = 0;
    std::function<void()> on_logout_;
};

}  // namespace tarvel
