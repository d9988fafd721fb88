/*
 * Chooses the file that a restart runs and an update replaces: the AppImage when the running
 * executable really lies inside the folder where it was mounted, otherwise the executable itself.
 */
#include "infrastructure/platform/program_file.hpp"

#include <filesystem>
#include <system_error>

namespace tarvel {
namespace {

bool lies_inside(const std::string& file, const std::string& folder) {
    std::error_code failure;
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, failure);
    // An empty or root folder is refused, since every absolute path lies inside "/".
    if (failure || root.empty() || root == root.root_path()) return false;
    const std::filesystem::path relative = std::filesystem::path(file).lexically_relative(root);
    // E.g. /tmp/.mount_x/usr/bin/app against /tmp/.mount_x gives usr/bin/app, which is inside;
    // /usr/bin/app gives ../../usr/bin/app, which is outside.
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

ProgramFile program_file(std::string running_executable, const std::optional<std::string>& appimage,
                         const std::optional<std::string>& appdir) {
    if (appimage && appdir && std::filesystem::path(*appimage).is_absolute() &&
        lies_inside(running_executable, *appdir)) {
        return ProgramFile{*appimage, Packaging::AppImage};
    }
    return ProgramFile{std::move(running_executable), Packaging::Executable};
}

}  // namespace tarvel
