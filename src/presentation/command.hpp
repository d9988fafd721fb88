#pragma once

#include <string_view>
#include <vector>

#include "presentation/command_call.hpp"
#include "presentation/command_lane.hpp"

namespace tarvel {

// A handler reads its states and arguments (refusing the call on a bad one) and answers the body to run.
using CommandHandler = Read<CommandBody> (*)(const CommandCall& call);

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
    CommandLane lane = CommandLane::Local;
};

using CommandList = std::vector<CommandEntry>;

}  // namespace tarvel
