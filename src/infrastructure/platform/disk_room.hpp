#pragma once

#include <cstdint>
#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

// Whether the disk holding `folder` has room, for this program's user, for `bytes` and `more` bytes
// beside them; what the disk cannot be asked about is Internal.
Result<bool> disk_has_room(const std::filesystem::path& folder, std::uint64_t bytes, std::uint64_t more);

}  // namespace tarvel
