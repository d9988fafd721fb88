#include "application/sync_service.hpp"

#include <algorithm>
#include <vector>

namespace tarvel {
namespace {

// Only the users who may sign in on this terminal are kept on it.
bool is_mirrored(const User& user, const EntityId& business_id) {
    return user.active && user.role != Role::SuperAdmin && user.business_id == business_id;
}

}  // namespace

SyncService::SyncService(std::shared_ptr<TerminalContext> terminal,
                         std::shared_ptr<BusinessRepository> businesses,
                         std::shared_ptr<CloudBusinessRepository> cloud_businesses,
                         std::shared_ptr<CloudUserDirectory> cloud_users,
                         std::shared_ptr<UserRepository> users, std::shared_ptr<Clock> clock,
                         std::chrono::milliseconds pull_limit)
    : terminal_(std::move(terminal)),
      businesses_(std::move(businesses)),
      cloud_businesses_(std::move(cloud_businesses)),
      cloud_users_(std::move(cloud_users)),
      users_(std::move(users)),
      clock_(std::move(clock)),
      pulls_(pull_limit) {}

Result<void> SyncService::pull_from_cloud() {
    auto outcome = pull_or_join();
    if (!outcome) return std::unexpected(AppError::internal("la bajada en curso no terminó a tiempo"));
    return std::move(*outcome);
}

Result<SyncStatus> SyncService::pull_now() {
    // A pull's own failure is in the status; only a caller that gave up waiting has nothing to show there.
    if (!pull_or_join()) return std::unexpected(AppError::validation(std::string(SYNC_STILL_RUNNING)));
    return sync_status_snapshot();
}

std::optional<Result<void>> SyncService::pull_or_join() {
    return pulls_.run_or_join([this] {
        std::optional<std::string> cloud_cause;
        auto outcome = pull(cloud_cause);
        record(outcome, cloud_cause);
        return outcome;
    });
}

SyncStatus SyncService::sync_status_snapshot() const {
    std::lock_guard lock(status_mutex_);
    return status_;
}

// No transaction spans the pull: what was done before an error stays done, and the next pull completes it.
Result<void> SyncService::pull(std::optional<std::string>& cloud_cause) {
    // The cloud adapters say the cause of their failures in Spanish, where an Internal error's user text
    // says none; other failures keep their user text.
    const auto from_cloud = [&cloud_cause](auto result) {
        if (!result && result.error().kind() == AppError::Kind::Internal) cloud_cause = result.error().text();
        return result;
    };
    const Terminal terminal =
        TRY(terminal_->terminals->ensure_terminal(terminal_->terminal_id, terminal_->clock->now_ms()));
    if (!terminal.business_id) return {};  // nothing to pull for a terminal no sign-in has bound yet
    const EntityId& business_id = *terminal.business_id;

    if (const auto business = TRY(from_cloud(cloud_businesses_->get_cloud_business(business_id)))) {
        TRY_VOID(businesses_->save_business(*business, clock_->now_ms()));
    }

    std::vector<std::int64_t> mirrored;
    for (const User& user : TRY(from_cloud(cloud_users_->list_cloud_users_by_business(business_id)))) {
        if (!is_mirrored(user, business_id)) continue;
        mirrored.push_back(user.id);
        TRY_VOID(users_->save_user(user));
    }

    for (const std::int64_t id : TRY(users_->list_user_ids())) {
        if (std::ranges::find(mirrored, id) == mirrored.end()) TRY_VOID(users_->delete_user(id));
    }
    return {};
}

void SyncService::record(const Result<void>& outcome, const std::optional<std::string>& cloud_cause) {
    const EpochMillis now = clock_->now_ms();
    std::lock_guard lock(status_mutex_);
    if (outcome) {
        status_.last_pull_ms = now;
        status_.last_error.reset();
    } else {
        status_.last_error = cloud_cause.value_or(outcome.error().user_message());
    }
}

}  // namespace tarvel
