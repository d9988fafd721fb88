// Which files a restore syncs. The file that takes the live file's place must be on the disk before the
// rename, and the folder after it; the staging copy it is made from is deleted, so syncing it only costs
// time (half a second and more on a large database). Every sync of this test program goes through the
// two functions below, SQLite's and the program's alike, and is written down while a case watches.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "infrastructure/sqlite/restore_marker.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace {

struct SyncedFile {
    std::string path;  // as the file was named when synced
    ino_t inode = 0;
};

std::atomic<bool> watching = false;
std::mutex synced_mutex;
std::vector<SyncedFile> synced;

void write_down(int fd) {
    if (!watching.load()) return;
    struct stat found {};
    if (::fstat(fd, &found) != 0) return;
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    const std::lock_guard lock(synced_mutex);
    synced.push_back({std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0), found.st_ino});
}

}  // namespace

extern "C" int fsync(int fd) {
    write_down(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    write_down(fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace tarvel {
namespace {

// 2024-03-10 12:00:00 UTC.
constexpr EpochMillis NOON = 1'710'072'000'000;
constexpr EpochMillis HOUR = 3'600'000;

ino_t inode_of(const std::filesystem::path& file) {
    struct stat found {};
    EXPECT_EQ(::stat(file.c_str(), &found), 0) << file;
    return found.st_ino;
}

std::string listed(const std::vector<SyncedFile>& files) {
    std::string text;
    for (const auto& file : files) text += "\n  " + file.path;
    return text;
}

TEST(RestoreSyncs, TheFilePutInPlaceIsSyncedOnceThenItsFolderAndNothingElseOfTheRestoreBesideIt) {
    TempDir dir;
    const std::filesystem::path live = dir / "pos.db";
    const std::filesystem::path folder = dir / "backups";
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    // A till's copy: its terminal, an administrator, and receipt numbers the restore carries forward.
    ASSERT_TRUE(database->lock().execute(
        "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1);"
        "INSERT INTO users (username, display_name, role, password_hash) VALUES ('admin', 'Admin', 'admin', "
        "'$argon2id$x');"
        "INSERT INTO receipt_counters VALUES ('c-a', NULL, 'T1', 'A', 50, 1, 1)"));
    auto store = std::make_unique<SqliteLocalBackupStore>(folder, database, CloudMode::LocalOnly);
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy) << copy.error().debug_string();
    const auto restart = [&] {
        store.reset();
        database.reset();
        database = testing::open_or_fail(dir.path());
        store = std::make_unique<SqliteLocalBackupStore>(folder, database, CloudMode::LocalOnly);
    };

    struct Case {
        std::string_view name;
        std::function<Result<void>()> run;
    };
    const Case cases[] = {
        {"a restore",
         [&]() -> Result<void> {
             TRY(store->restore_backup((folder / copy->name).string(), NOON + HOUR));
             return {};
         }},
        {"an undo",
         [&]() -> Result<void> {
             TRY(store->rollback_restore(NOON + 2 * HOUR));
             return {};
         }},
        // As the start after a restore it cannot open does, with the live file closed.
        {"a start putting the safety copy back",
         [&]() -> Result<void> {
             const std::string newest = store->list_backups().value().front().name;
             store.reset();
             database.reset();
             return put_back_safety_copy(live, folder / newest, CloudMode::LocalOnly);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(synced_mutex);
            synced.clear();
        }
        watching = true;
        const auto ran = c.run();
        watching = false;
        ASSERT_TRUE(ran) << ran.error().debug_string();

        std::vector<SyncedFile> beside_live;  // the staging copy, the staged file and their journals
        std::size_t staged_at = 0;
        for (std::size_t i = 0; i < synced.size(); ++i) {
            if (std::filesystem::path(synced[i].path).filename().string().starts_with("pos.db.importing")) {
                beside_live.push_back(synced[i]);
                staged_at = i;
            }
        }
        ASSERT_EQ(beside_live.size(), 1u) << "synced:" << listed(synced);
        EXPECT_EQ(beside_live.front().inode, inode_of(live)) << "the file now in place";
        bool folder_after = false;
        for (std::size_t i = staged_at + 1; i < synced.size(); ++i)
            folder_after = folder_after || synced[i].path == std::filesystem::canonical(dir.path()).string();
        EXPECT_TRUE(folder_after) << "synced:" << listed(synced);
        restart();
    }
}

}  // namespace
}  // namespace tarvel
