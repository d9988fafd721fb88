#pragma once

#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

// Looks at a file chosen for a restore without changing it: a regular file holding an SQLite database
// with a "users" table and a schema version this program knows. A refusal is Validation with the
// sentence the user sees; a file SQLite cannot read at all is Internal with SQLite's text.
Result<void> check_restore_source(const std::filesystem::path& source);

// Writes a page-by-page copy of `source` to `staging` (replacing what is there) with SQLite's online
// backup, runs "PRAGMA quick_check" on the copy and syncs it to disk. A damaged source is refused like a
// foreign file; on any failure the staging file is removed.
Result<void> write_staging_copy(const std::filesystem::path& source, const std::filesystem::path& staging);

}  // namespace tarvel
