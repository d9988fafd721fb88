#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvel::testing {

// A disk of its own of `bytes`, a tmpfs mounted on a fresh temporary folder and gone at the end, for
// the cases a full disk decides. Only a user allowed to mount (root, as the tests run in CI) gets one.
class SmallDisk {
  public:
    explicit SmallDisk(std::uint64_t bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-disk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tarvel-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

    std::uint64_t free_bytes() const {
        struct statvfs room {};
        if (::statvfs(path_.c_str(), &room) != 0) return 0;
        return std::uint64_t{room.f_bavail} * room.f_frsize;
    }

    // Another writer takes the disk's room, with a ballast file of its own, until only `left` bytes stay
    // free (none: the disk is full).
    void fill_leaving(std::uint64_t left) const {
        const std::uint64_t free = free_bytes();
        std::uint64_t to_write = free > left ? free - left : 0;
        const int fd = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string chunk(1 << 16, 'x');
        while (to_write > 0) {
            const ssize_t written =
                ::write(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), to_write));
            if (written <= 0) break;  // the disk is already full
            to_write -= static_cast<std::uint64_t>(written);
        }
        ::close(fd);
    }

    // Gives the room the ballast took back.
    void empty_ballast() const { ::unlink(ballast().c_str()); }

  private:
    std::filesystem::path ballast() const { return path_ / "lastre"; }

    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace tarvel::testing
