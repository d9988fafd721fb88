#pragma once

#include <filesystem>
#include <functional>

#include "app/app_services.hpp"
#include "application/ports/restore_failure_notice.hpp"
#include "domain/result.hpp"

namespace tarvel {

// Builds the services with `build`, first settling what the last restore or undo left, by its marker. One
// cut short before its file took the live file's place changed nothing: its pending safety copy and its
// marker go, and nothing is told. One that got that far is made: its safety copy gets its name if a crash
// came first. When the program cannot start on the restored file, the detail goes to standard error, the
// safety copy that the restore took is put back (under the restore rules of a till of `mode`) and leaves
// the safety copies, as the restore is undone, `notice` is left for an administrator and the services are
// built again on it. A start that succeeds after an undo that passed over newer safety copies leaves
// `notice` naming the copy put back. The marker is removed once a start has succeeded on either file.
Result<AppServices> build_after_restore(const std::filesystem::path& data_folder, CloudMode mode,
                                        RestoreFailureNotice& notice,
                                        const std::function<Result<AppServices>()>& build);

}  // namespace tarvel
