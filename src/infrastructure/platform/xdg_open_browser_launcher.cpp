/*
 * Starts xdg-open on an address as a detached child with a filtered environment and no inherited
 * descriptors beyond standard input. A detached thread reaps the child and hands its wait status
 * to the shared XdgOpenRun, which turns it into a verdict under its mutex and wakes any waiter.
 * The browser launcher answers a check that reports a cause only once the run has ended in
 * failure; while xdg-open still runs, the check reports nothing.
 */
#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "infrastructure/platform/child_environment.hpp"

extern char** environ;

namespace tarvel {
namespace {

// xdg-open's exit statuses, as its manual gives them.
constexpr int XDG_OPEN_NO_TOOL = 3;

XdgOpenRun::Verdict verdict_of(int wait_status) {
    // Exit 0 is success and exit 3 means no tool for the address; any other exit, or an end by
    // signal, gives the generic desktop failure.
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return {};
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == XDG_OPEN_NO_TOOL) {
        return std::unexpected(std::string("no hay ningún navegador en este equipo"));
    }
    return std::unexpected(std::string("el escritorio no pudo mostrarla"));
}

}  // namespace

std::optional<XdgOpenRun::Verdict> XdgOpenRun::verdict() const {
    std::lock_guard lock(mutex_);
    return verdict_;
}

std::optional<XdgOpenRun::Verdict> XdgOpenRun::wait_for_verdict(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate keeps spurious wakeups from ending the wait early; on timeout the verdict is
    // read still under the lock and may be empty.
    ended_.wait_for(lock, limit, [this] { return verdict_.has_value(); });
    return verdict_;
}

void XdgOpenRun::ended(int wait_status) {
    std::lock_guard lock(mutex_);
    verdict_ = verdict_of(wait_status);
    ended_.notify_all();
}

std::expected<std::shared_ptr<const XdgOpenRun>, std::string> start_xdg_open(const std::string& address) {
    std::string program = "xdg-open";
    std::string argument = address;
    // posix_spawnp takes non-const char*, hence the local copies whose buffers argv points into;
    // they and environment must outlive the spawn call.
    char* argv[] = {program.data(), argument.data(), nullptr};
    std::vector<std::string> environment = child_environment(environ);
    std::vector<char*> variables;
    for (std::string& variable : environment) variables.push_back(variable.data());
    variables.push_back(nullptr);
    // Only the standard input goes along, and its output nowhere: a library may have opened a socket or
    // file without close-on-exec (the page call that asked for this, in browser mode).
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, variables.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports a program not found on PATH as ENOENT, which gets its own message.
    if (failure == ENOENT)
        return std::unexpected(std::string("no hay ningún programa para abrir direcciones"));
    if (failure != 0)
        return std::unexpected("no se pudo iniciar xdg-open: " + std::string(std::strerror(failure)));
    auto run = std::make_shared<XdgOpenRun>();
    // Reaped aside so the opener never lingers as a zombie and the caller waits for it only as it chooses.
    std::thread([child, run] {
        int status = 0;
        // Waits again only when a signal interrupted waitpid.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run->ended(status);
    }).detach();
    return run;
}

std::expected<BrowserOpening, std::string> XdgOpenBrowserLauncher::open_in_browser(
    const std::string& address) {
    auto run = start_xdg_open(address);
    if (!run) return std::unexpected(std::move(run).error());
    return [run = std::move(*run)]() -> std::optional<std::string> {
        const auto verdict = run->verdict();
        if (verdict && !*verdict) return verdict->error();
        return std::nullopt;
    };
}

}  // namespace tarvel
