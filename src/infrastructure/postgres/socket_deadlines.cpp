/*
 * One watcher thread keeps a list of watched sockets under one mutex. It shuts down each socket
 * whose deadline has passed and marks that watch cut off, then sleeps until the earliest remaining
 * deadline (an hour at most) or until a watch is added. A Watch leaves the list when destroyed,
 * under the same mutex.
 */
#include "infrastructure/postgres/socket_deadlines.hpp"

#include <sys/socket.h>

#include <algorithm>

namespace tarvel {

SocketDeadlines::SocketDeadlines()
    : watcher_([this](std::stop_token stop) { watch_until_stopped(stop); }) {}

SocketDeadlines::~SocketDeadlines() {
    // The stop request also wakes the watcher's wait_until through its stop token.
    watcher_.request_stop();
    if (watcher_.joinable()) watcher_.join();
}

std::unique_ptr<SocketDeadlines::Watch> SocketDeadlines::watch(int socket, Clock::time_point deadline) {
    std::unique_ptr<Watch> watch(new Watch(*this, socket, deadline));
    std::lock_guard lock(mutex_);
    watches_.push_back(watch.get());
    ++added_;
    changed_.notify_all();
    return watch;
}

SocketDeadlines::Watch::~Watch() {
    std::lock_guard lock(owner_.mutex_);
    owner_.watches_.remove(this);
}

bool SocketDeadlines::Watch::cut_off() const {
    std::lock_guard lock(owner_.mutex_);
    return cut_off_;
}

void SocketDeadlines::watch_until_stopped(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        auto next = now + std::chrono::hours(1);
        for (Watch* watch : watches_) {
            // A socket is shut down at most once.
            if (watch->cut_off_) continue;
            if (now >= watch->deadline_) {
                ::shutdown(watch->socket_, SHUT_RDWR);
                watch->cut_off_ = true;
            } else {
                next = std::min(next, watch->deadline_);
            }
        }
        // A counter rather than the list size: a watch added and removed before the watcher looks
        // still wakes it.
        const std::uint64_t seen = added_;
        // Wakes for the earliest deadline, or when a watch comes with perhaps an earlier one.
        changed_.wait_until(lock, stop, next, [&] { return added_ != seen; });
    }
}

}  // namespace tarvel
