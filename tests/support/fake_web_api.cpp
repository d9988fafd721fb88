/*
 * Runs an HTTP server on a loopback port whose catch-all handler records each request and answers
 * from a table keyed by exact method and path. Tests fill the table with on() or reply(), read the
 * log with requests(), or block in requests_once() until enough requests arrive. mutex_ guards
 * both table and log, and arrived_ wakes waiters. The free functions build JSON bodies shaped like
 * the remote user and login replies.
 */
#include "support/fake_web_api.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarvel::testing {

// Compares names ignoring ASCII case, as HTTP header names are compared; the first match wins, so
// header("content-type") finds "Content-Type".
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const HttpHeader& found : headers) {
        const bool same = std::ranges::equal(found.name, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (same) return found.value;
    }
    return std::nullopt;
}

// Leaves out Host and Content-Length by exact spelling, so a test's list does not depend on them;
// the rest keep the order they were stored in.
std::vector<std::string> ReceivedRequest::header_names() const {
    std::vector<std::string> names;
    for (const HttpHeader& found : headers) {
        if (found.name != "Host" && found.name != "Content-Length") names.push_back(found.name);
    }
    return names;
}

FakeWebApi::FakeWebApi() : server_(std::make_unique<httplib::Server>()) {
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        ReceivedRequest received{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            // cpp-httplib files the peer's addresses among the headers; they never came over the wire.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            received.headers.push_back({name, value});
        }
        // Copied under the lock and called after it is released, so a handler that calls on() or
        // requests() does not wait on a lock its own request still holds.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(received);
            const auto found = handlers_.find({request.method, request.path});
            if (found != handlers_.end()) handler = found->second;
        }
        // Sent after the request is logged, so a requests_once() waiter that wakes sees it
        // counted.
        arrived_.notify_all();
        // A method and path with no handler get 404 with an empty body; every reply is sent as
        // application/json.
        const FakeReply reply = handler ? handler(received) : FakeReply{404, ""};
        response.status = reply.status;
        for (const HttpHeader& header : reply.headers) response.set_header(header.name, header.value);
        response.set_content(reply.body, "application/json");
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Patch(".*", serve);
    server_->Put(".*", serve);
    server_->Delete(".*", serve);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake web API could not bind a port");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that is already running; the destructor would otherwise wait forever.
    while (!server_->is_running()) std::this_thread::yield();
}

FakeWebApi::~FakeWebApi() {
    server_->stop();
    listener_.join();
}

// A later registration for the same method and path replaces the earlier one; paths match exactly,
// with no patterns.
void FakeWebApi::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
}

// The reply is copied into the handler, so every matching request gets the same status, headers
// and body.
void FakeWebApi::reply(const std::string& method, const std::string& path, FakeReply reply) {
    on(method, path, [reply](const ReceivedRequest&) { return reply; });
}

std::vector<ReceivedRequest> FakeWebApi::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Returns after `limit` even when fewer than count requests arrived, so callers check the size
// themselves.
std::vector<ReceivedRequest> FakeWebApi::requests_once(std::size_t count,
                                                       std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    return requests_;
}

void FakeWebApi::forget_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// E.g. (5, "caja", "cashier", "b-1") gives {"id":5,"username":"caja","displayName":"Nombre
// caja","role":"cashier","businessId":"b-1"}; strings are spliced in as given.
std::string remote_user_json(std::int64_t id, std::string_view username, std::string_view role,
                             std::string_view business_id) {
    return R"({"id":)" + std::to_string(id) + R"(,"username":")" + std::string(username) +
           R"(","displayName":"Nombre )" + std::string(username) + R"(","role":")" + std::string(role) +
           R"(","businessId":")" + std::string(business_id) + R"("})";
}

// user_json is embedded as a nested object, not as a string, so it must already be JSON.
std::string login_reply_json(std::string_view user_json, std::string_view access_token,
                             std::string_view refresh_token) {
    return R"({"user":)" + std::string(user_json) + R"(,"accessToken":")" + std::string(access_token) +
           R"(","refreshToken":")" + std::string(refresh_token) + R"("})";
}

}  // namespace tarvel::testing
