#pragma once

#include <filesystem>

#include "domain/cloud_mode.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Makes `target`, an empty file, the database the program would have made holding the rows of `copy`:
// every table as the migrations define it, filled with the copy's rows of that table's columns (read by
// name, in the order of their row ids, integer ids and AUTOINCREMENT counters kept), then exactly the
// program's own indexes, triggers and views and the search index and stock-level table built from those
// rows. Nothing of the copy's own
// definitions comes in: not its constraints, its extra columns or tables, nor its table options.
// `copy` must already be migrated and hold every table and column of the program's (check_local_schema).
// Rows that cannot live under the program's definitions (a NULL, a repeated key, a CHECK of ours that
// fails) or that the till could not run on (restored_row_rules), a copy without its terminal's row, and
// movements whose stock sums beyond 64 bits refuse the copy as not this program's, as a damaged copy does.
// A whole copy that no administrator could sign in on after it, on a till of `mode` LocalOnly, is refused
// before any row comes in: as no_active_administrator when it has none, else as
// no_administrator_signs_in_here. Other failures are Internal.
// Each row is judged as it is copied.
// Receipt counters that lag the copy's own receipts are raised to them (count_up_to_own_receipts).
// A failure leaves `target` for its caller to remove.
Result<void> fill_from_copy(const std::filesystem::path& target, const std::filesystem::path& copy,
                            CloudMode mode);

}  // namespace tarvel
