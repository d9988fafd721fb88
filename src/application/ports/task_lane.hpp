#pragma once

#include <functional>

namespace tarvel {

// Runs work later on threads of its own; whoever posts it does not wait for it.
class TaskLane {
  public:
    virtual ~TaskLane() = default;
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace tarvel
