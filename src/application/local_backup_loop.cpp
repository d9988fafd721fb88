#include "application/local_backup_loop.hpp"

#include "domain/backup_file_names.hpp"

namespace tarvel {

bool local_copy_due(const std::vector<BackupFile>& listing, EpochMillis now) {
    const BackupFile* newest = nullptr;
    for (const auto& file : listing) {
        // Same prefix and length, so the latest stamp is the greatest name.
        if (carries_copy_stamp(file.name) && (newest == nullptr || file.name > newest->name)) newest = &file;
    }
    return newest == nullptr || now - newest->modified_ms >= LOCAL_COPY_INTERVAL_MS;
}

Result<void> run_local_copy_turn(const LocalBackupState& state) {
    const auto listing = TRY(state.store->list_backups());
    if (!local_copy_due(listing, state.clock->now_ms())) return {};
    const BackupFile made = TRY(state.store->create_backup(state.clock->now_ms()));
    TRY(state.store->prune_backups(made.name));
    return {};
}

}  // namespace tarvel
