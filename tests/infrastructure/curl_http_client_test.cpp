/*
 * Drives CurlHttpClient against local servers started inside each test: a fake web API, an HTTPS
 * server with its own certificate, peers that never answer or refuse connections, and a server
 * that stalls its body. Most tests build one client and send several table-driven cases through
 * it, so state a case left in the client would show in the next. The checks cover what reaches the
 * wire (method, exact header set, body bytes), how redirects are answered or followed, how limits
 * turn a hanging request into an error, and that certificate and host name are verified.
 */
#include "infrastructure/http/curl_http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "support/fake_web_api.hpp"
#include "support/https_test_server.hpp"
#include "support/silent_peers.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeWebApi;
using testing::HttpsTestServer;
using testing::SilentPeer;

// Connect within 2 s and finish within 5 s, so a refused or unanswered case ends quickly; cases
// change one field further when that limit is what they exercise.
HttpLimits short_limits() {
    HttpLimits limits;
    limits.connect_timeout = 2s;
    limits.total_timeout = 5s;
    return limits;
}

TEST(CurlHttpClientTest, SendsExactlyTheListedHeadersAndTheBodyByteForByte) {
    FakeWebApi server;
    server.reply("GET", "/a", {200, R"({"ok":1})"});
    server.reply("POST", "/a", {201, "creado"});
    server.reply("PATCH", "/a", {204, ""});
    struct Case {
        std::string_view name;
        std::string method;
        std::vector<HttpHeader> headers;
        std::optional<std::string> body;
        int status;
        std::string reply;
    };
    const std::string large(2 * 1024 * 1024, 'x');  // large enough for curl to ask "Expect: 100-continue"
    const Case cases[] = {
        {"get, no headers at all", "GET", {}, std::nullopt, 200, R"({"ok":1})"},
        {"json post",
         "POST",
         {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
         R"({"a":"ñ","b":[1,2]})",
         201,
         "creado"},
        {"form post with its own type",
         "POST",
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "code=a%2Fb&grant_type=authorization_code",
         201,
         "creado"},
        {"patch with a bearer",
         "PATCH",
         {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
         R"({"id":7})",
         204,
         ""},
        {"large body", "POST", {{"Content-Type", "application/octet-stream"}}, large, 201, "creado"},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so requests() holds only this case's traffic, and the size check of 1
        // catches any retry or extra request.
        server.forget_requests();
        HttpRequest request{
            .method = c.method, .url = server.base_url() + "/a", .headers = c.headers, .body = c.body};
        const auto answer = client.send(request);
        ASSERT_TRUE(answer) << answer.error().description;
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.reply);

        const auto received = server.requests();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, c.method);
        std::vector<std::string> expected_names;
        for (const HttpHeader& header : c.headers) {
            expected_names.push_back(header.name);
            EXPECT_EQ(received[0].header(header.name), header.value);
        }
        std::ranges::sort(expected_names);
        // Names are compared as sorted lists, so any extra name the server reports, or a missing
        // one, fails the case; for the GET case the expected list is empty.
        EXPECT_EQ(received[0].header_names(), expected_names);
        EXPECT_EQ(received[0].body, c.body.value_or(""));
    }
}

// No redirect setting is given, so the 302 comes back as the answer; the single recorded request
// shows /to was never asked for.
TEST(CurlHttpClientTest, ARedirectIsAnsweredAndNotFollowed) {
    FakeWebApi server;
    server.reply("POST", "/from", {302, "", {{"Location", server.base_url() + "/to"}}});
    server.reply("GET", "/to", {200, "followed"});
    const auto answer = CurlHttpClient().send(
        HttpRequest{.method = "POST", .url = server.base_url() + "/from", .body = std::string("{}")});
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The HTTPS server's own certificate is passed as the CA bundle so TLS succeeds, and only the
// target and redirect setting vary. FollowHttps follows an https Location, but a Location on plain
// http and a redirect back to itself both end as errors.
TEST(CurlHttpClientTest, RedirectsAreFollowedOnlyToHttpsWhenTheRequestAsks) {
    HttpsTestServer server;
    // A port of 0 means the helper could not start, so the test stops here instead of reporting
    // TLS failures.
    ASSERT_GT(server.port(), 0) << "openssl or python3 could not start the HTTPS server";
    FakeWebApi plain;
    plain.reply("GET", "/plain", {200, "plain"});
    server.route("/to", {.body = "followed"});
    server.route("/from", {.status = 302, .location = server.url("/to")});
    server.route("/to-plain", {.status = 301, .location = plain.base_url() + "/plain"});
    server.route("/loop", {.status = 302, .location = server.url("/loop")});
    struct Case {
        std::string_view name;
        std::string path;
        Redirects redirects;
        std::optional<int> status;  // none: refused
        std::string body;
    };
    const Case cases[] = {
        {"https to https, followed", "/from", Redirects::FollowHttps, 200, "followed"},
        {"https to https, answered", "/from", Redirects::Answer, 302, ""},
        {"https to plain http", "/to-plain", Redirects::FollowHttps, std::nullopt, ""},
        {"endless", "/loop", Redirects::FollowHttps, std::nullopt, ""},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.send(HttpRequest{.method = "GET",
                                                    .url = server.url(c.path),
                                                    .limits = short_limits(),
                                                    .ca_bundle = server.certificate(),
                                                    .redirects = c.redirects});
        // A case with no status must fail; the description is printed when a send failed that
        // should have succeeded.
        ASSERT_EQ(answer.has_value(), c.status.has_value()) << (answer ? "" : answer.error().description);
        if (answer) {
            EXPECT_EQ(answer->status, *c.status);
            EXPECT_EQ(answer->body, c.body);
        }
    }
    // Checked after all cases: the refused downgrade must not have reached the plain server even
    // once.
    EXPECT_TRUE(plain.requests().empty());
}

// A server that sends the head of a 200 reply and then keeps the body back until the test ends.
class StallingServer {
  public:
    // The chunk provider holds its thread until released_ is set, then returns false, ending the
    // body without sending a byte of it. The constructor waits for is_running so url() can be used
    // as soon as it returns.
    StallingServer() {
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink&) {
                while (!released_) std::this_thread::sleep_for(10ms);
                return false;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // released_ is set before stop() so the provider's sleep loop exits and its thread can finish;
    // only then can join() return.
    ~StallingServer() {
        released_ = true;
        server_.stop();
        listener_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }

  private:
    httplib::Server server_;
    std::atomic<bool> released_ = false;
    int port_ = 0;
    std::thread listener_;
};

// Each case has one limit that ends it: a 300 ms total timeout against a peer that never answers,
// a refused connection, a 100-byte body against a 10-byte cap, and a body below 1000 bytes per
// second for 1 s. The error keeps the status of a head that already arrived: 200 for the last two,
// none for the first two.
TEST(CurlHttpClientTest, LimitsEndARequestThatWouldOtherwiseHang) {
    FakeWebApi big;
    big.reply("GET", "/big", {200, std::string(100, 'x')});
    SilentPeer silent(SilentPeer::Kind::Listening);
    SilentPeer closed(SilentPeer::Kind::Closed);
    StallingServer stalling;

    struct Case {
        std::string_view name;
        std::string url;
        HttpLimits limits;
        std::optional<int> status;  // of the head that arrived before the failure
        std::string description_start;
    };
    HttpLimits total = short_limits();
    total.total_timeout = 300ms;
    HttpLimits small = short_limits();
    small.max_reply_bytes = 10;
    HttpLimits slow = short_limits();
    slow.low_speed_bytes = 1000;
    slow.low_speed_time = 1s;
    const Case cases[] = {
        {"nothing answers", silent.base_url() + "/x", total, std::nullopt, "Timeout was reached"},
        {"nothing listens", closed.base_url() + "/x", short_limits(), std::nullopt,
         "Couldn't connect to server"},
        {"reply too large", big.base_url() + "/big", small, 200, "reply larger than 10 bytes"},
        {"body stalls", stalling.url(), slow, 200, "Timeout was reached"},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.send(HttpRequest{.method = "GET", .url = c.url, .limits = c.limits});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().status, c.status);
        EXPECT_TRUE(answer.error().description.starts_with(c.description_start))
            << answer.error().description;
    }
}

// With no bundle the certificate has no known issuer; with it as the bundle the request succeeds;
// through localhost it is trusted but does not match the host asked for, so it is still refused.
TEST(CurlHttpClientTest, TheServersCertificateAndNameAreAlwaysChecked) {
    HttpsTestServer server;
    ASSERT_GT(server.port(), 0) << "openssl or python3 could not start the HTTPS server";
    server.route("/", {.body = "ok"});
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string_view name;
        std::string url;
        std::optional<std::filesystem::path> ca_bundle;
        bool answered;
    };
    const Case cases[] = {
        {"unknown authority", "https://127.0.0.1:" + port + "/", std::nullopt, false},
        {"trusted through the given bundle", "https://127.0.0.1:" + port + "/", server.certificate(), true},
        {"trusted, but not the name asked for", "https://localhost:" + port + "/", server.certificate(),
         false},
    };
    CurlHttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.send(
            HttpRequest{.method = "GET", .url = c.url, .limits = short_limits(), .ca_bundle = c.ca_bundle});
        ASSERT_EQ(answer.has_value(), c.answered) << (answer ? "" : answer.error().description);
        if (answer) {
            EXPECT_EQ(answer->body, "ok");
        }
    }
}

}  // namespace
}  // namespace tarvel
