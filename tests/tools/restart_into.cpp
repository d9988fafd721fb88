// The image before a restart in place, for the restart test. "restart_into <program> [argument …]" starts
// two children as the window starts its web processes: one that has already ended and one that ends when
// the exec closes its connection. It writes "children <pid> <pid>" on standard output, then restarts in
// place into the program through the program's own restarter, so the program inherits both.

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "infrastructure/platform/exec_restarter.hpp"
#include "tool_failure.hpp"

namespace tarvel {
namespace {

using tool::fail;

pid_t child_that_has_ended() {
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) ::_exit(0);
    // Ended but not waited for, like a web process that went before the restart.
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0) fail("waitid");
    return child;
}

pid_t child_ending_with_the_exec() {
    int connection[2];
    if (::pipe(connection) != 0) fail("pipe");
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        ::close(connection[1]);
        char byte = 0;
        while (::read(connection[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(connection[0]);
    return child;
}

}  // namespace
}  // namespace tarvel

int main(int argc, char** argv) {
    using namespace tarvel;
    if (argc < 2) tool::fail("usage: restart_into <program> [argument …]");
    const pid_t ended = child_that_has_ended();
    const pid_t running = child_ending_with_the_exec();
    const std::string line = "children " + std::to_string(ended) + " " + std::to_string(running) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        tool::fail("write");
    auto plan = std::make_shared<RestartPlan>(argv[1], std::vector<std::string>(argv + 1, argv + argc));
    ExecRestarter(plan, nullptr).restart();
}
