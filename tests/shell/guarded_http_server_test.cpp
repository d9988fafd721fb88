// The connection guard of browser mode on a real socket, with short limits so that each case ends in a
// few seconds.
#include "shell/guarded_http_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "raw_connection.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr std::string_view kHost = "Host: 127.0.0.1\r\n";
constexpr std::string_view kTokenHeader = "X-Token: si\r\n";

class GuardedHttpServerTest : public ::testing::Test {
  protected:
    void start(ConnectionLimits limits, std::optional<ThreadStarter> start_thread = std::nullopt) {
        server_ = std::make_unique<GuardedHttpServer>(limits, [](const httplib::Request& request) {
            return request.get_header_value("X-Token") == "si";
        });
        if (start_thread) server_->serve_each_connection_on_own_thread(*start_thread);
        server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hola", "text/plain");
        });
        // Tells this server apart from any other that may hold its port once it is freed: the cases run as
        // processes of their own, side by side with the rest of the suite.
        server_->Get("/quien", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(own_name(), "text/plain");
        });
        server_->Post("/", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        listener_ = std::thread([this] { server_->listen_after_bind(); });
    }

    void TearDown() override {
        if (!server_) return;
        server_->stop();
        listener_.join();
    }

    // Sends `opening`, then `trickled` a byte every 200 ms (well inside the 5 s that one read may wait),
    // and answers how long the server let the connection live, or nothing when it outlived `patience`.
    std::optional<std::chrono::milliseconds> lifetime_of_trickle(std::string_view opening,
                                                                 std::string_view trickled,
                                                                 std::chrono::milliseconds patience) const {
        RawConnection connection(port_);
        EXPECT_TRUE(connection.connected());
        const auto began = std::chrono::steady_clock::now();
        if (!connection.send(opening)) return 0ms;
        for (const char byte : trickled) {
            if (std::chrono::steady_clock::now() - began > patience) return std::nullopt;
            if (!connection.send(std::string_view(&byte, 1)) || connection.read_to_end(200ms))
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - began);
        }
        return std::nullopt;
    }

    static std::string own_name() { return "servidor " + std::to_string(::getpid()); }

    // Whether a new connection to the port reaches this server. Once it has let the port go, a test
    // running beside it may take the port, or a connection may meet itself on it: neither is this server.
    bool port_reaches_this_server() const {
        RawConnection probe(port_);
        if (!probe.connected()) return false;
        if (!probe.send("GET /quien HTTP/1.1\r\n" + std::string(kHost) + "Connection: close\r\n\r\n"))
            return false;
        const auto answer = probe.read_to_end(2s);
        return answer && answer->ends_with("\r\n\r\n" + own_name());
    }

    int port_ = 0;
    std::unique_ptr<GuardedHttpServer> server_;

  private:
    std::thread listener_;
};

TEST_F(GuardedHttpServerTest, AHeadOrABodySentAByteAtATimeIsCutAtItsDeadline) {
    start({.head_time = 1s, .body_base_time = 1s, .body_bytes_per_second = 1000});
    struct Case {
        std::string_view name;
        std::string opening;
        std::string trickled;
    };
    const Case cases[] = {
        {"the head, from its first byte", "G",
         "ET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(200, 'a')},
        // 1 s and 1,000 bytes at 1,000 bytes a second: 2 s in all.
        {"a body of 1,000 bytes", "POST / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 1000\r\n\r\n",
         std::string(1000, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lifetime = lifetime_of_trickle(c.opening, c.trickled, 8s);
        ASSERT_TRUE(lifetime.has_value()) << "still open after 8 s";
        EXPECT_GE(*lifetime, 900ms);
    }
}

TEST_F(GuardedHttpServerTest, AHeadAndABodyWithinTheirDeadlinesAreAnswered) {
    start({.head_time = 1s, .body_base_time = 1s, .body_bytes_per_second = 1000});
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    // Far more than 1 s at the minimum rate, but the deadline grows with the declared length.
    const std::string body(200'000, 'b');
    ASSERT_TRUE(connection.send("POST / HTTP/1.1\r\n" + std::string(kHost) +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto answer = connection.read_answer(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ends_with("\r\n\r\n200000")) << *answer;
    // The next request on the same connection has a head deadline of its own.
    ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\n" + std::string(kHost) + "\r\n"));
    const auto second = connection.read_answer(5s);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->ends_with("\r\n\r\nhola")) << *second;
}

TEST_F(GuardedHttpServerTest, ABodyThatFallsBehindItsPaceIsCutLongBeforeItsDeadline) {
    start({.body_pace = {.window = 1s, .least_bytes = 1000}});
    // A deadline of more than 20 s, but a byte every 200 ms is far below 1,000 bytes a second.
    const auto lifetime =
        lifetime_of_trickle("POST / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 1000000\r\n\r\n",
                            std::string(1000, 'b'), 10s);
    ASSERT_TRUE(lifetime.has_value()) << "still open after 10 s";
    EXPECT_GE(*lifetime, 900ms);
}

TEST_F(GuardedHttpServerTest, ABodyThatKeepsItsPaceIsAnswered) {
    start({.body_pace = {.window = 1s, .least_bytes = 1000}});
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(
        connection.send("POST / HTTP/1.1\r\n" + std::string(kHost) + "Content-Length: 20000\r\n\r\n"));
    // Some seconds in all, at several times the pace.
    for (int piece = 1; piece < 10; ++piece) {
        ASSERT_TRUE(connection.send(std::string(2000, 'b')));
        ASSERT_FALSE(connection.readable_within(300ms)) << "cut before the end";
    }
    ASSERT_TRUE(connection.send(std::string(2000, 'b')));
    const auto answer = connection.read_answer(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ends_with("\r\n\r\n20000")) << *answer;
}

TEST_F(GuardedHttpServerTest, PastTheCapTheOldestConnectionWithoutTheTokenIsClosedAndOnesWithItStay) {
    start({.untrusted_connections = 2});
    const std::string untrusted_request = "GET / HTTP/1.1\r\n" + std::string(kHost) + "\r\n";
    const std::string trusted_request =
        "GET / HTTP/1.1\r\n" + std::string(kHost) + std::string(kTokenHeader) + "\r\n";
    // Each answered request shows that the server has counted its connection.
    const auto answered = [](RawConnection& connection, const std::string& request) {
        return connection.send(request) && connection.read_answer(5s).has_value();
    };
    // Each connection is opened only once the one before has been answered, so the server counts them
    // in this order.
    RawConnection first(port_);
    ASSERT_TRUE(answered(first, untrusted_request));
    RawConnection second(port_);
    ASSERT_TRUE(answered(second, untrusted_request));
    RawConnection third(port_);
    ASSERT_TRUE(answered(third, untrusted_request));
    EXPECT_EQ(first.read_to_end(5s), std::optional<std::string>("")) << "the oldest stayed open";
    EXPECT_TRUE(answered(second, untrusted_request));

    // Counted until its headers show the token: its arrival closes the oldest, then it no longer counts.
    RawConnection trusted(port_);
    ASSERT_TRUE(answered(trusted, trusted_request));
    EXPECT_EQ(second.read_to_end(5s), std::optional<std::string>(""));
    RawConnection fourth(port_);
    ASSERT_TRUE(answered(fourth, untrusted_request));
    EXPECT_TRUE(answered(third, untrusted_request));
    RawConnection fifth(port_);
    ASSERT_TRUE(answered(fifth, untrusted_request));
    EXPECT_EQ(third.read_to_end(5s), std::optional<std::string>(""));
    EXPECT_TRUE(answered(trusted, untrusted_request)) << "the connection that showed the token was closed";
}

TEST_F(GuardedHttpServerTest, AConnectionWhoseThreadCannotBeMadeIsClosedUnreadAndTheServerGoesOn) {
    // The system refuses the threads of the first three connections, as it does at its limit of threads.
    std::atomic<int> refusals = 3;
    start({}, [&refusals](std::function<void()> work) {
        if (refusals-- > 0) throw std::system_error(EAGAIN, std::generic_category(), "thread");
        start_detached_thread(std::move(work));
    });
    const std::string request = "GET / HTTP/1.1\r\n" + std::string(kHost) + "\r\n";
    for (int refused = 0; refused < 3; ++refused) {
        RawConnection connection(port_);
        ASSERT_TRUE(connection.connected());
        connection.send(request);
        EXPECT_EQ(connection.read_to_end(5s), std::optional<std::string>("")) << "connection " << refused;
    }
    RawConnection served(port_);
    ASSERT_TRUE(served.send(request));
    const auto answer = served.read_answer(5s);
    ASSERT_TRUE(answer.has_value()) << "the server stopped taking connections";
    EXPECT_TRUE(answer->ends_with("\r\n\r\nhola")) << *answer;
}

TEST_F(GuardedHttpServerTest, OnceStoppedItTakesNoConnectionAndAKeptAliveOneEndsAfterItsNextAnswer) {
    start({}, start_detached_thread);
    const std::string request = "GET / HTTP/1.1\r\n" + std::string(kHost) + "\r\n";
    RawConnection kept(port_);
    ASSERT_TRUE(kept.send(request));
    ASSERT_TRUE(kept.read_answer(5s).has_value());

    ASSERT_TRUE(port_reaches_this_server());
    server_->stop_taking_connections();
    EXPECT_FALSE(port_reaches_this_server());
    // The kept-alive connection's next request is its last.
    ASSERT_TRUE(kept.send(request));
    const auto last = kept.read_to_end(5s);
    ASSERT_TRUE(last.has_value()) << "the kept-alive connection stayed open";
    EXPECT_TRUE(last->ends_with("\r\n\r\nhola")) << *last;
}

}  // namespace
}  // namespace tarvel
