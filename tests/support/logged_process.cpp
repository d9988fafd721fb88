/*
 * Starts programs with standard input from /dev/null and standard output and error appended to one
 * log file. spawn_logged returns at once with the child's pid, and run_logged waits for that child
 * and gives its exit code.
 */
#include "support/logged_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tarvel::testing {

pid_t spawn_logged(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    std::vector<char*> argv;
    // argv points into the strings of arguments, which outlive the spawn; the const_cast only fits
    // posix_spawn's char* signature.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Runs after stdout is opened, so standard error shares the same appending file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // argv[0] is taken as a path as given, with no PATH search; a failure throws with the system's
    // error text.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
    return pid;
}

int run_logged(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    const pid_t pid = spawn_logged(arguments, output);
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure throws.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("lost " + arguments[0]);
    }
    // A child ended by a signal yields -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvel::testing
