#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tarvel::testing {

// A program started by a test, in a process group of its own, with its standard output on a pipe, and its
// standard input on another when the test asks for it. Stopped (the whole group) when the test lets go of it.
class ChildProcess {
public:
    enum class Input { Inherited, Piped };

    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment,
                 Input input = Input::Inherited) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        int input_ends[2] = {-1, -1};
        if (input == Input::Piped) {
            // Kept from every other program the test starts, so the end of the input reaches this one.
            if (::pipe2(input_ends, O_CLOEXEC) != 0) return;
            // A program that has ended must fail the next write, not end the test with it.
            ::signal(SIGPIPE, SIG_IGN);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        if (input == Input::Piped) {
            posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);

        // A variable given here replaces the inherited one: with both present, the child would see the first.
        const auto overridden = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            for (const auto& extra : extra_environment) {
                if (extra.starts_with(name)) return true;
            }
            return false;
        };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(*entry)) environment.emplace_back(*entry);
        }
        for (const auto& extra : extra_environment) environment.push_back(extra);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        if (::posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(pipe_ends[1]);
        output_ = pipe_ends[0];
        if (input == Input::Piped) {
            ::close(input_ends[0]);
            input_ = input_ends[1];
        }
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
        close_input();
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of standard output, or nothing at its end or when the time runs out.
    std::optional<std::string> read_line(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Writes all of `text` to the program's piped standard input; false once the program no longer reads it.
    bool write_input(std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = ::write(input_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Ends the program's piped standard input.
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The exit status once the process has ended by itself within `limit`; nothing when it ended by a
    // signal or is still running (the group is then stopped when the test lets go of it).
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) break;
            if (ended < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
            ::usleep(20'000);
        }
        pid_ = -1;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }

    // The exit status once the process has ended by itself, or nothing when it ends by a signal.
    std::optional<int> wait_exit() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int input_ = -1;
    std::string buffer_;
};

// A folder of its own under the system's temporary folder, removed at the end of the test.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-shell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The program in browser mode on a port the system picks, with its data and cache folders under `home`,
// and where it said it listens (port 0 and no token when its first line was not the address line).
struct ServedProgram {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string token;
};

inline ServedProgram serve(const std::string& program, const std::filesystem::path& home,
                           std::vector<std::string> environment) {
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    ServedProgram served{std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "--serve", "--port", "0"}, environment)};
    const auto line = served.process->started() ? served.process->read_line(std::chrono::seconds(60)) : std::nullopt;
    const std::string prefix = "TARVEL_URL=http://127.0.0.1:";
    const auto query = line ? line->find("/?t=") : std::string::npos;
    if (line && line->starts_with(prefix) && query != std::string::npos) {
        served.port = std::stoi(line->substr(prefix.size(), query - prefix.size()));
        served.token = line->substr(query + 4);
    }
    return served;
}

}  // namespace tarvel::testing
