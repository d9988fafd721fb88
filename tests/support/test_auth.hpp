/*
 * Builds one AuthService over in-memory fakes and lets a test set or clear its signed-in user
 * directly, with no password, session or token involved. The helper keeps the user repository it
 * gave the service, so a user saved by sign_in is the one the service will find.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "application/auth_service.hpp"
#include "fakes/fake_business_repository.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_password_hasher.hpp"
#include "fakes/fake_remembered_session_store.hpp"
#include "fakes/fake_session_repository.hpp"
#include "fakes/fake_task_lane.hpp"
#include "fakes/fake_terminal_repository.hpp"
#include "fakes/fake_token_generator.hpp"
#include "fakes/fake_user_repository.hpp"

namespace tarvel::testing {

// The real AuthService over in-memory fakes, for command tests that need someone signed in (or not).
class TestAuth {
  public:
    TestAuth()
        : users_(std::make_shared<FakeUserRepository>()),
          service_(std::make_shared<AuthService>(
              users_, std::make_shared<FakeSessionRepository>(), std::make_shared<FakePasswordHasher>(),
              std::make_shared<FakeTokenGenerator>(), std::make_shared<FakeRememberedSessionStore>(),
              std::make_shared<FakeTaskLane>(FakeTaskLane::Mode::RunsAtOnce),
              std::make_shared<TerminalContext>(TerminalContext{
                  "terminal-1", std::make_shared<FakeTerminalRepository>(),
                  std::make_shared<FakeBusinessRepository>(), std::make_shared<FakeClock>(), nullptr}),
              nullptr, nullptr)) {}

    const std::shared_ptr<AuthService>& service() const { return service_; }

    // Makes a stored, active user of this role the signed-in user, whatever sign-in would say of it.
    User sign_in(Role role, std::int64_t id = 7) {
        // With the default id 7, the user is saved as user7 of biz-1 and marked active.
        const User user{id, "biz-1", "user" + std::to_string(id), "Usuario", role, "", true, std::nullopt};
        (void)users_->save_user(user);
        // Writes the id straight into the service's current-user slot while its lock is held.
        service_->lock_current_user().id() = id;
        return user;
    }
    // Only the signed-in id is cleared; the saved user stays in the repository.
    void sign_out() { service_->lock_current_user().id() = std::nullopt; }

  private:
    std::shared_ptr<FakeUserRepository> users_;
    std::shared_ptr<AuthService> service_;
};

}  // namespace tarvel::testing
