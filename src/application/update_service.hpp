#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "application/ports/updater.hpp"

namespace tarvel {

struct UpdateStatus {
    bool enabled = false;
    std::string current_version;
    std::optional<AvailableUpdate> ready;
    std::optional<EpochMillis> last_check_ms;
    std::optional<std::string> last_error;
};

// What the page sees of the program's own updates; at most one check or install runs at a time. `ready`
// names a release only while the updater holds its verified bytes.
class UpdateService {
public:
    UpdateService(std::shared_ptr<Clock> clock, std::shared_ptr<Updater> updater, std::string current_version);

    UpdateStatus current_status() const;
    // Never fails: a failed check is logged and kept in the status. A second caller during a check
    // gets the status at once instead of waiting.
    UpdateStatus check_now();
    // Waits for a running check, then installs the downloaded release; a failed install empties `ready`.
    Result<void> install();

private:
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Updater> updater_;
    mutable std::mutex status_mutex_;
    UpdateStatus status_;
    std::mutex check_mutex_;  // taken before status_mutex_, never the other way
};

}  // namespace tarvel
