/*
 * Reports the cloud sync status and starts a pull on demand, through SyncState. The state may hold
 * no service when the terminal is not set up for sync. In that case status answers with
 * "configured" false and empty fields, and a pull is refused.
 */
#include "presentation/sync_commands.hpp"

#include "application/auth_service.hpp"
#include "application/sync_service.hpp"

namespace tarvel {
namespace {

Json sync_status_json(bool configured, const SyncStatus& status) {
    Json reply = Json::object();
    reply["configured"] = configured;
    // Absent values are written as null, so each key is always present.
    reply["lastPullMs"] = status.last_pull_ms ? Json(*status.last_pull_ms) : Json(nullptr);
    reply["lastError"] = status.last_error ? Json(*status.last_error) : Json(nullptr);
    return reply;
}

Read<CommandBody> sync_status(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sync = TRY(call.state<SyncState>("sync"));
    return [auth, sync]() -> Result<Json> {
        // Any signed-in user may see the status; no permission is needed, and no signed-in user
        // gives not_authenticated.
        if (!TRY(auth->current_user())) return std::unexpected(AppError::not_authenticated());
        // A default SyncStatus has no pull time and no error, so both keys come out null.
        if (!sync->service) return sync_status_json(false, SyncStatus{});
        return sync_status_json(true, sync->service->sync_status_snapshot());
    };
}

Read<CommandBody> sync_pull_now(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sync = TRY(call.state<SyncState>("sync"));
    return [auth, sync]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        if (!sync->service) {
            return std::unexpected(
                AppError::validation("Este equipo no está configurado para sincronizar con la web."));
        }
        return sync_status_json(true, TRY(sync->service->pull_now()));
    };
}

}  // namespace

CommandList sync_commands() {
    // Only the pull is given the cloud database lane.
    return {{"sync_status", sync_status}, {"sync_pull_now", sync_pull_now, CommandLane::CloudDatabase}};
}

}  // namespace tarvel
