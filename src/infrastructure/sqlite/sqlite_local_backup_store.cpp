#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/sqlite/restore_source.hpp"
#include "infrastructure/sqlite/side_connection.hpp"

namespace tarvel {
namespace {

EpochMillis modified_ms_of(const struct stat& found) {
    const auto seconds = static_cast<std::int64_t>(found.st_mtim.tv_sec);
    if (seconds < 0) return 0;
    if (seconds > std::numeric_limits<std::int64_t>::max() / 1000 - 1)
        return std::numeric_limits<std::int64_t>::max();
    return seconds * 1000 + found.st_mtim.tv_nsec / 1'000'000;
}

// Follows links, as a listing shows what a name leads to.
Result<BackupFile> read_backup_file(const std::filesystem::path& file) {
    struct stat found {};
    if (::stat(file.c_str(), &found) != 0) return std::unexpected(last_os_error());
    return BackupFile{file.filename().string(), static_cast<std::int64_t>(found.st_size),
                      modified_ms_of(found)};
}

// SQLite's compacted copy of the database as the connection sees it, into a file made private first so
// the copy is never readable by others, not even while it is written. A failed copy leaves no file that
// could pass for a good one.
Result<void> vacuum_into(sqlite3* connection, const std::filesystem::path& target) {
    if (connection == nullptr) return std::unexpected(AppError::internal("la base local está cerrada"));
    TRY_VOID(create_private_file(target));
    auto copied = [&]() -> Result<void> {
        auto statement = TRY(Statement::prepare(connection, "VACUUM INTO ?1"));
        TRY_VOID(statement.bind_text(1, target.string()));
        return statement.run();
    }();
    if (!copied) {
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
    }
    return copied;
}

Result<void> remove_if_there(const std::filesystem::path& file) {
    std::error_code failure;
    std::filesystem::remove(file, failure);
    if (failure) return std::unexpected(os_error(failure));
    return {};
}

std::filesystem::path sidecar(const std::filesystem::path& database, std::string_view suffix) {
    return database.string() + std::string(suffix);
}

}  // namespace

SqliteLocalBackupStore::SqliteLocalBackupStore(std::filesystem::path folder,
                                               std::shared_ptr<LocalDatabase> database)
    : folder_(std::move(folder)), database_(std::move(database)) {}

std::string SqliteLocalBackupStore::backup_folder() {
    return to_well_formed_utf8(folder_.string());
}

Result<void> SqliteLocalBackupStore::create_backup_folder() {
    return create_private_folder(folder_);
}

Result<std::filesystem::path> SqliteLocalBackupStore::copy_path(const std::string& name) const {
    std::filesystem::path path = folder_ / name;
    if (!is_well_formed_utf8(path.string()))
        return std::unexpected(AppError::internal("ruta de respaldo inválida"));
    return path;
}

Result<std::vector<BackupFile>> SqliteLocalBackupStore::list_backups() {
    std::error_code failure;
    const auto status = std::filesystem::status(folder_, failure);
    if (failure || !std::filesystem::exists(status)) return std::vector<BackupFile>{};

    std::filesystem::directory_iterator entries(folder_, failure);
    if (failure) return std::unexpected(os_error(failure));
    std::vector<BackupFile> files;
    for (const std::filesystem::directory_iterator end; entries != end; entries.increment(failure)) {
        if (failure) return std::unexpected(os_error(failure));
        const std::string name = entries->path().filename().string();
        if (!counts_as_backup(name)) continue;
        files.push_back(TRY(read_backup_file(entries->path())));
    }
    if (failure) return std::unexpected(os_error(failure));
    std::sort(files.begin(), files.end(),
              [](const BackupFile& a, const BackupFile& b) { return a.name > b.name; });
    return files;
}

Result<BackupFile> SqliteLocalBackupStore::create_backup(EpochMillis now) {
    TRY_VOID(create_backup_folder());
    const std::string name = dated_copy_name(now);
    std::error_code failure;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder_ / name, failure))) {
        return read_backup_file(folder_ / name);
    }
    const std::filesystem::path target = TRY(copy_path(name));
    {
        // A connection of its own reads one snapshot of everything committed, while sales go on writing
        // through the shared one: a copy of a large database never holds the database lock.
        const SideConnection reader = TRY(open_side_connection(database_->file(), SQLITE_OPEN_READWRITE));
        TRY_VOID(vacuum_into(reader.get(), target));
    }
    TRY_VOID(sync_file(target));
    return read_backup_file(target);
}

Result<std::size_t> SqliteLocalBackupStore::prune_backups(std::string_view just_made) {
    const auto files = TRY(list_backups());
    std::size_t dated = 0;
    std::size_t safety = 0;
    std::size_t deleted = 0;
    for (const auto& file : files) {
        std::size_t& kept = is_safety_copy(file.name) ? safety : dated;
        const std::size_t limit = is_safety_copy(file.name) ? SAFETY_COPIES_KEPT : DATED_COPIES_KEPT;
        if (kept < limit || file.name == just_made) {
            ++kept;
            continue;
        }
        TRY_VOID(remove_if_there(folder_ / file.name));
        ++deleted;
    }
    return deleted;
}

Result<BackupFile> SqliteLocalBackupStore::restore_backup(const std::string& source, EpochMillis now) {
    TRY_VOID(check_restore_source(source));
    const std::filesystem::path staging = database_->file().string() + ".importing";
    TRY_VOID(write_staging_copy(source, staging));

    const std::filesystem::path safety = folder_ / safety_copy_name(now);
    auto replaced = [&]() -> Result<void> {
        TRY_VOID(create_backup_folder());
        TRY(copy_path(safety.filename().string()));
        auto connection = database_->lock();
        TRY_VOID(vacuum_into(connection.handle(), safety));
        TRY_VOID(sync_file(safety));
        return replace_live_file(connection, staging);
    }();
    if (!replaced) {
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        return std::unexpected(replaced.error());
    }
    return read_backup_file(safety);
}

Result<void> SqliteLocalBackupStore::replace_live_file(LocalDatabase::Connection& connection,
                                                       const std::filesystem::path& staging) {
    const std::filesystem::path live = database_->file();
    TRY_VOID(connection.close());
    auto swapped = [&]() -> Result<void> {
        // The close wrote the log back and removed it. A log still there (another connection was reading)
        // holds committed changes of the old file, and left beside the new file it would be replayed
        // into it: keep the old file as it is instead.
        std::error_code failure;
        const auto log_size = std::filesystem::file_size(sidecar(live, "-wal"), failure);
        if (!failure && log_size > 0) {
            return std::unexpected(AppError::internal("otra conexión sigue leyendo la base local"));
        }
        TRY_VOID(remove_if_there(sidecar(live, "-wal")));
        TRY_VOID(remove_if_there(sidecar(live, "-shm")));
        if (::rename(staging.c_str(), live.c_str()) != 0) return std::unexpected(last_os_error());
        return {};
    }();
    if (!swapped) {
        if (auto reopened = connection.reopen(); !reopened) {
            log_line("no se pudo volver a abrir la base local: " + reopened.error().debug_string());
        }
        return swapped;
    }
    // The new file is in place and is what the next start opens; a folder that will not sync changes
    // nothing of that, so the restore stands.
    if (auto synced = sync_folder(live.parent_path()); !synced) {
        log_line("no se pudo asegurar la restauración en el disco: " + synced.error().debug_string());
    }
    return {};
}

Result<BackupFile> SqliteLocalBackupStore::rollback_restore(EpochMillis now) {
    const auto files = TRY(list_backups());
    const auto newest = std::find_if(files.begin(), files.end(),
                                     [](const BackupFile& file) { return is_safety_copy(file.name); });
    if (newest == files.end()) return std::unexpected(AppError::validation(std::string(NO_SAFETY_COPY)));
    return restore_backup((folder_ / newest->name).string(), now);
}

}  // namespace tarvel
