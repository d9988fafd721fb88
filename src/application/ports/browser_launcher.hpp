#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tarvel {

// Tells, without waiting, why the browser could not show the address, once the desktop has said so;
// none while it has not (the browser may be showing it).
using BrowserOpening = std::function<std::optional<std::string>()>;

// Shows an address in the system's default web browser.
class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // Does not wait for the browser; answers the reason in Spanish when the opener could not be started.
    virtual std::expected<BrowserOpening, std::string> open_in_browser(const std::string& address) = 0;
};

}  // namespace tarvel
