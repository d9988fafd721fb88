#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "application/ports/browser_launcher.hpp"

namespace tarvel {

// A started "xdg-open" and its verdict once it ends: success, or the cause in Spanish. Until then it is
// running, which on a desktop whose opener runs the browser itself lasts as long as the browser does.
class XdgOpenRun {
  public:
    using Verdict = std::expected<void, std::string>;

    // None while it runs.
    std::optional<Verdict> verdict() const;
    // Waits at most `limit` for it to end; none when it still runs.
    std::optional<Verdict> wait_for_verdict(std::chrono::milliseconds limit) const;

    // Called once by the thread that reaps the child, with its wait status.
    void ended(int wait_status);

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    std::optional<Verdict> verdict_;
};

// Starts "xdg-open" with the address as its one argument, with no shell in between (an address holds
// "&"), and does not wait for it; the child is reaped aside so none lingers. It inherits neither the
// secret variables nor any descriptor of this program: its output, which repeats the address (a Google
// sign-in's holds the sign-in's state), goes nowhere. Answers the cause in Spanish when it could not be
// started.
std::expected<std::shared_ptr<const XdgOpenRun>, std::string> start_xdg_open(const std::string& address);

// The desktop's default browser, through xdg-open.
class XdgOpenBrowserLauncher final : public BrowserLauncher {
  public:
    std::expected<BrowserOpening, std::string> open_in_browser(const std::string& address) override;
};

}  // namespace tarvel
