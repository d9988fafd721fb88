// The child of the shell's test of restores and undos cut short by a crash. "restore_stop <data folder>
// <step> undo" undoes the last restore, "restore_stop <data folder> <step> restore <file>" restores the file,
// through the real store on the data folder's database, opened as the program opens it, of a till without
// the web API or the cloud. At <step> ("marking", "copying", "swapping" or "swapped") it writes "stopped" on
// standard output and waits there until it is killed; when the restore ends without coming to it, it writes
// "ended" and ends.

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "domain/backup_file_names.hpp"
#include "infrastructure/platform/system_clock.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/sqlite_local_backup_store.hpp"
#include "tool_failure.hpp"

namespace tarvel {
namespace {

using tool::fail;
using tool::must;
using tool::say;

RestoreStep step_named(const std::string& name) {
    const std::map<std::string, RestoreStep> steps = {{"marking", RestoreStep::Marking},
                                                      {"copying", RestoreStep::Copying},
                                                      {"swapping", RestoreStep::Swapping},
                                                      {"swapped", RestoreStep::Swapped}};
    const auto found = steps.find(name);
    if (found == steps.end()) fail("no such step: " + name);
    return found->second;
}

int run(const std::filesystem::path& data_folder, RestoreStep stop_at, const std::string& action,
        const std::string& source) {
    auto database = must(open_local_database(data_folder), "open");
    SqliteLocalBackupStore store(data_folder / BACKUP_FOLDER_NAME, database, CloudMode::LocalOnly);
    store.watch_steps([stop_at](RestoreStep step) {
        if (step != stop_at) return;
        say("stopped");
        for (;;) ::pause();
    });
    const EpochMillis now = SystemClock().now_ms();
    if (action == "undo") {
        must(store.rollback_restore(now), "undo");
    } else {
        must(store.restore_backup(source, now), "restore");
    }
    say("ended");
    return 0;
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    const bool undo = argc == 4 && std::string(argv[3]) == "undo";
    const bool restore = argc == 5 && std::string(argv[3]) == "restore";
    if (!undo && !restore) {
        std::fprintf(stderr, "usage: restore_stop <data folder> <step> undo|restore <file>\n");
        return 2;
    }
    return tarvel::run(argv[1], tarvel::step_named(argv[2]), argv[3], restore ? argv[4] : "");
}
