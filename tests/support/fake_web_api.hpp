#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/ports/http_client.hpp"

namespace httplib {
class Server;
}

namespace tarvel::testing {

// One request as the fake web API received it (headers ordered by name).
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<HttpHeader> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    // The header names, "Host" and "Content-Length" left out.
    std::vector<std::string> header_names() const;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::vector<HttpHeader> headers;  // beside "Content-Type: application/json"
};

// A web API on 127.0.0.1 with a port the system chose. Each method and path answers what its handler
// says (404 when none is set); every request is recorded first.
class FakeWebApi {
  public:
    using Handler = std::function<FakeReply(const ReceivedRequest&)>;

    FakeWebApi();
    ~FakeWebApi();
    FakeWebApi(const FakeWebApi&) = delete;
    FakeWebApi& operator=(const FakeWebApi&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void on(const std::string& method, const std::string& path, Handler handler);
    void reply(const std::string& method, const std::string& path, FakeReply reply);

    std::vector<ReceivedRequest> requests() const;
    // The requests once at least `count` have arrived, or as they stand after `limit`: for requests the
    // program sends after it has answered.
    std::vector<ReceivedRequest> requests_once(std::size_t count, std::chrono::milliseconds limit) const;
    void forget_requests();

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<ReceivedRequest> requests_;
};

// The JSON of a web user as the web API sends it.
std::string remote_user_json(std::int64_t id, std::string_view username, std::string_view role,
                             std::string_view business_id = "biz-1");
// The JSON of a sign-in or refresh reply.
std::string login_reply_json(std::string_view user_json, std::string_view access_token,
                             std::string_view refresh_token);

}  // namespace tarvel::testing
