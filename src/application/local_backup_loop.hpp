#pragma once

#include <vector>

#include "application/local_backup_state.hpp"
#include "domain/result.hpp"

namespace tarvel {

inline constexpr EpochMillis LOCAL_COPY_INTERVAL_MS = 86'400'000;

// Whether the automatic copy is due: there is no dated copy, or the newest one (by the stamp in its name)
// was written a day or more before `now`. Only names as this program writes them count: safety copies
// say nothing of when the database was last copied on schedule, and a file the user put in the folder
// says nothing at all. A copy dated in the future counts as recent.
bool local_copy_due(const std::vector<BackupFile>& listing, EpochMillis now);

// One pass of the automatic copy: lists, copies when due and the disk keeps room for the sales after it,
// then prunes. A copy skipped for room is logged and kept in the state for the settings page.
Result<void> run_local_copy_turn(const LocalBackupState& state);

}  // namespace tarvel
