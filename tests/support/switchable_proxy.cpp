#include "support/switchable_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvel::testing {
namespace {

constexpr int kPollMilliseconds = 20;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Moves what one side has sent to the other; false when that side has closed or failed.
bool pass_on(int from, int to) {
    char buffer[16384];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t put = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += put;
    }
    return true;
}

}  // namespace

SwitchableProxy::SwitchableProxy(int target_port, Mode mode) : target_port_(target_port), mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the proxy could not listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { accept_connections(stop); });
}

SwitchableProxy::~SwitchableProxy() {
    acceptor_.request_stop();
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) connection.request_stop();
    for (auto& connection : connections_) connection.join();
    for (const int socket : sockets_) ::close(socket);
    ::close(listener_);
}

void SwitchableProxy::accept_connections(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMilliseconds) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        if (mode_ == Mode::Silent) continue;  // kept open, never read
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = loopback(target_port_);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            if (server >= 0) ::close(server);
            ::shutdown(client, SHUT_RDWR);
            continue;
        }
        sockets_.push_back(server);
        connections_.emplace_back([this, client, server](std::stop_token carrying) { carry(carrying, client, server); });
    }
}

void SwitchableProxy::carry(std::stop_token stop, int client, int server) {
    while (!stop.stop_requested()) {
        if (mode_ == Mode::Silent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            continue;
        }
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(sides, 2, kPollMilliseconds) <= 0) continue;
        if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass_on(client, server)) break;
        if ((sides[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass_on(server, client)) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
}

}  // namespace tarvel::testing
