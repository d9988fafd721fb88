// The pool of cloud connections against the test cluster, with short waits and lifetimes.
#include "infrastructure/postgres/cloud_connection_pool.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pqxx/nontransaction>
#include <thread>

#include "domain/log.hpp"
#include "infrastructure/postgres/cloud_database.hpp"
#include "infrastructure/postgres/connection_string.hpp"
#include "support/postgres_cluster.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::PostgresTestDatabase;

// Short, yet long enough for a loaded machine to open a connection within it.
constexpr CloudPoolTimings kShortWait{2s, 600s, 1800s, 30s};

// Turns the test database's URL into the pool's settings string; if parsing fails the test is
// marked failed, but an empty string is still returned so the caller's own assertions report what
// happens next.
std::string settings_of(const PostgresTestDatabase& database) {
    auto settings = cloud_connection_settings(database.url());
    EXPECT_TRUE(settings);
    return settings.value_or("");
}

// Asks the server for the process id behind this connection, so a test can tell whether two
// borrowings reached the same server session or a newly opened one.
int backend_of(const CloudConnection& connection) {
    pqxx::nontransaction session(connection.connection());
    return session.exec("SELECT pg_backend_pid()")[0][0].as<int>();
}

// The server process of a connection lent and handed back, so that it waits idle in the pool; 0 when
// none was lent.
int idle_backend(CloudConnectionPool& pool) {
    auto connection = pool.acquire();
    // The pid is read while the connection is still lent; it goes back to the pool only when
    // `connection` leaves scope at the return.
    return connection ? backend_of(*connection) : 0;
}

// A listener that takes connections into its backlog and never says a word.
class SilentServer {
  public:
    // The zeroed address leaves sin_port at 0, so bind takes any free loopback port and
    // getsockname reads back the one chosen. With a backlog of 16 and no accept call, a client's
    // handshake completes in the kernel but it never receives a reply.
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 16), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    int port() const { return port_; }

  private:
    int socket_ = -1;
    int port_ = 0;
};

// A fresh pool opens nothing. Each of four acquires then opens one connection, and the fifth waits
// out acquire_timeout (2s here) before failing with Internal, leaving the count at four.
TEST(CloudConnectionPoolTest, OpensNothingInAdvanceLendsAtMostFourAndTheFifthCallerFailsAfterItsWait) {
    PostgresTestDatabase database;
    CloudConnectionPool pool(settings_of(database), kShortWait);
    EXPECT_EQ(pool.open_connections(), 0u);

    std::vector<CloudConnection> held;
    for (int i = 0; i < 4; ++i) {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection) << connection.error().debug_string();
        held.push_back(std::move(*connection));
    }
    EXPECT_EQ(pool.open_connections(), 4u);

    const auto started = std::chrono::steady_clock::now();
    const auto fifth = pool.acquire();
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error().kind(), AppError::Kind::Internal);
    // At least the full wait must pass, which shows the fifth caller blocks until its timeout
    // rather than failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kShortWait.acquire_timeout);
    EXPECT_EQ(pool.open_connections(), 4u);

    // A connection handed back is lent again rather than a fifth one opened.
    const int returned = backend_of(held.back());
    // Destroying the last held connection hands it back, so the next acquire should reach the same
    // backend pid without opening another.
    held.pop_back();
    auto again = pool.acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(backend_of(*again), returned);
    EXPECT_EQ(pool.open_connections(), 4u);
}

TEST(CloudConnectionPoolTest, AnIdleConnectionTheServerEndedIsReplacedUnseen) {
    PostgresTestDatabase database;
    // This test uses the production timings rather than kShortWait.
    CloudConnectionPool pool(settings_of(database), CLOUD_POOL_TIMINGS);
    const int ended = idle_backend(pool);
    ASSERT_GT(ended, 0);
    // The 10000 ms argument makes pg_terminate_backend wait for the process to exit before
    // returning "t", so the pooled idle connection is already dead when acquire runs.
    ASSERT_EQ(database.value("SELECT pg_terminate_backend(" + std::to_string(ended) + ", 10000)"), "t");

    auto replacement = pool.acquire();
    ASSERT_TRUE(replacement) << replacement.error().debug_string();
    // A different pid with the count still at one means the dead connection was dropped and
    // replaced, not kept alongside the new one.
    EXPECT_NE(backend_of(*replacement), ended);
    EXPECT_EQ(pool.open_connections(), 1u);
}

TEST(CloudConnectionPoolTest, AServerThatNeverAnswersDoesNotHoldACallerPastItsWait) {
    SilentServer silent;
    // sslmode=disable makes the client send its startup message straight away and then wait for an
    // answer that never comes.
    CloudConnectionPool pool("host=127.0.0.1 port=" + std::to_string(silent.port()) + " sslmode=disable",
                             kShortWait);
    const auto started = std::chrono::steady_clock::now();
    const auto connection = pool.acquire();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind(), AppError::Kind::Internal);
    EXPECT_GE(waited, kShortWait.acquire_timeout);
    // The upper bound shows the pool ends the wait itself instead of leaving it to some longer
    // network timeout.
    EXPECT_LT(waited, kShortWait.acquire_timeout + 10s);
}

TEST(CloudConnectionPoolTest, AnIdleConnectionThatStopsAnsweringIsGivenUpWhenTheWaitEnds) {
    PostgresTestDatabase database;
    CloudConnectionPool pool(settings_of(database), kShortWait);
    const int frozen = idle_backend(pool);
    ASSERT_GT(frozen, 0);
    // SIGSTOP freezes the idle connection's server process, so its socket stays open but nothing
    // answers.
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto connection = pool.acquire();
    const auto waited = std::chrono::steady_clock::now() - started;
    ::kill(frozen, SIGCONT);
    ASSERT_FALSE(connection);
    EXPECT_LT(waited, kShortWait.acquire_timeout + 10s);

    // A working connection on a different backend shows the frozen one was discarded rather than
    // lent again.
    auto next = pool.acquire();
    ASSERT_TRUE(next) << next.error().debug_string();
    EXPECT_NE(backend_of(*next), frozen);
}

TEST(CloudConnectionPoolTest, IdleConnectionsPastTheirIdleTimeOrLifetimeAreClosed) {
    struct Case {
        std::string_view name;
        CloudPoolTimings timings;
    };
    const Case cases[] = {
        {"idle too long", {kShortWait.acquire_timeout, 50ms, 1800s, 20ms}},
        {"open too long", {kShortWait.acquire_timeout, 600s, 50ms, 20ms}},
    };
    PostgresTestDatabase database;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudConnectionPool pool(settings_of(database), c.timings);
        // The temporary result dies at the end of this statement, so the pool is left holding
        // exactly one idle connection.
        ASSERT_TRUE(pool.acquire());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Polls only open_connections, with no further acquire, for up to 20s until the count
        // reaches zero.
        while (pool.open_connections() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(pool.open_connections(), 0u);
    }
}

TEST(CloudConnectionPoolTest, AFailedConnectionSaysItsCauseAndLogsTheServerTextButNeverThePassword) {
    PostgresTestDatabase database;
    const auto& cluster = testing::PostgresCluster::shared();
    const std::string password = "clave-equivocada-7731";
    // The URL carries a password that the server should reject.
    auto cloud = CloudDatabase::create("postgresql://postgres:" + password +
                                           "@127.0.0.1:" + std::to_string(cluster.port) + "/" +
                                           database.name() + "?sslmode=disable",
                                       std::nullopt, kShortWait);
    ASSERT_TRUE(cloud);
    std::string logged;
    // Log lines are collected only during this call; the sink is then cleared so later logging
    // never writes into `logged` after it is gone.
    set_log_sink([&](std::string_view line) { logged += std::string(line) + "\n"; });
    const auto connection = (*cloud)->cloud_connection();
    set_log_sink({});
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(),
              AppError::internal("la base en la nube no aceptó el usuario o la contraseña"));
    EXPECT_NE(logged.find("password authentication failed"), std::string::npos) << logged;
    // The server's text reaches the log, but the password must not appear anywhere in it.
    EXPECT_EQ(logged.find(password), std::string::npos) << logged;
}

}  // namespace
}  // namespace tarvel
