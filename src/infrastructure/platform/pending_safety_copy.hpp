#pragma once

#include <filesystem>
#include <string>

#include "domain/result.hpp"

namespace tarvel {

// A restore's safety copy between its writing and the restore's swap lies in the copy folder `copies`
// under its pending name (pending_safety_copy_name). These give it its own name once the swap has happened,
// or take it away when the swap never will.

// Renames the pending copy to `safety_copy_name`, never over anything, and syncs the folder; nothing to do
// when it was named already.
Result<void> name_pending_safety_copy(const std::filesystem::path& copies,
                                      const std::string& safety_copy_name);

// Removes the pending copy, when it is there, and syncs the folder.
Result<void> remove_pending_safety_copy(const std::filesystem::path& copies,
                                        const std::string& safety_copy_name);

}  // namespace tarvel
