/*
 * Opens a connection of its own to a database file, with its path made absolute, extended result
 * codes and a busy timeout, and closes it through the unique_ptr's deleter.
 */
#include "infrastructure/sqlite/side_connection.hpp"

#include <sqlite3.h>

#include <system_error>

#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

namespace {

// A statement meeting a locked database retries for up to five seconds before it fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

}  // namespace

void SideConnectionCloser::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}

Result<SideConnection> open_side_connection(const std::filesystem::path& file, int access) {
    std::error_code failure;
    const std::filesystem::path absolute = std::filesystem::absolute(file, failure);
    if (failure) return std::unexpected(os_error(failure));
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(absolute.c_str(), &raw,
                                     access | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    // The handle is owned before the code is checked, since SQLite can hand back a handle even
    // when opening fails, and that handle must still be closed.
    SideConnection connection(raw);
    if (code != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    if (sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS) != SQLITE_OK) return std::unexpected(sqlite_error(raw));
    return connection;
}

}  // namespace tarvel
