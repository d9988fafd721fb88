#pragma once

#include <array>
#include <memory>

#include "app/worker_pool.hpp"
#include "presentation/command_lane.hpp"

namespace tarvel {

// How many workers each lane has, by lane.
using LaneSizes = std::array<unsigned, COMMAND_LANE_COUNT>;

// The local pool sized to the machine, and for each outside peer a bounded pool of its own.
LaneSizes default_lane_sizes();

// The workers of every command lane, made once and kept for the life of the process.
class CommandLanes {
  public:
    explicit CommandLanes(const LaneSizes& sizes = default_lane_sizes());

    WorkerPool& workers(CommandLane lane) const { return *pools_[index(lane)]; }
    // For a service that sends work of its own to a peer's lane without waiting for it.
    std::shared_ptr<WorkerPool> shared(CommandLane lane) const { return pools_[index(lane)]; }

  private:
    static std::size_t index(CommandLane lane) { return static_cast<std::size_t>(lane); }

    std::array<std::shared_ptr<WorkerPool>, COMMAND_LANE_COUNT> pools_;
};

}  // namespace tarvel
