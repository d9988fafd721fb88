#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel {

// A fixed pool of threads for blocking work (database, files, network, printing).
//
// A worker that has just finished a task watches for the next one for a moment before it sleeps: the
// page's calls come in bursts, and waking a sleeping thread costs more than most commands take.
class WorkerPool {
public:
    explicit WorkerPool(unsigned thread_count);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

private:
    void work();
    // Watches for a posted task without the lock, for a short while.
    void watch_for_task();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::atomic<std::size_t> queued_ = 0;    // tasks_.size(), readable without the lock
    std::atomic<unsigned> watching_ = 0;     // workers in watch_for_task, which need no wake-up
    std::vector<std::thread> threads_;
};

}  // namespace tarvel
