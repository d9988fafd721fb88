#pragma once

#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

inline constexpr const char* kAppIdentifier = "com.kelmorat.tarvel";

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
Result<std::filesystem::path> data_folder_path();

// Creates the folder and its missing parents; the folder itself gets mode 0700, since it holds business
// data and password hashes. An existing folder is fine.
Result<void> ensure_data_folder(const std::filesystem::path& folder);

}  // namespace tarvel
