#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::testing {

// A plain TCP connection to a server on the loopback address, for requests that an HTTP client would
// not send.
class RawConnection {
  public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // False once the server has closed the connection (or refuses more bytes).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Tells the server that nothing more is coming, as a sender that gives up does; answers can still
    // be read.
    void stop_sending() { ::shutdown(fd_, SHUT_WR); }

    // Whether the server has sent something, or closed, within the limit.
    bool readable_within(std::chrono::milliseconds limit) {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) > 0;
    }

    // Everything the server sends until it closes the connection, or nothing when it keeps quiet that long.
    std::optional<std::string> read_to_end(std::chrono::milliseconds limit) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (receive_within(deadline, received)) {
        }
        if (closed_) return received;
        return std::nullopt;
    }

    // One answer whose length the server declares, leaving the connection open for the next request;
    // nothing when it does not come whole within the limit.
    std::optional<std::string> read_answer(std::chrono::milliseconds limit) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto head_end = received.find("\r\n\r\n"); head_end != std::string::npos) {
                const auto length_at = received.find("Content-Length: ");
                if (length_at == std::string::npos || length_at > head_end) return std::nullopt;
                const std::size_t length = std::strtoul(received.c_str() + length_at + 16, nullptr, 10);
                if (received.size() >= head_end + 4 + length) return received;
            }
            if (!receive_within(deadline, received)) return std::nullopt;
        }
    }

  private:
    // Appends what arrives before the deadline; false when nothing came or the server closed.
    bool receive_within(std::chrono::steady_clock::time_point deadline, std::string& received) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        received.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace tarvel::testing
