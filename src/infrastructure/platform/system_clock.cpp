/*
 * Reads the system wall clock as whole milliseconds since 1970, dropping sub-millisecond parts and
 * turning pre-1970 readings into 0.
 */
#include "infrastructure/platform/system_clock.hpp"

namespace tarvel {

EpochMillis to_epoch_millis(std::chrono::system_clock::time_point reading) {
    const auto since_epoch = reading.time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

EpochMillis SystemClock::now_ms() const {
    return to_epoch_millis(std::chrono::system_clock::now());
}

}  // namespace tarvel
