#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "presentation/command.hpp"
#include "presentation/json.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel::testing {

// Runs a command of the family as the page would: its handler reads the states and arguments, then its
// body runs. A refusal of the arguments comes back as Internal "rejected: ..." so tests can compare it.
inline Result<Json> run_command(const CommandList& commands, std::string_view name, const Json& args,
                                const StateRegistry& states) {
    const auto entry = std::ranges::find(commands, name, &CommandEntry::name);
    if (entry == commands.end()) {
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }
    CommandCall command_call(name, args, states);
    auto body = entry->handler(command_call);
    if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
    return (*body)();
}

}  // namespace tarvel::testing
