/*
 * Builds one JSON reply from the backup folder, the files in the order given and the optional time
 * of the last skip.
 */
#include "presentation/local_backup_dto.hpp"

namespace tarvel {

Json local_backup_info_json(const std::string& folder, const std::vector<BackupFile>& files,
                            std::optional<EpochMillis> skipped_for_room) {
    Json list = Json::array();
    for (const auto& file : files) {
        Json item = Json::object();
        item["name"] = file.name;
        item["sizeBytes"] = file.size_bytes;
        item["modifiedMs"] = file.modified_ms;
        list.push_back(std::move(item));
    }
    Json reply = Json::object();
    reply["folder"] = folder;
    reply["files"] = std::move(list);
    // No skip time is sent as null, not left out, so the key is always there.
    reply["skippedForRoomMs"] = skipped_for_room ? Json(*skipped_for_room) : Json(nullptr);
    return reply;
}

}  // namespace tarvel
