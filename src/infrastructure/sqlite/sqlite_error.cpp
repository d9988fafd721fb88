#include "infrastructure/sqlite/sqlite_error.hpp"

#include <sqlite3.h>

namespace tarvel {

AppError sqlite_error(sqlite3* connection) {
    // A null connection means sqlite3_open_v2 could not even allocate one.
    if (connection == nullptr) return AppError::internal(sqlite3_errstr(SQLITE_NOMEM));
    return AppError::internal(sqlite3_errmsg(connection));
}

bool is_integer_overflow(const AppError& error) {
    return error.kind() == AppError::Kind::Internal && error.text() == "integer overflow";
}

bool is_damage_code(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

}  // namespace tarvel
