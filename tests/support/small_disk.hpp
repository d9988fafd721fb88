#pragma once

#include <sys/mount.h>
#include <unistd.h>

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

  private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace tarvel::testing
