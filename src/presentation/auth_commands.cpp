#include "presentation/auth_commands.hpp"

#include "application/auth_service.hpp"
#include "presentation/user_dto.hpp"

namespace tarvel {

namespace {

Read<CommandBody> auth_login(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto username = TRY(call.text("username"));
    auto password = TRY(call.text("password"));
    const bool remember = TRY(call.boolean("remember"));
    return CommandBody([=]() -> Result<Json> {
        const User user =
            TRY(auth->login(username, password, remember ? RememberSession::Yes : RememberSession::No));
        return to_json(to_user_dto(user));
    });
}

Read<CommandBody> auth_restore_session(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> Result<Json> {
        const auto user = TRY(auth->restore_session());
        if (!user) return Json(nullptr);
        return to_json(to_user_dto(*user));
    });
}

Read<CommandBody> auth_logout(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> Result<Json> {
        auth->logout();
        return Json(nullptr);
    });
}

Read<CommandBody> auth_forget_user(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> Result<Json> {
        TRY_VOID(auth->forget_current_user());
        return Json(nullptr);
    });
}

}  // namespace

CommandList auth_commands() {
    return {
        {"auth_login", auth_login},
        {"auth_restore_session", auth_restore_session},
        {"auth_logout", auth_logout},
        {"auth_forget_user", auth_forget_user},
    };
}

}  // namespace tarvel
