#pragma once

#include <functional>
#include <string>
#include <vector>

#include "application/desktop_hand_off.hpp"
#include "domain/result.hpp"
#include "shell/access_rules.hpp"
#include "shell/app_context.hpp"
#include "shell/page_bridge.hpp"

namespace tarvel {

// Runs once before any page call is delivered; its error ends start-up.
using StartupHook = std::function<Result<void>()>;

// Everything the program hands to the shell, facilities in the order they were registered.
struct ShellSetup {
    std::vector<Facility> facilities;
    StartupHook startup_hook;
    CommandDispatch dispatch;
    AppContext context;
    // The way to the desktop's browser, for the addresses the page opens.
    std::shared_ptr<DesktopHandOff> desktop;
    // Told where browser mode serves, once it listens, so that a restart can serve there again, and how
    // to stop it taking connections, which a restart does before it replaces the process.
    std::function<void(unsigned short port, const std::string& token, std::function<void()> stop_serving)>
        serving_at;
};

// The desktop window: creates the main window, runs the start-up hook, serves the page and runs the
// event loop; the process ends when the window closes. A failed start-up is told in a dialog over the
// window, and closing the dialog ends the process with `kFailedStartupStatus`.
[[noreturn]] void run_desktop_window(ShellSetup setup);

struct BrowserModeOptions {
    unsigned short port = 0;  // 0: a free port chosen by the system
};

// Browser mode: the same page and the same calls over HTTP on 127.0.0.1 only; needs no display.
[[noreturn]] void run_browser_mode(ShellSetup setup, BrowserModeOptions options);

// The status a process ends with when its start-up failed.
inline constexpr int kFailedStartupStatus = 1;

// Tells on standard error why start-up failed: the error's user message. Browser mode ends with it (see
// `fail_startup`); the window also shows it to the person at the till, who never sees standard error.
void log_failed_startup(const AppError& error);

// Ends start-up after a failed hook where nobody is in front of a window: the line above, then
// `kFailedStartupStatus`.
[[noreturn]] void fail_startup(const AppError& error);

}  // namespace tarvel
