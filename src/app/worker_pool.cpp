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
    // Outside the lock, so the woken worker does not find it still held. The worker stays in its wait
    // until then: it left the idle list only under the lock, and it runs until its frame ends at stop.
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
                // A spurious wake leaves this worker listed; it lists itself again on the next turn.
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
