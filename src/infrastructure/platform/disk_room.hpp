#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace tarvel {

// The answer to a write the disk has no room for; nothing of that write is kept.
inline constexpr std::string_view NO_ROOM_TO_SAVE =
    "No hay espacio suficiente en el disco para guardar los cambios.";

// A disk without room told with the sentence of what could not be done (a copy, a restore, a file
// received); any other error as it is.
AppError with_no_room_sentence(AppError error, std::string_view sentence);

// Whether the disk holding `folder` has room, for this program's user, for `bytes` and `more` bytes
// beside them; what the disk cannot be asked about is Internal.
Result<bool> disk_has_room(const std::filesystem::path& folder, std::uint64_t bytes, std::uint64_t more);

// So many bytes to be written into a folder, after `freed` bytes of files there are deleted.
struct RoomNeed {
    std::filesystem::path folder;
    std::uint64_t bytes = 0;
    std::uint64_t freed = 0;
};

// Whether every disk has room, for this program's user, for what the needs put on it, the needs of one
// disk added up and what they free counted as room. A folder not there yet is weighed on the disk of its
// nearest parent that is.
Result<bool> disks_have_room(const std::vector<RoomNeed>& needs);

}  // namespace tarvel
