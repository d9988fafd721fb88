#include "infrastructure/platform/file_restore_failure_notice.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "infrastructure/platform/durable_files.hpp"

namespace tarvel {

Result<void> FileRestoreFailureNotice::leave(std::string_view sentence) {
    auto written = write_file_durably(file_, sentence);
    if (!written) {
        const std::lock_guard lock(unwritten_mutex_);
        unwritten_ = std::string(sentence);
    }
    return written;
}

Result<std::optional<std::string>> FileRestoreFailureNotice::take() {
    std::optional<std::string> kept;
    if (std::ifstream in{file_, std::ios::binary}) {
        std::ostringstream read;
        read << in.rdbuf();
        kept = read.str();
    }
    std::error_code failure;
    const bool removed = std::filesystem::remove(file_, failure);
    if (failure) return std::unexpected(os_error(failure));
    // Told now; a removal that did not reach the disk only risks telling it once more.
    if (removed) (void)sync_folder(file_.parent_path());
    const std::lock_guard lock(unwritten_mutex_);
    if (auto unwritten = std::exchange(unwritten_, std::nullopt); unwritten) return unwritten;
    // Of two administrators asking at once, only the one whose removal took the file tells it.
    if (!removed) return std::nullopt;
    return kept;
}

bool is_restore_failure_notice_draft(std::string_view name) {
    return name.size() > RESTORE_FAILURE_NOTICE_FILE_NAME.size() &&
           name.starts_with(RESTORE_FAILURE_NOTICE_FILE_NAME) && name[RESTORE_FAILURE_NOTICE_FILE_NAME.size()] == '-';
}

}  // namespace tarvel
