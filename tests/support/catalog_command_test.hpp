/*
 * Runs the catalogue commands against the real catalogue store, with a fake user repository
 * holding an administrator and a cashier. The constructor saves both users, registers the auth
 * service and the store's state with the registry, and signs in the administrator. Tests switch
 * user with sign_in and run commands through call, or through ok when the command must succeed.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/auth_service.hpp"
#include "fakes/fake_user_repository.hpp"
#include "presentation/catalog_commands.hpp"
#include "support/catalog_test_store.hpp"

namespace tarvel::testing {

// The catalogue commands over the real repository, with an administrator and a cashier to sign in.
class CatalogCommandTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t ADMIN_ID = 1;
    static constexpr std::int64_t CASHIER_ID = 2;

    CatalogCommandTest() {
        (void)users_->save_user(
            User{.id = ADMIN_ID, .username = "ana", .display_name = "Ana", .role = Role::Admin});
        (void)users_->save_user(
            User{.id = CASHIER_ID, .username = "caro", .display_name = "Caro", .role = Role::Cashier});
        // Each command call reads its states from this registry, so both are registered before any
        // command runs.
        states_.manage(auth_);
        states_.manage(store_.state);
        sign_in(ADMIN_ID);
    }

    // Passing std::nullopt leaves no one signed in; the id is written through the handle that
    // lock_current_user returns.
    void sign_in(std::optional<std::int64_t> user_id) {
        auto signed_in = auth_->lock_current_user();
        signed_in.id() = user_id;
    }

    // Runs a command as the page would: its arguments are read first, then its body.
    Result<Json> call(std::string_view name, Json args) {
        const auto commands = catalog_commands();
        const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
        // An unknown name fails the test but still returns a null value, so the test goes on.
        if (entry == commands.end()) {
            ADD_FAILURE() << "no command " << name;
            return nullptr;
        }
        CommandCall command_call(name, args, states_);
        auto body = entry->handler(command_call);
        // A failure while reading the arguments becomes an internal error starting "rejected: ",
        // which keeps it apart from a failure of the body.
        if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
        return (*body)();
    }

    // Fails the test when the command fails.
    Json ok(std::string_view name, Json args) {
        auto answer = call(name, std::move(args));
        if (!answer) {
            ADD_FAILURE() << name << ": " << answer.error().debug_string();
            return nullptr;
        }
        return *answer;
    }

    Json product_json(std::string name, std::vector<std::string> barcodes = {}) {
        return Json{{"name", std::move(name)},
                    {"barcodes", std::move(barcodes)},
                    {"unit", "und"},
                    {"price", 1000},
                    {"cost", 600},
                    {"taxCategoryId", store_.tax_id()},
                    {"trackStock", false},
                    {"minStockMilli", 0}};
    }

    // The audit actions recorded so far, in the order the fake audit repository lists them.
    std::vector<std::string> actions() const {
        std::vector<std::string> found;
        for (const auto& entry : store_.audit_entries->entries()) found.push_back(entry.action);
        return found;
    }

    CatalogTestStore store_;
    std::shared_ptr<FakeUserRepository> users_ = std::make_shared<FakeUserRepository>();
    std::shared_ptr<AuthService> auth_ =
        std::make_shared<AuthService>(users_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    StateRegistry states_;
};

}  // namespace tarvel::testing
