#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tarvel {

// Some work that runs once at a time, its runs shared: a caller that finds one under way starts no other
// but waits for that one, at most the wait limit, and takes its outcome.
template <class Outcome>
class SharedRun {
  public:
    explicit SharedRun(std::chrono::milliseconds wait_limit) : wait_limit_(wait_limit) {}

    // The outcome of the run this caller made or waited for; none when the one under way outlasted the limit.
    std::optional<Outcome> run_or_join(const std::function<Outcome()>& work) {
        std::unique_lock lock(mutex_);
        if (running_) {
            const std::uint64_t joined = runs_ended_;
            if (!ended_.wait_for(lock, wait_limit_, [&] { return runs_ended_ != joined; }))
                return std::nullopt;
            return last_;
        }
        running_ = true;
        lock.unlock();
        Outcome outcome = work();
        lock.lock();
        running_ = false;
        ++runs_ended_;
        last_ = outcome;
        ended_.notify_all();
        return outcome;
    }

  private:
    const std::chrono::milliseconds wait_limit_;
    // Held only to look at or change whether a run is under way and how the last one ended, never during
    // a run.
    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::uint64_t runs_ended_ = 0;
    std::optional<Outcome> last_;
};

}  // namespace tarvel
