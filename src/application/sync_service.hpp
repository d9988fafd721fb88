#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "application/ports/business_repository.hpp"
#include "application/ports/clock.hpp"
#include "application/ports/cloud_business_repository.hpp"
#include "application/ports/cloud_user_directory.hpp"
#include "application/ports/user_repository.hpp"
#include "application/terminal_context.hpp"
#include "domain/result.hpp"

namespace tarvel {

// The outcome of the pulls of the business and its users from the cloud since the process started.
struct SyncStatus {
    std::optional<EpochMillis> last_pull_ms;
    std::optional<std::string> last_error;
};

// Copies the terminal's business and the users who may work on it from the cloud database into the local
// one, where sign-in and the documents read them. Exists only in the cloud database mode; shared by the
// `sync` state and the cloud pull loop.
class SyncService {
  public:
    SyncService(std::shared_ptr<TerminalContext> terminal, std::shared_ptr<BusinessRepository> businesses,
                std::shared_ptr<CloudBusinessRepository> cloud_businesses,
                std::shared_ptr<CloudUserDirectory> cloud_users, std::shared_ptr<UserRepository> users,
                std::shared_ptr<Clock> clock);

    // One pull, recorded in the status before it returns; the error is answered too, for the loop to log.
    // Pulls run one at a time: a second caller waits for the first to end and then pulls itself.
    Result<void> pull_from_cloud();
    SyncStatus sync_status_snapshot() const;

  private:
    Result<void> pull();
    void record(const Result<void>& outcome);

    std::shared_ptr<TerminalContext> terminal_;
    std::shared_ptr<BusinessRepository> businesses_;
    std::shared_ptr<CloudBusinessRepository> cloud_businesses_;
    std::shared_ptr<CloudUserDirectory> cloud_users_;
    std::shared_ptr<UserRepository> users_;
    std::shared_ptr<Clock> clock_;

    // Two interleaved pulls could delete a user that the other has just saved.
    std::mutex pull_mutex_;
    // Held only to write or copy the status, never while a repository is called.
    mutable std::mutex status_mutex_;
    SyncStatus status_;
};

// The `sync` state: empty outside the cloud database mode.
struct SyncState {
    std::shared_ptr<SyncService> service;
};

}  // namespace tarvel
