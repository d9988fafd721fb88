#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <variant>

#include "domain/result.hpp"
#include "presentation/command_lane.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The rest of a body's work, for the lane of the peer it is about to wait on.
struct Handoff {
    CommandLane lane;
    std::function<Result<Json>()> rest;
};

// What a body's first part answers: the call's result (a null Json is the empty result), or a handoff.
using BodyStep = std::variant<Result<Json>, Handoff>;

// The work of a command once its states and arguments are read. Most bodies know from their command which
// peer, if any, they wait on, and run whole on that command's lane. A body that learns it only as it runs
// (a sign-in that this terminal can answer alone, or not) answers a handoff for the rest of its work.
class CommandBody {
  public:
    template <class Work>
    requires(!std::same_as<std::remove_cvref_t<Work>, CommandBody> && std::is_invocable_r_v<BodyStep, Work&>)
        CommandBody(Work work)
        : first_part_(std::move(work)) {}

    // The part that runs on the command's own lane.
    BodyStep first_part() const { return first_part_(); }

    // The whole work on the calling thread, a handoff's rest included, for callers without lanes.
    Result<Json> operator()() const {
        BodyStep step = first_part_();
        if (auto* handoff = std::get_if<Handoff>(&step)) return handoff->rest();
        return std::get<Result<Json>>(std::move(step));
    }

  private:
    std::function<BodyStep()> first_part_;
};

}  // namespace tarvel
