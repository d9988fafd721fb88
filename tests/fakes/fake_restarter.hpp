#pragma once

#include <atomic>

#include "application/ports/restarter.hpp"

namespace tarvel {

// Counts restarts instead of ending the process.
class FakeRestarter : public Restarter {
  public:
    void restart() override { ++restarts; }

    std::atomic<int> restarts = 0;
};

}  // namespace tarvel
