/*
 * Registers two backup commands that both require the ManageSettings permission: backup_status
 * reports whether this terminal has a backup service and its last recorded run, and backup_run_now
 * runs a backup on the cloud database lane and replies with the resulting status.
 */
#include "presentation/backup_commands.hpp"

#include "application/auth_service.hpp"
#include "application/backup_service.hpp"

namespace tarvel {
namespace {

// BackupStatusDto; without the service, a status with nothing recorded.
Json backup_status_json(bool configured, const BackupRun& run) {
    Json reply = Json::object();
    reply["configured"] = configured;
    // Missing times and errors become JSON null rather than being left out, so the reply always
    // carries all five keys.
    reply["lastAttemptMs"] = run.last_attempt_ms ? Json(*run.last_attempt_ms) : Json(nullptr);
    reply["lastSuccessMs"] = run.last_success_ms ? Json(*run.last_success_ms) : Json(nullptr);
    reply["lastError"] = run.last_error ? Json(*run.last_error) : Json(nullptr);
    reply["rowsUploaded"] = run.rows_uploaded;
    return reply;
}

Read<CommandBody> backup_status(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backup = TRY(call.state<BackupState>("backup"));
    return [auth, backup]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        if (!backup->service) return backup_status_json(false, BackupRun{});
        return backup_status_json(true, TRY(backup->service->last_backup_run()));
    };
}

Read<CommandBody> backup_run_now(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backup = TRY(call.state<BackupState>("backup"));
    return [auth, backup]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        // Without a service this is a validation error for the user, while backup_status merely
        // reports configured as false.
        if (!backup->service) {
            return std::unexpected(
                AppError::validation("Este equipo no está configurado para respaldar en la nube."));
        }
        return backup_status_json(true, TRY(backup->service->run_now()));
    };
}

}  // namespace

CommandList backup_commands() {
    return {{"backup_status", backup_status}, {"backup_run_now", backup_run_now, CommandLane::CloudDatabase}};
}

}  // namespace tarvel
