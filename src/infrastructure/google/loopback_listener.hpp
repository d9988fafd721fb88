#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvel {

// One accepted connection of the loopback listener, closed when it goes.
class LoopbackConnection {
  public:
    explicit LoopbackConnection(int socket) : socket_(socket) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
    LoopbackConnection& operator=(LoopbackConnection&&) = delete;
    ~LoopbackConnection();

    // One read of at most `max_bytes`, given up after `limit`; a failed read reads nothing.
    std::string read_once(std::size_t max_bytes, std::chrono::milliseconds limit);
    // Writes all the bytes it can; a peer gone away is no error here and raises no signal.
    void write_all(std::string_view bytes);

  private:
    int socket_;
};

// A TCP listener on 127.0.0.1 with a port the system chose, closed when it goes. Its socket, like those
// of the connections it accepts, is not inherited by programs this process starts.
class LoopbackListener {
  public:
    // Answers the system's reason when the socket cannot be bound or its port read.
    static std::expected<LoopbackListener, std::string> open();

    LoopbackListener(LoopbackListener&& other) noexcept
        : socket_(std::exchange(other.socket_, -1)), port_(other.port_) {}
    LoopbackListener& operator=(LoopbackListener&&) = delete;
    ~LoopbackListener();

    int port() const { return port_; }

    std::expected<void, std::string> make_non_blocking();
    // A waiting connection, none when nobody is waiting, or the system's reason for a failed accept.
    std::expected<std::optional<LoopbackConnection>, std::string> accept();
    // Returns when a connection waits or `limit` has passed, whichever comes first.
    void wait_for_connection(std::chrono::milliseconds limit);

  private:
    LoopbackListener(int socket, int port) : socket_(socket), port_(port) {}

    int socket_;
    int port_;
};

}  // namespace tarvel
