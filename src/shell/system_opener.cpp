#include "shell/system_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tarvel {

std::optional<std::string> open_with_xdg_open(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
    if (failure != 0) return "No se pudo abrir la dirección: " + std::string(std::strerror(failure)) + ".";
    // Reaped aside so the opener never lingers as a zombie and the caller never waits for the browser.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return std::nullopt;
}

}  // namespace tarvel
