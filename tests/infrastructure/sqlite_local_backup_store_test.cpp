#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "application/local_backup_loop.hpp"
#include "domain/log.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_id_generator.hpp"
#include "fakes/fake_incoming_file.hpp"
#include "infrastructure/sqlite/sqlite_cash_repository.hpp"
#include "infrastructure/sqlite/sqlite_sale_repository.hpp"
#include "infrastructure/sqlite/sqlite_user_repository.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

// 2024-03-10 12:00:00 UTC; the tests run with TZ=UTC.
constexpr EpochMillis NOON = 1'710'072'000'000;
constexpr EpochMillis HOUR = 3'600'000;
constexpr EpochMillis DAY = 24 * HOUR;

// The people of these tests sign in at the till as administrators with a password of their own, as a copy
// to restore on a local till needs one.
User administrator(std::int64_t id, std::string name) {
    User user;
    user.id = id;
    user.role = Role::Admin;
    user.password_hash = "$argon2id$x";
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

std::uint64_t free_bytes_of(const std::filesystem::path& folder) {
    struct statvfs room {};
    EXPECT_EQ(::statvfs(folder.c_str(), &room), 0) << folder;
    return std::uint64_t{room.f_bavail} * room.f_frsize;
}

// A file of `bytes` bytes.
void write_bytes(const std::filesystem::path& file, std::uint64_t bytes) {
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1 << 16, 'x');
    for (std::uint64_t written = 0; written < bytes; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), bytes - written)));
}

class SqliteLocalBackupStoreTest : public ::testing::Test {
  protected:
    // The row a till writes for its terminal when it first starts.
    SqliteLocalBackupStoreTest() {
        auto connection = database->lock();
        EXPECT_TRUE(connection.execute(
            "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1)"));
    }

    void add_user(const std::string& username) {
        SqliteUserRepository users(database);
        const auto saved = users.save_user(administrator(++last_user_id, username));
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

    // A copy holding Ana, taken at NOON, and the same copy as "pos.db" of `sources`, a file of the user's
    // to edit; answers the copy's name.
    std::string copy_of_ana_into(const TempDir& sources) {
        add_user("ana");
        const auto copy = store->create_backup(NOON);
        if (!copy) {
            ADD_FAILURE() << copy.error().debug_string();
            return {};
        }
        std::filesystem::copy_file(folder / copy->name, sources / "pos.db");
        return copy->name;
    }

    // What the restarted program sees: the live file opened anew.
    void restart() {
        database.reset();
        database = testing::open_or_fail(dir.path());
        store = std::make_unique<SqliteLocalBackupStore>(folder, database, mode);
    }

    std::filesystem::path live() const { return dir / "pos.db"; }

    // The names the store lists, in its order.
    std::vector<std::string> listed_names() const {
        const auto listed = store->list_backups();
        EXPECT_TRUE(listed) << listed.error().debug_string();
        std::vector<std::string> names;
        for (const auto& file : listed.value_or(std::vector<BackupFile>{})) names.push_back(file.name);
        return names;
    }

    std::int64_t last_user_id = 0;
    TempDir dir;
    std::filesystem::path folder = dir / "backups";
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    CloudMode mode = CloudMode::LocalOnly;  // the till's, which the store is built with
    std::unique_ptr<SqliteLocalBackupStore> store =
        std::make_unique<SqliteLocalBackupStore>(folder, database, mode);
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
        // A safety copy whose restore has not put its file in place yet.
        {".pos-pending-pos-before-restore-20240311-080000.db", "pending", 1'710'144'000, false},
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

// The copy button pressed while the daily copy runs: both answer the one copy of that second.
TEST_F(SqliteLocalBackupStoreTest, TwoCopiesAtOnceInTheSameSecondBothAnswerTheOneCopy) {
    add_user("ana");
    for (int round = 0; round < 20; ++round) {
        const EpochMillis now = NOON + round * 1000;
        std::latch start(2);
        const auto copy = [&] {
            start.arrive_and_wait();
            return store->create_backup(now);
        };
        auto other = std::async(std::launch::async, copy);
        const auto mine = copy();
        const auto theirs = other.get();
        ASSERT_TRUE(mine) << "round " << round << ": " << mine.error().debug_string();
        ASSERT_TRUE(theirs) << "round " << round << ": " << theirs.error().debug_string();
        EXPECT_EQ(mine->name, theirs->name);
        EXPECT_EQ(users_in(folder / mine->name), std::vector<std::string>{"ana"});
    }
    EXPECT_EQ(entries_of(folder).size(), 20u) << "one copy a second, nothing half-written left";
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
    for (const char* name :
         {"ajena", "nueva", "dañada", "ajena-con-users", "ajena-al-dia", "sin-columna", "truncada"}) {
        std::filesystem::create_directories(sources / name);
    }
    {
        testing::RawDatabase other(sources / "ajena");
        other.exec("CREATE TABLE productos (id INTEGER)");
    }
    {
        testing::RawDatabase newer(sources / "nueva");
        newer.exec("CREATE TABLE users (id INTEGER)");
        newer.exec("PRAGMA user_version = " + std::to_string(LOCAL_SCHEMA_VERSION + 1));
    }
    // Another program's files that share a table name: at version 0 the first step would meet its own
    // "users"; at the current version nothing would be migrated and every other table is missing.
    {
        testing::RawDatabase foreign(sources / "ajena-con-users");
        foreign.exec("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT)");
        foreign.exec("INSERT INTO users (email) VALUES ('a@b.c')");
    }
    {
        testing::RawDatabase foreign(sources / "ajena-al-dia");
        foreign.exec("CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT)");
        foreign.exec("PRAGMA user_version = " + std::to_string(LOCAL_SCHEMA_VERSION));
    }
    // A file of this program with one column gone.
    testing::open_or_fail(sources / "sin-columna");
    {
        testing::RawDatabase edited(sources / "sin-columna");
        edited.exec("ALTER TABLE customers DROP COLUMN notes");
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
    // A copy cut short, as a crash in the middle of writing it leaves one.
    const auto copy = store->create_backup(NOON - DAY);
    ASSERT_TRUE(copy) << copy.error().debug_string();
    std::filesystem::copy_file(folder / copy->name, sources / "truncada" / "pos.db");
    std::filesystem::resize_file(sources / "truncada" / "pos.db",
                                 std::filesystem::file_size(sources / "truncada" / "pos.db") / 3);
    std::filesystem::remove_all(folder);

    struct Case {
        std::string_view name;
        std::filesystem::path source;
        AppError::Kind kind;
    };
    const Case cases[] = {
        {"a text file", sources / "texto.db", AppError::Kind::Validation},
        {"a missing file", sources / "no-existe.db", AppError::Kind::Internal},
        {"a folder", sources / "nueva", AppError::Kind::Validation},
        {"a database without users", sources / "ajena" / "pos.db", AppError::Kind::Validation},
        {"a database of a newer release", sources / "nueva" / "pos.db", AppError::Kind::Validation},
        {"a damaged database", sources / "dañada" / "pos.db", AppError::Kind::Validation},
        {"a foreign database with users at version 0", sources / "ajena-con-users" / "pos.db",
         AppError::Kind::Validation},
        {"a foreign database with users at the current version", sources / "ajena-al-dia" / "pos.db",
         AppError::Kind::Validation},
        {"a database missing one column", sources / "sin-columna" / "pos.db", AppError::Kind::Validation},
        {"a truncated copy", sources / "truncada" / "pos.db", AppError::Kind::Validation},
    };
    const auto before = entries_of(dir.path());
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
        EXPECT_EQ(entries_of(dir.path()), before) << "no staging copy or marker is left";
        add_user("después-" + std::string(c.name));  // the live connection still works
    }
    EXPECT_EQ(users_in(live()).size(), 1u + std::size(cases));
}

TEST_F(SqliteLocalBackupStoreTest, AFileOfAnOlderReleaseIsRestoredMigrated) {
    TempDir sources;
    {
        testing::RawDatabase older(sources.path());
        older.migrate_to(LOCAL_SCHEMA_VERSION - 2);
        older.exec(
            "INSERT INTO users (username, display_name, role, password_hash) "
            "VALUES ('antigua', 'Antigua', 'admin', '$argon2id$x')");
        older.exec("INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1)");
    }
    const auto restored = store->restore_backup((sources / "pos.db").string(), NOON);
    ASSERT_TRUE(restored) << restored.error().debug_string();
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"antigua"});
    testing::RawDatabase opened(dir.path());
    EXPECT_EQ(opened.user_version(), LOCAL_SCHEMA_VERSION);
    testing::RawDatabase source(sources.path());
    EXPECT_EQ(source.user_version(), LOCAL_SCHEMA_VERSION - 2) << "the chosen file itself is never changed";
}

// The names of the files made in `folder` since the watch began.
class CreatedFiles {
  public:
    explicit CreatedFiles(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0);
    }
    ~CreatedFiles() { ::close(fd_); }

    std::vector<std::string> names() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) names.emplace_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
};

TEST_F(SqliteLocalBackupStoreTest, ACopySizedByItsLengthIsRefusedBeforeAnythingIsStaged) {
    // A whole copy whose header no longer gives its size, so SQLite would count the pages of its 2 GiB
    // tail (sparse, so quick to make) as part of it, and copy them all.
    TempDir sources;
    copy_of_ana_into(sources);
    {
        std::fstream file(sources / "pos.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(92);
        const char version_valid_for = static_cast<char>(file.get());
        file.seekp(92);
        file.put(static_cast<char>(version_valid_for + 1));
    }
    std::filesystem::resize_file(sources / "pos.db", std::uintmax_t{2} << 30);

    CreatedFiles created(dir.path());
    const auto before = entries_of(dir.path());
    const auto restored = store->restore_backup((sources / "pos.db").string(), NOON + HOUR);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), AppError::validation("El archivo seleccionado no es una base de TARVEL NOVA válida."));
    EXPECT_EQ(created.names(), std::vector<std::string>{}) << "nothing staged, not even for a moment";
    EXPECT_EQ(entries_of(dir.path()), before);
}

TEST_F(SqliteLocalBackupStoreTest, ACopyWithATailPastTheSizeInItsHeaderRestoresOnlyItsData) {
    TempDir sources;
    copy_of_ana_into(sources);
    const std::uintmax_t data_size = std::filesystem::file_size(sources / "pos.db");
    std::filesystem::resize_file(sources / "pos.db", std::uintmax_t{2} << 30);

    ASSERT_TRUE(store->restore_backup((sources / "pos.db").string(), NOON + HOUR));
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"ana"});
    EXPECT_LT(std::filesystem::file_size(live()), data_size + (1 << 20))
        << "its data and the program's own indexes, not the tail";
}

// The indexes, triggers and views of the restored file, with their definitions.
std::vector<std::vector<std::optional<std::string>>> objects_in(const std::filesystem::path& folder) {
    testing::RawDatabase db(folder);
    return db.rows(
        "SELECT type, name, sql FROM sqlite_schema WHERE type IN ('index', 'trigger', 'view') "
        "ORDER BY type, name");
}

TEST_F(SqliteLocalBackupStoreTest, ACopyKeepsOnlyTheProgramsOwnIndexesTriggersAndViews) {
    TempDir sources;
    const std::string copy = copy_of_ana_into(sources);
    ASSERT_TRUE(store->restore_backup((folder / copy).string(), NOON + HOUR));
    restart();
    const auto program_objects = objects_in(dir.path());

    // The copy edited by another program: a trigger refusing every sale, a view and an index of its own,
    // one index of ours defined otherwise and one missing.
    {
        testing::RawDatabase edited(sources.path());
        edited.exec("CREATE TRIGGER sin_ventas BEFORE INSERT ON sales BEGIN SELECT RAISE(ABORT, 'no'); END");
        edited.exec("CREATE VIEW \"vista \"\"propia\"\"\" AS SELECT username FROM users");
        edited.exec("CREATE INDEX indice_propio ON users(display_name)");
        edited.exec("DROP INDEX idx_cash_sessions_open");
        edited.exec("CREATE INDEX idx_cash_sessions_open ON cash_sessions(opened_at)");
        edited.exec("DROP INDEX idx_customers_name");
    }
    ASSERT_TRUE(store->restore_backup((sources / "pos.db").string(), NOON + 2 * HOUR));
    restart();
    EXPECT_EQ(objects_in(dir.path()), program_objects);

    // Sales work on it.
    const auto ids = std::make_shared<FakeIdGenerator>();
    SqliteCashRepository cash(database, ids);
    ASSERT_TRUE(cash.open_cash_session("T1", 1, 0, NOON));
    SqliteSaleRepository sales(database, ids);
    NewSale sale;
    sale.terminal_id = "T1";
    sale.series = "A";
    sale.user_id = 1;
    sale.gross = sale.total = sale.paid = 1000;
    sale.created_at = NOON;
    const auto sold = sales.complete_sale(sale);
    EXPECT_TRUE(sold) << sold.error().debug_string();
}

TEST_F(SqliteLocalBackupStoreTest, ACopyWhoseDataBreaksAUniqueIndexOfOursIsRefused) {
    TempDir sources;
    copy_of_ana_into(sources);
    {
        testing::RawDatabase edited(sources.path());
        edited.exec("DROP INDEX idx_users_google_sub");
        edited.exec("UPDATE users SET google_sub = 'g-1'");
        edited.exec(
            "INSERT INTO users (username, display_name, role, password_hash, google_sub) "
            "VALUES ('beto', 'Beto', 'cashier', '', 'g-1')");
    }
    const auto before = entries_of(dir.path());
    const auto restored = store->restore_backup((sources / "pos.db").string(), NOON + HOUR);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), AppError::validation("El archivo seleccionado no es una base de TARVEL NOVA válida."))
        << restored.error().debug_string();
    EXPECT_EQ(entries_of(dir.path()), before);
    add_user("carla");  // still the old database
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "carla"}));
}

TEST_F(SqliteLocalBackupStoreTest, AFileSentByThePageIsRestoredLikeAChosenOneAndNeverLeftBehind) {
    add_user("ana");
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy);
    add_user("beto");
    std::ostringstream copy_bytes;
    copy_bytes << std::ifstream(folder / copy->name, std::ios::binary).rdbuf();

    struct Case {
        std::string_view name;
        std::string bytes;
        std::size_t cut_after;
        AppError::Kind kind;
    };
    const Case cases[] = {
        {"a text file", "esto no es una base de datos, solo texto", std::string::npos,
         AppError::Kind::Validation},
        {"a copy whose transfer stops halfway", copy_bytes.str(), copy_bytes.str().size() / 2,
         AppError::Kind::Validation},
    };
    const auto before = entries_of(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIncomingFile file(c.bytes);
        file.cut_after = c.cut_after;
        const auto restored = store->restore_received(file, NOON + HOUR);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error().kind(), c.kind) << restored.error().debug_string();
        EXPECT_EQ(entries_of(dir.path()), before) << "nothing received or staged is left";
    }
    add_user("carla");  // the live connection still works

    FakeIncomingFile whole(copy_bytes.str());
    const auto restored = store->restore_received(whole, NOON + HOUR);
    ASSERT_TRUE(restored) << restored.error().debug_string();
    EXPECT_EQ(restored->name, "pos-before-restore-20240310-130000.db");
    for (const auto& name : entries_of(dir.path())) EXPECT_FALSE(name.starts_with("pos.db.importing")) << name;
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"ana"});
}

TEST_F(SqliteLocalBackupStoreTest, AFileSentByThePageNeedsRoomOnTheDiskForItselfAndTwoStagedFiles) {
    // Declared at two fifths of the free space: room for it twice, not three times.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
    const std::uint64_t free_bytes = std::uint64_t{disk.f_bavail} * disk.f_frsize;
    FakeIncomingFile file("SQLite format 3");
    file.declaring(free_bytes * 2 / 5);
    const auto before = entries_of(dir.path());

    const auto restored = store->restore_received(file, NOON);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(),
              AppError::disk_full("No hay espacio suficiente en el disco para recibir el archivo."))
        << restored.error().debug_string();
    EXPECT_EQ(file.reads, 0) << "refused before a byte is taken";
    EXPECT_EQ(entries_of(dir.path()), before);
}

TEST_F(SqliteLocalBackupStoreTest, AChosenFileNeedsRoomOnTheDiskForTwoStagedFiles) {
    TempDir sources;
    copy_of_ana_into(sources);
    // Stretched to three fifths of the free space by a tail past the size in its header, holes that take no
    // room: as long as the disk has room for once, not twice.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
    std::filesystem::resize_file(sources / "pos.db", std::uint64_t{disk.f_bavail} * disk.f_frsize * 3 / 5);
    const auto before = entries_of(dir.path());

    const auto restored = store->restore_backup((sources / "pos.db").string(), NOON + HOUR);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(),
              AppError::disk_full("No hay espacio suficiente en el disco para restaurar el archivo."))
        << restored.error().debug_string();
    EXPECT_EQ(entries_of(dir.path()), before);
    add_user("beto");  // the live connection still works
}

TEST_F(SqliteLocalBackupStoreTest, ARestoreNeedsRoomOnTheDiskForTheSafetyCopyBesideTheStagedFiles) {
    TempDir sources;
    copy_of_ana_into(sources);
    std::ostringstream copy_bytes;
    copy_bytes << std::ifstream(sources / "pos.db", std::ios::binary).rdbuf();
    // The live file stretched past the free space by holes that take no room: a disk with room for the
    // small copy staged, not for the safety copy of the live file.
    database.reset();
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &disk), 0);
    std::filesystem::resize_file(live(), std::uint64_t{disk.f_bavail} * disk.f_frsize * 11 / 10);
    restart();
    const auto before = entries_of(dir.path());
    const auto copies_before = entries_of(folder);

    const AppError no_room =
        AppError::disk_full("No hay espacio suficiente en el disco para restaurar el archivo.");
    const auto by_path = store->restore_backup((sources / "pos.db").string(), NOON + HOUR);
    ASSERT_FALSE(by_path);
    EXPECT_EQ(by_path.error(), no_room) << by_path.error().debug_string();
    FakeIncomingFile sent(copy_bytes.str());
    const auto by_upload = store->restore_received(sent, NOON + HOUR);
    ASSERT_FALSE(by_upload);
    EXPECT_EQ(by_upload.error(), no_room) << by_upload.error().debug_string();
    EXPECT_EQ(sent.reads, 0) << "refused before a byte is taken";
    EXPECT_EQ(entries_of(dir.path()), before);
    EXPECT_EQ(entries_of(folder), copies_before);
    add_user("beto");  // the live connection still works
}

TEST_F(SqliteLocalBackupStoreTest,
       OnAFullDiskARestoreAndACopyAreRefusedWithTheirOwnSentencesAndLeaveNothing) {
    testing::SmallDisk disk(32 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
    const std::filesystem::path copies = disk.path() / "backups";
    auto live_database = testing::open_or_fail(disk.path());
    auto live_store = std::make_unique<SqliteLocalBackupStore>(copies, live_database, CloudMode::LocalOnly);
    // The copy to restore is small; the live file then grows well past it, with rows of the program's own.
    const auto small = live_store->create_backup(NOON);
    ASSERT_TRUE(small) << small.error().debug_string();
    ASSERT_TRUE(live_database->lock().execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 16000) "
        "INSERT INTO audit_log (id, terminal_id, action, entity, detail, created_at, updated_at) "
        "SELECT 'r-' || i, 't', 'marca', 'prueba', printf('%.*c', 400, 'x'), 1, 1 FROM n"));
    // Opened anew, so that the log is folded into the file.
    live_store.reset();
    live_database.reset();
    live_database = testing::open_or_fail(disk.path());
    live_store = std::make_unique<SqliteLocalBackupStore>(copies, live_database, CloudMode::LocalOnly);
    const std::uint64_t live_size = std::filesystem::file_size(disk.path() / "pos.db");
    const std::uint64_t small_size = std::filesystem::file_size(copies / small->name);
    ASSERT_GT(live_size, 8 * small_size);

    // Ballast leaves room for the small copy staged twice (three times as a file sent) and half the live
    // file: not for a copy of the live file.
    struct statvfs room {};
    ASSERT_EQ(::statvfs(disk.path().c_str(), &room), 0);
    const std::uint64_t free_bytes = std::uint64_t{room.f_bavail} * room.f_frsize;
    const std::uint64_t left = 3 * small_size + live_size / 2;
    ASSERT_GT(free_bytes, left);
    {
        std::ofstream ballast(disk.path() / "lastre", std::ios::binary);
        const std::string chunk(1 << 16, 'x');
        for (std::uint64_t written = 0; written < free_bytes - left; written += chunk.size())
            ballast.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(
                                            chunk.size(), free_bytes - left - written)));
        ASSERT_TRUE(ballast.flush());
    }
    std::ostringstream small_bytes;
    small_bytes << std::ifstream(copies / small->name, std::ios::binary).rdbuf();
    const auto before = entries_of(disk.path());
    const auto copies_before = entries_of(copies);

    const AppError no_room_to_restore =
        AppError::disk_full("No hay espacio suficiente en el disco para restaurar el archivo.");
    const auto by_path = live_store->restore_backup((copies / small->name).string(), NOON + HOUR);
    ASSERT_FALSE(by_path);
    EXPECT_EQ(by_path.error(), no_room_to_restore) << by_path.error().debug_string();
    FakeIncomingFile sent(small_bytes.str());
    const auto by_upload = live_store->restore_received(sent, NOON + HOUR);
    ASSERT_FALSE(by_upload);
    EXPECT_EQ(by_upload.error(), no_room_to_restore) << by_upload.error().debug_string();
    const auto copied = live_store->create_backup(NOON + 2 * HOUR);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(),
              AppError::disk_full("No hay espacio suficiente en el disco para hacer la copia."))
        << copied.error().debug_string();
    EXPECT_EQ(entries_of(disk.path()), before);
    EXPECT_EQ(entries_of(copies), copies_before);

    // With the room back, the copy is made.
    std::filesystem::remove(disk.path() / "lastre");
    EXPECT_TRUE(live_store->create_backup(NOON + 3 * HOUR));
}

// A till whose data folder is a small disk of its own: the live database, its copy folder beside it, and
// the store built on them as the restarted program builds it.
class TillOnASmallDisk {
  public:
    explicit TillOnASmallDisk(std::uint64_t bytes) : disk(bytes) {
        if (!disk.mounted()) return;
        open();
        EXPECT_TRUE(database->lock().execute(
            "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1)"));
    }

    void add_user(const std::string& username) {
        const auto saved = SqliteUserRepository(database).save_user(administrator(++last_user_id, username));
        ASSERT_TRUE(saved) << saved.error().debug_string();
    }

    // Rows of the program's own that make the file `megabytes` larger.
    void add_audit_rows(int megabytes) {
        const std::string rows = std::to_string(megabytes * 2500);
        const std::string numbers =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows + ") ";
        ASSERT_TRUE(database->lock().execute(
            numbers + "INSERT INTO audit_log (id, terminal_id, action, entity, detail, created_at, updated_at) "
                      "SELECT 'r-' || i, 'T1', 'marca', 'prueba', printf('%.*c', 400, 'x'), 1, 1 FROM n"));
    }

    // Opened anew, as after a restart: the log is folded into the file and removed.
    void restart() {
        store.reset();
        database.reset();
        open();
    }

    std::filesystem::path live() const { return disk.path() / "pos.db"; }
    std::filesystem::path copies() const { return disk.path() / "backups"; }

    testing::SmallDisk disk;
    std::shared_ptr<LocalDatabase> database;
    std::unique_ptr<SqliteLocalBackupStore> store;

  private:
    void open() {
        database = testing::open_or_fail(disk.path());
        store = std::make_unique<SqliteLocalBackupStore>(copies(), database, CloudMode::LocalOnly);
    }

    std::int64_t last_user_id = 0;
};

// What a restore or undo refused for want of room must leave as it found: the folder beside the live file
// (but for the ballast that filled the disk) and the copies.
struct UntouchedByARefusal {
    explicit UntouchedByARefusal(const TillOnASmallDisk& till)
        : beside(entries_of(till.disk.path())), copies(entries_of(till.copies())) {}

    void expect_refused_for_room(const TillOnASmallDisk& till, const Result<BackupFile>& answer) const {
        ASSERT_FALSE(answer) << "put back " << answer->name;
        EXPECT_EQ(answer.error(),
                  AppError::disk_full("No hay espacio suficiente en el disco para restaurar el archivo."))
            << answer.error().debug_string();
        auto beside_after = entries_of(till.disk.path());
        EXPECT_EQ(beside_after.erase("lastre"), 1u);
        EXPECT_EQ(beside_after, beside) << "no marker, nothing staged left";
        EXPECT_EQ(entries_of(till.copies()), copies) << "no safety copy of the running data";
    }

    std::set<std::string> beside;
    std::set<std::string> copies;
};

// Two safety copies, the newest large, the older small; another writer fills the disk once the newest has
// begun to stage, leaving room to stage the older one and take the safety copy of the live file, not to
// stage the newest. The undo must not put the older copy back in place of the newest as if the newest
// were damaged: it says the disk has no room and changes nothing, and once there is room again the next
// undo puts back the newest.
TEST_F(SqliteLocalBackupStoreTest,
       AnUndoOnADiskThatFillsWhileItStagesChangesNothingAndTheNextUndoTakesTheNewest) {
    TillOnASmallDisk till(64 << 20);
    if (!till.disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
    till.add_user("ana");
    const auto small = till.store->create_backup(NOON);
    ASSERT_TRUE(small) << small.error().debug_string();
    till.add_user("beto");
    till.add_audit_rows(4);
    const auto large = till.store->create_backup(NOON + 1000);
    ASSERT_TRUE(large) << large.error().debug_string();
    const std::string older = "pos-before-restore-20240310-100000.db";
    const std::string newest = "pos-before-restore-20240310-110000.db";
    std::filesystem::rename(till.copies() / small->name, till.copies() / older);
    std::filesystem::rename(till.copies() / large->name, till.copies() / newest);
    till.restart();
    till.add_user("carla");  // what was sold since the newest copy
    const std::vector<std::string> running{"ana", "beto", "carla"};

    const std::uint64_t older_size = std::filesystem::file_size(till.copies() / older);
    const std::uint64_t newest_size = std::filesystem::file_size(till.copies() / newest);
    std::uint64_t live_size = std::filesystem::file_size(till.live());
    if (std::filesystem::exists(till.disk.path() / "pos.db-wal"))
        live_size += std::filesystem::file_size(till.disk.path() / "pos.db-wal");
    const std::uint64_t left = live_size + 2 * older_size + (1 << 20);
    ASSERT_LT(left, 2 * newest_size) << "the newest copy must not fit";
    bool filled = false;
    till.store->watch_steps([&](RestoreStep step) {
        if (step == RestoreStep::Staging && !std::exchange(filled, true)) till.disk.fill_leaving(left);
    });
    const UntouchedByARefusal untouched(till);
    std::vector<std::string> logged;
    set_log_sink([&logged](std::string_view line) { logged.emplace_back(line); });
    const auto undone = till.store->rollback_restore(NOON + 2 * HOUR);
    set_log_sink(nullptr);

    ASSERT_TRUE(filled);
    untouched.expect_refused_for_room(till, undone);
    EXPECT_TRUE(logged.empty()) << "no copy was passed over: " << ::testing::PrintToString(logged);
    EXPECT_EQ(users_in(till.live()), running);

    till.disk.empty_ballast();
    till.add_user("dani");  // the till sells on
    till.store->watch_steps(nullptr);
    const auto next = till.store->rollback_restore(NOON + 3 * HOUR);
    ASSERT_TRUE(next) << next.error().debug_string();
    till.restart();
    EXPECT_EQ(users_in(till.live()), (std::vector<std::string>{"ana", "beto"})) << "the newest copy";
}

// A restore or undo that finds the disk full at any step, in SQLite's writes as it stages, in its own
// write of the restore marker, in its safety copy or as the log is written back into the live file before
// the swap, says the disk has no room, and leaves the live file, the copies and the folder as they were;
// the till sells on, and with the room back the same restore or undo goes through. The running data's log
// holds a megabyte of rows sold since the last start, which the live file must grow by to take them.
TEST_F(SqliteLocalBackupStoreTest, ARestoreOrUndoThatRunsOutOfRoomAtAnyStepChangesNothing) {
    struct Case {
        std::string_view name;
        bool undo;
        RestoreStep full_at;
    };
    const Case cases[] = {
        {"a restore whose staging fills the disk", false, RestoreStep::Staging},
        {"a restore whose marker finds the disk full", false, RestoreStep::Marking},
        {"an undo whose marker finds the disk full", true, RestoreStep::Marking},
        {"an undo whose safety copy finds the disk full", true, RestoreStep::Copying},
        {"a restore whose log finds the disk full at the swap", false, RestoreStep::Swapping},
        {"an undo whose log finds the disk full at the swap", true, RestoreStep::Swapping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TillOnASmallDisk till(32 << 20);
        if (!till.disk.mounted())
            GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
        till.add_user("ana");
        const auto copy = till.store->create_backup(NOON);
        ASSERT_TRUE(copy) << copy.error().debug_string();
        const std::string safety = "pos-before-restore-20240310-110000.db";
        std::filesystem::copy_file(till.copies() / copy->name, till.copies() / safety);
        till.add_user("beto");
        till.add_audit_rows(1);
        const std::vector<std::string> running{"ana", "beto"};
        const auto run = [&](EpochMillis now) {
            return c.undo ? till.store->rollback_restore(now)
                          : till.store->restore_backup((till.copies() / copy->name).string(), now);
        };
        till.store->watch_steps([&](RestoreStep step) {
            if (step == c.full_at) till.disk.fill_leaving(0);
        });
        const UntouchedByARefusal untouched(till);

        untouched.expect_refused_for_room(till, run(NOON + HOUR));
        EXPECT_EQ(users_in(till.live()), running);

        till.disk.empty_ballast();
        till.add_user("carla");  // on the connection the refusal kept open
        till.store->watch_steps(nullptr);
        const auto done = run(NOON + 2 * HOUR);
        ASSERT_TRUE(done) << done.error().debug_string();
        till.restart();
        EXPECT_EQ(users_in(till.live()), std::vector<std::string>{"ana"});
    }
}

// A read that another connection still holds at the swap keeps the log beside the live file, and left there
// it would be replayed into the restored file: the restore refuses, saying so rather than that the disk
// is full, and changes nothing; once the read is over it goes through.
TEST_F(SqliteLocalBackupStoreTest, ARestoreWhoseLogAnotherReaderHoldsAtTheSwapChangesNothing) {
    add_user("ana");
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy) << copy.error().debug_string();
    add_user("beto");
    sqlite3* reader = nullptr;
    store->watch_steps([&](RestoreStep step) {
        if (step != RestoreStep::Swapping) return;
        ASSERT_EQ(sqlite3_open_v2(live().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM users;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    });
    const auto copies = entries_of(folder);
    const auto beside = entries_of(dir.path());

    const auto refused = store->restore_backup((folder / copy->name).string(), NOON + HOUR);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AppError::internal("otra conexión sigue leyendo la base local"));
    EXPECT_EQ(entries_of(folder), copies);
    EXPECT_EQ(entries_of(dir.path()), beside);
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "beto"}));

    sqlite3_close_v2(reader);
    store->watch_steps(nullptr);
    ASSERT_TRUE(store->restore_backup((folder / copy->name).string(), NOON + 2 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"ana"});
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
    EXPECT_FALSE(closed.save_user(administrator(99, "tarde")));

    restart();
    EXPECT_EQ(users_in(live()), copied);

    add_user("carla");
    ASSERT_TRUE(store->rollback_restore(NOON + 2 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), before_restore);

    ASSERT_TRUE(store->rollback_restore(NOON + 3 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "carla"}));
}

// Users get their row on the terminal when they first sign in there, and a web user's row holds no
// password. A till with a web API or a cloud database where only cashiers have worked, or whose
// administrator signed in through the web, copies itself; its administrator, who signs in from there,
// restores that copy. A local till signs in only by the passwords it holds: nobody could administer such a
// copy there, so it keeps refusing it, saying why: its administrators sign in through the web, or it has
// no active administrator at all.
TEST_F(SqliteLocalBackupStoreTest,
       ACopyNoAdministratorCouldSignInOnHereIsRestoredOnlyWhereAdministratorsSignInElsewhere) {
    User cashier = administrator(++last_user_id, "caja");
    cashier.role = Role::Cashier;
    ASSERT_TRUE(SqliteUserRepository(database).save_user(cashier));
    const auto cashiers_only = store->create_backup(NOON);
    ASSERT_TRUE(cashiers_only) << cashiers_only.error().debug_string();
    User web_administrator = administrator(++last_user_id, "jefe");
    web_administrator.password_hash.clear();
    ASSERT_TRUE(SqliteUserRepository(database).save_user(web_administrator));
    const auto signed_in_through_the_web = store->create_backup(NOON + 1000);
    ASSERT_TRUE(signed_in_through_the_web) << signed_in_through_the_web.error().debug_string();
    add_user("ana");
    const std::vector<std::string> live_before{"ana", "caja", "jefe"};

    constexpr std::string_view through_the_web =
        "La copia no tiene un administrador que pueda ingresar en este equipo: sus administradores ingresan "
        "por la web. Configura este equipo con la web antes de restaurarla.";
    constexpr std::string_view none_active =
        "La copia no tiene ningún administrador activo: nadie podría administrar este equipo después de "
        "restaurarla.";
    struct Case {
        std::string_view name;
        const BackupFile& copy;
        CloudMode mode;
        std::vector<std::string> restored;  // none when refused
        std::string_view refusal = "";
    };
    const Case cases[] = {
        {"cashiers only, local", *cashiers_only, CloudMode::LocalOnly, {}, none_active},
        {"cashiers only, web api", *cashiers_only, CloudMode::WebApi, {"caja"}},
        {"cashiers only, cloud database", *cashiers_only, CloudMode::CloudDatabase, {"caja"}},
        {"a web administrator, local", *signed_in_through_the_web, CloudMode::LocalOnly, {}, through_the_web},
        {"a web administrator, web api", *signed_in_through_the_web, CloudMode::WebApi, {"caja", "jefe"}},
        {"a web administrator, cloud database",
         *signed_in_through_the_web,
         CloudMode::CloudDatabase,
         {"caja", "jefe"}},
    };
    EpochMillis now = NOON;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mode = c.mode;
        restart();
        const auto entries = entries_of(dir.path());
        const auto restored = store->restore_backup((folder / c.copy.name).string(), now += HOUR);
        if (c.restored.empty()) {
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error(), AppError::validation(std::string(c.refusal)))
                << restored.error().debug_string();
            EXPECT_EQ(entries_of(dir.path()), entries) << "nothing staged is left, no marker";
            EXPECT_EQ(users_in(live()), live_before);
            continue;
        }
        ASSERT_TRUE(restored) << restored.error().debug_string();
        restart();
        EXPECT_EQ(users_in(live()), c.restored);
        // Back to where the case began, as the sign-ins here write the rows.
        ASSERT_TRUE(SqliteUserRepository(database).save_user(web_administrator));
        add_user("ana");
    }
}

// The safety copies are the till's own, so a local till's undo puts back what its administrators signed in
// to. One taken while the till still had the web API holds administrators who sign in there: once the till
// runs without it, an undo never puts that copy back, which would lock everybody out, and changes nothing.
TEST_F(SqliteLocalBackupStoreTest, AnUndoOnALocalTillNeverPutsBackACopyNoAdministratorCouldSignInOn) {
    add_user("ana");
    const auto local_copy = store->create_backup(NOON);
    ASSERT_TRUE(local_copy);
    // The till with the web API: its administrator's row as the web sign-in wrote it.
    mode = CloudMode::WebApi;
    restart();
    ASSERT_TRUE(database->lock().execute("DELETE FROM users"));
    User web_administrator = administrator(++last_user_id, "jefe");
    web_administrator.password_hash.clear();
    ASSERT_TRUE(SqliteUserRepository(database).save_user(web_administrator));
    const auto safety = store->restore_backup((folder / local_copy->name).string(), NOON + HOUR);
    ASSERT_TRUE(safety) << safety.error().debug_string();
    EXPECT_EQ(users_in(folder / safety->name), std::vector<std::string>{"jefe"});

    mode = CloudMode::LocalOnly;
    restart();
    const auto entries = entries_of(dir.path());
    const auto undone = store->rollback_restore(NOON + 2 * HOUR);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().kind(), AppError::Kind::Validation) << undone.error().debug_string();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"ana"}) << "ana still signs in here";
    EXPECT_EQ(entries_of(dir.path()), entries) << "no marker";
    EXPECT_TRUE(std::filesystem::exists(folder / safety->name));

    // Set up with the web API again, the till puts it back.
    mode = CloudMode::WebApi;
    restart();
    ASSERT_TRUE(store->rollback_restore(NOON + 3 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"jefe"});
}

TEST_F(SqliteLocalBackupStoreTest,
       RestoresAndUndosOfOneSecondEachTakeASafetyCopyOfTheirOwnAndUndoTakesTheNewest) {
    add_user("ana");
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy);
    add_user("beto");
    const std::string source = (folder / copy->name).string();
    struct Step {
        std::string_view name;
        bool undo;
        EpochMillis at;
        std::string added_before;  // a user added to the live file first; none when empty
        std::string safety_copy;
        std::vector<std::string> live_after;
    };
    const std::string second = "pos-before-restore-20240310-130000";
    const Step steps[] = {
        {"a restore", false, NOON + HOUR, "", second + ".db", {"ana"}},
        {"an undo in its second", true, NOON + HOUR + 500, "carla", second + "-2.db", {"ana", "beto"}},
        {"a second restore in that second", false, NOON + HOUR + 998, "dani", second + "-3.db", {"ana"}},
        {"its undo, that second too", true, NOON + HOUR + 999, "", second + "-4.db", {"ana", "beto", "dani"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.added_before.empty()) add_user(step.added_before);
        const auto before = users_in(live());
        const auto made =
            step.undo ? store->rollback_restore(step.at) : store->restore_backup(source, step.at);
        ASSERT_TRUE(made) << made.error().debug_string();
        EXPECT_EQ(made->name, step.safety_copy);
        EXPECT_EQ(users_in(folder / made->name), before);
        restart();
        EXPECT_EQ(users_in(live()), step.live_after);
    }
    EXPECT_EQ(listed_names(), (std::vector<std::string>{second + "-4.db", second + "-3.db", second + "-2.db",
                                                        second + ".db", copy->name}));
}

TEST_F(SqliteLocalBackupStoreTest, TheNumberedSafetyCopiesOfASecondGoAfterItsFirstForUndoAndPruning) {
    add_user("ana");
    const auto older = store->create_backup(NOON);
    ASSERT_TRUE(older);
    add_user("beto");
    const auto newer = store->create_backup(NOON + 1000);
    ASSERT_TRUE(newer);
    // As copies of several releases of the program left them: the names of one second before the
    // numbered ones were written, and numbers past nine.
    const std::vector<std::string> newest_first = {
        "pos-before-restore-20240310-110000-10.db", "pos-before-restore-20240310-110000-9.db",
        "pos-before-restore-20240310-110000-2.db",  "pos-before-restore-20240310-110000.db",
        "pos-before-restore-20240310-105959.db",    "pos-before-restore-20240310-105958-2.db",
        "pos-before-restore-20240310-105958.db"};
    for (const auto& name : newest_first) {
        std::filesystem::copy_file(folder / (name == newest_first.front() ? newer : older)->name,
                                   folder / name);
    }

    const auto deleted = store->prune_backups(newer->name);
    ASSERT_TRUE(deleted) << deleted.error().debug_string();
    EXPECT_EQ(*deleted, 2u);
    EXPECT_EQ(listed_names(),
              (std::vector<std::string>{newest_first[0], newest_first[1], newest_first[2], newest_first[3],
                                        newest_first[4], newer->name, older->name}));

    add_user("carla");
    const auto undone = store->rollback_restore(NOON + HOUR);
    ASSERT_TRUE(undone) << undone.error().debug_string();
    restart();
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "beto"})) << "not the newest safety copy";
}

TEST_F(SqliteLocalBackupStoreTest, OnlyOneRestoreOrUndoRunsAtATime) {
    add_user("ana");
    const auto first_copy = store->create_backup(NOON);
    ASSERT_TRUE(first_copy);
    add_user("beto");
    const auto second_copy = store->create_backup(NOON + 1000);
    ASSERT_TRUE(second_copy);
    add_user("carla");

    // The first restore is held at the database lock, after it has checked and staged its file.
    std::optional<Result<BackupFile>> first;
    std::thread restoring;
    {
        auto held = database->lock();
        restoring = std::thread(
            [&] { first = store->restore_backup((folder / first_copy->name).string(), NOON + HOUR); });
        while (database->waiting() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        for (const bool undo : {false, true}) {
            SCOPED_TRACE(undo ? "an undo" : "a second restore");
            const auto second =
                undo ? store->rollback_restore(NOON + 2 * HOUR)
                     : store->restore_backup((folder / second_copy->name).string(), NOON + 2 * HOUR);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error(), AppError::validation("Ya hay una restauración en curso."));
        }
    }
    restoring.join();
    ASSERT_TRUE(first && *first) << (first ? first->error().debug_string() : "no answer");
    restart();
    EXPECT_EQ(users_in(live()), std::vector<std::string>{"ana"}) << "the file the first restore checked";
    for (const auto& name : entries_of(dir.path()))
        EXPECT_FALSE(name.starts_with("pos.db.importing")) << name;

    // Once it is over, the next one runs.
    ASSERT_TRUE(store->restore_backup((folder / second_copy->name).string(), NOON + 3 * HOUR));
    restart();
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "beto"}));
}

TEST_F(SqliteLocalBackupStoreTest, WhatACrashLeftHalfWrittenIsNeverListedAndGoesAtStart) {
    add_user("ana");
    ASSERT_TRUE(store->create_backup(NOON));
    // What a copy, a restore, its marker and the notice of an undone one leave when the process is killed
    // in the middle.
    const std::set<std::string> unfinished_copies{".pos-partial-Ab12Cd"};
    const std::set<std::string> unfinished_beside{"pos.db.importing", "pos.db.importing-Xy34Zw",
                                                  "pos.db.importing-Xy34Zw-journal",
                                                  "pos.db.restored-Qq11Rr", "pos.db.restore-failed-Kk22Ll"};
    for (const auto& name : unfinished_copies) touch(folder / name, "SQLite format 3");
    for (const auto& name : unfinished_beside) touch(dir / name, "SQLite format 3");
    touch(folder / "notas.txt");
    touch(dir / "pos.db.restored", "pos-before-restore-20240310-110000.db");
    touch(dir / "pos.db.restore-failed", "La base restaurada no se pudo abrir");

    const auto listed = store->list_backups();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "pos-20240310-120000.db");

    const auto copies_before = entries_of(folder);
    const auto beside_before = entries_of(dir.path());
    store->remove_unfinished_files();
    auto copies_left = copies_before;
    for (const auto& name : unfinished_copies) copies_left.erase(name);
    auto beside_left = beside_before;
    for (const auto& name : unfinished_beside) beside_left.erase(name);
    EXPECT_EQ(entries_of(folder), copies_left);
    EXPECT_EQ(entries_of(dir.path()), beside_left)
        << "the finished marker is for the start-up to read, the finished notice for an administrator";
    EXPECT_TRUE(beside_left.contains("pos.db.restored"));
    EXPECT_TRUE(beside_left.contains("pos.db.restore-failed"));
}

TEST_F(SqliteLocalBackupStoreTest, UndoPassesOverASafetyCopyThatIsNotWhole) {
    add_user("ana");
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy);
    add_user("beto");
    ASSERT_TRUE(store->restore_backup((folder / copy->name).string(), NOON + HOUR));
    restart();
    // A newer safety copy cut short, as the program before this one could leave one.
    const std::string broken = "pos-before-restore-20240310-140000.db";
    std::filesystem::copy_file(folder / "pos-before-restore-20240310-130000.db", folder / broken);
    std::filesystem::resize_file(folder / broken, std::filesystem::file_size(folder / broken) / 3);
    touch(folder / "pos-before-restore-20240310-150000.db", "");  // and one left empty

    const auto undone = store->rollback_restore(NOON + 5 * HOUR);
    ASSERT_TRUE(undone) << undone.error().debug_string();
    restart();
    EXPECT_EQ(users_in(live()), (std::vector<std::string>{"ana", "beto"}));
}

TEST_F(SqliteLocalBackupStoreTest, ARestoreCarriesReceiptNumberingForward) {
    const auto counters_of = [](const std::filesystem::path& folder) {
        testing::RawDatabase db(folder);
        return db.rows(
            "SELECT terminal_id, series, last_number, updated_at FROM receipt_counters "
            "ORDER BY terminal_id, series");
    };
    add_user("ana");
    {
        auto connection = database->lock();
        ASSERT_TRUE(
            connection.execute("INSERT INTO receipt_counters VALUES ('c-a', NULL, 'T1', 'A', 50, 1, 1), "
                               "('c-other', NULL, 'T2', 'A', 7, 1, 1)"));
    }
    const auto copy = store->create_backup(NOON);
    ASSERT_TRUE(copy);
    // After the copy: more receipts in series A, a first one in series B, and one of another terminal.
    {
        auto connection = database->lock();
        ASSERT_TRUE(connection.execute(
            "UPDATE receipt_counters SET last_number = 57, updated_at = 2 WHERE id = 'c-a';"
            "INSERT INTO receipt_counters VALUES ('c-b', NULL, 'T1', 'B', 3, 2, 2), "
            "('c-third', NULL, 'T3', 'A', 9, 2, 2)"));
    }
    // A counter the restored file holds higher than the live one stays as it is.
    TempDir sources;
    std::filesystem::copy_file(folder / copy->name, sources / "pos.db");
    {
        testing::RawDatabase edited(sources.path());
        edited.exec("UPDATE receipt_counters SET last_number = 90 WHERE id = 'c-other'");
    }
    const EpochMillis when = NOON + HOUR;
    ASSERT_TRUE(store->restore_backup((sources / "pos.db").string(), when));
    restart();
    using Row = std::vector<std::optional<std::string>>;
    const std::string stamp = std::to_string(when);
    EXPECT_EQ(counters_of(dir.path()),
              (std::vector<Row>{{"T1", "A", "57", stamp}, {"T1", "B", "3", stamp}, {"T2", "A", "90", "1"}}))
        << "raised and added for this terminal; another terminal's counter only raised, never added";
}

TEST_F(SqliteLocalBackupStoreTest, TheDailyRuleLooksAtTheNewestStampedCopyOnly) {
    const auto file = [](std::string name, EpochMillis modified) {
        return BackupFile{std::move(name), 1, modified};
    };
    struct Case {
        std::string_view name;
        std::vector<BackupFile> listing;  // in list order
        bool due;
    };
    const Case cases[] = {
        {"no copy yet", {}, true},
        {"newest copy 23 hours old",
         {file("pos-20240309-130000.db", NOON - 23 * HOUR), file("pos-20240307-120000.db", NOON - 3 * DAY)},
         false},
        {"newest copy a day old", {file("pos-20240309-120000.db", NOON - DAY)}, true},
        {"newest copy dated in the future", {file("pos-20240311-120000.db", NOON + DAY)}, false},
        {"a fresh safety copy does not count",
         {file("pos-before-restore-20240310-110000.db", NOON - HOUR),
          file("pos-20240308-120000.db", NOON - 2 * DAY)},
         true},
        {"only safety copies", {file("pos-before-restore-20240310-110000.db", NOON - HOUR)}, true},
        {"a fresh dated copy behind an old safety copy",
         {file("pos-before-restore-20240301-120000.db", NOON - 9 * DAY),
          file("pos-20240310-110000.db", NOON - HOUR)},
         false},
        // A user's own file sorts before every stamped copy but says nothing of when the last copy was made.
        {"a fresh file of the user's in front of an old copy",
         {file("pos-mi-respaldo.db", NOON - HOUR), file("pos-20240308-120000.db", NOON - 2 * DAY)},
         true},
        {"an old file of the user's in front of a fresh copy",
         {file("pos-mi-respaldo.db", NOON - 30 * DAY), file("pos-20240310-110000.db", NOON - HOUR)},
         false},
        {"only files of the user's",
         {file("pos-mi-respaldo.db", NOON - HOUR), file("pos-1.db", NOON - HOUR)},
         true},
        {"the newest stamp decides, not the latest write",
         {file("pos-20240310-110000.db", NOON - 2 * DAY), file("pos-20240301-120000.db", NOON - HOUR)},
         true},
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

// The automatic copy leaves the disk at least the live database's size for the sales after it, counting
// what pruning after it deletes; one it skips is logged, kept for the settings page and made at a later
// pass once there is room. Each case runs on a disk of its own holding the live database (`live` bytes),
// `dated` old dated copies of `live` bytes, the oldest of them `oldest` times that, and a ballast that
// leaves `left` times `live` bytes free.
TEST_F(SqliteLocalBackupStoreTest, TheAutomaticCopyLeavesTheDiskRoomForTheSales) {
    struct Case {
        std::string_view name;
        int dated;
        double oldest;
        double left;
        bool made;
    };
    const Case cases[] = {
        {"room for the copy, not for the sales after it", 0, 1, 1.5, false},
        {"room for the copy and the sales after it", 0, 1, 2.3, true},
        {"a full folder whose oldest copy, pruned after it, makes the room", 14, 1, 1.5, true},
        {"a full folder whose larger oldest copy must go first for the copy to fit", 14, 3, 0.6, true},
        {"a full folder whose pruning still leaves too little", 14, 1, 0.6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SmallDisk disk(48 << 20);
        if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
        const std::filesystem::path copies = disk.path() / "backups";
        std::shared_ptr<LocalDatabase> live_database = testing::open_or_fail(disk.path());
        ASSERT_TRUE(live_database->lock().execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
            "INSERT INTO audit_log (id, terminal_id, action, entity, detail, created_at, updated_at) "
            "SELECT 'r-' || i, 't', 'marca', 'prueba', printf('%.*c', 400, 'x'), 1, 1 FROM n"));
        // Opened anew, so that the log is folded into the file.
        live_database.reset();
        live_database = testing::open_or_fail(disk.path());
        auto live_store = std::make_shared<SqliteLocalBackupStore>(copies, live_database, CloudMode::LocalOnly);
        std::uint64_t live = std::filesystem::file_size(disk.path() / "pos.db");
        if (std::filesystem::exists(disk.path() / "pos.db-wal"))
            live += std::filesystem::file_size(disk.path() / "pos.db-wal");

        std::filesystem::create_directories(copies);
        std::vector<std::string> old_copies;  // oldest first
        for (int day = 1; day <= c.dated; ++day) {
            old_copies.push_back("pos-202402" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                                 "-120000.db");
            const auto bytes = day == 1 ? static_cast<std::uint64_t>(c.oldest * static_cast<double>(live)) : live;
            write_bytes(copies / old_copies.back(), bytes);
            set_modified(copies / old_copies.back(), (NOON - (40 - day) * DAY) / 1000);
        }
        const std::uint64_t left = static_cast<std::uint64_t>(c.left * static_cast<double>(live));
        ASSERT_GT(free_bytes_of(disk.path()), left);
        write_bytes(disk.path() / "lastre", free_bytes_of(disk.path()) - left);

        auto clock = std::make_shared<FakeClock>(NOON);
        const LocalBackupState state{live_store, clock, nullptr, nullptr};
        std::vector<std::string> logged;
        set_log_sink([&logged](std::string_view line) { logged.emplace_back(line); });
        const auto turn = run_local_copy_turn(state);
        set_log_sink(nullptr);
        ASSERT_TRUE(turn) << turn.error().debug_string();

        const std::string today = "pos-20240310-120000.db";
        if (c.made) {
            EXPECT_TRUE(std::filesystem::exists(copies / today));
            EXPECT_GE(free_bytes_of(disk.path()), live) << "room for the sales after the copy";
            if (c.dated > 0) {
                EXPECT_FALSE(std::filesystem::exists(copies / old_copies.front())) << "pruned";
            }
            EXPECT_EQ(state.skipped_copy->when(), std::nullopt);
            EXPECT_TRUE(logged.empty()) << ::testing::PrintToString(logged);
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(copies / today));
        if (c.dated > 0) {
            EXPECT_TRUE(std::filesystem::exists(copies / old_copies.front())) << "nothing pruned";
        }
        EXPECT_EQ(state.skipped_copy->when(), std::optional<EpochMillis>(NOON));
        EXPECT_EQ(logged, std::vector<std::string>{
                              "no se hizo la copia local: dejaría el disco sin espacio para seguir vendiendo"});

        // The copy asked for leaves a day's selling, more than any of these disks keeps: it is not made
        // either, and deletes nothing.
        const auto on_demand = live_store->create_backup_leaving_room(NOON + HOUR, RoomForSales::DayOfSales);
        ASSERT_TRUE(on_demand) << on_demand.error().debug_string();
        EXPECT_EQ(*on_demand, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(copies / "pos-20240310-130000.db"));
        if (c.dated > 0) {
            EXPECT_TRUE(std::filesystem::exists(copies / old_copies.front())) << "nothing pruned";
        }

        // The next pass, with room again, makes it.
        std::filesystem::remove(disk.path() / "lastre");
        clock->advance(6 * HOUR);
        ASSERT_TRUE(run_local_copy_turn(state));
        EXPECT_TRUE(std::filesystem::exists(copies / "pos-20240310-180000.db"));
        EXPECT_EQ(state.skipped_copy->when(), std::nullopt);
    }
}

}  // namespace
}  // namespace tarvel
