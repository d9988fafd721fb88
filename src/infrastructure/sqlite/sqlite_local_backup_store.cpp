#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "domain/unicode_text.hpp"
#include "infrastructure/platform/disk_room.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/platform/file_restore_failure_notice.hpp"
#include "infrastructure/platform/pending_safety_copy.hpp"
#include "infrastructure/platform/received_file.hpp"
#include "infrastructure/sqlite/receipt_numbers_forward.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"
#include "infrastructure/sqlite/restore_source.hpp"
#include "infrastructure/sqlite/side_connection.hpp"
#include "infrastructure/sqlite/sqlite_error.hpp"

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

// SQLite's compacted copy of the database as the connection sees it, written under a hidden name of its
// own (made private before anything is written, so the copy is never readable by others), synced, and
// renamed to `target` only when whole. Something already at `target` is never replaced. A failed copy
// leaves nothing behind; one the disk has no room for is DiskFull with the sentence `no_room`.
Result<void> write_copy(sqlite3* connection, const std::filesystem::path& target, std::string_view no_room) {
    if (connection == nullptr) return std::unexpected(AppError::internal("la base local está cerrada"));
    const std::filesystem::path folder = target.parent_path();
    auto made = create_private_temporary(folder, UNFINISHED_COPY_PREFIX);
    if (!made) return std::unexpected(with_no_room_sentence(std::move(made).error(), no_room));
    const std::filesystem::path unfinished = *made;
    auto copied = [&]() -> Result<void> {
        {
            auto statement = TRY(Statement::prepare(connection, "VACUUM INTO ?1"));
            TRY_VOID(statement.bind_text(1, unfinished.string()));
            TRY_VOID(statement.run());
        }
        TRY_VOID(sync_file(unfinished));
        return rename_without_replacing(unfinished, target);
    }();
    if (!copied) {
        // With the journal SQLite leaves beside a copy it could not finish.
        std::error_code ignored;
        std::filesystem::remove(unfinished, ignored);
        std::filesystem::remove(unfinished.string() + "-journal", ignored);
        return std::unexpected(with_no_room_sentence(std::move(copied).error(), no_room));
    }
    // The copy is whole under its name; a folder that will not sync only leaves the name less durable.
    if (auto synced = sync_folder(folder); !synced) {
        log_line("no se pudo asegurar la copia en el disco: " + synced.error().debug_string());
    }
    return {};
}

std::filesystem::path sidecar(const std::filesystem::path& database, std::string_view suffix) {
    return database.string() + std::string(suffix);
}

// The length of a file; nothing for one not there.
std::uint64_t length_of(const std::filesystem::path& file) {
    std::error_code failure;
    const std::uint64_t length = std::filesystem::file_size(file, failure);
    return failure ? 0 : length;
}

// The live file and its log: what SQLite's compacted copy of the database is never larger than.
std::uint64_t live_database_bytes(const std::filesystem::path& live) {
    return length_of(live) + length_of(sidecar(live, "-wal"));
}

// What a copy leaves free beside the live file for the sales after it.
std::uint64_t room_for_sales(const std::filesystem::path& live, RoomForSales room) {
    switch (room) {
        case RoomForSales::DatabaseSize:
            return live_database_bytes(live);
        // The log holds what was sold since it was last written back: a day's selling may need it again.
        case RoomForSales::DayOfSales:
            return std::max(DAY_OF_SALES_BYTES, length_of(sidecar(live, "-wal")));
    }
    return live_database_bytes(live);
}

// The copies of `files` (in list order) that pruning deletes once `dated_to_come` newer dated copies are
// kept beside them; never `just_made`.
std::vector<BackupFile> past_keeping(const std::vector<BackupFile>& files, std::size_t dated_to_come,
                                     std::string_view just_made) {
    std::size_t dated = dated_to_come;
    std::size_t safety = 0;
    std::vector<BackupFile> past;
    for (const auto& file : files) {
        std::size_t& kept = is_safety_copy(file.name) ? safety : dated;
        const std::size_t limit = is_safety_copy(file.name) ? SAFETY_COPIES_KEPT : DATED_COPIES_KEPT;
        if (kept < limit || file.name == just_made) {
            ++kept;
            continue;
        }
        past.push_back(file);
    }
    return past;
}

}  // namespace

SqliteLocalBackupStore::SqliteLocalBackupStore(std::filesystem::path folder,
                                               std::shared_ptr<LocalDatabase> database, CloudMode mode)
    : folder_(std::move(folder)), database_(std::move(database)), mode_(mode) {}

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
              [](const BackupFile& a, const BackupFile& b) { return listed_before(a.name, b.name); });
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
        auto written = write_copy(reader.get(), target, NO_ROOM_TO_COPY);
        // The button and the daily copy in the same second: the one renamed first is the second's copy.
        if (!written && !std::filesystem::exists(std::filesystem::symlink_status(target, failure))) {
            return std::unexpected(written.error());
        }
    }
    return read_backup_file(target);
}

Result<std::optional<BackupFile>> SqliteLocalBackupStore::create_backup_leaving_room(EpochMillis now,
                                                                                     RoomForSales room) {
    const std::filesystem::path live = database_->file();
    const std::uint64_t copy = live_database_bytes(live);
    const std::vector<BackupFile> pruned = past_keeping(TRY(list_backups()), 1, "");
    std::uint64_t freed = 0;
    for (const auto& file : pruned) freed += static_cast<std::uint64_t>(file.size_bytes);
    const RoomNeed for_sales{live.parent_path(), room_for_sales(live, room)};
    if (!TRY(disks_have_room({{folder_, copy}, for_sales}))) {
        if (freed == 0 || !TRY(disks_have_room({{folder_, copy, freed}, for_sales}))) return std::nullopt;
        // Pruning would delete them right after the copy; deleted first, they make the room it needs.
        for (const auto& file : pruned) TRY_VOID(remove_if_there(folder_ / file.name));
    }
    return TRY(create_backup(now));
}

Result<std::size_t> SqliteLocalBackupStore::prune_backups(std::string_view just_made) {
    std::size_t deleted = 0;
    for (const auto& file : past_keeping(TRY(list_backups()), 0, just_made)) {
        TRY_VOID(remove_if_there(folder_ / file.name));
        ++deleted;
    }
    return deleted;
}

namespace {

AppError restore_under_way() {
    return AppError::validation("Ya hay una restauración en curso.");
}

AppError no_room_to_restore() {
    return AppError::disk_full(std::string(NO_ROOM_TO_RESTORE));
}

// A restore or undo that meets a disk without room, wherever it does, says so, never that a file is bad.
AppError as_restoring(AppError error) {
    return with_no_room_sentence(std::move(error), NO_ROOM_TO_RESTORE);
}

template <class T>
Result<T> told_as_restoring(Result<T> result) {
    if (!result) return std::unexpected(as_restoring(std::move(result).error()));
    return result;
}

std::uint64_t times(std::uint64_t length, std::uint64_t count) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return length > most / count ? most : length * count;
}

// Room for what a restore writes: `staging` bytes beside the live file, then the safety copy in the copy
// folder, SQLite's compacted copy of the live file, which is no larger than the file and its log.
Result<void> check_room_to_restore(const std::filesystem::path& live, const std::filesystem::path& copies,
                                   std::uint64_t staging) {
    const std::uint64_t safety_copy = live_database_bytes(live);
    if (!TRY(disks_have_room({{live.parent_path(), staging}, {copies, safety_copy}})))
        return std::unexpected(no_room_to_restore());
    return {};
}

// Staging copies the chosen file's pages, then builds the restored file of its rows beside that copy, so
// the disk must hold the file twice, besides the safety copy.
Result<void> check_room_to_stage(const std::filesystem::path& source, const std::filesystem::path& live,
                                 const std::filesystem::path& copies) {
    std::error_code failure;
    const std::uint64_t length = std::filesystem::file_size(source, failure);
    if (failure) return std::unexpected(os_error(failure));
    return check_room_to_restore(live, copies, times(length, 2));
}

}  // namespace

Result<BackupFile> SqliteLocalBackupStore::restore_backup(const std::string& source, EpochMillis now) {
    std::unique_lock turn(restore_turn_, std::try_to_lock);
    if (!turn.owns_lock() || replaced_) return std::unexpected(restore_under_way());
    TRY_VOID(check_restore_source(source));
    TRY_VOID(check_room_to_stage(source, database_->file(), folder_));
    return restore_staged(TRY(stage(source)), now);
}

Result<BackupFile> SqliteLocalBackupStore::restore_received(IncomingFile& file, EpochMillis now) {
    std::unique_lock turn(restore_turn_, std::try_to_lock);
    if (!turn.owns_lock() || replaced_) return std::unexpected(restore_under_way());
    const std::filesystem::path live = database_->file();
    auto staged = [&]() -> Result<StagedRestore> {
        // Staging copies what arrived, then builds the restored file of its rows beside that copy, so the
        // disk must hold it three times, besides the safety copy. Both are weighed before a byte is taken:
        // a disk without room for the file and its staging refuses it as any file sent.
        if (TRY(disk_has_room(live.parent_path(), file.length(), times(file.length(), 2))))
            TRY_VOID(check_room_to_restore(live, folder_, times(file.length(), 3)));
        const ReceivedFile received = TRY(ReceivedFile::receive(
            file, live.parent_path(), received_file_prefix(live), times(file.length(), 2)));
        TRY_VOID(check_restore_source(received.path()));
        return stage(received.path());
    }();
    return restore_staged(TRY(std::move(staged)), now);
}

Result<BackupFile> SqliteLocalBackupStore::rollback_restore(EpochMillis now) {
    std::unique_lock turn(restore_turn_, std::try_to_lock);
    if (!turn.owns_lock() || replaced_) return std::unexpected(restore_under_way());
    // Newest first; a safety copy that a crash cut short, or that was damaged since, is passed over, and
    // the start after the undo says which copy was put back.
    std::vector<std::string> passed_over;
    for (const auto& file : TRY(list_backups())) {
        if (!is_safety_copy(file.name)) continue;
        const std::filesystem::path source = folder_ / file.name;
        // A disk without room fails every copy alike, before staging or during it: it ends the undo with
        // nothing changed, and only a copy refused for what it holds is passed over.
        TRY_VOID(check_room_to_stage(source, database_->file(), folder_));
        auto staged = [&]() -> Result<StagedRestore> {
            TRY_VOID(told_as_restoring(check_restore_source(source)));
            return stage(source);
        }();
        if (staged) {
            std::optional<OlderCopyPutBack> older;
            if (!passed_over.empty()) older = OlderCopyPutBack{file.name, std::move(passed_over)};
            return restore_staged(std::move(*staged), now, older);
        }
        if (staged.error().kind() != AppError::Kind::Validation) return std::unexpected(staged.error());
        log_line("copia de seguridad pasada por alto al devolver el cambio: " + file.name);
        passed_over.push_back(file.name);
    }
    return std::unexpected(AppError::validation(std::string(NO_SAFETY_COPY)));
}

Result<StagedRestore> SqliteLocalBackupStore::stage(const std::filesystem::path& source) {
    if (watcher_) watcher_(RestoreStep::Staging);
    return told_as_restoring(StagedRestore::prepare(source, database_->file(), mode_));
}

Result<BackupFile> SqliteLocalBackupStore::restore_staged(StagedRestore staged, EpochMillis now,
                                                          const std::optional<OlderCopyPutBack>& older_copy) {
    const std::filesystem::path live = database_->file();
    std::vector<std::string> taken;
    for (const auto& file : TRY(list_backups())) taken.push_back(file.name);
    const std::string safety_name = safety_copy_name(now, taken);
    const std::filesystem::path safety = TRY(copy_path(safety_name));
    const std::filesystem::path pending = TRY(copy_path(pending_safety_copy_name(safety_name)));
    TRY_VOID(told_as_restoring(create_backup_folder()));
    const auto at = [this](RestoreStep step) {
        if (watcher_) watcher_(step);
    };
    auto connection = database_->lock();
    auto swapped = [&]() -> Result<void> {
        // Under the lock, so no sale comes between the numbers read and the swap.
        TRY_VOID(carry_receipt_numbers_forward(connection, staged.file(), now));
        TRY_VOID(sync_file(staged.file()));
        at(RestoreStep::Marking);
        // Before the copy: a start after a crash finds every pending copy named by a marker.
        TRY_VOID(write_restore_marker(live, safety_name, staged.file(), older_copy));
        at(RestoreStep::Copying);
        TRY_VOID(write_copy(connection.handle(), pending, NO_ROOM_TO_RESTORE));
        at(RestoreStep::Swapping);
        return replace_live_file(connection, staged);
    }();
    if (!swapped) {
        // The live file stays as it was, so the copy of it and then its marker go: named, the copy would be
        // the newest safety copy, the one the next undo takes in place of the one it should put back.
        if (auto removed = remove_pending_safety_copy(folder_, safety_name); !removed) {
            log_line("no se pudo quitar la copia de una restauración que no se hizo: " +
                     removed.error().debug_string());
        }
        // A marker that stays must keep finding its staged file, or the next start would take the restore
        // for made.
        if (!remove_restore_marker(live)) staged.keep();
        return std::unexpected(as_restoring(std::move(swapped).error()));
    }
    replaced_ = true;
    at(RestoreStep::Swapped);
    // The restore is made whatever follows: a copy left under its pending name is named by the next start.
    auto named = name_pending_safety_copy(folder_, safety_name);
    if (!named) log_line("no se pudo dar su nombre a la copia de seguridad: " + named.error().debug_string());
    if (auto made = read_backup_file(named ? safety : pending))
        return BackupFile{safety_name, made->size_bytes, made->modified_ms};
    return BackupFile{safety_name, 0, now};
}

Result<void> SqliteLocalBackupStore::replace_live_file(LocalDatabase::Connection& connection,
                                                       StagedRestore& staged) {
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
        if (::rename(staged.file().c_str(), live.c_str()) != 0) return std::unexpected(last_os_error());
        staged.keep();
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

void SqliteLocalBackupStore::remove_unfinished_files() {
    const std::filesystem::path live = database_->file();
    const auto remove_matching = [](const std::filesystem::path& folder, const auto& unfinished) {
        std::error_code failure;
        std::filesystem::directory_iterator entries(folder, failure);
        for (const std::filesystem::directory_iterator end; !failure && entries != end;
             entries.increment(failure)) {
            if (!unfinished(entries->path().filename().string())) continue;
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
            log_line("se quitó un archivo a medio escribir: " + entries->path().string());
        }
    };
    remove_matching(folder_,
                    [](const std::string& name) { return name.starts_with(UNFINISHED_COPY_PREFIX); });
    remove_matching(live.parent_path(), [&live](const std::string& name) {
        return is_staging_leftover(live, name) || is_restore_marker_draft(live, name) ||
               is_restore_failure_notice_draft(name);
    });
}

}  // namespace tarvel
