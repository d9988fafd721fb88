#include "infrastructure/platform/disk_room.hpp"

#include <sys/statvfs.h>

#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {

Result<bool> disk_has_room(const std::filesystem::path& folder, std::uint64_t bytes, std::uint64_t more) {
    struct statvfs found {};
    if (::statvfs(folder.c_str(), &found) != 0) return std::unexpected(last_os_error());
    const std::uint64_t free = static_cast<std::uint64_t>(found.f_bavail) * found.f_frsize;
    // Compared by subtraction: a sum of two large lengths could wrap around.
    return bytes <= free && more <= free - bytes;
}

}  // namespace tarvel
