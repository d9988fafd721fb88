#include "app/start_after_restore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "application/older_copy_notice.hpp"
#include "domain/backup_file_names.hpp"
#include "infrastructure/platform/file_restore_failure_notice.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

constexpr std::string_view SAFETY_COPY = "pos-before-restore-20240310-110000.db";

// A database of the program's holding one user, placed at `file` by a rename (so as a new file, as
// every restore and put-back places one).
void place_database_of(const std::string& user, const std::filesystem::path& file) {
    TempDir made;
    ASSERT_NE(testing::open_or_fail(made.path()), nullptr);
    {
        testing::RawDatabase db(made.path());
        db.exec("INSERT INTO users (username, display_name, role, password_hash) VALUES ('" + user + "', '" +
                user + "', 'admin', '$argon2id$x')");
        db.exec("INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1)");
    }
    std::filesystem::copy_file(made / "pos.db", file.string() + ".new");
    std::filesystem::rename(file.string() + ".new", file);
}

// The start of the program on the data folder, as far as opening the live file and removing what a crash
// left unfinished.
Result<AppServices> start_after_restore(const std::filesystem::path& data, RestoreFailureNotice& notice) {
    return build_after_restore(data, CloudMode::LocalOnly, notice, [&]() -> Result<AppServices> {
        auto opened = open_local_database(data);
        if (!opened) return std::unexpected(opened.error());
        SqliteLocalBackupStore(data / BACKUP_FOLDER_NAME, *opened, CloudMode::LocalOnly)
            .remove_unfinished_files();
        return AppServices{};
    });
}

std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A data folder before an undo: "beto" running, the safety copy `put_back` holding "ana" and, newer than it,
// the safety copies `broken`, each of it cut short, which the undo passes over.
void place_folder_to_undo(const std::filesystem::path& data, const std::string& put_back,
                          const std::vector<std::string>& broken) {
    const std::filesystem::path copies = data / BACKUP_FOLDER_NAME;
    std::filesystem::create_directories(copies);
    ASSERT_NO_FATAL_FAILURE(place_database_of("ana", copies / put_back));
    for (const auto& name : broken) {
        std::filesystem::copy_file(copies / put_back, copies / name);
        std::filesystem::resize_file(copies / name, std::filesystem::file_size(copies / name) / 3);
    }
    ASSERT_NO_FATAL_FAILURE(place_database_of("beto", data / LOCAL_DATABASE_FILE_NAME));
}

// A restored file the program cannot start on.
void place_broken_file(const std::filesystem::path& file) {
    std::ofstream(file.string() + ".new") << "esto no es una base de datos, solo texto";
    std::filesystem::rename(file.string() + ".new", file);
}

// The notice must be told once exactly when the safety copy was put back, whatever moment a kill cut the
// start that put it back short at: each case leaves the files as such a kill does, then starts again.
TEST(StartAfterRestore, TheNoticeIsToldOnceWheneverTheSafetyCopyWasPutBack) {
    struct Case {
        std::string_view name;
        std::function<void(const std::filesystem::path& live)> left_by_kill;
        std::vector<std::string> users_after_start;
        bool told;
    };
    const auto put_back = [](const std::filesystem::path& live) {
        ASSERT_TRUE(put_back_safety_copy(live, live.parent_path() / BACKUP_FOLDER_NAME / SAFETY_COPY,
                                         CloudMode::LocalOnly));
    };
    const Case cases[] = {
        {"the restore finished and its file starts", [](const std::filesystem::path&) {}, {"beto"}, false},
        {"killed after the put-back, before the notice",
         [&](const std::filesystem::path& live) {
             place_broken_file(live);
             put_back(live);
         },
         {"ana"},
         true},
        // The marker names the file about to go into place, but the rename never came.
        {"killed before the put-back's rename, the restored file starting now",
         [&](const std::filesystem::path& live) {
             put_back(live);
             place_database_of("beto", live);
         },
         {"beto"},
         false},
        {"killed before the put-back's rename, the restored file failing again",
         [&](const std::filesystem::path& live) {
             put_back(live);
             place_broken_file(live);
         },
         {"ana"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const std::filesystem::path live = data / LOCAL_DATABASE_FILE_NAME;
        std::filesystem::create_directories(data / BACKUP_FOLDER_NAME);
        ASSERT_NO_FATAL_FAILURE(place_database_of("ana", data / BACKUP_FOLDER_NAME / SAFETY_COPY));
        ASSERT_NO_FATAL_FAILURE(place_database_of("beto", live));
        // Its staged file, named in the marker, has taken the live file's place.
        ASSERT_TRUE(write_restore_marker(live, std::string(SAFETY_COPY), data / "pos.db.importing-Ab12Cd"));
        ASSERT_NO_FATAL_FAILURE(c.left_by_kill(live));

        FileRestoreFailureNotice notice(data / RESTORE_FAILURE_NOTICE_FILE_NAME);
        const auto started = start_after_restore(data.path(), notice);
        ASSERT_TRUE(started) << started.error().debug_string();
        EXPECT_FALSE(read_restore_marker(live));
        {
            testing::RawDatabase db(data.path());
            EXPECT_EQ(db.column("SELECT username FROM users"), c.users_after_start);
        }
        const auto told = notice.take();
        ASSERT_TRUE(told);
        EXPECT_EQ(*told, c.told ? std::optional<std::string>(RESTORED_DATABASE_FAILED) : std::nullopt);
        EXPECT_EQ(notice.take(), Result<std::optional<std::string>>(std::nullopt)) << "told once";
        // Put back, the copy is the running data, of a restore undone: no undo may take it, no pruning count
        // it.
        EXPECT_EQ(std::filesystem::exists(data / BACKUP_FOLDER_NAME / SAFETY_COPY), !c.told);
    }
}

// An undo whose newest safety copies the restore's checks refuse puts back an older one; the start after
// it tells an administrator which, and which it passed over, so that nobody takes that older state for
// the one before the last restore. An undo that passed over nothing tells nothing.
TEST(StartAfterRestore, AnUndoThatPassedOverNewerCopiesIsToldWhichCopyItPutBack) {
    struct Case {
        std::string_view name;
        std::vector<std::string> broken;  // newer safety copies, cut short
        std::optional<std::string> told;
    };
    const std::string put_back = "pos-before-restore-20240310-110000.db";
    const Case cases[] = {
        {"nothing passed over", {}, std::nullopt},
        {"one copy passed over",
         {"pos-before-restore-20240310-120000.db"},
         "Al devolver el cambio se puso la copia «" + put_back +
             "», porque la copia más reciente «pos-before-restore-20240310-120000.db» no se pudo usar."},
        {"two copies passed over",
         {"pos-before-restore-20240310-130000.db", "pos-before-restore-20240310-120000.db"},
         "Al devolver el cambio se puso la copia «" + put_back +
             "», porque las copias más recientes «pos-before-restore-20240310-130000.db» y "
             "«pos-before-restore-20240310-120000.db» no se pudieron usar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const std::filesystem::path copies = data / BACKUP_FOLDER_NAME;
        ASSERT_NO_FATAL_FAILURE(place_folder_to_undo(data.path(), put_back, c.broken));
        {
            auto database = testing::open_or_fail(data.path());
            SqliteLocalBackupStore store(copies, database, CloudMode::LocalOnly);
            const auto undone = store.rollback_restore(1'710'082'800'000);  // 14:00
            ASSERT_TRUE(undone) << undone.error().debug_string();
        }

        FileRestoreFailureNotice notice(data / RESTORE_FAILURE_NOTICE_FILE_NAME);
        const auto started = start_after_restore(data.path(), notice);
        ASSERT_TRUE(started) << started.error().debug_string();
        {
            testing::RawDatabase db(data.path());
            EXPECT_EQ(db.column("SELECT username FROM users"), std::vector<std::string>{"ana"});
        }
        const auto told = notice.take();
        ASSERT_TRUE(told) << told.error().debug_string();
        EXPECT_EQ(*told, c.told);
        EXPECT_EQ(notice.take(), Result<std::optional<std::string>>(std::nullopt)) << "told once";
    }
}

// An undo killed at each of its steps leaves its files as they are on the disk at that moment; the start on
// them runs on the data of that side of the swap, with the safety copies of the restores that happened, and
// tells which older copy the undo put back only when it did put one back.
TEST(StartAfterRestore, AnUndoCutShortTellsWhichCopyItPutBackOnlyOnceItsSwapHappened) {
    struct Case {
        std::string_view name;
        RestoreStep killed_at;
        bool swapped;
    };
    const Case cases[] = {
        {"before its marker", RestoreStep::Marking, false},
        {"with its marker in place", RestoreStep::Copying, false},
        {"with its safety copy in the folder", RestoreStep::Swapping, false},
        {"right after its swap", RestoreStep::Swapped, true},
    };
    const std::string put_back = "pos-before-restore-20240310-110000.db";
    const std::string broken = "pos-before-restore-20240310-120000.db";
    const std::string taken_by_the_undo = "pos-before-restore-20240310-140000.db";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const std::filesystem::path copies = data / BACKUP_FOLDER_NAME;
        ASSERT_NO_FATAL_FAILURE(place_folder_to_undo(data.path(), put_back, {broken}));

        TempDir killed;  // the data folder as the kill left it
        {
            auto database = testing::open_or_fail(data.path());
            SqliteLocalBackupStore store(copies, database, CloudMode::LocalOnly);
            store.watch_steps([&](RestoreStep step) {
                if (step != c.killed_at) return;
                for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
                    const auto to = killed / std::filesystem::relative(entry.path(), data.path());
                    if (entry.is_directory()) {
                        std::filesystem::create_directories(to);
                    } else if (!entry.path().string().ends_with("-shm")) {  // rebuilt by the next opening
                        std::filesystem::copy_file(entry.path(), to);
                    }
                }
            });
            ASSERT_TRUE(store.rollback_restore(1'710'079'200'000));  // 14:00
        }

        FileRestoreFailureNotice notice(killed / RESTORE_FAILURE_NOTICE_FILE_NAME);
        const auto started = start_after_restore(killed.path(), notice);
        ASSERT_TRUE(started) << started.error().debug_string();
        {
            testing::RawDatabase db(killed.path());
            EXPECT_EQ(db.column("SELECT username FROM users"),
                      std::vector<std::string>{c.swapped ? "ana" : "beto"});
        }
        std::set<std::string> safety_copies{put_back, broken};
        if (c.swapped) safety_copies.insert(taken_by_the_undo);
        const auto entries = entries_of(killed / BACKUP_FOLDER_NAME);
        std::set<std::string> listed;
        std::ranges::copy_if(entries, std::inserter(listed, listed.end()), counts_as_backup);
        EXPECT_EQ(listed, safety_copies);
        EXPECT_FALSE(
            std::ranges::any_of(entries, [](const std::string& name) { return name.starts_with("."); }))
            << "nothing of the undo waits under a hidden name: " << ::testing::PrintToString(entries);
        const auto told = notice.take();
        ASSERT_TRUE(told) << told.error().debug_string();
        EXPECT_EQ(*told, c.swapped ? std::optional(older_copy_notice(put_back, {broken})) : std::nullopt);
    }
}

}  // namespace
}  // namespace tarvel
