#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tarvel {

std::expected<void, std::string> start_xdg_open(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (failure != 0) return std::unexpected(std::string(std::strerror(failure)));
    // Reaped aside so the opener never lingers as a zombie and the caller never waits for the browser.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return {};
}

}  // namespace tarvel
