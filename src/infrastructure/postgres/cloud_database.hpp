#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "infrastructure/postgres/cloud_connection_pool.hpp"

namespace tarvel {

// The terminal's handle on the cloud database, built once in the cloud mode and shared. Nothing is
// connected before the first `cloud_connection`, which first brings the cloud schema up to date over a
// direct connection and only then builds the pool.
class CloudDatabase {
  public:
    // Parses both strings (the unpooled one serves the migrations; without it they use the first) under
    // the TLS rule and the limits of the cloud connections. Connects nowhere.
    static Result<std::shared_ptr<CloudDatabase>> create(
        std::string_view database_url, std::optional<std::string_view> database_url_unpooled,
        CloudPoolTimings timings = CLOUD_POOL_TIMINGS);

    // A pooled connection for the caller alone; blocks until one is lent or the error is known (Internal).
    // A failed first use leaves no pool, so the next call migrates again. A caller behind another's first
    // use waits for it no longer than it would wait for a connection.
    Result<CloudConnection> cloud_connection();

  private:
    // The direct connection and the migrations over it, each within its limit.
    Result<void> migrate() const;

    CloudDatabase(std::string pool_settings, std::string migration_settings, CloudPoolTimings timings)
        : pool_settings_(std::move(pool_settings)),
          migration_settings_(std::move(migration_settings)),
          timings_(timings) {}

    const std::string pool_settings_;
    const std::string migration_settings_;
    const CloudPoolTimings timings_;
    // Held for the whole first use, which its own limits bound, so concurrent callers wait for the
    // migrations (for a while); afterwards only to copy the pool's reference.
    std::timed_mutex pool_mutex_;
    std::shared_ptr<CloudConnectionPool> pool_;
};

}  // namespace tarvel
