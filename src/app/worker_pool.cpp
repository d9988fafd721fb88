#include "app/worker_pool.hpp"

#include <chrono>

#include "app/brief_watch.hpp"

namespace tarvel {

namespace {

// Long enough to bridge the page's turnaround between two calls of a burst, short enough that an idle
// pool costs nothing worth measuring.
constexpr auto WATCH_TIME = std::chrono::microseconds(200);

}  // namespace

WorkerPool::WorkerPool(unsigned thread_count) {
    if (thread_count == 0) thread_count = 1;
    threads_.reserve(thread_count);
    for (unsigned i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
    bool watched = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        const std::size_t queued = queued_.fetch_add(1, std::memory_order_acq_rel) + 1;
        watched = watching_.load(std::memory_order_acquire) >= queued;
    }
    // With a watching worker for every queued task, they take them without a wake-up; a worker that
    // stops watching meanwhile still looks at the queue under the lock before it sleeps, so no task is
    // left waiting while a worker sleeps.
    if (!watched) wake_.notify_one();
}

void WorkerPool::watch_for_task() {
    watching_.fetch_add(1, std::memory_order_acq_rel);
    watch_briefly([this] { return queued_.load(std::memory_order_acquire) != 0; }, WATCH_TIME);
    watching_.fetch_sub(1, std::memory_order_acq_rel);
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            if (tasks_.empty() && !stopping_) {
                lock.unlock();
                watch_for_task();
                lock.lock();
            }
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
            queued_.fetch_sub(1, std::memory_order_release);
        }
        task();
    }
}

}  // namespace tarvel
