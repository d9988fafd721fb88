/*
 * Runs a series of steps in transactions that are limited in size and duration, and lets other
 * users of the database in between batches when they are waiting.
 */
#include "infrastructure/sqlite/sqlite_batched_writer.hpp"

#include <sqlite3.h>

#include <thread>

#include "infrastructure/sqlite/sqlite_error.hpp"

namespace tarvel {

Result<void> SqliteBatchedWriter::run_in_batches(std::size_t count,
                                                 const std::function<void(std::size_t)>& step) {
    std::size_t next = 0;
    while (next < count) {
        bool others_waited = false;
        {
            auto connection = database_->lock();
            auto batch = TRY(connection.begin());
            const auto started = std::chrono::steady_clock::now();
            const std::size_t first = next;
            // A batch ends after limits_.steps steps or once limits_.hold has passed, but it
            // always takes at least one step, so a slow step cannot stall the series.
            while (next < count && next - first < limits_.steps &&
                   (next == first || std::chrono::steady_clock::now() - started < limits_.hold)) {
                step(next++);
                // Some failures (a full disk, an I/O error) make SQLite roll back the whole transaction:
                // the steps of this batch are gone, so the series cannot go on as if they stood.
                if (sqlite3_get_autocommit(connection.handle())) {
                    if (is_disk_full(connection.handle()))
                        return std::unexpected(AppError::disk_full(std::string(NO_ROOM_TO_SAVE)));
                    return std::unexpected(AppError::internal("el lote de escrituras se deshizo"));
                }
            }
            TRY_VOID(batch.commit());
            // The waiting count is read while the lock is still held, before the block releases
            // it.
            others_waited = database_->waiting() > 0;
        }
        if (others_waited && next < count) give_way();
    }
    return {};
}

void SqliteBatchedWriter::give_way() const {
    const auto until = std::chrono::steady_clock::now() + limits_.longest_give_way;
    std::uint64_t holds = 0;
    // Sleeps in quiet steps for as long as the count of ended holds keeps changing, so that others
    // can finish their turns, for at most longest_give_way in all.
    do {
        holds = database_->holds_ended();
        std::this_thread::sleep_for(limits_.quiet);
    } while (database_->holds_ended() != holds && std::chrono::steady_clock::now() < until);
}

}  // namespace tarvel
