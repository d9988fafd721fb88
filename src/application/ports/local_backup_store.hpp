#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/clock.hpp"
#include "application/ports/incoming_file.hpp"
#include "domain/result.hpp"

namespace tarvel {

// One file of the copy folder.
struct BackupFile {
    std::string name;  // the file name alone
    std::int64_t size_bytes = 0;
    EpochMillis modified_ms = 0;  // last write, sub-millisecond part cut off; 0 when not after 1970

    bool operator==(const BackupFile&) const = default;
};

// How many copies pruning keeps: dated copies and safety copies are counted apart, so a run of restores
// never pushes the daily copies out, and the copy just made always stays.
inline constexpr std::size_t DATED_COPIES_KEPT = 14;
inline constexpr std::size_t SAFETY_COPIES_KEPT = 5;

// The sentences of the refusals a user can act on.
inline constexpr std::string_view NOT_A_TARVEL_DATABASE =
    "El archivo seleccionado no es una base de TARVEL NOVA válida.";
inline constexpr std::string_view NO_ADMINISTRATOR_SIGNS_IN_HERE =
    "La copia no tiene un administrador que pueda ingresar en este equipo: sus administradores ingresan por "
    "la web. Configura este equipo con la web antes de restaurarla.";
inline constexpr std::string_view NO_ACTIVE_ADMINISTRATOR =
    "La copia no tiene ningún administrador activo: nadie podría administrar este equipo después de "
    "restaurarla.";
inline constexpr std::string_view NO_SAFETY_COPY = "No hay una copia anterior para devolver el cambio.";
inline constexpr std::string_view NO_ROOM_TO_RESTORE =
    "No hay espacio suficiente en el disco para restaurar el archivo.";
inline constexpr std::string_view NO_ROOM_TO_COPY =
    "No hay espacio suficiente en el disco para hacer la copia.";
inline constexpr std::string_view NO_ROOM_TO_SELL_AFTER_COPY =
    "No se hizo la copia: dejaría el disco sin espacio para seguir vendiendo. Libera espacio en el disco y "
    "vuelve a intentarlo.";
// What every use of the database answers once a restore has put its file in place: the program restarts
// on the restored file within moments.
inline constexpr std::string_view DATABASE_BEING_RESTORED =
    "Se está restaurando una copia de la base de datos; no se pudo completar la operación. Inténtalo de "
    "nuevo en unos segundos.";

// The refusal of a file chosen for a restore that is not a whole database of this program.
inline AppError not_a_tarvel_database() {
    return AppError::validation(std::string(NOT_A_TARVEL_DATABASE));
}

// The refusals, on a till without the web API or the cloud database, of a copy none of whose administrators
// could sign in on it: the till would be locked out, the restore past undoing. A copy with no active
// administrator at all is told so; one whose active administrators hold no password here, that they sign
// in through the web.
inline AppError no_active_administrator() {
    return AppError::validation(std::string(NO_ACTIVE_ADMINISTRATOR));
}
inline AppError no_administrator_signs_in_here() {
    return AppError::validation(std::string(NO_ADMINISTRATOR_SIGNS_IN_HERE));
}

inline AppError database_being_restored() {
    return AppError::validation(std::string(DATABASE_BEING_RESTORED));
}

// How much room a copy leaves free beside the database for the sales after it.
enum class RoomForSales {
    // The database's own size, its file and its log: the automatic copy's, which a day with more room
    // can wait for.
    DatabaseSize,
    // A day's selling, the larger of DAY_OF_SALES_BYTES and the log's size: the copy asked for now, which
    // must never be what stops the sales.
    DayOfSales,
};

inline constexpr std::uint64_t DAY_OF_SALES_BYTES = std::uint64_t{16} << 20;

// Point-in-time copies of the local database in the folder "backups" of the data folder. Shared by the
// commands and the automatic copy thread; every operation looks at the folder afresh.
class LocalBackupStore {
  public:
    virtual ~LocalBackupStore() = default;

    // Copies the database to "pos-<stamp>.db"; a copy already there for that second is answered as is.
    virtual Result<BackupFile> create_backup(EpochMillis now) = 0;
    // The same, made only when the disks keep `room` free after it, so that the till can go on selling,
    // counting the room that pruning after it gives back. When only that room makes the copy fit, what
    // pruning would delete goes first. Nothing, and nothing deleted, when there is not room for it.
    virtual Result<std::optional<BackupFile>> create_backup_leaving_room(EpochMillis now,
                                                                         RoomForSales room) = 0;
    // The copies, newest first as `listed_before` orders them (every safety copy first); empty without a
    // folder.
    virtual Result<std::vector<BackupFile>> list_backups() = 0;
    // Deletes the dated copies after the newest DATED_COPIES_KEPT and the safety copies after the newest
    // SAFETY_COPIES_KEPT, never the file named `just_made`; answers how many it deleted.
    virtual Result<std::size_t> prune_backups(std::string_view just_made) = 0;
    // The copy folder's path as text; neither checked nor created.
    virtual std::string backup_folder() = 0;
    // Creates the copy folder (with any missing parents) when it is not there yet.
    virtual Result<void> create_backup_folder() = 0;
    // Replaces the database with the chosen file after taking a safety copy of it; answers the safety
    // copy. On success the database is closed and the program must restart to use the restored one.
    virtual Result<BackupFile> restore_backup(const std::string& source, EpochMillis now) = 0;
    // The same for a file the page sends: its bytes are written beside the database as they arrive, once
    // no other restore is under way and the disk has room for them, and are gone when this answers.
    virtual Result<BackupFile> restore_received(IncomingFile& file, EpochMillis now) = 0;
    // Restores the newest safety copy, itself taking a safety copy first, so a second undo undoes the first.
    virtual Result<BackupFile> rollback_restore(EpochMillis now) = 0;
};

}  // namespace tarvel
