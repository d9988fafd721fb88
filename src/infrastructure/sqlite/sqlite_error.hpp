#pragma once

#include "domain/app_error.hpp"

struct sqlite3;

namespace tarvel {

// The engine's own message of the last failure on the connection, as an Internal error.
AppError sqlite_error(sqlite3* connection);

// Whether an SQLite result code (primary or extended) says the file itself is damaged or is no database:
// SQLITE_CORRUPT and its extended codes, SQLITE_NOTADB, SQLITE_FORMAT.
bool is_damage_code(int code);

// Whether an error is SQLite's refusal of a sum beyond the 64-bit integers ("integer overflow"), which
// carries no code of its own.
bool is_integer_overflow(const AppError& error);

}  // namespace tarvel
