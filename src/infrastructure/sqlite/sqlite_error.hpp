#pragma once

#include "domain/app_error.hpp"

struct sqlite3;

namespace tarvel {

// The engine's own message of the last failure on the connection, as an Internal error.
AppError sqlite_error(sqlite3* connection);

}  // namespace tarvel
