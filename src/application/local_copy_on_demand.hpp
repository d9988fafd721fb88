#pragma once

#include "application/local_backup_state.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The copy asked for now ("Crear copia ahora"): made only when the disk keeps a day's selling free after
// it, and refused as a disk without room otherwise, with nothing made or deleted. A copy made clears the
// skipped daily copy the settings page tells, and prunes the oldest; a prune that fails is only logged,
// since the copy asked for was made.
Result<void> make_local_copy_now(const LocalBackupState& state);

}  // namespace tarvel
