#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/inventory_commands.hpp"
#include "presentation/json.hpp"
#include "presentation/repeated_keys.hpp"
#include "support/inventory_test_store.hpp"
#include "support/test_auth.hpp"

namespace tarvel::testing {

// The inventory state over real repositories with an administrator signed in, for the stock, supplier
// and purchase command tests.
class InventoryCommandTest : public ::testing::Test {
  protected:
    InventoryCommandTest() {
        states.manage(auth.service());
        states.manage(store.state);
        auth.sign_in(Role::Admin, ADMIN);
    }

    static constexpr std::int64_t ADMIN = 1;

    // The handler's reading of the states and arguments, as the page's call reaches it.
    Read<CommandBody> prepare(std::string_view name, const Json& args) {
        const auto commands = inventory_commands();
        const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
        if (entry == commands.end()) {
            ADD_FAILURE() << "no command " << name;
            return std::unexpected(Rejection("no command"));
        }
        return entry->handler(CommandCall(name, args, states));
    }

    // The whole call; a refused argument fails the test.
    Result<Json> run(std::string_view name, const Json& args) {
        auto body = prepare(name, args);
        if (!body) {
            ADD_FAILURE() << body.error();
            return std::unexpected(AppError::internal(body.error()));
        }
        return (*body)();
    }

    // The call with its arguments as JSON text, so repeated keys reach the readers as the page sends them.
    Read<CommandBody> prepare_text(std::string_view name, std::string_view args) {
        return prepare(name, parse_call_arguments(args).value());
    }

    // "action entity entity-id detail" of every audit entry, in order.
    std::vector<std::string> audits() const {
        std::vector<std::string> found;
        for (const auto& entry : store.audit_entries->entries()) {
            found.push_back(entry.action + " " + entry.entity + " " + entry.entity_id.value_or("-") + " " +
                            entry.detail.value_or("-"));
        }
        return found;
    }

    std::int64_t count(std::string_view table) {
        return store.integer("SELECT COUNT(*) FROM " + std::string(table));
    }

    InventoryTestStore store;
    TestAuth auth;
    StateRegistry states;
};

}  // namespace tarvel::testing
