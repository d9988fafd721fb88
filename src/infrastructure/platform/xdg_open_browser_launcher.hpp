#pragma once

#include <expected>
#include <string>

#include "application/ports/browser_launcher.hpp"

namespace tarvel {

// Starts "xdg-open" with the address as its one argument, with no shell in between (an address holds
// "&"), and does not wait for it; the child is reaped aside so none lingers. It inherits neither the
// secret variables nor any descriptor beyond the standard streams. Answers the system's reason when it
// could not be started.
std::expected<void, std::string> start_xdg_open(const std::string& address);

// The desktop's default browser, through xdg-open.
class XdgOpenBrowserLauncher final : public BrowserLauncher {
  public:
    std::expected<void, std::string> open_in_browser(const std::string& address) override {
        return start_xdg_open(address);
    }
};

}  // namespace tarvel
