// Browser mode while one local client, without the token, floods it with connections that send their
// headers a byte at a time: the page's calls are still answered at once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "child_process.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Many connections to the loopback port, each sending the next byte of a head that never ends
// whenever it is told to.
class TricklingClients {
  public:
    // Opens the connections in small batches, so that the server's short queue of connections waiting
    // to be taken does not drop most of them; answers once every one has connected or the limit ran out.
    TricklingClients(int port, std::size_t count, std::chrono::seconds limit) {
        head_ = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto deadline = Clock::now() + limit;
        constexpr std::size_t kBatch = 50;
        while (sockets_.size() < count) {
            const std::size_t batch_begin = sockets_.size();
            for (std::size_t i = 0; i < kBatch && sockets_.size() < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0) return;
                sockets_.push_back(fd);
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            }
            for (std::size_t i = batch_begin; i < sockets_.size(); ++i) {
                if (!wait_until_connected(sockets_[i], deadline)) return;
            }
        }
        all_connected_ = true;
    }

    ~TricklingClients() {
        for (const int fd : sockets_) ::close(fd);
    }

    TricklingClients(const TricklingClients&) = delete;
    TricklingClients& operator=(const TricklingClients&) = delete;

    bool all_connected() const { return all_connected_; }

    // One more byte on every connection the server has not closed; answers how many those are.
    std::size_t trickle() {
        const char byte = position_ < head_.size() ? head_[position_] : 'a';
        ++position_;
        std::size_t open = 0;
        for (const int fd : sockets_) {
            if (!closed_by_server(fd) && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1) ++open;
        }
        return open;
    }

    std::size_t open_count() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(sockets_, [](int fd) { return !closed_by_server(fd); }));
    }

  private:
    static bool wait_until_connected(int fd, Clock::time_point deadline) {
        pollfd entry{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1;
    }

    // The server ended the connection: its end of stream or a reset is waiting to be read.
    static bool closed_by_server(int fd) {
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    std::vector<int> sockets_;
    std::string head_;
    std::size_t position_ = 1;  // the first byte goes out with the first trickle
    bool all_connected_ = false;
};

// The soft limit of open files of a running process, as the system shows it.
std::optional<unsigned long> soft_open_file_limit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream values(line.substr(std::string_view("Max open files").size()));
        unsigned long soft = 0;
        if (values >> soft) return soft;
    }
    return std::nullopt;
}

TEST(BrowserModeFlood, APageCallIsAnsweredWithinTwoSecondsWhileOneClientTricklesHeadersOn1100Connections) {
    constexpr std::size_t kConnections = 1100;
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < kConnections + 200)
        GTEST_SKIP() << "the hard limit of open files (" << own.rlim_max << ") leaves no room for the client";

    // The program starts with the usual soft limit of 1,024 open files; this test needs more for its
    // own end of the connections.
    rlimit usual = own;
    usual.rlim_cur = std::min<rlim_t>(1024, own.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    testing::TemporaryFolder data;
    auto served = testing::serve(TARVEL_NOVA_EXE, data.path(), {});
    rlimit raised = own;
    raised.rlim_cur = own.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    ASSERT_GT(served.port, 0) << "no address line";
    EXPECT_EQ(soft_open_file_limit(served.process->pid()), std::optional<unsigned long>(own.rlim_max));

    TricklingClients clients(served.port, kConnections, 15s);
    ASSERT_TRUE(clients.all_connected()) << "the server stopped taking connections";
    // The server takes the connections one at a time; once it has taken them all, only the newest 64
    // are left open.
    std::size_t still_open = clients.trickle();
    const auto settle_limit = Clock::now() + 30s;
    while (still_open > 64 && Clock::now() < settle_limit) {
        std::this_thread::sleep_for(100ms);
        still_open = clients.open_count();
    }
    EXPECT_LE(still_open, 64u);

    // A byte a second on those, for three seconds, with the page's call in the middle.
    const auto began = Clock::now();
    for (int second = 0; second < 3; ++second) {
        clients.trickle();
        if (second == 1) {
            httplib::Client page("127.0.0.1", served.port);
            page.set_connection_timeout(5s);
            page.set_read_timeout(5s);
            const auto asked = Clock::now();
            const auto answer =
                page.Post("/__ipc/cash_status", {{"X-Tarvel-Token", served.token}}, "{}", "application/json");
            const auto waited = Clock::now() - asked;
            ASSERT_TRUE(answer) << "no answer within 5 s";
            EXPECT_EQ(answer->status, 200);
            EXPECT_LE(waited, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                                  << " ms";
        }
        std::this_thread::sleep_until(began + (second + 1) * 1s);
    }
}

}  // namespace
}  // namespace tarvel
