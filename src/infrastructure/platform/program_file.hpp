#pragma once

#include <optional>
#include <string>

namespace tarvel {

// How the running program came to the computer: a plain executable file, or inside an AppImage.
enum class Packaging { Executable, AppImage };

// The file that holds the running program, which a restart runs and an update replaces.
struct ProgramFile {
    std::string path;
    Packaging packaging = Packaging::Executable;
};

// The AppImage named by "APPIMAGE" when the running executable lies inside "APPDIR" (where the AppImage's
// runtime mounted it; a variable inherited from another AppImage does not count), else the running
// executable's own real path.
ProgramFile program_file(std::string running_executable, const std::optional<std::string>& appimage,
                         const std::optional<std::string>& appdir);

}  // namespace tarvel
