/*
 * Builds the cloud database handle from two connection strings and, on the first request for a
 * connection, brings the schema up to date over a direct connection before building the pool.
 * Pooled settings carry the loan limit as the server's statement limit, and migration settings
 * carry the migration limit. The pool mutex serialises that first use; after it, callers only copy
 * the pool's reference under the lock and acquire outside it.
 */
#include "infrastructure/postgres/cloud_database.hpp"

#include <pqxx/connection>

#include "infrastructure/postgres/cloud_call.hpp"
#include "infrastructure/postgres/cloud_migrations.hpp"
#include "infrastructure/postgres/connection_string.hpp"
#include "infrastructure/postgres/socket_deadlines.hpp"

namespace tarvel {

Result<std::shared_ptr<CloudDatabase>> CloudDatabase::create(
    std::string_view database_url, std::optional<std::string_view> database_url_unpooled,
    CloudPoolTimings timings) {
    // With the default timings, pooled statements are ended after 30 s and migration statements
    // after 120 s, and both connect within 10 s.
    const ConnectionLimits pooled{timings.connect_limit, timings.loan_limit};
    const ConnectionLimits migrating{timings.connect_limit, timings.migration_limit};
    std::string pool_settings = TRY(cloud_connection_settings(database_url, pooled));
    // Without an unpooled string, the migrations connect through the pooled one but still get the
    // migration limit.
    std::string migration_settings =
        TRY(cloud_connection_settings(database_url_unpooled.value_or(database_url), migrating));
    // Plain new because the constructor is private, which make_shared could not reach.
    return std::shared_ptr<CloudDatabase>(
        new CloudDatabase(std::move(pool_settings), std::move(migration_settings), timings));
}

Result<void> CloudDatabase::migrate() const {
    std::unique_ptr<pqxx::connection> direct;
    try {
        direct = std::make_unique<pqxx::connection>(migration_settings_);
    } catch (const std::exception& error) {
        return std::unexpected(AppError::internal(cloud_connect_failure_cause(error)));
    }
    SocketDeadlines deadlines;
    // The watch must live until the migrations return; it shuts the socket down if they are still
    // running at the deadline.
    const auto watch =
        deadlines.watch(direct->sock(), std::chrono::steady_clock::now() + timings_.migration_limit);
    auto migrated = migrate_cloud_database(*direct);
    // Migrations that the limit cut off failed for the cloud's silence, whatever the client made of it.
    if (!migrated && watch->cut_off()) return std::unexpected(AppError::internal(std::string(kCloudNotAnswering)));
    return migrated;
}

Result<CloudConnection> CloudDatabase::cloud_connection() {
    std::shared_ptr<CloudConnectionPool> pool;
    {
        std::unique_lock lock(pool_mutex_, std::defer_lock);
        // The timed lock bounds a caller stuck behind another's first use to the acquire timeout,
        // 20 s by default.
        if (!lock.try_lock_for(timings_.acquire_timeout)) {
            return std::unexpected(AppError::internal("la base de datos en la nube sigue preparándose para otra "
                                                      "llamada; no llegó ninguna conexión a tiempo"));
        }
        // The pool is set only after the migrations succeed, so a failure leaves it null and the
        // next call migrates again.
        if (!pool_) {
            TRY_VOID(migrate());
            pool_ = std::make_shared<CloudConnectionPool>(pool_settings_, timings_);
        }
        pool = pool_;
    }
    return pool->acquire();
}

}  // namespace tarvel
