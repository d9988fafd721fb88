/*
 * Adds two SQL functions to a connection that fills a file from a copy: one gives a value as a
 * column of integer affinity would store it, the other fails the statement calling it with a
 * constraint error.
 */
#include "infrastructure/sqlite/restore_sql_functions.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>

#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {
namespace {

// SQLite's own rule: a real becomes a whole number when it has no fraction and lies strictly between the
// smallest and largest 64-bit integers.
void whole_number_as_stored(sqlite3_context* context, int, sqlite3_value** arguments) {
    sqlite3_value* value = arguments[0];
    int type = sqlite3_value_type(value);
    // A text is judged by the number it reads as, so '12' is handled as the integer 12; a text
    // that reads as no number falls through unchanged.
    if (type == SQLITE_TEXT) type = sqlite3_value_numeric_type(value);
    if (type == SQLITE_INTEGER) return sqlite3_result_int64(context, sqlite3_value_int64(value));
    if (type == SQLITE_FLOAT) {
        const double real = sqlite3_value_double(value);
        // The limit is 2^63, so 3.0 becomes 3, while 3.5 and ±2^63 stay reals.
        const double limit = std::ldexp(1.0, 63);
        if (real > -limit && real < limit && real == std::trunc(real))
            return sqlite3_result_int64(context, static_cast<std::int64_t>(real));
    }
    // Anything not turned into a whole number comes back exactly as given, including a text such
    // as '2.5'.
    sqlite3_result_value(context, value);
}

void refuse_copy(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_error_code(context, SQLITE_CONSTRAINT);
}

}  // namespace

Result<void> register_restore_functions(sqlite3* connection) {
    // SQLITE_DIRECTONLY keeps both functions out of triggers, views and schema definitions.
    constexpr int kind = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(connection, "whole_number_as_stored", 1, kind | SQLITE_DETERMINISTIC,
                                   nullptr, whole_number_as_stored, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(connection, "refuse_copy", 0, kind, nullptr, refuse_copy, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_error(connection));
    }
    return {};
}

}  // namespace tarvel
