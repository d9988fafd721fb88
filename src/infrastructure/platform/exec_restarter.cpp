/*
 * Builds the restart plan from the running process and carries it out by replacing the process
 * image with execve. The plan is filled at start and may be changed later by the shell, so every
 * accessor takes the mutex and returns copies. restart stops serving, runs the before hook, copies
 * the executable, arguments and environment, flushes stdio and marks every descriptor above 2
 * close-on-exec before it execs. It returns only by ending the process.
 */
#include "infrastructure/platform/exec_restarter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "domain/log.hpp"

// The C library's environment, a null-ended array of "NAME=value" texts, read to build the next
// process's environment.
extern char** environ;

namespace tarvel {
namespace {

// Sockets, the database and the window's connections would otherwise outlive the exec: a listening
// socket kept open would stop the new process from serving on the same port, and a page call kept open
// would wait forever for an answer that never comes.
void close_on_exec_beyond_standard_streams() {
    // One call marks descriptors 3 and up; where that fails, each descriptor listed in
    // /proc/self/fd is marked instead. Marking rather than closing keeps them usable until the
    // exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return;
    // The listing's own descriptor is skipped because closedir releases it; "." and ".." give atoi
    // 0 and fall out at fd > 2.
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(folder);
}

// The pointers point into `texts`, so those strings must outlive the execve call; execve needs the
// null at the end.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::shared_ptr<RestartPlan> RestartPlan::of_this_process(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    char path[PATH_MAX];
    // readlink writes no terminating NUL, and a result as long as the buffer may be cut off, so
    // only a shorter length is trusted.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
        const auto variable = [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            // An unset variable and an empty one count alike as absent.
            if (value == nullptr || *value == '\0') return std::nullopt;
            return value;
        };
        ProgramFile file = program_file(std::string(path, static_cast<std::size_t>(length)),
                                        variable("APPIMAGE"), variable("APPDIR"));
        return std::make_shared<RestartPlan>(std::move(file.path), std::move(arguments), file.packaging);
    }
    // Without /proc/self/exe, argv[0] is run, or an empty name when there were no arguments.
    std::string started_as = arguments.empty() ? std::string() : arguments.front();
    return std::make_shared<RestartPlan>(std::move(started_as), std::move(arguments));
}

void RestartPlan::set_arguments(std::vector<std::string> arguments) {
    std::lock_guard lock(mutex_);
    arguments_ = std::move(arguments);
}

void RestartPlan::set_environment(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    for (auto& [set_name, set_value] : environment_) {
        if (set_name == name) {
            set_value = std::move(value);
            return;
        }
    }
    environment_.emplace_back(std::move(name), std::move(value));
}

void RestartPlan::set_stop_serving(std::function<void()> stop_serving) {
    std::lock_guard lock(mutex_);
    stop_serving_ = std::move(stop_serving);
}

void RestartPlan::stop_serving() const {
    std::function<void()> stop;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so a slow stop does not hold the mutex, and
        // a stop that uses the plan cannot deadlock on it.
        stop = stop_serving_;
    }
    if (stop) stop();
}

std::string RestartPlan::executable() const {
    std::lock_guard lock(mutex_);
    return executable_;
}

std::vector<std::string> RestartPlan::arguments() const {
    std::lock_guard lock(mutex_);
    return arguments_;
}

std::vector<std::string> RestartPlan::environment() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        // Names match exactly: a set "PORT" hides an inherited "PORT=8080" but not "PORTS=1"; the
        // set variables are appended after.
        const bool replaced = std::any_of(environment_.begin(), environment_.end(),
                                          [&](const auto& set) { return set.first == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : environment_) entries.push_back(name + "=" + value);
    return entries;
}

void ExecRestarter::restart() {
    plan_->stop_serving();
    if (before_) before_();
    std::string executable = plan_->executable();
    std::vector<std::string> arguments = plan_->arguments();
    std::vector<std::string> environment = plan_->environment();
    // Output still buffered in stdio would be lost when the image is replaced.
    std::fflush(nullptr);
    close_on_exec_beyond_standard_streams();
    ::execve(executable.c_str(), pointers_to(arguments).data(), pointers_to(environment).data());
    // Reached only when execve failed, with errno still telling why.
    log_line("error fatal: no se pudo reiniciar la aplicación: " + std::string(std::strerror(errno)));
    std::_Exit(1);
}

}  // namespace tarvel
