#pragma once

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvel {

// Whether the socket is ready for `events` (POLLIN, POLLOUT) within the limit. A hang-up or an error
// counts as ready, so that the next read or write sees it.
bool socket_ready_within(int socket, short events, std::chrono::milliseconds limit);

// The least a body must bring while it is read: `least_bytes` in each `window` of time that the reads
// spend waiting for it. Time the reader spends elsewhere is not the sender's, and does not count.
struct BodyPace {
    std::chrono::milliseconds window{30'000};
    std::uint64_t least_bytes = 64 * 1024;
};

// One request's reads and writes on a connection's socket. A read waits at most the read limit for the
// client, and never past the deadline of the part of the request being read: a client that trickles a
// byte now and then gets no more time in all than that deadline gives, and once the body is being read,
// no more than its pace allows.
class DeadlineStream final : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    DeadlineStream(int socket, std::chrono::milliseconds read_limit, std::chrono::milliseconds write_limit,
                   Clock::time_point deadline)
        : socket_(socket), read_limit_(read_limit), write_limit_(write_limit), deadline_(deadline) {}

    // From here on the reads are the body's: they end at its deadline, and when it falls behind its pace.
    void begin_body(Clock::time_point deadline, BodyPace pace) {
        deadline_ = deadline;
        pace_ = pace;
    }

    // Whether a read found the deadline passed or the body behind its pace: the request was cut short,
    // and the connection's next bytes are no request to read.
    bool cut_short() const { return cut_short_; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* data, std::size_t size) override;
    ssize_t write(const char* data, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

  private:
    // Counts what a read of the body waited and received; false once a window passed with too little.
    bool keeps_pace(Clock::duration waited, std::size_t received);

    // The request line and headers are read a byte at a time: serve them from one receive.
    std::array<char, 4096> buffer_{};
    std::size_t buffer_begin_ = 0;
    std::size_t buffer_end_ = 0;

    int socket_;
    std::chrono::milliseconds read_limit_;
    std::chrono::milliseconds write_limit_;
    Clock::time_point deadline_;
    mutable bool cut_short_ = false;
    std::optional<BodyPace> pace_;
    Clock::duration waited_in_window_{};
    std::uint64_t received_in_window_ = 0;
};

}  // namespace tarvel
