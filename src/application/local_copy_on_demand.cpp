#include "application/local_copy_on_demand.hpp"

#include "domain/log.hpp"

namespace tarvel {

Result<void> make_local_copy_now(const LocalBackupState& state) {
    const auto made =
        TRY(state.store->create_backup_leaving_room(state.clock->now_ms(), RoomForSales::DayOfSales));
    if (!made) return std::unexpected(AppError::disk_full(std::string(NO_ROOM_TO_SELL_AFTER_COPY)));
    state.skipped_copy->clear();
    // A copy that pruning could not delete goes at its next pass.
    if (auto pruned = state.store->prune_backups(made->name); !pruned) {
        log_line("no se pudieron borrar las copias antiguas: " + pruned.error().debug_string());
    }
    return {};
}

}  // namespace tarvel
