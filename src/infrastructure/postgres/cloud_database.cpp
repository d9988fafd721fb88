#include "infrastructure/postgres/cloud_database.hpp"

#include <pqxx/connection>

#include "infrastructure/postgres/cloud_call.hpp"
#include "infrastructure/postgres/cloud_migrations.hpp"
#include "infrastructure/postgres/connection_string.hpp"

namespace tarvel {

Result<std::shared_ptr<CloudDatabase>> CloudDatabase::create(
    std::string_view database_url, std::optional<std::string_view> database_url_unpooled,
    CloudPoolTimings timings) {
    std::string pool_settings = TRY(cloud_connection_settings(database_url));
    std::string migration_settings =
        database_url_unpooled ? TRY(cloud_connection_settings(*database_url_unpooled)) : pool_settings;
    return std::shared_ptr<CloudDatabase>(
        new CloudDatabase(std::move(pool_settings), std::move(migration_settings), timings));
}

Result<CloudConnection> CloudDatabase::cloud_connection() {
    std::shared_ptr<CloudConnectionPool> pool;
    {
        std::lock_guard lock(pool_mutex_);
        if (!pool_) {
            auto direct =
                TRY(cloud_call([&] { return std::make_unique<pqxx::connection>(migration_settings_); }));
            TRY_VOID(migrate_cloud_database(*direct));
            direct.reset();
            pool_ = std::make_shared<CloudConnectionPool>(pool_settings_, timings_);
        }
        pool = pool_;
    }
    return pool->acquire();
}

}  // namespace tarvel
