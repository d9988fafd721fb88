#pragma once

#include <filesystem>
#include <memory>

#include "application/ports/local_backup_store.hpp"
#include "infrastructure/sqlite/local_database.hpp"

namespace tarvel {

// The copies live as SQLite files in one private folder. A copy is SQLite's own compacted snapshot
// ("VACUUM INTO") read on a connection of its own, so sales go on meanwhile. A restore never writes over
// the live file: it prepares the chosen database beside it, then, under the database lock, takes the
// safety copy, closes the shared connection and renames the prepared file over "pos.db", so a crash at
// any moment leaves one whole database.
class SqliteLocalBackupStore final : public LocalBackupStore {
  public:
    SqliteLocalBackupStore(std::filesystem::path folder, std::shared_ptr<LocalDatabase> database);

    Result<BackupFile> create_backup(EpochMillis now) override;
    Result<std::vector<BackupFile>> list_backups() override;
    Result<std::size_t> prune_backups(std::string_view just_made) override;
    std::string backup_folder() override;
    Result<void> create_backup_folder() override;
    Result<BackupFile> restore_backup(const std::string& source, EpochMillis now) override;
    Result<BackupFile> rollback_restore(EpochMillis now) override;

  private:
    // The path of a file of the copy folder, refused when it cannot be written as UTF-8 text.
    Result<std::filesystem::path> copy_path(const std::string& name) const;
    // Swaps the prepared file in while the connection is closed; reopens the old file when it cannot.
    Result<void> replace_live_file(LocalDatabase::Connection& connection,
                                   const std::filesystem::path& staging);

    std::filesystem::path folder_;
    std::shared_ptr<LocalDatabase> database_;
};

}  // namespace tarvel
