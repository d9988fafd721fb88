#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "application/local_backup_loop.hpp"
#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// 2024-03-10 12:00:00 UTC; the tests run with TZ=UTC.
constexpr EpochMillis NOON = 1'710'072'000'000;
constexpr EpochMillis HOUR = 3'600'000;
constexpr EpochMillis DAY = 24 * HOUR;

User cashier(std::int64_t id, std::string name) {
    User user;
    user.id = id;
    user.username = std::move(name);
    user.display_name = user.username;
    return user;
}

std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void touch(const std::filesystem::path& file, std::string_view content = "x") {
    std::ofstream(file, std::ios::binary) << content;
}

void set_modified(const std::filesystem::path& file, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat found {};
    EXPECT_EQ(::stat(path.c_str(), &found), 0) << path;
    return found.st_mode & 0777;
}

class SqliteLocalBackupStoreTest : public ::testing::Test {
  protected:
    void add_user(const std::string& username) {
        SqliteUserRepository users(database);
        const auto saved = users.save_user(cashier(++last_user_id, username));
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    // The content these tests compare: the user names, in order.
    static std::vector<std::string> users_in(const std::filesystem::path& file) {
        sqlite3* connection = nullptr;
        std::vector<std::string> names;
        if (sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection, "SELECT username FROM users ORDER BY username", -1, &statement,
                               nullptr);
            while (statement && sqlite3_step(statement) == SQLITE_ROW) {
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(connection);
        return names;
    }

    // What the restarted program sees: the live file opened anew.
    void restart() {
        database.reset();
        database = testing::open_or_fail(dir.path());
        store = std::make_unique<SqliteLocalBackupStore>(folder, database);
    }

    std::filesystem::path live() const { return dir / "pos.db"; }

    std::int64_t last_user_id = 0;
    TempDir dir;
    std::filesystem::path folder = dir / "backups";
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    std::unique_ptr<SqliteLocalBackupStore> store =
        std::make_unique<SqliteLocalBackupStore>(folder, database);
};

TEST_F(SqliteLocalBackupStoreTest, ListsOnlyCopiesSafetyCopiesFirstThenNewestFirst) {
    const auto empty = store->list_backups();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(store->backup_folder(), folder.string());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "neither listing nor asking the path makes the folder";

    std::filesystem::create_directories(folder);
    struct Entry {
        std::string name;
        std::string content;
        std::int64_t modified_s;
        bool listed;
    };
    const Entry entries[] = {
        {"pos-20240309-080000.db", "earlier", 1'709'971'200, true},
        {"pos-20240310-080000.db", "later copy", 1'710'057'600, true},
        {"pos-before-restore-20230310-080000.db", "safety", 1'678'435'200, true},
        {"POS-20240311-080000.DB", "upper case", 1'710'144'000, false},
        {"pos-20240311-080000.DB", "upper-case extension", 1'710'144'000, false},
        {"notas.txt", "text", 1'710'144'000, false},
        {"pos-\xff\xfe.db", "not UTF-8", 1'710'144'000, false},
        {"pos-antes-de-1970.db", "old", -86'400, true},
    };
    for (const auto& entry : entries) {
        touch(folder / entry.name, entry.content);
        set_modified(folder / entry.name, entry.modified_s);
    }

    const auto listed = store->list_backups();
    ASSERT_TRUE(listed) << listed.error().debug_string();
    const std::vector<BackupFile> expected = {
        {"pos-before-restore-20230310-080000.db", 6, 1'678'435'200'000},
        {"pos-antes-de-1970.db", 3, 0},
        {"pos-20240310-080000.db", 10, 1'710'057'600'000},
        {"pos-20240309-080000.db", 7, 1'709'971'200'000},
    };
    EXPECT_EQ(*listed, expected);
}

TEST_F(SqliteLocalBackupStoreTest, ACopyIsAPrivateSnapshotAndASecondOneInTheSameSecondIsTheSameFile) {
    add_user("ana");
    const auto first = store->create_backup(NOON);
    ASSERT_TRUE(first) << first.error().debug_string();
    EXPECT_EQ(first->name, "pos-20240310-120000.db");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / first->name), 0600u);
    EXPECT_EQ(users_in(folder / first->name), std::vector<std::string>{"ana"});

    add_user("beto");
    const auto second = store->create_backup(NOON + 999);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(users_in(folder / first->name), std::vector<std::string>{"ana"}) << "written once";
    EXPECT_EQ(entries_of(folder), std::set<std::string>{"pos-20240310-120000.db"});

    const auto next = store->create_backup(NOON + 1000);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "pos-20240310-120001.db");
    EXPECT_EQ(users_in(folder / next->name), (std::vector<std::string>{"ana", "beto"}));
}

TEST_F(SqliteLocalBackupStoreTest, PruningKeepsDatedAndSafetyCopiesApartAndNeverTheCopyJustMade) {
    const auto dated = [](int day) {
        return "pos-202403" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-080000.db";
    };
    const auto safety = [](int day) {
        return "pos-before-restore-202403" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
               "-080000.db";
    };
    struct Case {
        std::string_view name;
        int dated_copies;  // days 1..n
        int safety_copies;
        std::string just_made;
        std::vector<std::string> deleted;
    };
    const Case cases[] = {
        {"16 dated: the two oldest go", 16, 0, dated(16), {dated(2), dated(1)}},
        {"14 dated: nothing goes", 14, 0, dated(14), {}},
        {"safety copies do not push dated ones out",
         14,
         20,
         dated(14),
         {safety(15), safety(14), safety(13), safety(12), safety(11), safety(10), safety(9), safety(8),
          safety(7), safety(6), safety(5), safety(4), safety(3), safety(2), safety(1)}},
        {"7 safety copies: the two oldest go", 3, 7, dated(3), {safety(2), safety(1)}},
        {"a copy made with the clock set back stays", 16, 0, dated(1), {dated(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::set<std::string> expected;
        for (int day = 1; day <= c.dated_copies; ++day) touch(folder / dated(day));
        for (int day = 1; day <= c.safety_copies; ++day) touch(folder / safety(day));
        touch(folder / "notas.txt");
        const auto before = entries_of(folder);
        const auto deleted = store->prune_backups(c.just_made);
        ASSERT_TRUE(deleted) << deleted.error().debug_string();
        EXPECT_EQ(*deleted, c.deleted.size());
        auto left = before;
        for (const auto& name : c.deleted) left.erase(name);
        EXPECT_EQ(entries_of(folder), left);
    }
}

TEST_F(SqliteLocalBackupStoreTest, ARefusedRestoreWritesNothing) {
    add_user("ana");
    TempDir sources;
    touch(sources / "texto.db",
          "esto no es una base de datos, solo texto suficiente para parecer un archivo");
    for (const char* name : {"ajena", "nueva", "dañada"}) std::filesystem::create_directories(sources / name);
    {
        testing::RawDatabase other(sources / "ajena");
        other.exec("CREATE TABLE productos (id INTEGER)");
    }
    {
        testing::RawDatabase newer(sources / "nueva");
        newer.exec("CREATE TABLE users (id INTEGER)");
        newer.exec("PRAGMA user_version = " + std::to_string(LOCAL_SCHEMA_VERSION + 1));
    }
    // A real database whose table pages are overwritten past the first page: its schema still reads.
    testing::open_or_fail(sources / "dañada");
    {
        testing::RawDatabase damaged(sources / "dañada");
        damaged.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) INSERT INTO users "
            "(id, username, display_name, role, password_hash) SELECT i, 'usuario-' || i, printf('%.200c', "
            "'x'), "
            "'cashier', '' FROM n");
        damaged.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    {
        std::fstream file(sources / "dañada" / "pos.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096 * 3);
        const std::string garbage(4096 * 4, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    struct Case {
        std::string_view name;
        std::filesystem::path source;
        AppError::Kind kind;
    };
    const Case cases[] = {
        {"a text file", sources / "texto.db", AppError::Kind::Internal},
        {"a missing file", sources / "no-existe.db", AppError::Kind::Internal},
        {"a folder", sources / "nueva", AppError::Kind::Validation},
        {"a database without users", sources / "ajena" / "pos.db", AppError::Kind::Validation},
        {"a database of a newer release", sources / "nueva" / "pos.db", AppError::Kind::Validation},
        {"a damaged database", sources / "dañada" / "pos.db", AppError::Kind::Validation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restored = store->restore_backup(c.source.string(), NOON);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error().kind(), c.kind) << restored.error().debug_string();
        if (c.kind == AppError::Kind::Validation) {
            EXPECT_EQ(restored.error().text(),
                      "El archivo seleccionado no es una base de TARVEL NOVA válida.");
        }
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_FALSE(std::filesystem::exists(dir / "pos.db.importing"));
        add_user("después-" + std::string(c.name));  // the live connection still works
    }
    EXPECT_EQ(users_in(live()).size(), 1u + std::size(cases));
}

TEST_F(SqliteLocalBackupStoreTest, RestoreThenUndoTwiceWalksBetweenTheTwoStates) {
    const auto undo_without_safety_copy = store->rollback_restore(NOON);
    ASSERT_FALSE(undo_without_safety_copy);
    EXPECT_EQ(undo_without_safety_copy.error(),
              AppError::validation("No hay una copia anterior para devolver el cambio."));

    add_user("ana");
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy);
    add_user("beto");
    const std::vector<std::string> copied{"ana"};
    const std::vector<std::string> before_restore{"ana", "beto"};

    const auto safety = store->restore_backup((folder / copy->name).string(), NOON + HOUR);
    ASSERT_TRUE(safety) << safety.error().debug_string();
    EXPECT_EQ(safety->name, "pos-before-restore-20240310-130000.db");
    EXPECT_EQ(mode_of(folder / safety->name), 0600u);
    EXPECT_EQ(users_in(folder / safety->name), before_restore);
    EXPECT_FALSE(std::filesystem::exists(dir / "pos.db-wal")) << "no log of the old file beside the new one";
    EXPECT_FALSE(std::filesystem::exists(dir / "pos.db.importing"));
    // Until the restart, the old connection is closed rather than writing into the restored file.
    SqliteUserRepository closed(database);
    EXPECT_FALSE(closed.save_user(cashier(99, "tarde")));

    restart();
    EXPECT_EQ(users_in(live()), copied);

    // A second restore in the same second stops at its safety copy and changes nothing.
    const auto same_second = store->rollback_restore(NOON + HOUR + 500);
    ASSERT_FALSE(same_second);
    EXPECT_EQ(same_second.error().kind(), AppError::Kind::Internal);
    add_user("carla");
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "carla"})) << "the database stayed open";

    ASSERT_TRUE(store->rollback_restore(NOON + 2 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), before_restore);

    ASSERT_TRUE(store->rollback_restore(NOON + 3 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "carla"}));
}

TEST_F(SqliteLocalBackupStoreTest, TheDailyRuleLooksAtTheNewestDatedCopyOnly) {
    const auto file = [](std::string name, EpochMillis modified) {
        return BackupFile{std::move(name), 1, modified};
    };
    struct Case {
        std::string_view name;
        std::vector<BackupFile> listing;
        bool due;
    };
    const Case cases[] = {
        {"no copy yet", {}, true},
        {"newest copy 23 hours old",
         {file("pos-2.db", NOON - 23 * HOUR), file("pos-1.db", NOON - 3 * DAY)},
         false},
        {"newest copy a day old", {file("pos-2.db", NOON - DAY)}, true},
        {"newest copy dated in the future", {file("pos-2.db", NOON + DAY)}, false},
        {"a fresh safety copy does not count",
         {file("pos-before-restore-1.db", NOON - HOUR), file("pos-1.db", NOON - 2 * DAY)},
         true},
        {"only safety copies", {file("pos-before-restore-1.db", NOON - HOUR)}, true},
        {"a fresh dated copy behind an old safety copy",
         {file("pos-before-restore-1.db", NOON - 9 * DAY), file("pos-1.db", NOON - HOUR)},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(local_copy_due(c.listing, NOON), c.due);
    }
}

TEST_F(SqliteLocalBackupStoreTest, ALoopPassCopiesWhenDueAndReportsAFolderItCannotRead) {
    auto clock = std::make_shared<FakeClock>(NOON);
    std::shared_ptr<SqliteLocalBackupStore> shared = std::move(store);
    const LocalBackupState state{shared, clock, nullptr, nullptr};

    ASSERT_TRUE(run_local_copy_turn(state));
    EXPECT_EQ(entries_of(folder), std::set<std::string>{"pos-20240310-120000.db"});
    clock->advance(HOUR);
    set_modified(folder / "pos-20240310-120000.db", (clock->now_ms() - 23 * HOUR) / 1000);
    ASSERT_TRUE(run_local_copy_turn(state));
    EXPECT_EQ(entries_of(folder).size(), 1u) << "the copy is 23 hours old";
    clock->advance(6 * HOUR);
    ASSERT_TRUE(run_local_copy_turn(state));
    EXPECT_EQ(entries_of(folder),
              (std::set<std::string>{"pos-20240310-120000.db", "pos-20240310-190000.db"}));

    std::filesystem::remove_all(folder);
    touch(folder);  // a file where the folder should be
    const auto failed = run_local_copy_turn(state);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), AppError::Kind::Internal);
}

}  // namespace
}  // namespace tarvel
