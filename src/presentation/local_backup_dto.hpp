#pragma once

#include <string>
#include <vector>

#include "application/ports/local_backup_store.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// LocalBackupInfoDto: {folder, files: [{name, sizeBytes, modifiedMs}]} in list order.
Json local_backup_info_json(const std::string& folder, const std::vector<BackupFile>& files);

}  // namespace tarvel
