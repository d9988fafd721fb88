#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/ports/browser_launcher.hpp"

namespace tarvel {

// A browser for the Google sign-in: given the authorization address, it goes straight to the loopback
// listener that the address's "redirect_uri" names and, on a thread of its own, sends each scripted
// request text in turn, one connection each, reading every reply to its end. "{state}" in a text stands
// for the address's state. An empty text connects, sends nothing and closes its sending side.
class FakeBrowserLauncher : public BrowserLauncher {
  public:
    explicit FakeBrowserLauncher(std::vector<std::string> requests = {}) : requests_(std::move(requests)) {}
    ~FakeBrowserLauncher() override;

    std::expected<BrowserOpening, std::string> open_in_browser(const std::string& address) override;

    // The launcher fails to start, with this reason.
    void fail_with(std::string reason) { failure_ = std::move(reason); }
    // The launcher starts, and the desktop then says it cannot show the address, with this reason; the
    // browser never visits.
    void cannot_show(std::string reason) { cannot_show_ = std::move(reason); }

    // Waits for the scripted requests to be done.
    void finish();
    std::vector<std::string> addresses() const;
    // The decoded query of the last address.
    std::map<std::string, std::string> query() const;
    // The replies to the scripted requests, in order (empty when the connection failed).
    std::vector<std::string> replies();
    // Whether anything still listens on the port of the last redirect address.
    bool redirect_port_listens() const;

  private:
    std::vector<std::string> requests_;
    std::optional<std::string> failure_;
    std::optional<std::string> cannot_show_;
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
    std::vector<std::string> replies_;
    int port_ = 0;
    std::thread visits_;
};

}  // namespace tarvel
