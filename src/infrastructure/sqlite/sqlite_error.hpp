#pragma once

#include <string_view>

#include "domain/app_error.hpp"
#include "infrastructure/platform/disk_room.hpp"

struct sqlite3;

namespace tarvel {

// The last failure on the connection as it is answered: a full disk as DiskFull with NO_ROOM_TO_SAVE,
// anything else as an Internal error with the engine's own message.
AppError sqlite_error(sqlite3* connection);

// Whether the last failure on the connection was the disk having no room: SQLite's SQLITE_FULL, or an
// I/O error whose system error is ENOSPC or EDQUOT (the log's shared index grows by writes of its own).
bool is_disk_full(sqlite3* connection);

// Whether an SQLite result code (primary or extended) says the file itself is damaged or is no database:
// SQLITE_CORRUPT and its extended codes, SQLITE_NOTADB, SQLITE_FORMAT.
bool is_damage_code(int code);

// Whether an error is SQLite's refusal of a sum beyond the 64-bit integers ("integer overflow"), which
// carries no code of its own.
bool is_integer_overflow(const AppError& error);

}  // namespace tarvel
