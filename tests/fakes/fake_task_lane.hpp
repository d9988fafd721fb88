#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "application/ports/task_lane.hpp"

namespace tarvel {

// Keeps the work posted to it until the test runs it, so a test sees what the poster did not wait for;
// or, made `RunsAtOnce`, runs it on the poster's thread before `post` returns, as an idle lane that
// answers at once would.
class FakeTaskLane : public TaskLane {
  public:
    enum class Mode { Holds, RunsAtOnce };
    explicit FakeTaskLane(Mode mode = Mode::Holds) : mode_(mode) {}

    void post(std::function<void()> task) override {
        if (mode_ == Mode::RunsAtOnce) {
            task();
            return;
        }
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Runs what was posted, in order, on the calling thread.
    void run_all() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
    }

  private:
    const Mode mode_;
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

}  // namespace tarvel
