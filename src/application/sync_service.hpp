#pragma once

#include <memory>
#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The outcome of the pulls of the business and its users from the cloud since the process started.
struct SyncStatus {
    std::optional<EpochMillis> last_pull_ms;
    std::optional<std::string> last_error;
};

// The pull of the business and its users from the cloud database, present only in the cloud mode.
class SyncService {
public:
    virtual ~SyncService() = default;
    // Records its outcome in the status; the error is answered too for the loop to log.
    virtual Result<void> pull_from_cloud() = 0;
    virtual SyncStatus sync_status_snapshot() const = 0;
};

// The `sync` state: empty outside the cloud database mode.
struct SyncState {
    std::shared_ptr<SyncService> service;
};

}  // namespace tarvel
