#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports/business_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/cloud_business_repository.hpp"
#include "application/ports/cloud_user_directory.hpp"
#include "application/ports/user_repository.hpp"
#include "application/shared_run.hpp"
#include "application/terminal_context.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The outcome of the pulls of the business and its users from the cloud since the process started.
struct SyncStatus {
    std::optional<EpochMillis> last_pull_ms;
    std::optional<std::string> last_error;
};

// The longest a pull can take while the cloud does not answer: two cloud reads, each at most 20 s waiting
// for a connection and 30 s for its statement.
inline constexpr std::chrono::milliseconds SYNC_PULL_LIMIT = std::chrono::seconds(100);

inline constexpr std::string_view SYNC_STILL_RUNNING =
    "Ya hay una sincronización en curso; inténtalo de nuevo en unos minutos.";

// Copies the terminal's business and the users who may work on it from the cloud database into the local
// one, where sign-in and the documents read them. Exists only in the cloud database mode; shared by the
// `sync` state and the cloud pull loop.
class SyncService {
  public:
    SyncService(std::shared_ptr<TerminalContext> terminal, std::shared_ptr<BusinessRepository> businesses,
                std::shared_ptr<CloudBusinessRepository> cloud_businesses,
                std::shared_ptr<CloudUserDirectory> cloud_users, std::shared_ptr<UserRepository> users,
                std::shared_ptr<Clock> clock, std::chrono::milliseconds pull_limit = SYNC_PULL_LIMIT);

    // One pull, recorded in the status before it returns; the error is answered too, for the loop to log.
    // Pulls run one at a time: a caller that finds one under way waits for it, at most the pull limit,
    // and answers its outcome instead of pulling again (Internal when it did not end in time).
    Result<void> pull_from_cloud();
    // A pull on demand, as `pull_from_cloud`, answering the status it left. A pull under way that does not
    // end within the pull limit is answered with SYNC_STILL_RUNNING, since the status says nothing of it.
    Result<SyncStatus> pull_now();
    SyncStatus sync_status_snapshot() const;

  private:
    // The pull this caller made or waited for; none when the one under way outlasted the pull limit.
    std::optional<Result<void>> pull_or_join();
    // A failure of the cloud's own leaves its cause in `cloud_cause`.
    Result<void> pull(std::optional<std::string>& cloud_cause);
    void record(const Result<void>& outcome, const std::optional<std::string>& cloud_cause);

    std::shared_ptr<TerminalContext> terminal_;
    std::shared_ptr<BusinessRepository> businesses_;
    std::shared_ptr<CloudBusinessRepository> cloud_businesses_;
    std::shared_ptr<CloudUserDirectory> cloud_users_;
    std::shared_ptr<UserRepository> users_;
    std::shared_ptr<Clock> clock_;

    // Two interleaved pulls could delete a user that the other has just saved.
    SharedRun<Result<void>> pulls_;
    // Held only to write or copy the status, never while a repository is called.
    mutable std::mutex status_mutex_;
    SyncStatus status_;
};

// The `sync` state: empty outside the cloud database mode.
struct SyncState {
    std::shared_ptr<SyncService> service;
};

}  // namespace tarvel
