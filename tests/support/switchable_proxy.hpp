#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::testing {

// A TCP proxy on 127.0.0.1, on a port the system picks, in front of a target port on 127.0.0.1. While
// `Forwarding`, each new connection is joined to a new connection to the target and bytes flow both
// ways. While `Silent`, new connections are accepted and never read nor answered, and the connections
// already joined stop carrying bytes: a server that has stopped answering. Switching back lets joined
// connections carry bytes again; connections accepted while silent stay silent.
class SwitchableProxy {
  public:
    enum class Mode { Forwarding, Silent };

    SwitchableProxy(int target_port, Mode mode);
    SwitchableProxy(const SwitchableProxy&) = delete;
    SwitchableProxy& operator=(const SwitchableProxy&) = delete;
    ~SwitchableProxy();

    int port() const { return port_; }
    void set_mode(Mode mode) { mode_ = mode; }
    // Connections accepted so far, in either mode.
    std::size_t accepted() const { return accepted_; }

  private:
    void accept_connections(std::stop_token stop);
    void carry(std::stop_token stop, int client, int server);

    const int target_port_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<Mode> mode_;
    std::atomic<std::size_t> accepted_ = 0;
    std::mutex mutex_;
    std::vector<int> sockets_;  // every socket of every connection, closed at the end
    std::vector<std::jthread> connections_;
    std::jthread acceptor_;
};

}  // namespace tarvel::testing
