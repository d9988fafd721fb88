// The child of the restore kill test. "restore_loop <folder> setup" makes "pos.db" in the folder and two
// databases to restore, "<folder>/a/pos.db" and "<folder>/b/pos.db", each marked with its own rows;
// the live file starts as a copy of a. "restore_loop <folder> run" then opens the live file as the
// program does, writes to it (so its write-ahead log holds something), restores whichever of a and b it
// does not hold, and starts over, as a restart would, until it is killed. It writes "restoring" before
// and "restored" after each restore on standard output. "restore_loop <folder> copy" opens the live file
// and makes one copy after another into "<folder>/backups", each for a second of its own and pruned
// as the copy command prunes, writing "copying" before the first.


#include <cstdio>
#include <cstdlib>
#include <string>

#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "tool_failure.hpp"

namespace tarvel {
namespace {

using tool::fail;
using tool::must;
using tool::say;

// Marked rows of different sizes in a table of the program's (a restore brings in no other), so the two
// files differ in length and in every page: audit entries whose terminal is the marker.
void fill(const std::filesystem::path& folder, const std::string& marker, int rows) {
    std::filesystem::create_directories(folder);
    auto database = must(open_local_database(folder), "open");
    auto connection = database->lock();
    must(connection.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) +
                            ") INSERT INTO audit_log (id, terminal_id, action, entity, detail, created_at, "
                            "updated_at) SELECT '" + marker + "-' || i, '" + marker +
                            "', 'marca', 'prueba', printf('%.*c', 100 + i % 300, '" + marker +
                            "'), 1, 1 FROM n"),
         "rows");
}

std::string marker_of(LocalDatabase& database) {
    auto connection = database.lock();
    auto statement = must(connection.prepare("SELECT terminal_id FROM audit_log LIMIT 1"), "marker");
    if (!must(statement.step(), "marker row")) fail("no marker");
    return must(statement.column_text(0), "marker text");
}

int run(const std::filesystem::path& folder, const std::string& mode) {
    if (mode == "setup") {
        fill(folder, "a", 2000);
        fill(folder / "a", "a", 2000);
        fill(folder / "b", "b", 3000);
        return 0;
    }
    if (mode == "copy") {
        auto database = must(open_local_database(folder), "open");
        SqliteLocalBackupStore store(folder / "backups", database, CloudMode::LocalOnly);
        // A second of its own for each copy; one already made for a second (by the run before) is kept as it
        // is.
        EpochMillis next = SystemClock().now_ms();
        say("copying");
        for (;; next += 1000) {
            const BackupFile made = must(store.create_backup(next), "copy");
            must(store.prune_backups(made.name), "prune");
        }
    }
    SystemClock clock;
    for (;;) {
        auto database = must(open_local_database(folder), "open");
        {
            auto connection = database->lock();
            must(connection.execute("UPDATE audit_log SET detail = detail WHERE rowid % 7 = 0"), "write");
        }
        const std::string next = marker_of(*database) == "a" ? "b" : "a";
        // Each pass starts with an empty copy folder, so its safety copy never meets one of the same second.
        std::filesystem::remove_all(folder / "backups");
        SqliteLocalBackupStore store(folder / "backups", database, CloudMode::LocalOnly);
        store.remove_unfinished_files();  // as every start does
        say("restoring");
        must(store.restore_backup((folder / next / "pos.db").string(), clock.now_ms()), "restore");
        say("restored");
    }
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: restore_loop <folder> setup|run|copy\n");
        return 2;
    }
    return tarvel::run(argv[1], argv[2]);
}
