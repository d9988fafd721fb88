#pragma once

#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

inline constexpr const char* kAppIdentifier = "com.kelmorat.tarvel";

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier.
Result<std::filesystem::path> data_folder_path();

// Every file and folder the process creates from now on is for its user alone (0600 and 0700): the
// database, its write-ahead log and shared-memory files, copies and the folders above them hold
// password and session-token hashes. Called first thing by each executable.
void make_new_files_private();

// Creates the folder and its missing parents; the folder itself gets mode 0700, since it holds business
// data and password hashes. An existing folder is fine.
Result<void> ensure_data_folder(const std::filesystem::path& folder);

}  // namespace tarvel
