#pragma once

#include <filesystem>

#include "application/ports/clock.hpp"
#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

struct sqlite3;

namespace tarvel {

// Raises every receipt counter of the connection's database to the highest receipt number it holds for
// that terminal and series, adding the counters it lacks, so the next sale follows the last receipt
// rather than failing on a number already issued (a copy whose counter was edited down or deleted). A
// counter raised takes the time of the receipt it now counts to, as the sale that issued it would have
// left it; one added is created at the time of its series' first receipt.
Result<void> count_up_to_own_receipts(sqlite3* connection);

// Carries receipt numbering from the live database into a file about to replace it, so no number is
// issued twice on a terminal (they are already on paper and in the cloud): every receipt counter of
// `restored` for a terminal and series that the live database also counts is raised to the live
// number when it is lower, and a counter that the restored file lacks for its own terminal is added.
// The rows changed carry `now` as their change time, so the cloud copy takes them too.
Result<void> carry_receipt_numbers_forward(LocalDatabase::Connection& live,
                                           const std::filesystem::path& restored, EpochMillis now);

}  // namespace tarvel
