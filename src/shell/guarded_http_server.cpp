#include "shell/guarded_http_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <thread>

#include "domain/log.hpp"
#include "shell/deadline_stream.hpp"

namespace tarvel {

namespace {

using Clock = std::chrono::steady_clock;

// The library opens its sockets without close-on-exec; a program started meanwhile (the browser for a
// sign-in) must not inherit a page call's connection.
void keep_from_children(socket_t socket) {
    const int flags = ::fcntl(socket, F_GETFD);
    if (flags >= 0) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
}

// Set on the listener while it closes a connection whose thread could not be made.
thread_local bool refusing_connection = false;

std::chrono::milliseconds from_seconds_and_micros(time_t seconds, time_t micros) {
    return std::chrono::seconds(seconds) +
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(micros));
}

}  // namespace

void start_detached_thread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

class GuardedHttpServer::ThreadPerConnection final : public httplib::TaskQueue {
  public:
    explicit ThreadPerConnection(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

    void enqueue(std::function<void()> connection) override {
        // Shared, so that the connection is still at hand when its thread cannot be made.
        auto shared = std::make_shared<std::function<void()>>(std::move(connection));
        try {
            start_thread_([shared] { (*shared)(); });
            refused_in_a_row_ = 0;
        } catch (const std::system_error& failure) {
            if (refused_in_a_row_++ == 0)
                log_line(std::string("no se pudo atender una conexión: ") + failure.what());
            // The library hands a connection over only as the call that serves it: made here with the
            // refusal set, that call closes it unread.
            refusing_connection = true;
            (*shared)();
            refusing_connection = false;
        }
    }

    void shutdown() override {}

  private:
    ThreadStarter start_thread_;
    std::uint64_t refused_in_a_row_ = 0;  // the listener's own; logged once a run
};

std::uint64_t declared_body_length(const httplib::Request& request) {
    const std::string text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (failure == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return failure == std::errc() ? length : 0;
}

Clock::time_point GuardedHttpServer::body_deadline(const httplib::Request& request) const {
    const std::uint64_t largest = largest_body_ ? largest_body_(request) : payload_max_length_;
    const std::uint64_t length = request.has_header("Transfer-Encoding")
                                     ? largest
                                     : std::min<std::uint64_t>(declared_body_length(request), largest);
    // In floating point, since the server's largest body may be any size; a year is never reached.
    constexpr double kLongestTransferSeconds = 365.0 * 24 * 3600;
    const double rate = static_cast<double>(std::max<std::uint64_t>(limits_.body_bytes_per_second, 1));
    const double seconds = std::min(static_cast<double>(length) / rate, kLongestTransferSeconds);
    const auto transfer =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    return Clock::now() + limits_.body_base_time + transfer;
}

bool GuardedHttpServer::listen_after_bind() {
    if (svr_sock_ != INVALID_SOCKET) {
        ::listen(svr_sock_, SOMAXCONN);
        keep_from_children(svr_sock_);
    }
    const bool listened = httplib::Server::listen_after_bind();
    listener_left_.set_value();
    return listened;
}

void GuardedHttpServer::serve_each_connection_on_own_thread(ThreadStarter start_thread) {
    new_task_queue = [start_thread = std::move(start_thread)] {
        return new ThreadPerConnection(start_thread);
    };
}

void GuardedHttpServer::stop_taking_connections() {
    std::call_once(stopping_, [this] { stop(); });
    listener_gone_.wait_for(std::chrono::seconds(5));
}

bool GuardedHttpServer::process_and_close_socket(socket_t socket) {
    if (refusing_connection) {
        ::close(socket);
        return false;
    }
    keep_from_children(socket);
    const UntrustedConnections::Id admitted = untrusted_.admit(socket);
    const auto read_limit = from_seconds_and_micros(read_timeout_sec_, read_timeout_usec_);
    const auto write_limit = from_seconds_and_micros(write_timeout_sec_, write_timeout_usec_);
    bool answered = false;
    for (std::size_t requests_left = keep_alive_max_count_; requests_left > 0; --requests_left) {
        // The first byte of the next request, within the idle limit of a kept-alive connection; one shut
        // down meanwhile counts as ready, so that its reader sees the end at once.
        const auto idle_limit = std::chrono::seconds(keep_alive_timeout_sec_);
        if (svr_sock_ == INVALID_SOCKET || !socket_ready_within(socket, POLLIN, idle_limit)) break;
        DeadlineStream stream(socket, read_limit, write_limit, Clock::now() + limits_.head_time);
        bool connection_closed = false;
        // Runs once the headers are in, before any handler and before the body is read.
        const auto headers_read = [&](httplib::Request& request) {
            if (shows_token_(request)) untrusted_.trust(admitted);
            stream.begin_body(body_deadline(request), limits_.body_pace);
        };
        answered = process_request(stream, requests_left == 1, connection_closed, headers_read);
        if (!answered || connection_closed || stream.cut_short()) break;
    }
    untrusted_.leave(admitted);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return answered;
}

}  // namespace tarvel
