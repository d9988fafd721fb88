#pragma once

#include <optional>
#include <string>
#include <vector>

#include "application/ports/local_backup_store.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// LocalBackupInfoDto: {folder, files: [{name, sizeBytes, modifiedMs}] in list order, skippedForRoomMs:
// when the automatic copy was last skipped for want of room, or null}.
Json local_backup_info_json(const std::string& folder, const std::vector<BackupFile>& files,
                            std::optional<EpochMillis> skipped_for_room);

}  // namespace tarvel
