// The read-only connections kept open for the reports: what each read sees, that reads at once never
// share one, and that a restore finds none of them left on the file it replaces.

#include "infrastructure/sqlite/kept_readers.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite/sqlite_report_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

constexpr EpochMillis NOON = 1'710'072'000'000;  // 2024-03-10 12:00:00 UTC
constexpr EpochMillis HOUR = 3'600'000;

// The first column of the first row of `sql` on `connection`, or -1 when it cannot be read.
std::int64_t number(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

std::int64_t users_seen(sqlite3* connection) { return number(connection, "SELECT COUNT(*) FROM users"); }

// Begins a read transaction and takes its snapshot, which lasts until the transaction ends.
void begin_snapshot(sqlite3* connection) {
    ASSERT_EQ(sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_GE(users_seen(connection), 0);
}

class KeptReadersTest : public ::testing::Test {
  protected:
    void add_user(const std::string& username) {
        SqliteUserRepository users(database);
        User user;
        user.id = ++last_user_id;
        user.username = username;
        user.display_name = username;
        const auto saved = users.save_user(user);
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    LocalDatabase::Reader reader() {
        auto taken = database->reader();
        EXPECT_TRUE(taken) << taken.error().debug_string();
        return std::move(*taken);
    }

    std::int64_t last_user_id = 0;
    TempDir dir;
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
};

TEST_F(KeptReadersTest, EachReadSeesWhatWasCommittedBeforeItEvenAfterAReadLeftUnfinished) {
    add_user("ana");
    { EXPECT_EQ(users_seen(reader().get()), 1); }
    add_user("beto");
    { EXPECT_EQ(users_seen(reader().get()), 2) << "a kept reader reads the file as it is now"; }

    // A reader given back inside a read still holds its snapshot: it must not serve the next read.
    {
        const auto unfinished = reader();
        begin_snapshot(unfinished.get());
    }
    add_user("carla");
    EXPECT_EQ(users_seen(reader().get()), 3);
}

TEST_F(KeptReadersTest, ReadsAtTheSameTimeEachHaveAConnectionOfTheirOwn) {
    add_user("ana");
    const auto first = reader();
    begin_snapshot(first.get());
    add_user("beto");
    {
        const auto second = reader();
        EXPECT_NE(second.get(), first.get());
        EXPECT_EQ(users_seen(second.get()), 2);
    }
    EXPECT_EQ(users_seen(first.get()), 1) << "the first read keeps its own snapshot";
    ASSERT_EQ(sqlite3_exec(first.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST_F(KeptReadersTest, NoReadWhileTheConnectionIsClosedAndReadsAgainOnceReopened) {
    add_user("ana");
    { EXPECT_EQ(users_seen(reader().get()), 1); }
    auto connection = database->lock();
    ASSERT_TRUE(connection.close());
    EXPECT_FALSE(std::filesystem::exists(dir / "pos.db-wal")) << "no kept reader holds the log";
    const auto refused = database->reader();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              AppError::validation("Se está restaurando una copia de la base de datos; no se pudo completar la "
                                   "operación. Inténtalo de nuevo en unos segundos."));

    ASSERT_TRUE(connection.reopen());
    EXPECT_EQ(users_seen(reader().get()), 1);
}

// A reader still in use when the readers close belongs to the file as it was: given back afterwards it is
// closed, so no later read lands on a file that has since been replaced.
TEST(KeptReaders, AReaderInUseAtTheCloseIsNotKeptForTheFileThatReplacesIt) {
    TempDir dir;
    const auto make_file = [&](const std::string& name, int rows) {
        testing::RawDatabase(dir.path()).exec("CREATE TABLE t (x); " +
                                              std::string(rows > 1 ? "INSERT INTO t VALUES (1), (2);"
                                                                   : "INSERT INTO t VALUES (1);"));
        std::filesystem::rename(dir / "pos.db", dir / name);
    };
    make_file("old.db", 1);
    make_file("new.db", 2);
    std::filesystem::copy_file(dir / "old.db", dir / "live.db");

    KeptReaders readers(dir / "live.db", 2);
    {
        auto in_use = readers.take();
        ASSERT_TRUE(in_use);
        EXPECT_EQ(number(in_use->get(), "SELECT COUNT(*) FROM t"), 1);
        readers.close();
        EXPECT_FALSE(readers.take()) << "closed";
        std::filesystem::rename(dir / "new.db", dir / "live.db");
        readers.reopen();
    }
    auto after = readers.take();
    ASSERT_TRUE(after);
    EXPECT_EQ(number(after->get(), "SELECT COUNT(*) FROM t"), 2);
}

TEST_F(KeptReadersTest, ARestoreAfterAReportFindsNoReaderLeftOnTheFile) {
    SqliteLocalBackupStore store(dir / "backups", database, CloudMode::LocalOnly);
    SqliteReportRepository reports(database);
    // What a copy to restore needs: the terminal's row and an administrator.
    ASSERT_TRUE(database->lock().execute(
        "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1);"
        "INSERT INTO users (username, display_name, role, password_hash) VALUES ('admin', 'Admin', 'admin', "
        "'$argon2id$x')"));
    last_user_id = 1;
    add_user("ana");
    const auto copy = store.create_backup(NOON);
    ASSERT_TRUE(copy) << copy.error().debug_string();
    add_user("beto");

    // A report under way holds the log, so the restore refuses and leaves the database as it was...
    {
        const auto reading = reader();
        begin_snapshot(reading.get());
        EXPECT_FALSE(store.restore_backup((dir / "backups" / copy->name).string(), NOON + HOUR));
    }
    // ...reopened, reports included.
    const auto totals = reports.sales_totals(0, NOON);
    ASSERT_TRUE(totals) << totals.error().debug_string();
    EXPECT_EQ(users_seen(reader().get()), 3);

    // The report done, its kept reader does not stand in the restore's way.
    const auto restored = store.restore_backup((dir / "backups" / copy->name).string(), NOON + 2 * HOUR);
    ASSERT_TRUE(restored) << restored.error().debug_string();
    database.reset();
    database = testing::open_or_fail(dir.path());
    EXPECT_EQ(users_seen(reader().get()), 2);
}

}  // namespace
}  // namespace tarvel
