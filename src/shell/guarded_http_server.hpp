#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>

#include "shell/deadline_stream.hpp"
#include "shell/untrusted_connections.hpp"

namespace tarvel {

// What one connection may take from the server before it is closed.
struct ConnectionLimits {
    // The request line and headers in all, from the request's first byte.
    std::chrono::milliseconds head_time{10'000};
    // The body in all: this much, plus its declared length at the minimum rate.
    std::chrono::milliseconds body_base_time{10'000};
    std::uint64_t body_bytes_per_second = 64 * 1024;
    // However long that deadline, a body that crawls or stalls is cut at its pace: a browser sending a
    // file from this computer sends megabytes a second, so less than the pace's least bytes in its
    // window means the sender is stuck or holding the connection on purpose.
    BodyPace body_pace;
    // Connections that have not shown the token yet; past it the oldest is closed.
    std::size_t untrusted_connections = 64;
};

// The declared body length as the server reads it: unreadable text counts as none, too many digits as
// more than any limit.
std::uint64_t declared_body_length(const httplib::Request& request);

// Starts `work` on a thread of its own, throwing std::system_error when the system cannot make one, as
// std::thread does.
using ThreadStarter = std::function<void(std::function<void()> work)>;
void start_detached_thread(std::function<void()> work);

// An HTTP server whose connections cannot hold it with bytes sent a little at a time, nor by their
// number: each request's head and body have a deadline, a body has a pace to keep, and only connections
// whose requests showed the session token (as `shows_token` decides, once their headers are in) go
// uncounted.
class GuardedHttpServer final : public httplib::Server {
  public:
    GuardedHttpServer(ConnectionLimits limits, std::function<bool(const httplib::Request&)> shows_token)
        : limits_(limits), shows_token_(std::move(shows_token)), untrusted_(limits.untrusted_connections) {}

    // The largest body a request may send, once its headers are in; the server's payload limit when not
    // set. Its body's deadline is reckoned from it.
    void set_largest_body(std::function<std::uint64_t(const httplib::Request&)> largest_body) {
        largest_body_ = std::move(largest_body);
    }

    // Takes connections until stopped, as the library's own does, but with room for a burst of them
    // waiting to be taken: in a queue of five, a client that opens many at once pushes the page's own
    // connection into the system's retry, a second or more later.
    bool listen_after_bind();

    // Serves each connection on a thread of its own, made by `start_thread` (only tests give another): a
    // client that holds connections open holds its own threads only. A connection whose thread cannot be
    // made is closed unread and the server goes on taking others; a flood of connections meets that
    // limit whenever it comes, so it must never end the program.
    void serve_each_connection_on_own_thread(ThreadStarter start_thread = start_detached_thread);

    // Stops taking connections and returns once the listener has left its loop, or after a few seconds
    // (a listener that does not leave must not hold up a restart): from then on no connection is taken,
    // and no thread is made for one. Kept-alive connections end after the request they are on.
    void stop_taking_connections();

  private:
    class ThreadPerConnection;

    bool process_and_close_socket(socket_t socket) override;

    // The body's deadline from now: its declared length (chunked bodies the largest the request may send)
    // at the minimum rate, plus the base time.
    std::chrono::steady_clock::time_point body_deadline(const httplib::Request& request) const;

    ConnectionLimits limits_;
    std::function<bool(const httplib::Request&)> shows_token_;
    std::function<std::uint64_t(const httplib::Request&)> largest_body_;
    UntrustedConnections untrusted_;
    std::once_flag stopping_;
    std::promise<void> listener_left_;
    std::shared_future<void> listener_gone_ = listener_left_.get_future().share();
};

}  // namespace tarvel
