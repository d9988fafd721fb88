#pragma once

#include <string_view>
#include <vector>

#include "presentation/command_call.hpp"

namespace tarvel {

// A handler reads its states and arguments (refusing the call on a bad one) and answers the body to run.
using CommandHandler = Read<CommandBody> (*)(const CommandCall& call);

// Where a command's body runs. A body that may wait on a peer outside this program (the cloud database,
// the web API, Google, the update server, a printer) runs apart, so that however long such peers keep
// it, the bodies that only touch this terminal's own data always find a worker.
enum class CommandLane { Local, Remote };

struct CommandEntry {
    std::string_view name;
    CommandHandler handler;
    CommandLane lane = CommandLane::Local;
};

using CommandList = std::vector<CommandEntry>;

}  // namespace tarvel
