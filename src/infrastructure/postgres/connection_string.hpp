#pragma once

#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// Checks a PostgreSQL connection string (URL or key=value form) with libpq's own parser; connects nowhere.
// The error never carries the text itself: it may hold a password.
Result<void> check_connection_string(std::string_view connection_string);

}  // namespace tarvel
