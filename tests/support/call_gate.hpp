#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tarvel::testing {

// Holds every call that passes through it until the test opens it, counting the calls held at once, so a
// test can see whether a second call gets in while a first is held.
class CallGate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        most_inside_ = std::max(most_inside_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --inside_;
    }

    // Waits until this many calls are held at once, at most the given time.
    bool wait_inside(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int most_inside() const {
        std::lock_guard lock(mutex_);
        return most_inside_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
    int most_inside_ = 0;
};

}  // namespace tarvel::testing
