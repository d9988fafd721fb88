#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvel {

// Puts `bytes` in place of the program file `target` in one step: they are written beside it under a
// temporary name with mode 0755 and synced, then renamed over it and the folder is synced (a failed folder
// sync is only logged). A process that still runs the old file keeps it unchanged; after a power cut the
// target is whole, old or new. Leftovers of earlier installs are removed first.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes);

// Removes the temporary program files (".<name>.update-XXXXXX") that installs cut short by a crash or a
// kill left beside `target`; they are never run and only take space. Answers how many went.
std::size_t remove_update_leftovers(const std::filesystem::path& target);

}  // namespace tarvel
