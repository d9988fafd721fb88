#include "infrastructure/google/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarvel {
namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::string system_reason() {
    return std::strerror(errno);
}

}  // namespace

LoopbackConnection::~LoopbackConnection() {
    if (socket_ >= 0) ::close(socket_);
}

std::string LoopbackConnection::read_once(std::size_t max_bytes, std::chrono::milliseconds limit) {
    // A setting that fails leaves the read without a limit of its own; the read still happens.
    timeval timeout{};
    // The limit is split into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec 500000.
    // A limit of zero leaves both fields zero, which the system takes as no timeout at all.
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    (void)::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::string bytes(max_bytes, '\0');
    const ssize_t read = ::recv(socket_, bytes.data(), bytes.size(), 0);
    // A timeout, an error and a closed peer all give -1 or 0, and each leaves an empty string, so
    // the caller cannot tell them apart.
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

void LoopbackConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A signal that interrupts the send is retried. Any other failure, or a zero count, ends
        // the loop silently with the rest of the bytes unsent.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::expected<LoopbackListener, std::string> LoopbackListener::open() {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::unexpected(system_reason());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port. getsockname below reads back the one it picked, in
    // network byte order, hence ntohs.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, SOMAXCONN) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close, which may overwrite it.
        std::string reason = system_reason();
        ::close(socket);
        return std::unexpected(std::move(reason));
    }
    return LoopbackListener(socket, ntohs(address.sin_port));
}

LoopbackListener::~LoopbackListener() {
    if (socket_ >= 0) ::close(socket_);
}

std::expected<void, std::string> LoopbackListener::make_non_blocking() {
    const int flags = ::fcntl(socket_, F_GETFL);
    if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(system_reason());
    return {};
}

std::expected<std::optional<LoopbackConnection>, std::string> LoopbackListener::accept() {
    while (true) {
        // Accepted connections block on their own reads whatever the listener does.
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(connection));
        // Only reached once the listener is non-blocking; a blocking listener waits inside accept4
        // instead.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<LoopbackConnection>();
        // A connection that was given up before it was accepted, or a signal, is no fault of the listener.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return std::unexpected(system_reason());
    }
}

void LoopbackListener::wait_for_connection(std::chrono::milliseconds limit) {
    // The poll result is ignored, so an error or a signal returns early just as a waiting
    // connection does. The caller must still treat an empty answer from accept as normal.
    pollfd listening{.fd = socket_, .events = POLLIN, .revents = 0};
    (void)::poll(&listening, 1, static_cast<int>(limit.count()));
}

}  // namespace tarvel
