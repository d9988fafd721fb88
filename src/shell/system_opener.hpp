#pragma once

#include <optional>
#include <string>

namespace tarvel {

// Starts "xdg-open" with the address as its one argument (no shell in between) and does not wait
// for it. Answers the failure text when it could not be started.
std::optional<std::string> open_with_xdg_open(const std::string& address);

}  // namespace tarvel
