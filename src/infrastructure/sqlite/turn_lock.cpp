/*
 * Grants the lock in ticket order under one mutex: lock takes the next ticket and waits until
 * now_serving_ reaches it, unlock advances it and wakes every waiter, and the holding thread
 * re-enters by raising depth_.
 */
#include "infrastructure/sqlite/turn_lock.hpp"

namespace tarvel {

void TurnLock::lock() {
    std::unique_lock guard(mutex_);
    if (depth_ > 0 && holder_ == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    const std::uint64_t ticket = next_ticket_++;
    turn_passed_.wait(guard, [&] { return now_serving_ == ticket; });
    holder_ = std::this_thread::get_id();
    depth_ = 1;
}

void TurnLock::unlock() {
    std::lock_guard guard(mutex_);
    if (--depth_ > 0) return;
    holder_ = std::thread::id();
    ++now_serving_;
    turn_passed_.notify_all();
}

std::uint64_t TurnLock::waiting() const {
    std::lock_guard guard(mutex_);
    // The holder's ticket is taken but its turn has not ended, so it is subtracted; three tickets,
    // none ended, one held gives 2.
    return next_ticket_ - now_serving_ - (depth_ > 0 ? 1 : 0);
}

std::uint64_t TurnLock::turns_ended() const {
    std::lock_guard guard(mutex_);
    return now_serving_;
}

}  // namespace tarvel
