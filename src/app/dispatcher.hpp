#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/command_lanes.hpp"
#include "app/invocation.hpp"
#include "app/worker_pool.hpp"
#include "presentation/command.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {

// Matches a call's name exactly against the command table and runs its handler; never waits for one.
// Each body runs on the workers of its command's lane, and the rest of one that hands off on the workers
// of the lane it names.
class Dispatcher {
public:
    // Every lane on the same workers.
    Dispatcher(const CommandList& commands, const StateRegistry& states, WorkerPool& workers);
    Dispatcher(const CommandList& commands, const StateRegistry& states, const CommandLanes& lanes);

    // False when the name is no command: the invocation is left unanswered for the caller to refuse.
    bool dispatch_command(const Invocation& invocation);

private:
    WorkerPool& workers(CommandLane lane) const { return *workers_[static_cast<std::size_t>(lane)]; }

    std::unordered_map<std::string_view, CommandEntry> entries_;
    const StateRegistry& states_;
    std::array<WorkerPool*, COMMAND_LANE_COUNT> workers_;
};

// The plain-string refusal of a name that is no command.
std::string command_not_found(std::string_view name);

// Answers a call with its body's outcome: the result as JSON text (null when empty) or an ErrorResponse.
void answer_with_outcome(const Invocation::Reply& reply, Result<Json> outcome);

}  // namespace tarvel
