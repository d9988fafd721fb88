/*
 * Implements the stream the HTTP library reads requests and writes answers through, bounding every
 * wait on the socket with poll. Small reads are served from a buffer filled by one receive. A read
 * that meets the deadline, or a body that falls behind its pace, sets cut_short so the caller can
 * drop the connection. Writes wait at most the write limit and send without raising SIGPIPE.
 */
#include "shell/deadline_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvel {

namespace {

void ip_and_port(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    // For another address family the text stays empty and the port unchanged.
    ip = text;
}

}  // namespace

bool socket_ready_within(int socket, short events, std::chrono::milliseconds limit) {
    // No time left counts as not ready, without polling.
    if (limit.count() <= 0) return false;
    pollfd entry{socket, events, 0};
    // poll takes an int of milliseconds, so the limit is capped at 2^30 ms.
    const int timeout = static_cast<int>(std::min<std::int64_t>(limit.count(), 1 << 30));
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

bool DeadlineStream::is_readable() const {
    if (buffer_begin_ < buffer_end_) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    // With a 5 s read limit and 2 s before the deadline, only 2 s are waited and a timeout marks
    // the request cut short; with 60 s left, a 5 s timeout just fails the read.
    if (left <= read_limit_) {
        cut_short_ = !socket_ready_within(socket_, POLLIN, left);
        return !cut_short_;
    }
    return socket_ready_within(socket_, POLLIN, read_limit_);
}

bool DeadlineStream::is_writable() const {
    return socket_ready_within(socket_, POLLOUT, write_limit_);
}

ssize_t DeadlineStream::read(char* data, std::size_t size) {
    if (buffer_begin_ == buffer_end_) {
        const auto waiting_since = Clock::now();
        if (!is_readable()) return -1;
        // A large read goes straight to the caller; a small one fills the buffer.
        const bool direct = size >= buffer_.size();
        ssize_t received = 0;
        do {
            received = ::recv(socket_, direct ? data : buffer_.data(), direct ? size : buffer_.size(), 0);
        } while (received < 0 && errno == EINTR);
        // The time charged runs from before the wait, so a sender's silence counts against its
        // pace.
        if (received > 0 && !keeps_pace(Clock::now() - waiting_since, static_cast<std::size_t>(received))) {
            cut_short_ = true;
            return -1;
        }
        if (received <= 0 || direct) return received;
        buffer_begin_ = 0;
        buffer_end_ = static_cast<std::size_t>(received);
    }
    const std::size_t taken = std::min(size, buffer_end_ - buffer_begin_);
    std::memcpy(data, buffer_.data() + buffer_begin_, taken);
    buffer_begin_ += taken;
    return static_cast<ssize_t>(taken);
}

bool DeadlineStream::keeps_pace(Clock::duration waited, std::size_t received) {
    if (!pace_) return true;
    waited_in_window_ += waited;
    received_in_window_ += received;
    // A window closes once the waits add up to it: with the default 30 s and 64 KiB, a body that
    // brought 50 KiB is cut, and one that brought 70 KiB starts a fresh window.
    if (waited_in_window_ < pace_->window) return true;
    if (received_in_window_ < pace_->least_bytes) return false;
    waited_in_window_ = {};
    received_in_window_ = 0;
    return true;
}

ssize_t DeadlineStream::write(const char* data, std::size_t size) {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
        sent = ::send(socket_, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        ip_and_port(address, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        ip_and_port(address, ip, port);
}

}  // namespace tarvel
