#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "domain/result.hpp"
#include "infrastructure/postgres/socket_deadlines.hpp"

namespace pqxx {
class connection_base;
}

namespace tarvel {

// How long the pool waits for a connection and keeps one; tests pass short ones.
struct CloudPoolTimings {
    // From the start of a request; the request fails when no connection is lent within it.
    std::chrono::milliseconds acquire_timeout;
    // An idle connection is closed once it has been idle this long...
    std::chrono::milliseconds idle_timeout;
    // ...or once it has been open this long.
    std::chrono::milliseconds max_lifetime;
    // How often idle connections are looked at for the two limits above.
    std::chrono::milliseconds sweep_interval;
    // How long a caller may keep a lent connection: its socket is shut down after that, which ends a
    // statement the server never answers. Every use of a lent connection is one short statement or
    // transaction, which the server itself ends after the same time.
    std::chrono::milliseconds loan_limit = std::chrono::seconds(30);
    // How long a connection attempt may take; written into the settings by the cloud database.
    std::chrono::seconds connect_limit = std::chrono::seconds(10);
    // How long the schema migrations, run once, may take over their direct connection.
    std::chrono::milliseconds migration_limit = std::chrono::seconds(120);
};

inline constexpr CloudPoolTimings CLOUD_POOL_TIMINGS{std::chrono::seconds(20), std::chrono::seconds(600),
                                                     std::chrono::seconds(1800), std::chrono::seconds(30),
                                                     std::chrono::seconds(30), std::chrono::seconds(10),
                                                     std::chrono::seconds(120)};

// Connections open at once, lent or idle; none is opened before a caller needs it.
inline constexpr std::size_t CLOUD_POOL_MAX_CONNECTIONS = 4;

class CloudPoolState;
struct PooledConnection;

// A connection lent by the pool to one caller; letting go of it hands it back, or closes it when it has
// broken meanwhile or outlived its lifetime.
class CloudConnection {
  public:
    CloudConnection(std::shared_ptr<CloudPoolState> pool, std::unique_ptr<PooledConnection> connection,
                    std::unique_ptr<SocketDeadlines::Watch> loan);
    CloudConnection(CloudConnection&&) noexcept;
    CloudConnection& operator=(CloudConnection&&) noexcept;
    ~CloudConnection();

    pqxx::connection_base& connection() const;
    // Whether the loan's limit ended the connection.
    bool cut_off() const;

  private:
    void give_back();

    std::shared_ptr<CloudPoolState> pool_;
    std::unique_ptr<PooledConnection> connection_;
    std::unique_ptr<SocketDeadlines::Watch> loan_;  // ends the loan's socket at the loan limit
};

// The pool of connections to the cloud database. libpq connects synchronously and without a time-out of
// its own, so connections are opened on background threads and a caller only ever waits on the pool,
// which bounds the wait whatever the server does.
class CloudConnectionPool {
  public:
    CloudConnectionPool(std::string settings, CloudPoolTimings timings);
    CloudConnectionPool(const CloudConnectionPool&) = delete;
    CloudConnectionPool& operator=(const CloudConnectionPool&) = delete;
    ~CloudConnectionPool();

    // An idle connection that answers an empty query, else a new one when fewer than the maximum are
    // open; Internal when none comes within the wait, with the last failed attempt's cause when there was one.
    Result<CloudConnection> acquire();

    // Connections open now, lent or idle.
    std::size_t open_connections() const;

  private:
    std::shared_ptr<CloudPoolState> state_;
    std::jthread keeper_;  // sweeps idle connections
};

}  // namespace tarvel
