#pragma once

#include <chrono>

#include "infrastructure/postgres/cloud_connection_pool.hpp"

namespace tarvel::testing {

// Cloud limits of the program's shape, short enough for a test to wait them out. libpq counts its
// connect limit in whole seconds, and at least 2.
inline constexpr CloudPoolTimings kShortCloudTimings{.acquire_timeout = std::chrono::seconds(3),
                                                     .idle_timeout = std::chrono::seconds(600),
                                                     .max_lifetime = std::chrono::seconds(1800),
                                                     .sweep_interval = std::chrono::seconds(30),
                                                     .loan_limit = std::chrono::seconds(3),
                                                     .connect_limit = std::chrono::seconds(2),
                                                     .migration_limit = std::chrono::seconds(4)};

}  // namespace tarvel::testing
