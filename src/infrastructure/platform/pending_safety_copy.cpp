/*
 * Gives a restore's pending safety copy its own name or removes it, in the copy folder, each
 * change followed by a folder sync so that a crash cannot undo it.
 */
#include "infrastructure/platform/pending_safety_copy.hpp"

#include <system_error>

#include "domain/backup_file_names.hpp"
#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {

Result<void> name_pending_safety_copy(const std::filesystem::path& copies,
                                      const std::string& safety_copy_name) {
    const std::filesystem::path pending = copies / pending_safety_copy_name(safety_copy_name);
    std::error_code failure;
    // symlink_status looks at the name itself; a name that is not there means nothing to rename,
    // while any other error is a failure.
    if (!std::filesystem::exists(std::filesystem::symlink_status(pending, failure))) {
        if (failure && failure != std::errc::no_such_file_or_directory)
            return std::unexpected(os_error(failure));
        return {};
    }
    TRY_VOID(rename_without_replacing(pending, copies / safety_copy_name));
    return sync_folder(copies);
}

Result<void> remove_pending_safety_copy(const std::filesystem::path& copies,
                                        const std::string& safety_copy_name) {
    // When nothing was removed there is nothing to sync.
    if (!TRY(remove_if_there(copies / pending_safety_copy_name(safety_copy_name)))) return {};
    return sync_folder(copies);
}

}  // namespace tarvel
