#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// When a background loop first runs and how long it waits after each run.
struct LoopSchedule {
    std::chrono::seconds first_delay;
    std::chrono::seconds period;
};

inline constexpr LoopSchedule kCloudPullSchedule{std::chrono::seconds(10), std::chrono::seconds(14'400)};
inline constexpr LoopSchedule kCloudCopySchedule{std::chrono::seconds(30), std::chrono::seconds(900)};
inline constexpr LoopSchedule kLocalCopySchedule{std::chrono::seconds(20), std::chrono::seconds(21'600)};
inline constexpr LoopSchedule kUpdateCheckSchedule{std::chrono::seconds(45), std::chrono::seconds(21'600)};

// Sleeps for the given time; answers false to end the loop (only tests do).
using LoopSleep = std::function<bool(std::chrono::seconds)>;

// One run of a loop; an error is logged after `error_prefix` and the loop keeps its schedule.
using LoopTurn = std::function<Result<void>()>;

// Sleeps the first delay, then runs and sleeps the period after each run, measured from its end.
void run_background_loop(const LoopSchedule& schedule, std::string_view error_prefix, const LoopTurn& turn,
                         const LoopSleep& sleep);

// Starts the loop on a detached thread with a 2 MiB stack that lives as long as the process.
Result<void> start_background_loop(LoopSchedule schedule, std::string error_prefix, LoopTurn turn);

}  // namespace tarvel
