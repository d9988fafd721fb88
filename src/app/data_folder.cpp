/*
 * Finds the per-user data folder by the XDG rule with a fallback under HOME, makes later files
 * private to the user, and creates the data folder with owner-only access.
 */
#include "app/data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace tarvel {

Result<std::filesystem::path> data_folder_path() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls through to HOME.
    if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::unexpected(AppError::internal("no se encontró la carpeta de datos del usuario"));
    }
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

// A umask of 077 clears the group and other bits of every later creation, so a file asked for with
// mode 0644 gets 0600.
void make_new_files_private() { ::umask(077); }

Result<void> ensure_data_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return std::unexpected(AppError::internal(folder.parent_path().string() + ": " + error.message()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(AppError::internal(folder.string() + ": " + std::strerror(errno)));
    }
    return {};
}

}  // namespace tarvel
