#pragma once

#include <filesystem>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// Creates an empty file readable and writable by its owner only; fails when something is already there.
Result<void> create_private_file(const std::filesystem::path& file);

// Creates an empty private file (as above) under a name of its own in `folder`: `prefix` followed by six
// random characters. Answers its path.
Result<std::filesystem::path> create_private_temporary(const std::filesystem::path& folder,
                                                       std::string_view prefix);

// Renames `from` to `to` unless something is already at `to`, in one step; the rename fails then.
Result<void> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `content` as the whole of `file`: first to a private draft beside it (the file's name, a hyphen
// and six random characters), synced, then renamed over it, with the folder synced; a reader finds the old
// content or the new, never part of it. A failed write removes its draft; one the disk has no room for is
// DiskFull.
Result<void> write_file_durably(const std::filesystem::path& file, std::string_view content);

// Removes the file when it is there, and answers whether it was; one that is not there is no failure.
Result<bool> remove_if_there(const std::filesystem::path& file);

// Makes the file's bytes, or a folder's entries (a rename, a removal), survive a power cut.
Result<void> sync_file(const std::filesystem::path& file);
Result<void> sync_folder(const std::filesystem::path& folder);

// The folder with any missing parents, made private to its owner (it may hold copies of the database).
Result<void> create_private_folder(const std::filesystem::path& folder);

// The operating system's error as an AppError, of the code or of errno: a disk without room (ENOSPC,
// EDQUOT) as DiskFull with NO_ROOM_TO_SAVE, anything else as an Internal error with the system's text.
AppError os_error(const std::error_code& code);
AppError last_os_error();

}  // namespace tarvel
