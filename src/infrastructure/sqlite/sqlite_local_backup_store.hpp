#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "application/ports/local_backup_store.hpp"
#include "domain/cloud_mode.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"
#include "infrastructure/sqlite/restore_source.hpp"

namespace tarvel {

// The moments of a restore or undo at which another writer on the disk can change what it finds, or a
// crash can cut it short.
enum class RestoreStep {
    Staging,   // a file's room has been weighed and its staging begins
    Marking,   // the staged file is whole; the restore marker comes next
    Copying,   // the marker is in place; the safety copy comes next
    Swapping,  // the safety copy is whole under its pending name; the swap of the files comes next
    Swapped,   // the staged file is the live one; the safety copy's own name comes next
};

// The copies live as SQLite files in one private folder. A copy is SQLite's own compacted snapshot
// ("VACUUM INTO") read on a connection of its own, so sales go on meanwhile; it is written under a
// hidden temporary name, synced and renamed into place, so a copy that is listed is always whole. A
// restore never writes over the live file: it prepares and checks the chosen database beside it, then,
// under the database lock, carries the receipt numbering forward, leaves the restore marker, takes the
// safety copy under a pending name, closes the shared connection, renames the prepared file over "pos.db"
// and only then gives the safety copy its name, so a crash at any moment leaves one whole database, and a
// safety copy only of a restore that happened (the start after a crash settles the rest by the marker).
// One restore or undo runs at a time. What a copy must hold to be restored depends on the till's `mode`
// (fill_from_copy).
class SqliteLocalBackupStore final : public LocalBackupStore {
  public:
    SqliteLocalBackupStore(std::filesystem::path folder, std::shared_ptr<LocalDatabase> database,
                           CloudMode mode);

    Result<BackupFile> create_backup(EpochMillis now) override;
    Result<std::optional<BackupFile>> create_backup_leaving_room(EpochMillis now, RoomForSales room) override;
    Result<std::vector<BackupFile>> list_backups() override;
    Result<std::size_t> prune_backups(std::string_view just_made) override;
    std::string backup_folder() override;
    Result<void> create_backup_folder() override;
    Result<BackupFile> restore_backup(const std::string& source, EpochMillis now) override;
    Result<BackupFile> restore_received(IncomingFile& file, EpochMillis now) override;
    Result<BackupFile> rollback_restore(EpochMillis now) override;

    // Removes what copies and restores cut short by a crash left behind: temporary copies in the copy
    // folder, staging copies and marker drafts beside the live file. For the start, before any copy runs
    // and after the restore marker has been read: a pending safety copy is the marker's to settle.
    void remove_unfinished_files();

    // For tests that fill the disk at a given step: called at each step, on the thread of the restore.
    void watch_steps(std::function<void(RestoreStep)> watcher) { watcher_ = std::move(watcher); }

  private:
    // The path of a file of the copy folder, refused when it cannot be written as UTF-8 text.
    Result<std::filesystem::path> copy_path(const std::string& name) const;
    // The body of a restore, for a source already checked and staged, while the caller holds the turn;
    // an undo that passed over newer safety copies names them and the copy it puts back.
    Result<BackupFile> restore_staged(StagedRestore staged, EpochMillis now,
                                      const std::optional<OlderCopyPutBack>& older_copy = std::nullopt);
    // Stages a checked file, telling a disk without room as NO_ROOM_TO_RESTORE.
    Result<StagedRestore> stage(const std::filesystem::path& source);
    // Swaps the prepared file in while the connection is closed; reopens the old file when it cannot.
    Result<void> replace_live_file(LocalDatabase::Connection& connection, StagedRestore& staged);

    std::filesystem::path folder_;
    std::shared_ptr<LocalDatabase> database_;
    CloudMode mode_;
    std::mutex restore_turn_;  // held by the one restore or undo under way
    // Set, under the turn, once a restore has put its file in place: the shared connection is closed
    // for good and the program is about to restart, so a later restore or undo is one that overlaps it.
    bool replaced_ = false;
    std::function<void(RestoreStep)> watcher_;
};

}  // namespace tarvel
