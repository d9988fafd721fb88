#include "infrastructure/updater/executable_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "domain/log.hpp"
#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {
namespace {

using Failure = std::unexpected<std::string>;

std::string os_text() {
    return std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string leftover_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".update-";
}

bool is_leftover_name(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Writes the new file completely under a temporary name; nothing is left behind when that fails.
std::expected<std::filesystem::path, std::string> write_beside(const std::filesystem::path& target,
                                                               std::string_view bytes) {
    std::string pattern = (target.parent_path() / (leftover_prefix(target) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure("no se pudo crear el programa nuevo en " + target.parent_path().string() + ": " +
                       os_text());
    const bool written = write_all(fd, bytes) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    const std::string failure = written ? std::string() : os_text();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(pattern.c_str());
        return Failure("no se pudo escribir el programa nuevo: " + (written ? os_text() : failure));
    }
    return std::filesystem::path(pattern);
}

}  // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes) {
    // A relative name (where the system could not tell the running program's path) would put the new
    // program wherever the process happens to stand.
    if (!target.is_absolute())
        return Failure("no se sabe en qué carpeta está el programa: " + target.string());
    remove_update_leftovers(target);
    const auto written = write_beside(target, bytes);
    if (!written) return Failure(written.error());
    if (::rename(written->c_str(), target.c_str()) != 0) {
        const std::string failure = os_text();
        ::unlink(written->c_str());
        return Failure("no se pudo reemplazar " + target.string() + ": " + failure);
    }
    // The new program is in place and is what the next start runs, so a folder that cannot be synced
    // does not undo the update.
    if (const auto synced = sync_folder(target.parent_path()); !synced) {
        log_line("no se pudo asegurar la carpeta del programa actualizado: " + synced.error().text());
    }
    return {};
}

std::size_t remove_update_leftovers(const std::filesystem::path& target) {
    // A relative name says nothing of where the program lies.
    if (!target.is_absolute()) return 0;
    const std::string prefix = leftover_prefix(target);
    std::size_t removed = 0;
    std::error_code failure;
    std::filesystem::directory_iterator entries(target.parent_path(), failure);
    for (const std::filesystem::directory_iterator end; !failure && entries != end;
         entries.increment(failure)) {
        if (!is_leftover_name(entries->path().filename().string(), prefix)) continue;
        // Only plain files: whatever else carries the name is not ours.
        std::error_code kind_failure;
        if (!entries->is_regular_file(kind_failure) || entries->is_symlink(kind_failure)) continue;
        std::error_code removal;
        if (std::filesystem::remove(entries->path(), removal)) {
            ++removed;
        } else if (removal) {
            log_line("no se pudo quitar un programa nuevo a medio escribir: " + entries->path().string() +
                     ": " + removal.message());
        }
    }
    return removed;
}

}  // namespace tarvel
