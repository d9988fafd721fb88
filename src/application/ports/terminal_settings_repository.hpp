#pragma once

#include <optional>
#include <string>

#include "application/ports/clock.hpp"
#include "domain/paper_format.hpp"
#include "domain/result.hpp"

namespace tarvel {

// How this terminal prints; the defaults hold until the settings are first saved.
struct TerminalSettings {
    PaperFormat paper = PaperFormat::thermal80;
    std::string series = "A";
    bool auto_print = true;
    std::optional<std::string> printer_name;  // none means the system's default printer

    bool operator==(const TerminalSettings&) const = default;
};

class TerminalSettingsRepository {
public:
    virtual ~TerminalSettingsRepository() = default;

    // The stored settings, or the defaults when none are stored.
    virtual Result<TerminalSettings> get_terminal_settings() = 0;
    // Stores the settings as given (the caller has validated them) for this terminal, taking the
    // terminal and business ids from the terminal row; without a terminal row nothing is stored.
    virtual Result<void> save_terminal_settings(const TerminalSettings& settings, EpochMillis now) = 0;
};

}  // namespace tarvel
