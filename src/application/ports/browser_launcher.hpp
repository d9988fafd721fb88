#pragma once

#include <expected>
#include <string>

namespace tarvel {

// Shows an address in the system's default web browser.
class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // Does not wait for the browser; answers the system's reason when it could not be started.
    virtual std::expected<void, std::string> open_in_browser(const std::string& address) = 0;
};

}  // namespace tarvel
