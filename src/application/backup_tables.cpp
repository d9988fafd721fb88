/*
 * Answers the BACKUP_TABLES entry's own string_view for a requested name, so only a listed
 * spelling reaches statement text.
 */
#include "application/backup_tables.hpp"

#include <string>

namespace tarvel {

Result<std::string_view> backup_table_name(std::string_view requested) {
    for (const BackupTable& entry : BACKUP_TABLES) {
        if (entry.table == requested) return entry.table;
    }
    return std::unexpected(AppError::internal("La tabla " + std::string(requested) + " no se respalda."));
}

}  // namespace tarvel
