#pragma once

#include <chrono>

#include "application/ports/clock.hpp"

namespace tarvel {

// Whole milliseconds since 1970 of a wall-clock reading, the sub-millisecond part dropped; 0 before 1970.
EpochMillis to_epoch_millis(std::chrono::system_clock::time_point reading);

// The machine's UTC wall clock.
class SystemClock : public Clock {
  public:
    EpochMillis now_ms() const override;
};

}  // namespace tarvel
