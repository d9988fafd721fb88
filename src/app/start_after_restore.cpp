#include "app/start_after_restore.hpp"

#include "application/older_copy_notice.hpp"
#include "domain/backup_file_names.hpp"
#include "domain/log.hpp"
#include "infrastructure/platform/durable_files.hpp"
#include "infrastructure/platform/pending_safety_copy.hpp"
#include "infrastructure/sqlite/local_database.hpp"
#include "infrastructure/sqlite/restore_marker.hpp"

namespace tarvel {
namespace {

// The safety copy is the live file again. The restore it was taken for is undone, so the copy goes from
// the safety copies (it holds the data now running), then the notice is left, then the marker goes: a
// start cut short in between finds the marker, and this again.
Result<AppServices> start_on_safety_copy(const std::filesystem::path& live,
                                         const std::filesystem::path& copies, const RestoreMarker& marker,
                                         RestoreFailureNotice& notice,
                                         const std::function<Result<AppServices>()>& build) {
    if (names_a_safety_copy(marker.safety_copy)) {
        const auto removed = [&]() -> Result<void> {
            TRY_VOID(remove_if_there(copies / marker.safety_copy));
            return sync_folder(copies);
        }();
        if (!removed)
            log_line("no se pudo quitar la copia que se volvió a poner: " + removed.error().debug_string());
    }
    if (auto left = notice.leave(RESTORED_DATABASE_FAILED); !left) {
        log_line("no se pudo guardar el aviso de la restauración: " + left.error().debug_string());
    }
    remove_restore_marker(live);
    return build();
}

// A restore cut short before its file took the live file's place changed nothing: the copy it took, still
// pending, goes, then its marker, and nothing is told. A copy that would not go stays pending, which no
// listing shows: the marker must go all the same, as the start removes the staged file it names.
Result<AppServices> start_unrestored(const std::filesystem::path& live, const std::filesystem::path& copies,
                                     const RestoreMarker& marker,
                                     const std::function<Result<AppServices>()>& build) {
    log_line("una restauración se cortó antes de cambiar la base; los datos siguen como estaban");
    if (names_a_safety_copy(marker.safety_copy)) {
        if (auto removed = remove_pending_safety_copy(copies, marker.safety_copy); !removed) {
            log_line("no se pudo quitar la copia de la restauración cortada: " +
                     removed.error().debug_string());
        }
    }
    remove_restore_marker(live);
    return build();
}

}  // namespace

Result<AppServices> build_after_restore(const std::filesystem::path& data_folder, CloudMode mode,
                                        RestoreFailureNotice& notice,
                                        const std::function<Result<AppServices>()>& build) {
    const std::filesystem::path live = data_folder / LOCAL_DATABASE_FILE_NAME;
    const std::filesystem::path copies = data_folder / BACKUP_FOLDER_NAME;
    const auto marker = read_restore_marker(live);
    if (!marker) return build();
    if (marker->safety_copy_in_place) {
        // The start that put it back was cut short before it had told anyone.
        log_line("se volvió a la base de antes de la restauración: " + marker->safety_copy);
        return start_on_safety_copy(live, copies, *marker, notice, build);
    }
    if (!marker->swapped) return start_unrestored(live, copies, *marker, build);
    if (names_a_safety_copy(marker->safety_copy)) {
        // The restore is made; a crash came before its safety copy had its name.
        if (auto named = name_pending_safety_copy(copies, marker->safety_copy); !named) {
            log_line("no se pudo dar su nombre a la copia de seguridad: " + named.error().debug_string());
        }
    }
    auto built = build();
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
    if (!names_a_safety_copy(marker->safety_copy)) {
        remove_restore_marker(live);
        return std::unexpected(built.error());
    }
    // The failed start has released the file by now: nothing of it is open.
    const auto put_back = put_back_safety_copy(live, copies / marker->safety_copy, mode);
    if (!put_back) {
        // The marker stays, so the next start tries again.
        log_line("no se pudo volver a la base de antes de la restauración: " +
                 put_back.error().debug_string());
        return std::unexpected(built.error());
    }
    log_line("se volvió a la base de antes de la restauración: " + marker->safety_copy);
    return start_on_safety_copy(live, copies, *marker, notice, build);
}

}  // namespace tarvel
