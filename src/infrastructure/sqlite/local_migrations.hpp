#pragma once

#include <array>
#include <string_view>

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// The schema steps of "pos.db", in order: step n is entry n - 1 and leaves "user_version" at n.
// Steps are never edited once released; a change to the schema is a new step.
extern const std::array<std::string_view, 10> LOCAL_MIGRATIONS;

// The "user_version" that a fully migrated file has.
inline constexpr int LOCAL_SCHEMA_VERSION = static_cast<int>(std::tuple_size_v<decltype(LOCAL_MIGRATIONS)>);

// Applies every step after the file's "user_version", each in its own transaction together with its
// version number. A file at the current version or above (a later release) is left untouched.
Result<void> migrate_local_database(sqlite3* connection);

}  // namespace tarvel
