#include "app/worker_pool.hpp"

#include <algorithm>

namespace tarvel {

WorkerPool::WorkerPool(unsigned thread_count) {
    if (thread_count == 0) thread_count = 1;
    threads_.reserve(thread_count);
    for (unsigned i = 0; i < thread_count; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Sleeper* sleeper : idle_) sleeper->wake.notify_one();
    }
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
    Sleeper* woken = nullptr;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!idle_.empty()) {
            woken = idle_.back();
            idle_.pop_back();
        }
    }
    // Outside the lock, so the woken worker does not find it still held. The sleeper outlives this call:
    // it lives as long as its worker, which ends only when the pool stops.
    if (woken != nullptr) woken->wake.notify_one();
}

void WorkerPool::work() {
    Sleeper self;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            while (!stopping_ && tasks_.empty()) {
                idle_.push_back(&self);
                self.wake.wait(lock);
                // After a spurious wake this worker is still listed: off the list, and on again if still idle.
                std::erase(idle_, &self);
            }
            if (tasks_.empty()) return;  // stopping, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace tarvel
