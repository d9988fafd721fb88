#include "app/start_after_restore.hpp"

#include "application/older_copy_notice.hpp"
#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"

namespace tarvel {
namespace {

// The safety copy is the live file again. The notice is left before the marker goes: a start cut short
// in between finds the marker, and this again.
Result<AppServices> start_on_safety_copy(const std::filesystem::path& live, RestoreFailureNotice& notice,
                                         const std::function<Result<AppServices>()>& build) {
    if (auto left = notice.leave(RESTORED_DATABASE_FAILED); !left) {
        log_line("no se pudo guardar el aviso de la restauración: " + left.error().debug_string());
    }
    remove_restore_marker(live);
    return build();
}

}  // namespace

Result<AppServices> build_after_restore(const std::filesystem::path& data_folder, CloudMode mode,
                                        RestoreFailureNotice& notice,
                                        const std::function<Result<AppServices>()>& build) {
    const std::filesystem::path live = data_folder / LOCAL_DATABASE_FILE_NAME;
    const auto marker = read_restore_marker(live);
    if (marker && marker->safety_copy_in_place) {
        // The start that put it back was cut short before it had told anyone.
        log_line("se volvió a la base de antes de la restauración: " + marker->safety_copy);
        return start_on_safety_copy(live, notice, build);
    }
    auto built = build();
    if (!marker) return built;
    if (built) {
        // Left before the marker goes, as above.
        if (marker->older_copy) {
            const auto& older = *marker->older_copy;
            if (auto left = notice.leave(older_copy_notice(older.put_back, older.passed_over)); !left) {
                log_line("no se pudo guardar el aviso de la copia devuelta: " + left.error().debug_string());
            }
        }
        remove_restore_marker(live);
        return built;
    }

    log_line("no se pudo iniciar con la base restaurada: " + built.error().debug_string());
    if (!is_safety_copy(marker->safety_copy)) {
        remove_restore_marker(live);
        return std::unexpected(built.error());
    }
    // The failed start has released the file by now: nothing of it is open.
    const auto put_back =
        put_back_safety_copy(live, data_folder / BACKUP_FOLDER_NAME / marker->safety_copy, mode);
    if (!put_back) {
        // The marker stays, so the next start tries again.
        log_line("no se pudo volver a la base de antes de la restauración: " +
                 put_back.error().debug_string());
        return std::unexpected(built.error());
    }
    log_line("se volvió a la base de antes de la restauración: " + marker->safety_copy);
    return start_on_safety_copy(live, notice, build);
}

}  // namespace tarvel
