/*
 * Administers the business's users through the web administration held in ManagementState. Each
 * command first reads the "auth" state, the web administration and its "input" record. When no web
 * administration is configured it returns a body that refuses every call. Otherwise the body
 * requires ManageSettings and passes the admin's id to the web call. All five commands run on the
 * web API lane.
 */
#include "presentation/user_commands.hpp"

#include "application/auth_service.hpp"
#include "application/management_state.hpp"
#include "application/user_administration.hpp"
#include "presentation/user_admin_dto.hpp"
#include "presentation/user_dto.hpp"

namespace tarvel {

namespace {

// The web user administration, or nothing when the web API is not configured.
Read<std::shared_ptr<WebUserAdmin>> web_users(const CommandCall& call) {
    // TRY returns early only when the management state itself is missing; a present state may
    // still hold a null users pointer, which callers check.
    return TRY(call.state<ManagementState>("management"))->users;
}

// Without the web API every caller, signed in or not, gets the same answer, before any permission check.
CommandBody not_configured() {
    return []() -> Result<Json> {
        return std::unexpected(
            AppError::validation("La administración de usuarios requiere conexión con la web."));
    };
}

// The users the web API keeps are web users: they sign in through it.
Read<CommandBody> users_list(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    // List has no input record, so without the web API it goes straight to the refusal.
    auto users = TRY(web_users(call));
    if (!users) return not_configured();
    return [auth, users]() -> Result<Json> {
        // The admin's id goes with every web call, so the web side knows who asks.
        const User admin = TRY(auth->require_permission(Permission::ManageSettings));
        Json list = Json::array();
        for (const User& user : TRY(users->list_web_users(admin.id))) {
            // Every listed user is shown as signing in through the web, without asking
            // AuthService.
            list.push_back(to_json(to_user_dto(user, SignInPath::Web)));
        }
        return list;
    };
}

Read<CommandBody> users_create(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto users = TRY(web_users(call));
    const UserDraft draft = TRY(call.record<UserDraft>("input", read_create_user_dto));
    // The input is read before the configuration is checked, so a malformed record gets its read
    // error even on a terminal without the web API.
    if (!users) return not_configured();
    return [auth, users, draft]() -> Result<Json> {
        const User admin = TRY(auth->require_permission(Permission::ManageSettings));
        // The created user comes back as it is returned by create_web_user_from.
        return to_json(to_user_dto(TRY(create_web_user_from(*users, admin.id, draft)), SignInPath::Web));
    };
}

Read<CommandBody> users_update(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto users = TRY(web_users(call));
    const UserChange change = TRY(call.record<UserChange>("input", read_update_user_dto));
    if (!users) return not_configured();
    return [auth, users, change]() -> Result<Json> {
        const User admin = TRY(auth->require_permission(Permission::ManageSettings));
        // Update, activation and password reset answer with null on success; the page reloads the
        // list to see the change.
        TRY_VOID(change_web_user(*users, admin.id, change));
        return Json(nullptr);
    };
}

Read<CommandBody> users_set_active(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto users = TRY(web_users(call));
    const UserActiveInput input = TRY(call.record<UserActiveInput>("input", read_user_active_dto));
    if (!users) return not_configured();
    return [auth, users, input]() -> Result<Json> {
        const User admin = TRY(auth->require_permission(Permission::ManageSettings));
        TRY_VOID(users->set_web_user_active(admin.id, input.id, input.active));
        return Json(nullptr);
    };
}

Read<CommandBody> users_reset_password(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto users = TRY(web_users(call));
    const PasswordResetInput input = TRY(call.record<PasswordResetInput>("input", read_reset_password_dto));
    if (!users) return not_configured();
    return [auth, users, input]() -> Result<Json> {
        const User admin = TRY(auth->require_permission(Permission::ManageSettings));
        TRY_VOID(users->reset_web_user_password(admin.id, input.id, input.password));
        return Json(nullptr);
    };
}

}  // namespace

// Every command here is given the web API lane.
CommandList user_commands() {
    return {
        {"users_list", users_list, CommandLane::WebApi},
        {"users_create", users_create, CommandLane::WebApi},
        {"users_update", users_update, CommandLane::WebApi},
        {"users_set_active", users_set_active, CommandLane::WebApi},
        {"users_reset_password", users_reset_password, CommandLane::WebApi},
    };
}

}  // namespace tarvel
