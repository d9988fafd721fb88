#include "presentation/sync_commands.hpp"

#include "application/auth_service.hpp"
#include "application/sync_service.hpp"

namespace tarvel {
namespace {

Json sync_status_json(const SyncService* service) {
    Json reply = Json::object();
    reply["configured"] = service != nullptr;
    const SyncStatus status = service ? service->sync_status_snapshot() : SyncStatus{};
    reply["lastPullMs"] = status.last_pull_ms ? Json(*status.last_pull_ms) : Json(nullptr);
    reply["lastError"] = status.last_error ? Json(*status.last_error) : Json(nullptr);
    return reply;
}

Read<CommandBody> sync_status(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto sync = TRY(call.state<SyncState>("sync"));
    return [auth, sync]() -> Result<Json> {
        if (!TRY(auth->current_user())) return std::unexpected(AppError::not_authenticated());
        return sync_status_json(sync->service.get());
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
        (void)sync->service->pull_from_cloud();  // a failed pull answers through the status
        return sync_status_json(sync->service.get());
    };
}

}  // namespace

CommandList sync_commands() {
    return {{"sync_status", sync_status}, {"sync_pull_now", sync_pull_now, CommandLane::CloudDatabase}};
}

}  // namespace tarvel
