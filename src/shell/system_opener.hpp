#pragma once

#include <string>

#include "application/desktop_hand_off.hpp"
#include "shell/shell_host.hpp"

namespace tarvel {

// Shows an address in the desktop's browser through "xdg-open" (no shell in between), handed off to the
// desktop's lane, and answers once within the hand-off's limit: nothing when the desktop took it, else the
// reason in Spanish.
void open_in_desktop_browser(DesktopHandOff& desktop, const std::string& address, OpenAnswer answer);

}  // namespace tarvel
