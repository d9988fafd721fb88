#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>

namespace tarvel {

// Whether the socket is ready for `events` (POLLIN, POLLOUT) within the limit. A hang-up or an error
// counts as ready, so that the next read or write sees it.
bool socket_ready_within(int socket, short events, std::chrono::milliseconds limit);

// One request's reads and writes on a connection's socket. A read waits at most the read limit for the
// client, and never past the deadline of the part of the request being read: a client that trickles a
// byte now and then gets no more time in all than that deadline gives.
class DeadlineStream final : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    DeadlineStream(int socket, std::chrono::milliseconds read_limit, std::chrono::milliseconds write_limit,
                   Clock::time_point deadline)
        : socket_(socket), read_limit_(read_limit), write_limit_(write_limit), deadline_(deadline) {}

    void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

    // Whether a read found the deadline passed: the request was cut short, and the connection's next
    // bytes are no request to read.
    bool expired() const { return expired_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, std::size_t size) override;
    ssize_t write(const char* data, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

  private:
    // The request line and headers are read a byte at a time: serve them from one receive.
    std::array<char, 4096> buffer_{};
    std::size_t buffer_begin_ = 0;
    std::size_t buffer_end_ = 0;

    int socket_;
    std::chrono::milliseconds read_limit_;
    std::chrono::milliseconds write_limit_;
    Clock::time_point deadline_;
    mutable bool expired_ = false;
};

}  // namespace tarvel
