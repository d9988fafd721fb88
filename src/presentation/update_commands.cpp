/*
 * Exposes the application's update service to the page: any signed-in user reads the status, while
 * checking for and installing an update need ManageSettings and run on the update server lane.
 * to_json writes an UpdateStatus as the page's object, with null for each absent value.
 */
#include "presentation/update_commands.hpp"

#include "application/auth_service.hpp"
#include "application/update_service.hpp"

namespace tarvel {
namespace {

Json to_json(const UpdateStatus& status) {
    Json reply = Json::object();
    reply["enabled"] = status.enabled;
    reply["currentVersion"] = status.current_version;
    // With no update ready "ready" is null; otherwise it holds the version and the notes, and the
    // notes may themselves be null.
    if (status.ready) {
        Json ready = Json::object();
        ready["version"] = status.ready->version;
        ready["notes"] = status.ready->notes ? Json(*status.ready->notes) : Json(nullptr);
        reply["ready"] = std::move(ready);
    } else {
        reply["ready"] = nullptr;
    }
    reply["lastCheckMs"] = status.last_check_ms ? Json(*status.last_check_ms) : Json(nullptr);
    reply["lastError"] = status.last_error ? Json(*status.last_error) : Json(nullptr);
    return reply;
}

Read<CommandBody> update_status(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto updates = TRY(call.state<UpdateService>("updates"));
    return [auth, updates]() -> Result<Json> {
        // Like the sync status, this needs only a signed-in user and no permission.
        if (!TRY(auth->current_user())) return std::unexpected(AppError::not_authenticated());
        return to_json(updates->current_status());
    };
}

Read<CommandBody> update_check_now(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto updates = TRY(call.state<UpdateService>("updates"));
    return [auth, updates]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        // The status check_now returns is sent back at once, so the page sees the outcome of this
        // check.
        return to_json(updates->check_now());
    };
}

Read<CommandBody> update_install(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto updates = TRY(call.state<UpdateService>("updates"));
    return [auth, updates]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        // An install error is returned as is; a successful install answers with null.
        TRY_VOID(updates->install());
        return nullptr;
    };
}

}  // namespace

CommandList update_commands() {
    return {{"update_status", update_status},
            {"update_check_now", update_check_now, CommandLane::UpdateServer},
            {"update_install", update_install, CommandLane::UpdateServer}};
}

}  // namespace tarvel
