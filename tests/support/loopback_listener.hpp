#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::testing {

// A TCP listener on 127.0.0.1, on a port the system picks, for the tests' proxies: each connection it
// accepts is handed to `serve` on a thread of its own. Every socket it accepts or is given to keep is
// closed only at the end, after the threads are told to stop and joined.
class LoopbackListener {
  public:
    using Serve = std::function<void(std::stop_token stop, int client)>;

    explicit LoopbackListener(Serve serve);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    int port() const { return port_; }
    // Connections accepted so far.
    std::size_t accepted() const { return accepted_; }
    // A socket a connection opened, to be closed with the others at the end.
    void keep(int socket);

    // How often the threads of a proxy look at their stop request.
    static constexpr int kPollMilliseconds = 20;

  private:
    void accept_connections(std::stop_token stop);

    const Serve serve_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> accepted_ = 0;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::jthread> connections_;
    std::jthread acceptor_;
};

// Sends all the bytes unless the socket fails or closes; false then.
bool send_all(int socket, const char* bytes, std::size_t count);

}  // namespace tarvel::testing
