#include "presentation/local_backup_commands.hpp"

#include "application/auth_service.hpp"
#include "application/local_backup_state.hpp"
#include "application/local_copy_on_demand.hpp"
#include "presentation/local_backup_dto.hpp"

namespace tarvel {
namespace {

Result<Json> backup_info(const LocalBackupState& backups) {
    std::string folder = backups.store->backup_folder();
    return local_backup_info_json(folder, TRY(backups.store->list_backups()), backups.skipped_copy->when());
}

Read<CommandBody> local_backup_info(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    return [auth, backups]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        return backup_info(*backups);
    };
}

Read<CommandBody> local_backup_create(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    return [auth, backups]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        TRY_VOID(make_local_copy_now(*backups));
        return backup_info(*backups);
    };
}

Read<CommandBody> local_backup_open_folder(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    return CommandBody([auth, backups]() -> BodyStep {
        TRY(auth->require_permission(Permission::ManageSettings));
        // Made first, so that opening never fails for a folder not yet there.
        TRY_VOID(backups->store->create_backup_folder());
        // The desktop may take its time: the press waits for it off the local workers.
        return Handoff{
            CommandLane::DesktopWaiters, [backups]() -> Result<Json> {
                if (auto opened = backups->opener->open_folder(backups->store->backup_folder()); !opened) {
                    return std::unexpected(
                        AppError::validation("No se pudo abrir la carpeta: " + opened.error() + "."));
                }
                return nullptr;
            }};
    });
}

// Restore and undo end the process on success: the restarted program opens the restored database, and
// the page, which gets no answer, reconnects to it.
Read<CommandBody> local_backup_restore(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    std::string source = TRY(call.text("source"));
    return [auth, backups, source = std::move(source)]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        TRY(backups->store->restore_backup(source, backups->clock->now_ms()));
        backups->restarter->restart();
        return nullptr;
    };
}

// The same for a file the page sends in place of a path (browser mode has no open dialog of its own):
// the right is checked before a byte of it is taken.
Read<CommandBody> local_backup_restore_upload(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    auto file = TRY(call.file());
    return [auth, backups, file = std::move(file)]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        TRY(backups->store->restore_received(*file, backups->clock->now_ms()));
        backups->restarter->restart();
        return nullptr;
    };
}

Read<CommandBody> local_backup_rollback(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    return [auth, backups]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        TRY(backups->store->rollback_restore(backups->clock->now_ms()));
        backups->restarter->restart();
        return nullptr;
    };
}

// After sign-in the page asks whether there is something to tell of the last restore or undo (a start
// that had to undo the restore, an undo that put back an older copy); an administrator is told once.
Read<CommandBody> local_backup_restore_notice(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto backups = TRY(call.state<LocalBackupState>("backups"));
    return [auth, backups]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ManageSettings));
        const auto notice = TRY(backups->restore_notice->take());
        return notice ? Json(*notice) : Json(nullptr);
    };
}

}  // namespace

CommandList local_backup_commands() {
    return {{"local_backup_info", local_backup_info},
            {"local_backup_create", local_backup_create},
            {"local_backup_open_folder", local_backup_open_folder},
            {"local_backup_restore", local_backup_restore},
            {"local_backup_restore_upload", local_backup_restore_upload},
            {"local_backup_rollback", local_backup_rollback},
            {"local_backup_restore_notice", local_backup_restore_notice}};
}

}  // namespace tarvel
