#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include "support/loopback_listener.hpp"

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

    int port() const { return listener_.port(); }
    void set_mode(Mode mode) { mode_ = mode; }
    // Connections accepted so far, in either mode.
    std::size_t accepted() const { return listener_.accepted(); }

  private:
    void serve(std::stop_token stop, int client);
    void carry(std::stop_token stop, int client, int server);

    const int target_port_;
    std::atomic<Mode> mode_;
    LoopbackListener listener_;  // last: its threads end before the rest goes
};

}  // namespace tarvel::testing
