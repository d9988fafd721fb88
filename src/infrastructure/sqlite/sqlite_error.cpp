/*
 * Turns SQLite failures into AppError values. Disk-full conditions become a disk_full error with a
 * fixed message, and other failures become internal errors carrying SQLite's message. The
 * remaining helpers classify integer overflow and damaged-database codes.
 */
#include "infrastructure/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

#include <cerrno>

namespace tarvel {

AppError sqlite_error(sqlite3* connection) {
    // A null connection means sqlite3_open_v2 could not even allocate one.
    if (connection == nullptr) return AppError::internal(sqlite3_errstr(SQLITE_NOMEM));
    if (is_disk_full(connection)) return AppError::disk_full(std::string(NO_ROOM_TO_SAVE));
    return AppError::internal(sqlite3_errmsg(connection));
}

bool is_disk_full(sqlite3* connection) {
    if (connection == nullptr) return false;
    // Masking with 0xFF reduces an extended code to its primary code, so SQLITE_IOERR_WRITE
    // becomes SQLITE_IOERR.
    const int primary = sqlite3_extended_errcode(connection) & 0xFF;
    if (primary == SQLITE_FULL) return true;
    if (primary != SQLITE_IOERR) return false;
    // An I/O error counts as disk full only when the operating system reported no space left or an
    // exceeded quota.
    const int system_error = sqlite3_system_errno(connection);
    return system_error == ENOSPC || system_error == EDQUOT;
}

bool is_integer_overflow(const AppError& error) {
    // Matches only an internal error whose text is exactly this message.
    return error.kind() == AppError::Kind::Internal && error.text() == "integer overflow";
}

bool is_damage_code(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

}  // namespace tarvel
