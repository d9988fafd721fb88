// The browser opener with an "xdg-open" of the test's own first on PATH, which records what it inherited.
#include "infrastructure/platform/xdg_open_browser_launcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "infrastructure/platform/child_environment.hpp"
#include "support/temp_dir.hpp"

namespace tarvel {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Writes the stand-in: it records where its output goes, its environment, its open descriptors and its
// argument in `folder`.
void write_stand_in(const std::filesystem::path& folder) {
    // The script writes each record under a ".part" name, renames all four, and touches "done"
    // last, so once the test sees "done" every record is complete. The folder path is embedded in
    // single quotes as the script's output directory.
    const std::filesystem::path script = folder / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "out='"
                          << folder.string()
                          << "'\n"
                             "streams=\"$(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
                             "printf '%s' \"$streams\" > \"$out/streams.part\"\n"
                             "env > \"$out/env.part\"\n"
                             "ls -l /proc/$$/fd > \"$out/fds.part\" 2>&1\n"
                             "printf '%s' \"$1\" > \"$out/argument.part\"\n"
                             "for f in streams env fds argument; do mv \"$out/$f.part\" \"$out/$f\"; done\n"
                             "touch \"$out/done\"\n";
    // owner_all sets the execute bits, without which a PATH lookup for "xdg-open" would pass this
    // file over.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

TEST(XdgOpenBrowserLauncherTest, TheBrowserInheritsNeitherTheSecretsNorTheProgramsDescriptors) {
    TempDir folder;
    write_stand_in(folder.path());
    ASSERT_EQ(::setenv("PATH", (folder.path().string() + ":" + std::getenv("PATH")).c_str(), 1), 0);
    // Every name in SECRET_VARIABLES gets the same marker value, so one search of the child's
    // environment for "secreto-7731" covers all of them.
    for (const std::string_view name : SECRET_VARIABLES) {
        ASSERT_EQ(::setenv(std::string(name).c_str(), "secreto-7731", 1), 0);
    }
    // A variable that must survive shows the child's environment is filtered rather than emptied.
    ASSERT_EQ(::setenv("TARVEL_HARMLESS", "se-queda", 1), 0);
    // Opened the way a library might: without close-on-exec.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    // The inode is kept because /proc/<pid>/fd lists a socket as "socket:[inode]", which is what
    // the check on the descriptor listing looks for.
    struct stat socket_status {};
    ASSERT_EQ(::fstat(socket, &socket_status), 0);
    const std::filesystem::path file_path = folder.path() / "pos.db";
    // Opened without O_CLOEXEC, like the socket, so only the launcher can keep it from the child.
    const int file = ::open(file_path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);

    const std::string address = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x&state=y";
    ASSERT_TRUE(start_xdg_open(address));
    // The wait polls every 10 ms for up to 30 s. Both descriptors stay open until after the child
    // has listed its own, so they were open in this process during the launch.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(folder.path() / "done") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ::close(socket);
    ::close(file);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "done"));

    EXPECT_EQ(read_all(folder.path() / "argument"), address);
    const std::string environment = read_all(folder.path() / "env");
    EXPECT_NE(environment.find("TARVEL_HARMLESS=se-queda"), std::string::npos);
    EXPECT_EQ(environment.find("secreto-7731"), std::string::npos) << environment;
    const std::string descriptors = read_all(folder.path() / "fds");
    EXPECT_EQ(descriptors.find("socket:[" + std::to_string(socket_status.st_ino) + "]"), std::string::npos)
        << descriptors;
    EXPECT_EQ(descriptors.find(file_path.string()), std::string::npos) << descriptors;
    // Its output, which repeats the address, goes nowhere.
    EXPECT_EQ(read_all(folder.path() / "streams"), "/dev/null /dev/null");
}

// The opener's verdict as its exit status gives it, with stand-ins that end as xdg-open does: shown, no
// browser behind it ("no method available"), any other failure, or still running (a browser under it).
TEST(XdgOpenBrowserLauncherTest, TheOpenersVerdictComesFromItsExitStatus) {
    using Verdict = XdgOpenRun::Verdict;
    // A verdict of nullopt means the opener is still running when the wait ends.
    struct Case {
        std::string_view name;
        std::string body;
        std::optional<Verdict> verdict;  // none: still running
    };
    const Case cases[] = {
        {"shown", "exit 0", Verdict{}},
        {"no browser", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
         std::unexpected("no hay ningún navegador en este equipo")},
        {"the action failed", "exit 4", std::unexpected("el escritorio no pudo mostrarla")},
        {"a browser running under it", "exec sleep 3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::filesystem::path script = folder.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\n" << c.body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // PATH is saved, extended with this case's folder, and restored right after the start. The
        // process is already running by then, and the next case begins from the original PATH.
        const std::string path = std::getenv("PATH");
        ASSERT_EQ(::setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1), 0);
        const auto run = start_xdg_open("https://example.com/?state=secreto");
        ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
        ASSERT_TRUE(run) << run.error();
        // Cases that end get 30 s. The "exec sleep 3" case gets 300 ms, which ends before the 3 s
        // sleep does, so the wait must return with no verdict.
        EXPECT_EQ((*run)->wait_for_verdict(c.verdict ? 30s : 300ms), c.verdict);
    }

    const std::string path = std::getenv("PATH");
    // A PATH holding no xdg-open makes the start itself fail, so no run is returned to wait on.
    ASSERT_EQ(::setenv("PATH", "/nonexistent", 1), 0);
    const auto missing = start_xdg_open("https://example.com/");
    ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "no hay ningún programa para abrir direcciones");
}

}  // namespace
}  // namespace tarvel
