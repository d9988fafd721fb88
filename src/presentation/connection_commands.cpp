/*
 * Gives the page the terminal's connection settings. The reader takes the auth service and the
 * connection state, and the body answers only for a signed-in user.
 */
#include "presentation/connection_commands.hpp"

#include "application/auth_service.hpp"
#include "application/connection_state.hpp"

namespace tarvel {
namespace {

Read<CommandBody> connection_info(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto connection = TRY(call.state<ConnectionState>("connection"));
    // The state is copied when the call is read, so the reply shows the values of that moment, not
    // those present when the body runs.
    return [auth, state = *connection]() -> Result<Json> {
        if (!TRY(auth->current_user())) return std::unexpected(AppError::not_authenticated());
        Json reply = Json::object();
        reply["configured"] = state.configured;
        reply["branch"] = state.branch ? Json(*state.branch) : Json(nullptr);
        reply["development"] = state.development;
        reply["blocked"] = state.blocked;
        return reply;
    };
}

}  // namespace

CommandList connection_commands() { return {{"connection_info", connection_info}}; }

}  // namespace tarvel
