#include "application/local_backup_loop.hpp"

#include "domain/backup_file_names.hpp"

namespace tarvel {

bool local_copy_due(const std::vector<BackupFile>& listing, EpochMillis now) {
    for (const auto& file : listing) {
        if (!is_safety_copy(file.name)) return now - file.modified_ms >= LOCAL_COPY_INTERVAL_MS;
    }
    return true;
}

Result<void> run_local_copy_turn(const LocalBackupState& state) {
    const auto listing = TRY(state.store->list_backups());
    if (!local_copy_due(listing, state.clock->now_ms())) return {};
    const BackupFile made = TRY(state.store->create_backup(state.clock->now_ms()));
    TRY(state.store->prune_backups(made.name));
    return {};
}

}  // namespace tarvel
