#include "presentation/auth_commands.hpp"

#include "application/auth_service.hpp"
#include "application/google_sign_in.hpp"
#include "presentation/user_dto.hpp"

namespace tarvel {

namespace {

RememberSession remember_session_of(bool remember) {
    return remember ? RememberSession::Yes : RememberSession::No;
}

CommandLane lane_of(SignInPeer peer) {
    return peer == SignInPeer::WebApi ? CommandLane::WebApi : CommandLane::CloudDatabase;
}

// A user known on this terminal signs in on the local workers; only a sign-in that asks a peer goes on
// to that peer's lane.
Read<CommandBody> auth_login(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto username = TRY(call.text("username"));
    auto password = TRY(call.text("password"));
    const RememberSession remember = remember_session_of(TRY(call.boolean("remember")));
    return CommandBody([=]() -> BodyStep {
        const SignInStart start = TRY(auth->start_login(username));
        std::function<Result<Json>()> rest = [=]() -> Result<Json> {
            return user_json(TRY(auth->finish_login(start, password, remember)), *auth);
        };
        if (!start.peer) return rest();
        return Handoff{lane_of(*start.peer), std::move(rest)};
    });
}

// The web API is asked on its own lane; the user stays signed in here whatever it answers.
Read<CommandBody> auth_renew_web_session(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto password = TRY(call.text("password"));
    return CommandBody([=]() -> BodyStep {
        const SignInStart start = TRY(auth->start_web_session_renewal());
        return Handoff{CommandLane::WebApi, [=]() -> Result<Json> {
                           return user_json(TRY(auth->renew_web_session(start, password)), *auth);
                       }};
    });
}

Read<CommandBody> auth_google_login(const CommandCall& call) {
    auto registration = TRY(call.state<RegistrationState>("registration"));
    const RememberSession remember = remember_session_of(TRY(call.boolean("remember")));
    return CommandBody([=]() -> Result<Json> {
        return user_json(TRY(sign_in_with_google(*registration, remember)), *registration->auth);
    });
}

Read<CommandBody> auth_google_register(const CommandCall& call) {
    auto registration = TRY(call.state<RegistrationState>("registration"));
    BusinessForm form;
    form.business_name = TRY(call.text("businessName"));
    form.tax_id = TRY(call.text("taxId"));
    form.phone = TRY(call.text("phone"));
    form.address = TRY(call.text("address"));
    form.receipt_footer = TRY(call.text("receiptFooter"));
    form.tax_enabled = TRY(call.boolean("taxEnabled"));
    const RememberSession remember = remember_session_of(TRY(call.boolean("remember")));
    return CommandBody([=]() -> Result<Json> {
        return user_json(TRY(register_with_google(*registration, form, remember)), *registration->auth);
    });
}

// Who is signed in already is known on the local workers; only the remembered session waits for the
// keyring, on the lane of its waiters, so that a keyring that does not answer holds up no local call.
Read<CommandBody> auth_restore_session(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> BodyStep {
        if (const auto signed_in = TRY(auth->current_user())) return user_json(*signed_in, *auth);
        return Handoff{CommandLane::KeyringWaiters, [=]() -> Result<Json> {
                           const auto user = TRY(auth->restore_session());
                           if (!user) return Json(nullptr);
                           return user_json(*user, *auth);
                       }};
    });
}

Read<CommandBody> auth_logout(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> Result<Json> {
        auth->logout();
        return Json(nullptr);
    });
}

// Whether the cloud database still has the user is asked on the cloud's lane.
Read<CommandBody> auth_forget_user(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    return CommandBody([=]() -> BodyStep {
        std::function<Result<Json>()> forget = [=]() -> Result<Json> {
            TRY_VOID(auth->forget_current_user());
            return Json(nullptr);
        };
        if (!auth->forgetting_asks_the_cloud()) return forget();
        return Handoff{CommandLane::CloudDatabase, std::move(forget)};
    });
}

}  // namespace

CommandList auth_commands() {
    return {
        {"auth_login", auth_login},
        {"auth_google_login", auth_google_login, CommandLane::Google},
        {"auth_google_register", auth_google_register, CommandLane::Google},
        {"auth_restore_session", auth_restore_session},
        {"auth_renew_web_session", auth_renew_web_session},
        // The web sign-out that follows the local one goes to the web API's lane unawaited.
        {"auth_logout", auth_logout},
        {"auth_forget_user", auth_forget_user},
    };
}

}  // namespace tarvel
