/*
 * Runs a loopback TCP acceptor on a background jthread that polls the listening socket, accepts
 * clients and starts one jthread per client running the given serve callback. The constructor
 * binds port 0 so the system picks a port, then reads it back with getsockname. The destructor
 * stops and joins the acceptor first and the connection threads next, and closes the recorded
 * sockets only then, so serving threads are joined before their sockets close. The mutex guards
 * the socket and thread lists, which the acceptor, keep and the destructor share.
 */
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvel::testing {

LoopbackListener::LoopbackListener(Serve serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the proxy could not listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and port_ are set, because the thread reads listener_ at once.
    acceptor_ = std::jthread([this](std::stop_token stop) { accept_connections(stop); });
}

LoopbackListener::~LoopbackListener() {
    acceptor_.request_stop();
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection.request_stop();
    for (auto& connection : connections_) connection.join();
    for (const int socket : sockets_) ::close(socket);
    ::close(listener_);
}

void LoopbackListener::keep(int socket) {
    std::lock_guard lock(mutex_);
    sockets_.push_back(socket);
}

void LoopbackListener::accept_connections(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{listener_, POLLIN, 0};
        // The timeout of kPollMilliseconds bounds how long a stop request waits to be seen; a
        // timeout or poll error just loops.
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        connections_.emplace_back([this, client](std::stop_token serving) { serve_(serving, client); });
    }
}

bool send_all(int socket, const char* bytes, std::size_t count) {
    for (std::size_t sent = 0; sent < count;) {
        const ssize_t put = ::send(socket, bytes + sent, count - sent, MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace tarvel::testing
