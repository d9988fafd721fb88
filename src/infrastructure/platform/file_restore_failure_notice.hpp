#pragma once

#include <atomic>
#include <filesystem>

#include "application/ports/restore_failure_notice.hpp"

namespace tarvel {

// The notice kept as a small file of the data folder, whose presence is the notice. Taken by removing
// it, so that of two administrators asking at once only one is told.
class FileRestoreFailureNotice final : public RestoreFailureNotice {
  public:
    explicit FileRestoreFailureNotice(std::filesystem::path file) : file_(std::move(file)) {}

    Result<void> leave() override;
    Result<bool> take() override;

  private:
    std::filesystem::path file_;
    // A notice the file could not keep is still told in this run.
    std::atomic<bool> unwritten_{false};
};

// The notice's file inside the data folder.
inline constexpr std::string_view RESTORE_FAILURE_NOTICE_FILE_NAME = "pos.db.restore-failed";

// Whether a name of the data folder is a draft of the notice's file that a crash left unfinished.
bool is_restore_failure_notice_draft(std::string_view name);

}  // namespace tarvel
