#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tarvel::testing {

// A TCP port on 127.0.0.1 chosen by the system. `Listening`: connections complete (the kernel accepts
// them into the backlog) and then nothing is ever read or answered. `Closed`: the port stays reserved
// but refuses every connection.
class SilentPeer {
  public:
    enum class Kind { Listening, Closed };

    explicit SilentPeer(Kind kind) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            (kind == Kind::Listening && ::listen(socket_, 8) != 0)) {
            throw std::runtime_error("could not reserve a local port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentPeer() { ::close(socket_); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace tarvel::testing
