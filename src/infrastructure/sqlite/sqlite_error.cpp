#include "infrastructure/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

namespace tarvel {

AppError sqlite_error(sqlite3* connection) {
    // A null connection means sqlite3_open_v2 could not even allocate one.
    if (connection == nullptr) return AppError::internal(sqlite3_errstr(SQLITE_NOMEM));
    return AppError::internal(sqlite3_errmsg(connection));
}

}  // namespace tarvel
