#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/setup_app.hpp"
#include "infrastructure/platform/exec_restarter.hpp"
#include "shell/app_context.hpp"
#include "shell/shell_setup.hpp"

namespace tarvel {

enum class ShellMode { DesktopWindow, Browser };

struct RunOptions {
    ShellMode mode = ShellMode::DesktopWindow;
    BrowserModeOptions browser;
    // This program's file and arguments, taken first thing at start-up, for restarting itself.
    std::shared_ptr<RestartPlan> restart_plan;
};

// The top of the program: builds the application context, sets up the shell and runs it until the
// window closes (or, in browser mode, until the process is stopped). Never returns.
[[noreturn]] void run(const RunOptions& options);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. A builder that ends
// abnormally ends the process with status 101 before anything of the shell exists.
AppContext build_context_on_own_thread(std::function<AppContext()> builder);

// True when the plug-in settings hold an "updater" entry, whatever its value.
bool updater_configured(const AppContext& context);

// The updater entry's first endpoint and its public key (empty where the entry lacks them, so that every
// check fails and says so); nothing without an updater entry.
std::optional<UpdaterSettings> updater_settings(const AppContext& context);

// The arguments of a restart that serves on `port` again, whatever port the first start asked for.
std::vector<std::string> arguments_serving_on(std::vector<std::string> arguments, unsigned short port);

// The facilities in the order the shell registers them: opener, dialogs, then the updater when configured.
std::vector<Facility> shell_facilities(bool with_updater);

}  // namespace tarvel
