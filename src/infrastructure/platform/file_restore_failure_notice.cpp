#include "infrastructure/platform/file_restore_failure_notice.hpp"

#include <system_error>

#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {

Result<void> FileRestoreFailureNotice::leave() {
    auto written = write_file_durably(file_, RESTORED_DATABASE_FAILED);
    if (!written) unwritten_ = true;
    return written;
}

Result<bool> FileRestoreFailureNotice::take() {
    std::error_code failure;
    const bool removed = std::filesystem::remove(file_, failure);
    if (failure) return std::unexpected(os_error(failure));
    // Told now; a removal that did not reach the disk only risks telling it once more.
    if (removed) (void)sync_folder(file_.parent_path());
    return unwritten_.exchange(false) || removed;
}

bool is_restore_failure_notice_draft(std::string_view name) {
    return name.size() > RESTORE_FAILURE_NOTICE_FILE_NAME.size() &&
           name.starts_with(RESTORE_FAILURE_NOTICE_FILE_NAME) && name[RESTORE_FAILURE_NOTICE_FILE_NAME.size()] == '-';
}

}  // namespace tarvel
