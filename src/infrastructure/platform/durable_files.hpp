#pragma once

#include <filesystem>

#include "domain/result.hpp"

namespace tarvel {

// Creates an empty file readable and writable by its owner only; fails when something is already there.
Result<void> create_private_file(const std::filesystem::path& file);

// Makes the file's bytes, or a folder's entries (a rename, a removal), survive a power cut.
Result<void> sync_file(const std::filesystem::path& file);
Result<void> sync_folder(const std::filesystem::path& folder);

// The folder with any missing parents, made private to its owner (it may hold copies of the database).
Result<void> create_private_folder(const std::filesystem::path& folder);

// The operating system's error text as an Internal error: of the code, or of errno.
AppError os_error(const std::error_code& code);
AppError last_os_error();

}  // namespace tarvel
