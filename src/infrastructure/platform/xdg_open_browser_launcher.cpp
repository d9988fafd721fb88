#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <vector>

#include "infrastructure/platform/child_environment.hpp"

extern char** environ;

namespace tarvel {

std::expected<void, std::string> start_xdg_open(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    std::vector<std::string> environment = child_environment(environ);
    std::vector<char*> variables;
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);
    // Only the standard streams go along: a library may have opened a socket or file without
    // close-on-exec (the page call that asked for this, in browser mode).
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, variables.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return std::unexpected(std::string(std::strerror(failure)));
    // Reaped aside so the opener never lingers as a zombie and the caller never waits for the browser.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return {};
}

}  // namespace tarvel
