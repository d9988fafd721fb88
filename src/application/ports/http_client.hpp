#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvel {

struct HttpHeader {
    std::string name;
    std::string value;
};

// How long and how much a request may take before it is given up.
struct HttpLimits {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
    std::size_t max_reply_bytes = 4 * 1024 * 1024;
    // Given up when fewer than `low_speed_bytes` per second arrive during `low_speed_time`; 0 bytes: never.
    std::size_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
};

// What a 3xx reply does: answered as it is, or followed (at most 5 hops), each hop only to an https address.
enum class Redirects { Answer, FollowHttps };

// One blocking HTTP/1.1 request. Exactly the headers listed are sent (beside the framing ones, "Host" and
// "Content-Length"); a body goes out byte for byte and its "Content-Type" is one of the listed headers.
// Redirects are answered unless the request says otherwise; the peer's certificate and name are always
// checked.
struct HttpRequest {
    std::string method;  // "GET", "POST", "PATCH", ...
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    HttpLimits limits;
    std::optional<std::filesystem::path> ca_bundle;  // none: the system's certificate authorities
    Redirects redirects = Redirects::Answer;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// The request did not end with a whole reply. `status` is there when the reply's head had arrived before
// the failure (a time-out or an oversized body while reading the body).
struct HttpFailure {
    std::string description;
    std::optional<int> status;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request) = 0;
};

}  // namespace tarvel
