/*
 * Joins each connection the listener hands to serve to a new connection to the target, and copies
 * bytes both ways until either side closes, the target refuses, or a stop is requested. The mode
 * is read again on every pass, so a switch to Silent halts carrying within one poll period and a
 * switch back resumes it.
 */
#include "support/switchable_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvel::testing {
namespace {

// Also the longest delay before a stop request or a mode change is noticed.
constexpr int kPollMilliseconds = LoopbackListener::kPollMilliseconds;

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
    // recv gives 0 once the peer has closed and -1 on failure; both end the join.
    return got > 0 && send_all(to, buffer, static_cast<std::size_t>(got));
}

}  // namespace

SwitchableProxy::SwitchableProxy(int target_port, Mode mode)
    : target_port_(target_port),
      mode_(mode),
      listener_([this](std::stop_token stop, int client) { serve(stop, client); }) {}

void SwitchableProxy::serve(std::stop_token stop, int client) {
    if (mode_ == Mode::Silent) return;  // kept open, never read
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(target_port_);
    // A failed connect shuts the client down, so the client sees its connection end instead of
    // waiting.
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (server >= 0) ::close(server);
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    listener_.keep(server);
    carry(stop, client, server);
}

void SwitchableProxy::carry(std::stop_token stop, int client, int server) {
    while (!stop.stop_requested()) {
        if (mode_ == Mode::Silent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            continue;
        }
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(sides, 2, kPollMilliseconds) <= 0) continue;
        // POLLHUP and POLLERR count too, because recv then returns 0 or -1 and the loop ends.
        if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass_on(client, server)) break;
        if ((sides[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !pass_on(server, client)) break;
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
}

}  // namespace tarvel::testing
