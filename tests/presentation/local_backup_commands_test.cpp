/*
 * Tests the local backup commands through their registered handlers: info, create, open folder,
 * restore, rollback and restore notice. The fixture builds a LocalBackupState over an SQLite
 * backup store in a temporary folder, with a fake clock, restarter and opener. It registers that
 * state and the test auth service in the StateRegistry that each CommandCall reads. run finds a
 * command by name, prepares it and executes its body, so refusals at preparation and errors from
 * the body both come back as Result errors. Tests cover the rights gate, listing and pruning, disk
 * room on a small mounted disk, the lane handoff of open folder, and when a restart happens.
 */
#include "presentation/local_backup_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <latch>
#include <set>

#include "application/local_backup_state.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_opener.hpp"
#include "fakes/fake_restarter.hpp"
#include "infrastructure/platform/file_restore_failure_notice.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "infrastructure/sqlite_test_database.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"
#include "support/test_auth.hpp"

namespace tarvel {
namespace {

// 2024-03-10 12:00:00 UTC; the tests run with TZ=UTC.
constexpr EpochMillis NOON = 1'710'072'000'000;

// Reads one folder level into a set of bare file names, so a test can compare a folder before and
// after a command regardless of listing order.
std::set<std::string> entries_of(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class LocalBackupCommandsTest : public ::testing::Test {
  protected:
    // Commands look the auth service and the backup state up through the registry, so both are
    // registered here before any test calls run.
    void SetUp() override {
        states.manage(auth.service());
        states.manage(backups);
        // What every till's copy holds: its terminal's row and an administrator.
        ASSERT_TRUE(database->lock().execute(
            "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1);"
            "INSERT INTO users (username, display_name, role, password_hash) VALUES ('admin', 'Admin', "
            "'admin', '$argon2id$x')"));
    }

    // A handler that refuses at preparation returns a plain string; it is wrapped as an internal
    // error prefixed "rejected: " so tests can tell preparation refusals from body errors. An
    // unknown name records a test failure instead of quietly returning.
    Result<Json> run(std::string_view command, const Json& args = Json::object()) {
        for (const auto& entry : local_backup_commands()) {
            if (entry.name != command) continue;
            auto body = entry.handler(CommandCall(command, args, states));
            if (!body) return std::unexpected(AppError::internal("rejected: " + body.error()));
            return (*body)();
        }
        ADD_FAILURE() << "no command " << command;
        return std::unexpected(AppError::internal("no command"));
    }

    // Keeps the order of the answer's "files" array, since tests check which copy comes first and
    // which comes last.
    std::vector<std::string> listed_names(const Json& info) {
        std::vector<std::string> names;
        for (const auto& file : info.at("files")) names.push_back(file.at("name").get<std::string>());
        return names;
    }

    TempDir dir;
    // The fixture never creates this folder, so tests can check which commands create it.
    std::filesystem::path folder = dir / "backups";
    std::shared_ptr<LocalDatabase> database = testing::open_or_fail(dir.path());
    testing::TestAuth auth;
    StateRegistry states;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(NOON);
    std::shared_ptr<FakeRestarter> restarter = std::make_shared<FakeRestarter>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    // The state is held through shared pointers, and tests later replace its store and restarter
    // in place without rebuilding the registry.
    std::shared_ptr<LocalBackupState> backups = std::make_shared<LocalBackupState>(LocalBackupState{
        std::make_shared<SqliteLocalBackupStore>(folder, database, CloudMode::LocalOnly), clock, restarter,
        opener, std::make_shared<FileRestoreFailureNotice>(dir / "pos.db.restore-failed")});
};

// Each command is run signed out and then as a cashier; restore gets a source so that it is
// refused for lack of rights, not for a missing argument.
TEST_F(LocalBackupCommandsTest, EveryCommandNeedsTheSettingsRightAndDoesNothingWithoutIt) {
    const Json restore_args = {{"source", (dir / "pos.db").string()}};
    struct Case {
        std::string_view command;
        Json args;
    };
    const Case cases[] = {
        {"local_backup_info", Json::object()},        {"local_backup_create", Json::object()},
        {"local_backup_open_folder", Json::object()}, {"local_backup_restore", restore_args},
        {"local_backup_rollback", Json::object()},    {"local_backup_restore_notice", Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auth.sign_out();
        const auto anonymous = run(c.command, c.args);
        ASSERT_FALSE(anonymous);
        EXPECT_EQ(anonymous.error().kind(), AppError::Kind::NotAuthenticated);
        auth.sign_in(Role::Cashier);
        const auto cashier = run(c.command, c.args);
        ASSERT_FALSE(cashier);
        EXPECT_EQ(cashier.error().kind(), AppError::Kind::Forbidden);
    }
    // These are checked only after every case, so a command that acted before its rights check
    // would leave a folder, an opened path or a restart behind.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_EQ(restarter->restarts, 0);
}

TEST_F(LocalBackupCommandsTest, InfoAndCreateAnswerTheFolderAndItsCopies) {
    auth.sign_in(Role::Admin);
    const auto empty = run("local_backup_info");
    ASSERT_TRUE(empty);
    // info only reads: with no folder yet it still answers the folder path with an empty list, and
    // the folder stays uncreated.
    EXPECT_EQ(*empty, Json({{"folder", folder.string()}, {"files", Json::array()}, {"skippedForRoomMs", nullptr}}));
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The automatic copy left undone for want of room, until a pass makes one again.
    backups->skipped_copy->note(NOON - 3'600'000);
    const auto skipped = run("local_backup_info");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->at("skippedForRoomMs"), Json(NOON - 3'600'000));
    backups->skipped_copy->clear();

    std::filesystem::create_directories(folder);
    // Makes fourteen empty dated copies, 1 to 14 February at 08:00. After the copy at NOON is
    // added, the test expects fourteen to remain, with 1 February gone and 2 February the oldest
    // left.
    for (int day = 1; day <= 14; ++day) {
        std::ofstream(folder /
                      ("pos-202402" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-080000.db"));
    }
    const auto created = run("local_backup_create");
    ASSERT_TRUE(created) << created.error().debug_string();
    const auto names = listed_names(*created);
    ASSERT_EQ(names.size(), 14u);
    // The name is built from the clock, pos-YYYYMMDD-HHMMSS, so NOON gives 20240310-120000.
    EXPECT_EQ(names.front(), "pos-20240310-120000.db");
    EXPECT_EQ(names.back(), "pos-20240202-080000.db") << "the oldest copy was deleted";
    const Json& made = created->at("files").front();
    EXPECT_GT(made.at("modifiedMs").get<std::int64_t>(), 0);
    EXPECT_EQ(made.at("sizeBytes").get<std::int64_t>(), std::filesystem::file_size(folder / names.front()));
    // Checks key order as well as content: "folder" must be the answer's first key.
    EXPECT_EQ(std::string(created->begin().key()), "folder");

    // 400 ms stays within the same second, so the second create yields the same name and must
    // answer exactly as the first.
    clock->advance(400);
    const auto again = run("local_backup_create");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *created) << "a second copy in the same second is the same copy";
}

// "Crear copia ahora" on a till whose data folder is a small disk of its own: the copy leaves a day's
// selling free after it (16 MiB, or the live log's size when that is larger), counting what pruning after
// it frees and deleting that first only when the copy is made; otherwise it says why, and makes and
// deletes nothing. A copy made is a copy the settings page no longer tells as skipped.
TEST_F(LocalBackupCommandsTest, ACopyAskedForLeavesADayOfSellingOrIsRefusedAndMakesNothing) {
    constexpr std::uint64_t MIB = 1 << 20;
    const std::string told_skipped = "the settings page still tells the automatic copy as skipped";
    struct Case {
        std::string_view name;
        std::uint64_t dated;  // old dated copies of 64 KiB in the folder, the oldest of `oldest` bytes
        std::uint64_t oldest;
        int log_mib;           // left in the live log, never written back
        std::uint64_t beyond;  // free after the ballast, besides the room the copy can take
        bool made;
    };
    // Worked room: with copy + 8 MiB free, 8 MiB is left after the copy, under 16, so it is
    // refused. 17 MiB passes. With fourteen dated copies, pruning the 12 MiB oldest makes 8 + 12 =
    // 20 MiB, so it is made. The 4 MiB oldest only gives 12, so it is refused. A log of at least
    // 24 MiB raises the floor to its size, so 18 MiB is refused although it is above 16.
    const Case cases[] = {
        {"room for the copy, not for a day's selling after it", 0, 0, 0, 8 * MIB, false},
        {"room for the copy and a day's selling after it", 0, 0, 0, 17 * MIB, true},
        {"a full folder whose oldest copy, pruned after it, makes the room", 14, 12 * MIB, 0, 8 * MIB, true},
        {"a full folder whose pruning still leaves too little", 14, 4 * MIB, 0, 8 * MIB, false},
        {"a live log longer than 16 MiB, whose size must stay free", 0, 0, 24, 18 * MIB, false},
    };
    auth.sign_in(Role::Admin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh 96 MiB disk; if one cannot be mounted, the whole test is skipped.
        testing::SmallDisk disk(96 * MIB);
        if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here (root may mount one)";
        const std::filesystem::path copies = disk.path() / "backups";
        auto live = testing::open_or_fail(disk.path());
        ASSERT_TRUE(live->lock().execute(
            "INSERT INTO terminal (terminal_id, created_at, updated_at) VALUES ('T1', 1, 1);"
            "INSERT INTO users (username, display_name, role, password_hash) VALUES ('admin', 'Admin', "
            "'admin', '')"));
        // 2500 rows with a 400-character detail make roughly a MiB each time. With autocheckpoint
        // off they stay in the WAL, and the assertion after the ballast setup checks that the log
        // reached log_mib MiB.
        if (c.log_mib > 0) {
            // A day of sales the log still holds, as when a reader kept it from being written back.
            ASSERT_TRUE(live->lock().execute(
                "PRAGMA wal_autocheckpoint = 0;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(c.log_mib * 2500) +
                ") INSERT INTO audit_log (id, terminal_id, action, entity, detail, created_at, updated_at) "
                "SELECT 'r-' || i, 'T1', 'marca', 'prueba', printf('%.*c', 400, 'x'), 1, 1 FROM n"));
        }
        // Points the shared state at the small disk's database and folder, so the room check
        // measures that disk.
        backups->store = std::make_shared<SqliteLocalBackupStore>(copies, live, CloudMode::LocalOnly);
        std::filesystem::create_directories(copies);
        std::vector<std::filesystem::path> old_copies;  // newest first
        // Counting down pushes newest first, so old_copies.back() is day 1, the one given `oldest`
        // bytes. With dated 0 the loop does not run.
        for (std::uint64_t day = c.dated; day >= 1; --day) {
            old_copies.push_back(copies / ("pos-202402" + std::string(day < 10 ? "0" : "") +
                                           std::to_string(day) + "-080000.db"));
            std::ofstream(old_copies.back(), std::ios::binary)
                << std::string(day == 1 ? c.oldest : 64 << 10, 'x');
        }
        // What the copy can take at most: the live file and its log.
        std::uint64_t log = 0;
        if (std::filesystem::exists(disk.path() / "pos.db-wal"))
            log = std::filesystem::file_size(disk.path() / "pos.db-wal");
        ASSERT_GE(log, static_cast<std::uint64_t>(c.log_mib) * MIB);
        const std::uint64_t copy = std::filesystem::file_size(disk.path() / "pos.db") + log;
        // The ballast leaves exactly the most the copy can take plus `beyond` free, so `beyond` is
        // what remains after the copy.
        disk.fill_leaving(copy + c.beyond);
        // Marks an automatic copy as skipped, so each case shows whether a made copy clears the
        // mark and a refused one keeps it.
        backups->skipped_copy->note(NOON - 3'600'000);
        const auto before = entries_of(copies);

        const auto created = run("local_backup_create");
        // info runs even when create fails, to read the skipped mark as the settings page would.
        const auto info = run("local_backup_info");
        ASSERT_TRUE(info) << info.error().debug_string();
        if (!c.made) {
            ASSERT_FALSE(created) << created->dump();
            EXPECT_EQ(created.error(),
                      AppError::disk_full("No se hizo la copia: dejaría el disco sin espacio para seguir "
                                          "vendiendo. Libera espacio en el disco y vuelve a intentarlo."))
                << created.error().debug_string();
            EXPECT_EQ(entries_of(copies), before) << "nothing made, nothing deleted";
            EXPECT_EQ(info->at("skippedForRoomMs"), Json(NOON - 3'600'000));
            continue;
        }
        ASSERT_TRUE(created) << created.error().debug_string();
        EXPECT_EQ(created->at("files").front().at("name"), "pos-20240310-120000.db");
        EXPECT_EQ(created->at("skippedForRoomMs"), nullptr) << told_skipped;
        EXPECT_EQ(info->at("skippedForRoomMs"), nullptr) << told_skipped;
        if (c.dated > 0) {
            EXPECT_FALSE(std::filesystem::exists(old_copies.back())) << "pruned";
        }
        EXPECT_GE(disk.free_bytes(), 16 * MIB) << "a day's selling left free";
    }
}

TEST_F(LocalBackupCommandsTest, OpenFolderMakesTheFolderAndReportsWhatTheSystemRefuses) {
    auth.sign_in(Role::Admin);
    // The folder is made on the local workers; the desktop is waited for on the lane of its waiters.
    for (const auto& entry : local_backup_commands()) {
        if (entry.name != "local_backup_open_folder") continue;
        EXPECT_EQ(entry.lane, CommandLane::Local);
        const BodyStep first = (*entry.handler(CommandCall(entry.name, Json::object(), states))).first_part();
        const auto* handoff = std::get_if<Handoff>(&first);
        ASSERT_NE(handoff, nullptr);
        EXPECT_EQ(handoff->lane, CommandLane::DesktopWaiters);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_TRUE(opener->opened.empty());
    }
    // A full run answers null and hands the opener the folder path exactly once.
    const auto opened = run("local_backup_open_folder");
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, Json(nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(opener->opened, std::vector<std::string>{folder.string()});

    // The opener's failure reason is carried into the validation message, with a final period
    // added.
    opener->failure = "no hay aplicación para abrir carpetas";
    const auto refused = run("local_backup_open_folder");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              AppError::validation("No se pudo abrir la carpeta: no hay aplicación para abrir carpetas."));
}

TEST_F(LocalBackupCommandsTest, OnlyASuccessfulRestoreOrUndoRestarts) {
    auth.sign_in(Role::Admin);
    std::ofstream(dir / "notas.txt") << "no es una base de datos, solo unas notas de la tienda";
    // Neither a file that is not SQLite nor a missing file restarts the process. The first is a
    // validation error, the second an internal one.
    const auto not_sqlite = run("local_backup_restore", {{"source", (dir / "notas.txt").string()}});
    ASSERT_FALSE(not_sqlite);
    EXPECT_EQ(not_sqlite.error(),
              AppError::validation("El archivo seleccionado no es una base de TARVEL NOVA válida."));
    const auto unreadable = run("local_backup_restore", {{"source", (dir / "no-existe.db").string()}});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code(), "internal");

    // With no earlier copy to go back to, rollback is refused and nothing restarts.
    const auto no_undo = run("local_backup_rollback");
    ASSERT_FALSE(no_undo);
    EXPECT_EQ(no_undo.error(), AppError::validation("No hay una copia anterior para devolver el cambio."));
    EXPECT_EQ(restarter->restarts, 0);

    const auto copy = run("local_backup_create");
    ASSERT_TRUE(copy);
    // Moves the clock into a new second, because copy names are built from the clock's second.
    clock->advance(1000);
    const auto source = folder / copy->at("files").front().at("name").get<std::string>();
    const auto restored = run("local_backup_restore", {{"source", source.string()}});
    ASSERT_TRUE(restored) << restored.error().debug_string();
    EXPECT_EQ(restarter->restarts, 1);

    // Reopens the database and rebuilds the store, as the restarted process would, before undoing
    // the restore.
    database.reset();
    database = testing::open_or_fail(dir.path());
    backups->store = std::make_shared<SqliteLocalBackupStore>(folder, database, CloudMode::LocalOnly);
    clock->advance(1000);
    ASSERT_TRUE(run("local_backup_rollback"));
    EXPECT_EQ(restarter->restarts, 2);

    // A non-string source is refused at preparation, as the "rejected" prefix added by run shows,
    // and does not reach the restore body.
    const auto missing_source = run("local_backup_restore", {{"source", 7}});
    ASSERT_FALSE(missing_source);
    EXPECT_NE(missing_source.error().text().find("rejected"), std::string::npos);
}

// Holds the process between the swap of the file and its end, as a slow exec would.
class HeldRestarter final : public Restarter {
  public:
    // Counting down `entered` lets the test know the restore reached its restart; waiting on
    // `released` keeps it there until the test allows it to finish.
    void restart() override {
        entered.count_down();
        released.wait();
    }

    std::latch entered{1};
    std::latch released{1};
};

TEST_F(LocalBackupCommandsTest, AnUndoOrRestoreBetweenTheSwapAndTheRestartIsARestoreUnderWay) {
    auth.sign_in(Role::Admin);
    const auto copy = run("local_backup_create");
    ASSERT_TRUE(copy);
    clock->advance(1000);
    const auto held = std::make_shared<HeldRestarter>();
    backups->restarter = held;
    const auto source = folder / copy->at("files").front().at("name").get<std::string>();
    // The restore runs on another thread so this thread can act while the first restore is held
    // inside restart.
    auto restoring = std::async(std::launch::async,
                                [&] { return run("local_backup_restore", {{"source", source.string()}}); });
    held->entered.wait();

    clock->advance(1000);
    const AppError under_way = AppError::validation("Ya hay una restauración en curso.");
    const auto undo = run("local_backup_rollback");
    ASSERT_FALSE(undo);
    EXPECT_EQ(undo.error(), under_way) << undo.error().debug_string();
    const auto restore = run("local_backup_restore", {{"source", source.string()}});
    ASSERT_FALSE(restore);
    EXPECT_EQ(restore.error(), under_way) << restore.error().debug_string();

    // Releases the held restart before get(); reversing the two would leave get() waiting forever.
    held->released.count_down();
    const auto restored = restoring.get();
    ASSERT_TRUE(restored) << restored.error().debug_string();
}

}  // namespace
}  // namespace tarvel
