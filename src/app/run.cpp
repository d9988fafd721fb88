/*
 * Starts the whole program. It builds the application context on a thread with a large stack,
 * reads the updater settings from it, and creates the state registry, command lanes and dispatcher
 * for the life of the process. It then hands a shell setup to browser mode or the desktop window.
 * The setup's hooks lead back into this code: start-up runs setup_app, each call from the page
 * goes to the dispatcher, and the serving hook rewrites the restart plan so that a restarted
 * process serves on the same port with the same token.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/command_lanes.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/setup_app.hpp"
#include "domain/log.hpp"
#include "infrastructure/http/curl_http_client.hpp"
#include "presentation/state_registry.hpp"

namespace tarvel {

namespace {

// 8 * 1024 * 1024 = 8388608 bytes, the stack the builder thread is given.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kContextBuildFailedStatus = 101;

struct ContextThread {
    std::function<AppContext()> builder;
    std::optional<AppContext> context;
};

// Runs on the new thread; any exception from the builder is caught here, since it cannot cross
// threads, and leaves the context empty for the waiting thread to find.
void* context_thread_main(void* data) {
    auto* thread = static_cast<ContextThread*>(data);
    try {
        thread->context.emplace(thread->builder());
    } catch (...) {
        thread->context.reset();
    }
    return nullptr;
}

// _Exit skips atexit handlers and static destructors, so output is flushed by hand first;
// fflush(nullptr) flushes every open output stream.
[[noreturn]] void fatal(const std::string& message) {
    log_line("error fatal: " + message);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

AppContext build_context_on_own_thread(std::function<AppContext()> builder) {
    // `work` lives on this thread's stack, and the join below keeps it alive until the new thread
    // has finished writing into it.
    ContextThread work{std::move(builder), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (const int failure = pthread_attr_setstacksize(&attributes, kContextStackBytes); failure != 0) {
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failure));
    }
    pthread_t thread;
    if (const int failure = pthread_create(&thread, &attributes, context_thread_main, &work); failure != 0) {
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failure));
    }
    pthread_attr_destroy(&attributes);
    if (const int failure = pthread_join(thread, nullptr); failure != 0) {
        fatal(std::string("no se pudo esperar el contexto de la aplicación: ") + std::strerror(failure));
    }
    if (!work.context) {
        log_line("error fatal: el contexto generado de la aplicación falló durante su creación");
        std::fflush(nullptr);
        std::_Exit(kContextBuildFailedStatus);
    }
    return std::move(*work.context);
}

bool updater_configured(const AppContext& context) {
    return !context.plugin_settings.empty() && context.plugin_settings.contains("updater");
}

std::optional<UpdaterSettings> updater_settings(const AppContext& context) {
    if (!updater_configured(context)) return std::nullopt;
    const Json& updater = context.plugin_settings.at("updater");
    // A value that is not a string reads as empty rather than throwing.
    const auto text_of = [](const Json& value) {
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    UpdaterSettings settings;
    // Each level of the shape is checked before it is indexed, so an updater value of the wrong
    // kind, such as a string or an empty array, leaves the fields empty; only the first endpoint
    // is used.
    if (updater.is_object() && updater.contains("endpoints") && updater["endpoints"].is_array() &&
        !updater["endpoints"].empty()) {
        settings.endpoint = text_of(updater["endpoints"].front());
    }
    if (updater.is_object() && updater.contains("pubkey")) settings.public_key = text_of(updater["pubkey"]);
    return settings;
}

// Every `--port` is erased together with the value after it, then one pair is appended:
// {"--port","80","-v"} with 8080 becomes {"-v","--port","8080"}.
std::vector<std::string> arguments_serving_on(std::vector<std::string> arguments, unsigned short port) {
    for (auto found = std::find(arguments.begin(), arguments.end(), "--port"); found != arguments.end();
         found = std::find(arguments.begin(), arguments.end(), "--port")) {
        arguments.erase(found, std::min(found + 2, arguments.end()));
    }
    arguments.push_back("--port");
    arguments.push_back(std::to_string(port));
    return arguments;
}

std::vector<Facility> shell_facilities(bool with_updater) {
    std::vector<Facility> facilities{Facility::Opener, Facility::Dialogs};
    if (with_updater) facilities.push_back(Facility::Updater);
    return facilities;
}

void run(const RunOptions& options) {
    init_curl_once();  // before the first thread
    EmbeddedAssets assets(embedded_web_files());
    // The assets are captured by copy, so the builder on the other thread holds its own.
    AppContext context = build_context_on_own_thread([assets] { return build_app_context(assets); });
    const std::optional<UpdaterSettings> updater = updater_settings(context);

    // Owned for the whole life of the process, which ends without unwinding this frame.
    auto* states = new StateRegistry();
    auto* lanes = new CommandLanes();
    auto* dispatcher = new Dispatcher(command_table(), *states, *lanes);
    // The one hand-off object is shared by the service lanes and the shell setup, so both send
    // desktop work to the same two lanes.
    auto desktop = std::make_shared<DesktopHandOff>(lanes->shared(CommandLane::Desktop),
                                                    lanes->shared(CommandLane::DesktopWaiters));

    ShellSetup setup{
        .facilities = shell_facilities(updater.has_value()),
        .startup_hook = [updater, states, version = context.version, plan = options.restart_plan,
                         service_lanes = ServiceLanes{.web_api = lanes->shared(CommandLane::WebApi),
                                                      .keyring = lanes->shared(CommandLane::Keyring),
                                                      .desktop = desktop}] {
            return setup_app(updater, version, plan, service_lanes, *states);
        },
        .dispatch = [dispatcher](const Invocation& invocation) { return dispatcher->dispatch_command(invocation); },
        .context = std::move(context),
        .desktop = desktop,
        // A restart (after a restore) serves where this process does, so the open page reconnects.
        .serving_at = [plan = options.restart_plan](unsigned short port, const std::string& token,
                                                    std::function<void()> stop_serving) {
            plan->set_arguments(arguments_serving_on(plan->arguments(), port));
            // The token reaches the restarted process as an environment variable rather than as an
            // argument, and stop_serving is stored in the plan as well.
            plan->set_environment("TARVEL_SERVE_TOKEN", token);
            plan->set_stop_serving(std::move(stop_serving));
        },
    };
    if (options.mode == ShellMode::Browser) run_browser_mode(std::move(setup), options.browser);
    run_desktop_window(std::move(setup));
}

}  // namespace tarvel
