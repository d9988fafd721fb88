#pragma once

#include <string_view>
#include <vector>

#include "presentation/command_call.hpp"

namespace tarvel {

// A handler reads its states and arguments (refusing the call on a bad one) and answers the body to run.
using CommandHandler = Read<CommandBody> (*)(const CommandCall& call);

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
};

using CommandList = std::vector<CommandEntry>;

}  // namespace tarvel
