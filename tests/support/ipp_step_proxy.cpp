/*
 * Carries bytes between each client TCP connection and the CUPS scheduler's Unix socket, with one
 * carry loop per connection run on the listener's threads. It scans the client's bytes for the
 * start of IPP requests so that it can act on a chosen operation. The cut, silence and lose-answer
 * settings and the silent_ and drops_ flags are atomics shared by all connections, so a test
 * thread can change them while connections run. Silence set by one request stalls every connection
 * until deliver or drop. The constructor points this process's CUPS clients at the listener's
 * port, and the destructor restores the earlier CUPS_SERVER.
 */
#include "support/ipp_step_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tarvel::testing {
namespace {

// Each wait polls for at most this long, so every loop notices a stop request or a change of
// silent_ within one period.
constexpr int kPollMilliseconds = LoopbackListener::kPollMilliseconds;

// Every IPP request libcups writes begins with its version, operation and request id, then the
// operation attributes' group and their first attribute, the character set.
constexpr std::string_view kRequestMark{"\x01\x47\x00\x12" "attributes-charset", 22};
// The operation's two bytes, high then low, begin this many bytes before the mark's first byte.
constexpr std::size_t kOperationBeforeMark = 6;

int connect_to(const std::filesystem::path& socket_path) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    // On a failed connect the socket is closed, and -1 tells serve to give up.
    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return server;
    if (server >= 0) ::close(server);
    return -1;
}

}  // namespace

IppStepProxy::IppStepProxy(std::filesystem::path scheduler_socket)
    : scheduler_socket_(std::move(scheduler_socket)),
      listener_([this](std::stop_token stop, int client) { serve(stop, client); }) {
    if (const char* saved = std::getenv("CUPS_SERVER")) saved_server_ = saved;
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener_.port())).c_str(), 1);
    // With a null name libcups drops any server name it already holds and reads it again, which
    // picks up the new CUPS_SERVER.
    cupsSetServer(nullptr);
}

IppStepProxy::~IppStepProxy() {
    if (saved_server_) {
        ::setenv("CUPS_SERVER", saved_server_->c_str(), 1);
    } else {
        ::unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
}

void IppStepProxy::deliver() {
    // Clearing silence_at_ lets later requests of that operation pass without silencing the proxy
    // again.
    silence_at_ = -1;
    silent_ = false;
}

void IppStepProxy::drop() {
    silence_at_ = -1;
    ++drops_;  // before the silence ends, so that every connection leaving it sees the drop
    silent_ = false;
}

void IppStepProxy::serve(std::stop_token stop, int client) {
    const int server = connect_to(scheduler_socket_);
    // With no scheduler, the client's connection is shut down so the client sees it end instead of
    // waiting.
    if (server < 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    listener_.keep(server);
    carry(stop, client, server);
}

std::vector<int> IppStepProxy::operations_in(std::string& seen, const char* bytes, std::size_t count) {
    const std::size_t old_size = seen.size();
    seen.append(bytes, count);
    std::vector<int> operations;
    // Only marks that end in the new bytes: the earlier ones were found before.
    const std::size_t first = old_size >= kRequestMark.size() ? old_size - kRequestMark.size() + 1 : 0;
    for (std::size_t at = seen.find(kRequestMark, first); at != std::string::npos;
         at = seen.find(kRequestMark, at + 1)) {
        // A mark too close to the start of the stream has no operation bytes before it and is
        // skipped.
        if (at < kOperationBeforeMark) continue;
        const auto high = static_cast<unsigned char>(seen[at - kOperationBeforeMark]);
        const auto low = static_cast<unsigned char>(seen[at - kOperationBeforeMark + 1]);
        // For example, bytes 0x00 and 0x0A give 10, which is compared as an int with the
        // operations that were set.
        operations.push_back(high << 8 | low);
    }
    // What a later mark can still need: the bytes of one mark and those before it.
    const std::size_t keep = kRequestMark.size() + kOperationBeforeMark;
    // Keeps the last 28 bytes: enough for a mark split across reads together with its operation
    // bytes.
    if (seen.size() > keep) seen.erase(0, seen.size() - keep);
    return operations;
}

void IppStepProxy::mute(std::stop_token stop, int client, int server) {
    char buffer[16384];
    while (!stop.stop_requested()) {
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // A timeout or poll error just loops and checks the stop request again.
        if (::poll(sides, 2, kPollMilliseconds) <= 0) continue;
        for (const pollfd& side : sides) {
            // The first side that closes or fails ends muting; until then everything read is
            // thrown away.
            if ((side.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                ::recv(side.fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }
}

void IppStepProxy::carry(std::stop_token stop, int client, int server) {
    std::string seen;
    std::string held;
    bool client_open = true;
    bool answer_to_lose = false;
    std::optional<int> drops_when_silenced;
    char buffer[16384];
    while (!stop.stop_requested()) {
        // While silent, only the client is read and its bytes kept; nothing is sent either way,
        // and the server's bytes wait unread in the socket.
        if (silent_) {
            // Records the drop count on first entering silence, so that leaving silence can tell a
            // drop from a delivery.
            if (!drops_when_silenced) drops_when_silenced = drops_.load();
            pollfd side{client, POLLIN, 0};
            // A client already closed is not polled again; the sleep paces the loop until silence
            // ends.
            if (!client_open || ::poll(&side, 1, kPollMilliseconds) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
                continue;
            }
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A client that closes during silence is noted, so its held bytes can still be
            // delivered before the connection ends.
            if (got <= 0) client_open = false;
            else held.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (drops_when_silenced) {
            // drops_ changed since the silence began, so drop() was called and the connection ends
            // with its held bytes unsent.
            if (drops_ != *drops_when_silenced) break;
            drops_when_silenced.reset();
            // After deliver(), the held bytes go to the server, in order, before any new read is
            // carried.
            send_all(server, held.data(), held.size());
            held.clear();
            if (!client_open) {
                ::shutdown(server, SHUT_WR);
                break;
            }
        }
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(sides, 2, kPollMilliseconds) <= 0) continue;
        if ((sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            bool cut = false;
            // Every operation in the read is checked before acting, so one read holding several
            // requests applies all of them.
            for (const int operation : operations_in(seen, buffer, static_cast<std::size_t>(got))) {
                cut = cut || operation == cut_at_;
                if (operation == silence_at_) silent_ = true;
                if (operation == lose_answer_to_) answer_to_lose = true;
            }
            // A cut drops the whole read, including any bytes of earlier requests within it.
            if (cut) break;
            if (silent_) {
                // The read that started the silence is held whole, with the request that triggered
                // it.
                held.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            send_all(server, buffer, static_cast<std::size_t>(got));
        }
        if ((sides[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            // The first server bytes read after such a request are never forwarded; the callback
            // runs while the client still waits for them.
            if (answer_to_lose) {
                if (before_losing_) before_losing_();
                // With Silence the connection is drained by mute until a side closes, then both
                // sides are shut down as with Cut.
                if (lose_answer_loss_ == Loss::Silence) mute(stop, client, server);
                break;
            }
            send_all(client, buffer, static_cast<std::size_t>(got));
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
}

}  // namespace tarvel::testing
