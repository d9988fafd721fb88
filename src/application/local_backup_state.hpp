#pragma once

#include <memory>

#include "application/ports/clock.hpp"
#include "application/ports/local_backup_store.hpp"
#include "application/ports/opener.hpp"
#include "application/ports/restarter.hpp"
#include "application/ports/restore_failure_notice.hpp"
#include "application/skipped_local_copy.hpp"

namespace tarvel {

// The `backups` state, shared with the automatic copy thread: the copy store, the time, the shell's
// means to restart the program after a restore and to show the copy folder, and the notice left when a
// start had to undo the last restore because the program could not start on the restored file, and when
// the automatic copy was last skipped for want of room.
struct LocalBackupState {
    std::shared_ptr<LocalBackupStore> store;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Restarter> restarter;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<RestoreFailureNotice> restore_notice;
    std::shared_ptr<SkippedLocalCopy> skipped_copy = std::make_shared<SkippedLocalCopy>();
};

}  // namespace tarvel
