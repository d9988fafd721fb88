#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarvel {

// A lock taken in the order it was asked for, which the thread holding it may take again.
// The database needs both: a plain mutex lets the thread that has just released it take it straight
// back, so a long job done in short holds could keep a sale waiting until it ends; and a job holding the
// database for a batch of writes reaches it again through the repositories, from the same thread.
class TurnLock {
  public:
    void lock();
    void unlock();

    // How many threads are waiting for their turn.
    std::uint64_t waiting() const;
    // How many turns have ended so far.
    std::uint64_t turns_ended() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_passed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
    std::thread::id holder_;
    int depth_ = 0;
};

}  // namespace tarvel
