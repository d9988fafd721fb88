// Restores and copies killed at random moments: a child restores two databases in turn through the real
// store and is killed with SIGKILL; after each kill "pos.db" must open, pass integrity_check and hold
// exactly one of the two, and every copy that is listed must be whole. Another child makes copy after
// copy and is killed alike. TARVEL_RESTORE_KILLS sets the number of kills (100 by default) and
// TARVEL_RESTORE_KILL_SEED the seed (printed, to replay a failure).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "domain/backup_file_names.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "shell/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::open_or_fail;
using testing::RawDatabase;

std::int64_t env_or(const char* name, std::int64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::stoll(value) : fallback;
}

// What the kill test compares: which database, how many rows, how many bytes of them.
std::string content_of(const std::filesystem::path& folder) {
    RawDatabase db(folder);
    return db.value(
        "SELECT MIN(terminal_id) || ' ' || COUNT(DISTINCT terminal_id) || ' ' || COUNT(*) || ' ' || "
        "SUM(length(detail)) FROM audit_log");
}

// Every file the copy folder lists as a copy opens and passes integrity_check; answers how many there are.
std::size_t expect_listed_copies_whole(const std::filesystem::path& folder) {
    std::size_t listed = 0;
    if (!std::filesystem::exists(folder)) return listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!counts_as_backup(name)) continue;
        ++listed;
        sqlite3* connection = nullptr;
        EXPECT_EQ(sqlite3_open_v2(entry.path().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        std::string answer = "<no answer>";
        if (sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        } else {
            answer = sqlite3_errmsg(connection);
        }
        sqlite3_finalize(check);
        sqlite3_close_v2(connection);
        EXPECT_EQ(answer, "ok") << name << " is listed but not whole";
    }
    return listed;
}

// The loop's database and its two restore sources, made by the loop itself.
void set_up_loop_folder(const TempDir& dir) {
    ChildProcess setup({TARVEL_RESTORE_LOOP_EXE, dir.path().string(), "setup"}, {});
    ASSERT_TRUE(setup.started());
    ASSERT_EQ(setup.wait_exit(), 0);
}

std::uint64_t seed_for_this_run() {
    return static_cast<std::uint64_t>(env_or("TARVEL_RESTORE_KILL_SEED", std::random_device{}()));
}

TEST(RestoreKill, ACopyKilledAtAnyMomentIsNeverListedHalfWrittenAndItsLeftoverGoesAtStart) {
    const std::int64_t kills = std::max<std::int64_t>(env_or("TARVEL_RESTORE_KILLS", 100) / 3, 1);
    const auto seed = seed_for_this_run();
    std::cout << "TARVEL_RESTORE_KILL_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);

    TempDir dir;
    const std::string exe = TARVEL_RESTORE_LOOP_EXE;
    ASSERT_NO_FATAL_FAILURE(set_up_loop_folder(dir));
    for (std::int64_t round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        {
            ChildProcess child({exe, dir.path().string(), "copy"}, {});
            ASSERT_TRUE(child.started());
            ASSERT_EQ(child.read_line(20s), "copying") << "the child did not start copying";
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 60'000));
        }  // killed here, with SIGKILL
        expect_listed_copies_whole(dir / "backups");
    }
    auto database = open_or_fail(dir.path());
    ASSERT_NE(database, nullptr);
    SqliteLocalBackupStore(dir / "backups", database, CloudMode::LocalOnly).remove_unfinished_files();
    for (const auto& entry : std::filesystem::directory_iterator(dir / "backups")) {
        EXPECT_TRUE(counts_as_backup(entry.path().filename().string())) << entry.path();
    }
}

TEST(RestoreKill, ARestoreKilledAtAnyMomentLeavesTheOldOrTheNewDatabaseWhole) {
    const std::int64_t kills = env_or("TARVEL_RESTORE_KILLS", 100);
    const auto seed = seed_for_this_run();
    std::cout << "TARVEL_RESTORE_KILLS=" << kills << " TARVEL_RESTORE_KILL_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);

    TempDir dir;
    const std::string exe = TARVEL_RESTORE_LOOP_EXE;
    ASSERT_NO_FATAL_FAILURE(set_up_loop_folder(dir));
    const std::string a = content_of(dir / "a");
    const std::string b = content_of(dir / "b");
    ASSERT_TRUE(a.starts_with("a 1 2000")) << a;
    ASSERT_TRUE(b.starts_with("b 1 3000")) << b;

    // The content before each kill: finding it again means the restore under way left no trace.
    std::string before = content_of(dir.path());
    int kept_old = 0;
    for (std::int64_t round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        {
            ChildProcess child({exe, dir.path().string(), "run"}, {});
            ASSERT_TRUE(child.started());
            ASSERT_EQ(child.read_line(20s), "restoring") << "the child did not start a restore";
            // One restore of these files takes about a tenth of a second: the kill lands anywhere in it.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 120'000));
        }  // killed here, with SIGKILL
        {
            RawDatabase db(dir.path());
            ASSERT_EQ(db.value("PRAGMA integrity_check"), "ok");
        }
        const std::string found = content_of(dir.path());
        ASSERT_TRUE(found == a || found == b) << found;
        expect_listed_copies_whole(dir / "backups");
        if (found == before) ++kept_old;
        before = found;
    }
    std::cout << "the old database stayed after " << kept_old << " kills, the new one after "
              << kills - kept_old << "\n";
}

}  // namespace
}  // namespace tarvel
