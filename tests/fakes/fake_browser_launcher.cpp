/*
 * Plays the browser in the sign-in tests. open_in_browser records the address, reads its query
 * with query_of, takes the listener port from the number after the last colon of redirect_uri, and
 * starts a thread that sends each scripted request through visit, with "{state}" filled in by
 * with_state. finish joins that thread; the destructor, each new open_in_browser and replies all
 * call it, so the replies are complete when read. mutex_ guards the addresses, replies and port
 * shared with that thread.
 */
#include "fakes/fake_browser_launcher.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "infrastructure/google/callback_request.hpp"

namespace tarvel {
namespace {

std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> pairs;
    // With no '?', find gives npos and npos + 1 is 0, so the whole address is read as the query.
    std::string_view query = std::string_view(address).substr(address.find('?') + 1);
    while (!query.empty()) {
        const std::string_view piece = query.substr(0, query.find('&'));
        const std::size_t equals = piece.find('=');
        // A name given twice keeps its last value.
        pairs[std::string(piece.substr(0, equals))] = decode_query_value(piece.substr(equals + 1));
        // The min stops the last piece, which has no '&' after it, from removing past the end.
        query.remove_prefix(std::min(query.size(), piece.size() + 1));
    }
    return pairs;
}

int connect_to(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Only the loopback address is tried; any failure closes the socket and yields -1.
    if (socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return socket;
    }
    if (socket >= 0) ::close(socket);
    return -1;
}

// One visit: the request sent whole, then the reply read until the listener closes the connection.
std::string visit(int port, const std::string& request) {
    const int socket = connect_to(port);
    if (socket < 0) return "";
    std::string_view left = request;
    while (!left.empty()) {
        // MSG_NOSIGNAL keeps a listener that closed early from raising SIGPIPE; a failed send
        // stops sending, but whatever reply exists is still read.
        const ssize_t sent = ::send(socket, left.data(), left.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    // An empty request closes the sending side so the listener sees the end of input at once.
    if (request.empty()) ::shutdown(socket, SHUT_WR);
    std::string reply;
    char buffer[4096];
    ssize_t read = 0;
    // Reading stops when the listener closes (recv returns 0) or on an error.
    while ((read = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(read));
    ::close(socket);
    return reply;
}

std::string with_state(std::string text, const std::string& state) {
    // Searching again from after each replacement keeps a state that itself holds "{state}" from
    // being replaced again; 7 is the length of "{state}".
    for (std::size_t at = text.find("{state}"); at != std::string::npos; at = text.find("{state}", at)) {
        text.replace(at, 7, state);
        at += state.size();
    }
    return text;
}

}  // namespace

FakeBrowserLauncher::~FakeBrowserLauncher() {
    finish();
}

std::expected<BrowserOpening, std::string> FakeBrowserLauncher::open_in_browser(const std::string& address) {
    // A set failure returns before earlier visits are joined or the address is recorded.
    if (failure_) return std::unexpected(*failure_);
    // The previous thread must be joined before visits_ is assigned again, since assigning to a
    // joinable std::thread calls std::terminate.
    finish();
    if (cannot_show_) {
        std::lock_guard lock(mutex_);
        addresses_.push_back(address);
        // The opening reports the reason when asked, and no thread is started.
        return [reason = *cannot_show_]() -> std::optional<std::string> { return reason; };
    }
    const auto query = query_of(address);
    const std::string redirect = query.count("redirect_uri") ? query.at("redirect_uri") : "";
    const std::string state = query.count("state") ? query.at("state") : "";
    {
        std::lock_guard lock(mutex_);
        addresses_.push_back(address);
        port_ = std::atoi(redirect.substr(redirect.rfind(':') + 1).c_str());
    }
    visits_ = std::thread([this, state, port = port_] {
        for (const std::string& request : requests_) {
            std::string reply = visit(port, with_state(request, state));
            std::lock_guard lock(mutex_);
            replies_.push_back(std::move(reply));
        }
    });
    // A successful opening reports nothing that stops the page from showing.
    return []() -> std::optional<std::string> { return std::nullopt; };
}

void FakeBrowserLauncher::finish() {
    if (visits_.joinable()) visits_.join();
}

std::vector<std::string> FakeBrowserLauncher::addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
}

std::map<std::string, std::string> FakeBrowserLauncher::query() const {
    std::lock_guard lock(mutex_);
    // Parses the last address again on each call.
    return addresses_.empty() ? std::map<std::string, std::string>{} : query_of(addresses_.back());
}

std::vector<std::string> FakeBrowserLauncher::replies() {
    // Joins the thread first so every scripted reply is in.
    finish();
    std::lock_guard lock(mutex_);
    return replies_;
}

bool FakeBrowserLauncher::redirect_port_listens() const {
    std::lock_guard lock(mutex_);
    const int socket = connect_to(port_);
    if (socket < 0) return false;
    ::close(socket);
    return true;
}

}  // namespace tarvel
