/*
 * Registers Google accounts in memory in call order. register_google_account returns a set failure
 * first, then refuses a registration whose username or google_sub matches any stored one, and
 * otherwise stores it with its time and answers with an active admin user built from it.
 * registrations lets a test read back each stored pair.
 */
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "application/ports/cloud_account_repository.hpp"

namespace tarvel {

// Registrations kept in memory; each new administrator gets the next id from 100 on. Refuses an account
// whose user name or Google subject is taken, as the cloud database does.
class FakeCloudAccountRepository : public CloudAccountRepository {
  public:
    Result<User> register_google_account(const BusinessRegistration& registration, EpochMillis now) override {
        std::lock_guard lock(mutex_);
        if (failure_) return std::unexpected(*failure_);
        // Refused and failed calls store nothing, so ids follow only the successful registrations.
        for (const auto& [stored, at] : registrations_) {
            if (stored.username == registration.username || stored.google_sub == registration.google_sub) {
                return std::unexpected(
                    AppError::validation("Ya existe una cuenta con este correo. Inicia sesión con Google."));
            }
        }
        registrations_.emplace_back(registration, now);
        // The id is 99 plus the count stored so far: the first registration gets 100, the second
        // 101; the password hash is left empty.
        return User{.id = 99 + static_cast<std::int64_t>(registrations_.size()),
                    .business_id = registration.business_id,
                    .username = registration.username,
                    .display_name = registration.display_name,
                    .role = Role::Admin,
                    .password_hash = "",
                    .active = true,
                    .google_sub = registration.google_sub};
    }

    std::vector<std::pair<BusinessRegistration, EpochMillis>> registrations() const {
        std::lock_guard lock(mutex_);
        return registrations_;
    }
    void fail_with(std::optional<AppError> failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<BusinessRegistration, EpochMillis>> registrations_;
    std::optional<AppError> failure_;
};

}  // namespace tarvel
