#pragma once

#include <optional>
#include <string>

#include "application/ports/business_repository.hpp"
#include "application/ports/terminal_settings_repository.hpp"
#include "presentation/command_call.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// The settings as the page sends them, before the body validates them.
struct TerminalSettingsInput {
    std::string paper;
    std::string series;
    bool auto_print = false;
    std::optional<std::string> printer_name;
};

// From an object ("paper", "series", "autoPrint" required; "printerName" a string, null or missing) or
// from an array of three or four values in that order.
RecordRead<TerminalSettingsInput> read_terminal_settings(const Json& value);

Json terminal_settings_json(const TerminalSettings& settings);
// {"business": the business or null, "settings": ...}
Json business_json(const std::optional<Business>& business, const TerminalSettings& settings);

}  // namespace tarvel
