#pragma once

#include "domain/result.hpp"

struct sqlite3;

namespace tarvel {

// Registers on a connection that fills a file from a copy, for its statements only (never for a copy's
// own definitions):
// - whole_number_as_stored(v): `v` as a column of integer affinity stores it (a text that reads as a
//   number becomes one, and a number without a fraction that fits becomes a whole number), for the values
//   of a copy's column that is not of integer affinity;
// - refuse_copy(): fails the statement with SQLITE_CONSTRAINT, so that a row that breaks a rule of ours
//   refuses the copy as a row that breaks a definition of ours does.
Result<void> register_restore_functions(sqlite3* connection);

}  // namespace tarvel
