#include "app/start_after_restore.hpp"

#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"

namespace tarvel {

Result<AppServices> build_after_restore(const std::filesystem::path& data_folder, RestoreFailureNotice& notice,
                                        const std::function<Result<AppServices>()>& build) {
    const std::filesystem::path live = data_folder / LOCAL_DATABASE_FILE_NAME;
    const auto safety_copy = read_restore_marker(live);
    auto built = build();
    if (!safety_copy) return built;
    if (built) {
        remove_restore_marker(live);
        return built;
    }

    log_line("no se pudo iniciar con la base restaurada: " + built.error().debug_string());
    if (!is_safety_copy(*safety_copy)) {
        remove_restore_marker(live);
        return std::unexpected(built.error());
    }
    // The failed start has released the file by now: nothing of it is open.
    const auto put_back = put_back_safety_copy(live, data_folder / BACKUP_FOLDER_NAME / *safety_copy);
    if (!put_back) {
        // The marker stays, so the next start tries again.
        log_line("no se pudo volver a la base de antes de la restauración: " +
                 put_back.error().debug_string());
        return std::unexpected(built.error());
    }
    log_line("se volvió a la base de antes de la restauración: " + *safety_copy);
    // Before the marker goes: a start cut short in between still finds the notice.
    if (auto left = notice.leave(); !left) {
        log_line("no se pudo guardar el aviso de la restauración: " + left.error().debug_string());
    }
    remove_restore_marker(live);
    return build();
}

}  // namespace tarvel
