#pragma once

#include <atomic>
#include <cstdio>

#include "application/ports/id_generator.hpp"

namespace tarvel {

// Ids shaped like version-7 UUIDs that count up from 1, so tests can predict them and they sort in order.
class FakeIdGenerator : public IdGenerator {
public:
    EntityId new_id() override {
        const unsigned long long n = ++counter_;
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-7000-8000-%012llx", n);
        return text;
    }

private:
    std::atomic<unsigned long long> counter_{0};
};

}  // namespace tarvel
