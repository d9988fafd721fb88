#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "application/ports/task_lane.hpp"

namespace tarvel {

// A fixed pool of threads for blocking work (database, files, network, printing).
//
// An idle worker sleeps until a task is posted and never spins for the next one: a spinning thread holds
// a CPU that the thread it waits for may be woken onto, and on one or two CPUs a call would then wait for
// the spin to end. Being woken costs a few tens of microseconds, whatever the machine and the pace.
class WorkerPool final : public TaskLane {
public:
    explicit WorkerPool(unsigned thread_count);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task) override;

private:
    void work();

    // An idle worker's own wake-up, so that a post can pick which one runs the task.
    struct Sleeper {
        std::condition_variable wake;
    };

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    // Idle workers, the most recently idle last: it is woken first, because its CPU's caches still hold
    // what the last task touched (the database pages, above all). Waking them in turn moved every call to
    // a CPU whose caches held nothing of it.
    std::vector<Sleeper*> idle_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tarvel
