// A restart in place hands the children of the image it replaces to the program, as a restore or an
// undo in the window hands over the web processes: the program waits for them, so none stays a zombie.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// Whether the process is still there, reaped or not.
bool exists(pid_t process) { return ::kill(process, 0) == 0 || errno != ESRCH; }

std::string status_line(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line;
}

TEST(RestartInPlace, TheProgramReapsTheChildrenOfTheImageItReplaced) {
    testing::TemporaryFolder home;
    testing::ChildProcess program({TARVEL_RESTART_INTO_EXE, TARVEL_NOVA_EXE, "--serve", "--port", "0"},
                                  {"XDG_DATA_HOME=" + (home.path() / "data").string(),
                                   "XDG_CACHE_HOME=" + (home.path() / "cache").string()});
    ASSERT_TRUE(program.started());
    const auto children_line = program.read_line(60s);
    ASSERT_TRUE(children_line && children_line->starts_with("children "))
        << children_line.value_or("<nothing>");
    std::istringstream children(children_line->substr(9));
    pid_t ended = 0;
    pid_t ending = 0;
    children >> ended >> ending;
    const auto address = program.read_line(60s);
    ASSERT_TRUE(address && address->starts_with("TARVEL_URL=")) << "the program did not start in place";

    // The program waits for them on threads of its own; a zombie left behind would stay until the end.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (const pid_t child : {ended, ending}) {
        while (exists(child) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(exists(child)) << "left behind: " << status_line(child);
    }
}

}  // namespace
}  // namespace tarvel
