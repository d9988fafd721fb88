/*
 * Decides whether the daily automatic copy is due and runs one pass of it. The shared skipped-copy
 * state records whether the last due copy was held back for disk room.
 */
#include "application/local_backup_loop.hpp"

#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"

namespace tarvel {

bool local_copy_due(const std::vector<BackupFile>& listing, EpochMillis now) {
    const BackupFile* newest = nullptr;
    for (const auto& file : listing) {
        // Same prefix and length, so the latest stamp is the greatest name.
        if (carries_copy_stamp(file.name) && (newest == nullptr || file.name > newest->name)) newest = &file;
    }
    // A copy stamped in the future makes the difference negative, below the interval, so it is not
    // due.
    return newest == nullptr || now - newest->modified_ms >= LOCAL_COPY_INTERVAL_MS;
}

Result<void> run_local_copy_turn(const LocalBackupState& state) {
    const EpochMillis now = state.clock->now_ms();
    if (!local_copy_due(TRY(state.store->list_backups()), now)) {
        state.skipped_copy->clear();
        return {};
    }
    const auto made = TRY(state.store->create_backup_leaving_room(now, RoomForSales::DatabaseSize));
    if (!made) {
        // Still due, so the next pass tries again.
        log_line("no se hizo la copia local: dejaría el disco sin espacio para seguir vendiendo");
        state.skipped_copy->note(now);
        return {};
    }
    state.skipped_copy->clear();
    // Pruning runs only after a new copy exists and is given that copy's name; if pruning fails,
    // its error is returned after the skip note was already cleared.
    TRY(state.store->prune_backups(made->name));
    return {};
}

}  // namespace tarvel
