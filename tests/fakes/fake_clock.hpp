#pragma once

#include <atomic>

#include "application/ports/clock.hpp"

namespace tarvel {

// A clock that stands still until a test moves it.
class FakeClock : public Clock {
public:
    explicit FakeClock(EpochMillis start = 1'700'000'000'000) : now_(start) {}
    EpochMillis now_ms() const override { return now_.load(); }
    void set(EpochMillis now) { now_.store(now); }
    void advance(EpochMillis by) { now_.fetch_add(by); }

private:
    std::atomic<EpochMillis> now_;
};

}  // namespace tarvel
