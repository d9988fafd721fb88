/*
 * Answers whether disks can take planned writes, counting the free blocks statvfs reports as
 * available to unprivileged users times the fragment size. disk_has_room checks one folder for two
 * lengths. disks_have_room groups needs by the device that holds each folder and sums the bytes
 * wanted and freed per device before comparing.
 */
#include "infrastructure/platform/disk_room.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <limits>
#include <map>

#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {

// Only DiskFull errors get the caller's sentence; every other error passes through unchanged.
AppError with_no_room_sentence(AppError error, std::string_view sentence) {
    if (error.kind() != AppError::Kind::DiskFull) return error;
    return AppError::disk_full(std::string(sentence));
}

// For example, with bytes 10, more 5 and free 12: 10 ≤ 12 passes, but 5 ≤ 2 fails, so the answer
// is false.
Result<bool> disk_has_room(const std::filesystem::path& folder, std::uint64_t bytes, std::uint64_t more) {
    struct statvfs found {};
    if (::statvfs(folder.c_str(), &found) != 0) return std::unexpected(last_os_error());
    const std::uint64_t free = static_cast<std::uint64_t>(found.f_bavail) * found.f_frsize;
    // Compared by subtraction: a sum of two large lengths could wrap around.
    return bytes <= free && more <= free - bytes;
}

Result<bool> disks_have_room(const std::vector<RoomNeed>& needs) {
    struct Disk {
        std::uint64_t free = 0;
        std::uint64_t wanted = 0;
    };
    // Past the largest count, a sum stays at it.
    const auto add = [](std::uint64_t a, std::uint64_t b) {
        return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                                  : a + b;
    };
    std::map<dev_t, Disk> disks;
    for (const RoomNeed& need : needs) {
        std::filesystem::path folder = need.folder;
        struct stat found {};
        // A folder not yet created is measured at its nearest existing parent. Any error other
        // than ENOENT, or running out of relative path at the root, ends the check.
        while (::stat(folder.c_str(), &found) != 0) {
            if (errno != ENOENT || !folder.has_relative_path()) return std::unexpected(last_os_error());
            folder = folder.parent_path();
        }
        // statvfs runs only the first time a device is seen, so needs on one disk share a single
        // free count.
        auto [disk, first] = disks.try_emplace(found.st_dev);
        if (first) {
            struct statvfs room {};
            if (::statvfs(folder.c_str(), &room) != 0) return std::unexpected(last_os_error());
            disk->second.free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
        }
        disk->second.wanted = add(disk->second.wanted, need.bytes);
        // Bytes a need releases count as extra room on its disk, saturating like the wanted sum.
        disk->second.free = add(disk->second.free, need.freed);
    }
    for (const auto& [device, disk] : disks) {
        // Compared only after every need is summed. For example, two needs of 6 on a disk with 10
        // free give 12 > 10, so the answer is false.
        if (disk.wanted > disk.free) return false;
    }
    return true;
}

}  // namespace tarvel
