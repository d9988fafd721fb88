#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace pqxx {
class connection_base;
}

namespace tarvel {

// The cloud schema steps, in order: step n is entry n - 1 and is recorded as version n in
// `schema_migrations`. Most are the local steps under the cloud type rules; the cloud has steps of its own
// after them.
extern const std::array<std::string, 12> CLOUD_MIGRATIONS;

inline constexpr int CLOUD_SCHEMA_VERSION = static_cast<int>(std::tuple_size_v<decltype(CLOUD_MIGRATIONS)>);

// The advisory lock that keeps two terminals from migrating one database at the same time.
inline constexpr std::int64_t CLOUD_MIGRATION_LOCK_KEY = 1347375958;

// A local step under the cloud type rules: 0/1 flag columns become BOOLEAN, every other integer BIGINT.
std::string cloud_script_from_local(std::string_view local_script);

// In one transaction under the advisory lock, applies every step after the highest recorded version.
// A failure leaves nothing of the pass behind.
Result<void> migrate_cloud_database(pqxx::connection_base& connection);

}  // namespace tarvel
