#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "application/ports/task_lane.hpp"

namespace tarvel {

// Keeps the work posted to it until the test runs it, so a test sees what the poster did not wait for.
class FakeTaskLane : public TaskLane {
  public:
    void post(std::function<void()> task) override {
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
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

}  // namespace tarvel
