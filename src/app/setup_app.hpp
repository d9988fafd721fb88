#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/background_loop.hpp"
#include "app/configuration.hpp"
#include "app/service_lanes.hpp"
#include "application/ports/opener.hpp"
#include "application/ports/restarter.hpp"
#include "application/ports/updater.hpp"
#include "domain/result.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {

// Starts one named background loop; tests replace it to see which loops a start begins.
using LoopStarter = std::function<Result<void>(std::string_view name, LoopSchedule schedule, std::string error_prefix,
                                               LoopTurn turn)>;

// Makes the restarter once the database exists, since a restart closes it first.
using RestarterFactory = std::function<std::shared_ptr<Restarter>(std::function<void()> close_database)>;

// Makes the updater, which restarts the program after an install.
using UpdaterFactory = std::function<std::shared_ptr<Updater>(std::shared_ptr<Restarter> restarter)>;

// Where the build says releases are published, and the public key that signs them.
struct UpdaterSettings {
    std::string endpoint;
    std::string public_key;  // Base64 of a minisign public-key file
};

struct StartupInputs {
    std::filesystem::path data_folder;  // created when missing
    Configuration configuration;        // "neon.env" of the data folder is loaded into it
    bool updater_configured = false;
    std::string package_version;
    LoopStarter start_loop;
    RestarterFactory make_restarter;
    std::shared_ptr<Opener> opener;
    UpdaterFactory make_updater;  // called only when `updater_configured`
    ServiceLanes lanes;
};

class RestartPlan;

// The start-up hook: reads the configuration, builds every service once, starts the background loops
// and registers the managed states. Its error ends start-up with the error's user message.
// Without updater settings there is no updater and updates are reported as disabled.
Result<void> setup_app(std::optional<UpdaterSettings> updater, const std::string& package_version,
                       std::shared_ptr<const RestartPlan> restart_plan, ServiceLanes lanes,
                       StateRegistry& states);

// The same, on the inputs given.
Result<void> setup_app_with(StartupInputs inputs, StateRegistry& states);

}  // namespace tarvel
