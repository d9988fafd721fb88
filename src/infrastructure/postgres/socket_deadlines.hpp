#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvel {

// Ends the socket of a cloud call that runs past its limit. libpq waits on a server that has stopped
// answering for as long as the connection stays up; shutting the socket down makes the waiting call fail
// at once with a client error, on whichever thread it runs.
class SocketDeadlines {
  public:
    using Clock = std::chrono::steady_clock;

    // One socket watched until this is destroyed; the owner must outlive it.
    class Watch {
      public:
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

        // True once the deadline passed and the socket was shut down: the connection is of no more use.
        bool cut_off() const;

      private:
        friend class SocketDeadlines;
        Watch(SocketDeadlines& owner, int socket, Clock::time_point deadline)
            : owner_(owner), socket_(socket), deadline_(deadline) {}

        SocketDeadlines& owner_;
        const int socket_;
        const Clock::time_point deadline_;
        bool cut_off_ = false;  // under the owner's mutex
    };

    SocketDeadlines();
    SocketDeadlines(const SocketDeadlines&) = delete;
    SocketDeadlines& operator=(const SocketDeadlines&) = delete;
    ~SocketDeadlines();  // stops the watcher; every Watch must be gone by then

    std::unique_ptr<Watch> watch(int socket, Clock::time_point deadline);

  private:
    void watch_until_stopped(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::list<Watch*> watches_;
    std::uint64_t added_ = 0;
    std::jthread watcher_;  // last: it starts once everything above exists
};

}  // namespace tarvel
