/*
 * Registers four cash drawer commands. Each reads its arguments before building the body, so a
 * missing or mistyped argument fails before any permission check. The body then checks the
 * permission and calls the cash drawer function, passing on the user that check returns as the one
 * acting. Viewing needs ViewCash, while opening, adding a movement and closing need OpenCloseCash.
 */
#include "presentation/cash_commands.hpp"

#include "application/auth_service.hpp"
#include "application/cash_drawer.hpp"
#include "presentation/cash_dto.hpp"

namespace tarvel {

namespace {

Read<CommandBody> cash_status(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto cash = TRY(call.state<CashState>("cash"));
    return CommandBody([=]() -> Result<Json> {
        TRY(auth->require_permission(Permission::ViewCash));
        // Replies null when no drawer is open, otherwise the session with its summary and
        // movements.
        return open_drawer_to_dto(TRY(load_cash_status(*cash)));
    });
}

Read<CommandBody> cash_open(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto cash = TRY(call.state<CashState>("cash"));
    const Money opening_float = TRY(call.integer("openingFloat"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::OpenCloseCash));
        return open_drawer_to_dto(TRY(open_cash_drawer(*cash, user, opening_float)));
    });
}

Read<CommandBody> cash_add_movement(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto cash = TRY(call.state<CashState>("cash"));
    std::string kind = TRY(call.text("kind"));
    const Money amount = TRY(call.integer("amount"));
    std::string reason = TRY(call.text("reason"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::OpenCloseCash));
        return open_drawer_to_dto(TRY(add_cash_drawer_movement(*cash, user, kind, amount, reason)));
    });
}

Read<CommandBody> cash_close(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto cash = TRY(call.state<CashState>("cash"));
    const Money counted = TRY(call.integer("counted"));
    auto notes = TRY(call.optional_text("notes"));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::OpenCloseCash));
        // Closing replies with the closed session and its closing record alone, not the drawer
        // status the other commands return.
        return cash_session_to_dto(TRY(close_cash_drawer(*cash, user, counted, notes)));
    });
}

}  // namespace

CommandList cash_commands() {
    return {
        {"cash_status", cash_status},
        {"cash_open", cash_open},
        {"cash_add_movement", cash_add_movement},
        {"cash_close", cash_close},
    };
}

}  // namespace tarvel
