#pragma once

#include "presentation/command.hpp"

namespace tarvel {

// local_backup_info, local_backup_create, local_backup_open_folder, local_backup_restore,
// local_backup_rollback and local_backup_restore_notice: the administrator's local copies of the database.
CommandList local_backup_commands();

}  // namespace tarvel
