#pragma once

#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

inline constexpr const char* kAppIdentifier = "com.kelmorat.tarvel";

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
Result<std::filesystem::path> data_folder_path();

// The data folder, created with mode 0700 when missing: it holds business data and password hashes.
Result<std::filesystem::path> ensure_data_folder();

}  // namespace tarvel
