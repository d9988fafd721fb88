#pragma once

#include <filesystem>

#include "application/ports/clock.hpp"
#include "domain/result.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// Carries receipt numbering from the live database into a file about to replace it, so no number is
// issued twice on a terminal (they are already on paper and in the cloud): every receipt counter of
// `restored` for a terminal and series that the live database also counts is raised to the live
// number when it is lower, and a counter that the restored file lacks for its own terminal is added.
// The rows changed carry `now` as their change time, so the cloud copy takes them too.
Result<void> carry_receipt_numbers_forward(LocalDatabase::Connection& live,
                                           const std::filesystem::path& restored, EpochMillis now);

}  // namespace tarvel
