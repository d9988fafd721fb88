#pragma once

#include <cstdint>

namespace tarvel {

// Milliseconds since 1970-01-01 UTC.
using EpochMillis = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual EpochMillis now_ms() const = 0;
};

}  // namespace tarvel
