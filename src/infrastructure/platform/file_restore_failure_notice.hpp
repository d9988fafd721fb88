#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "application/ports/restore_failure_notice.hpp"

namespace tarvel {

// The notice kept as a small file of the data folder holding its sentence. Taken by removing it, so that
// of two administrators asking at once only one is told.
class FileRestoreFailureNotice final : public RestoreFailureNotice {
  public:
    explicit FileRestoreFailureNotice(std::filesystem::path file) : file_(std::move(file)) {}

    Result<void> leave(std::string_view sentence) override;
    Result<std::optional<std::string>> take() override;

  private:
    std::filesystem::path file_;
    // A notice the file could not keep is still told in this run.
    std::mutex unwritten_mutex_;
    std::optional<std::string> unwritten_;
};

// The notice's file inside the data folder.
inline constexpr std::string_view RESTORE_FAILURE_NOTICE_FILE_NAME = "pos.db.restore-failed";

// Whether a name of the data folder is a draft of the notice's file that a crash left unfinished.
bool is_restore_failure_notice_draft(std::string_view name);

}  // namespace tarvel
