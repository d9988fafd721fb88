/*
 * Registers one command that reads the business record together with this terminal's settings and
 * one that saves the settings. Saving validates and normalizes the page's input, stores it with
 * the clock's time, records an audit entry and replies with the stored values.
 */
#include "presentation/business_commands.hpp"

#include <algorithm>

#include "application/auth_service.hpp"
#include "application/business_state.hpp"
#include "domain/unicode_text.hpp"
#include "presentation/business_dto.hpp"

namespace tarvel {

namespace {

constexpr std::size_t MAX_SERIES_CHARACTERS = 6;
constexpr std::size_t MAX_PRINTER_NAME_CHARACTERS = 120;

// Only uppercase letters are accepted, since the series is uppercased before this check.
bool is_ascii_letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// The settings to store, or the sentence that refuses the first bad field.
Result<TerminalSettings> validate_settings(const TerminalSettingsInput& input) {
    const auto paper = parse_paper_format(input.paper);
    if (!paper) return std::unexpected(AppError::validation("Elige un formato de comprobante válido."));

    // Trims and uppercases first, so " ab12 " becomes "AB12", four characters, and is accepted;
    // "ABC-12" fails on the dash and "ABCDEFG" on its seven characters.
    const std::string series = to_upper(trim_white_space(input.series));
    const std::size_t length = char_count(series);
    if (length < 1 || length > MAX_SERIES_CHARACTERS || !std::ranges::all_of(series, is_ascii_letter_or_digit)) {
        return std::unexpected(AppError::validation("La serie debe tener de 1 a " +
                                                    std::to_string(MAX_SERIES_CHARACTERS) + " letras o números."));
    }

    std::optional<std::string> printer_name;
    // A printer name that is blank after trimming is stored as no printer rather than an empty
    // string; the limit counts characters, not bytes.
    if (input.printer_name) {
        std::string trimmed = trim_white_space(*input.printer_name);
        if (char_count(trimmed) > MAX_PRINTER_NAME_CHARACTERS) {
            return std::unexpected(AppError::validation("El nombre de la impresora es demasiado largo."));
        }
        if (!trimmed.empty()) printer_name = std::move(trimmed);
    }
    return TerminalSettings{*paper, series, input.auto_print, std::move(printer_name)};
}

Read<CommandBody> business_get(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto business = TRY(call.state<BusinessState>("business"));
    return CommandBody([=]() -> Result<Json> {
        // Needs only a signed-in user, not a permission; an absent business record is sent as
        // null.
        if (!TRY(auth->current_user())) return std::unexpected(AppError::not_authenticated());
        const auto record = TRY(business->businesses->get_business());
        const TerminalSettings settings = TRY(business->settings->get_terminal_settings());
        return business_json(record, settings);
    });
}

Read<CommandBody> business_save_settings(const CommandCall& call) {
    auto auth = TRY(call.state<AuthService>("auth"));
    auto business = TRY(call.state<BusinessState>("business"));
    auto input = TRY(call.record<TerminalSettingsInput>("settings", read_terminal_settings));
    return CommandBody([=]() -> Result<Json> {
        const User user = TRY(auth->require_permission(Permission::ManageSettings));
        // Validation runs after the permission check, so a user without ManageSettings gets the
        // permission error even for bad input; the reply echoes these normalized settings, not the
        // raw input.
        const TerminalSettings settings = TRY(validate_settings(input));
        TRY_VOID(business->settings->save_terminal_settings(settings, business->clock->now_ms()));
        business->audit->record_audit(user.id, "terminal.settings_saved", "terminal_settings");
        return terminal_settings_json(settings);
    });
}

}  // namespace

CommandList business_commands() {
    return {
        {"business_get", business_get},
        {"business_save_settings", business_save_settings},
    };
}

}  // namespace tarvel
