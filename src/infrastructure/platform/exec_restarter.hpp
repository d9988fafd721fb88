#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "application/ports/restarter.hpp"
#include "infrastructure/platform/program_file.hpp"

namespace tarvel {

// What a restart runs: this program's own file and the arguments it was started with, plus variables
// for the next process (set over the inherited environment). Shared between the start, which fills
// it, the shell, which may ask the next process to serve where this one does, and the restarter.
class RestartPlan {
  public:
    RestartPlan(std::string executable, std::vector<std::string> arguments,
                Packaging packaging = Packaging::Executable)
        : executable_(std::move(executable)), arguments_(std::move(arguments)), packaging_(packaging) {}

    // The program's file (see `program_file`), read before anything (an update) can replace it; where the
    // system cannot tell the running executable's real path, the name the program was started by.
    static std::shared_ptr<RestartPlan> of_this_process(int argc, char** argv);

    void set_arguments(std::vector<std::string> arguments);
    void set_environment(std::string name, std::string value);
    // What stops the shell taking connections, for a shell that takes them: a thread made for one while
    // the process is being replaced could not be made, and a connection taken then would get no answer.
    void set_stop_serving(std::function<void()> stop_serving);

    std::string executable() const;
    Packaging packaging() const { return packaging_; }
    std::vector<std::string> arguments() const;
    // The process's environment with the variables set here replacing those of the same name.
    std::vector<std::string> environment() const;
    // Returns once the shell takes no more connections; at once when nothing was set.
    void stop_serving() const;

  private:
    mutable std::mutex mutex_;
    std::string executable_;
    std::vector<std::string> arguments_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::function<void()> stop_serving_;
    const Packaging packaging_;
};

// Restarts by running the plan in place of this process (execve): same process id, nothing inherited
// but standard input, output and error. The shell stops taking connections first, then `before` runs
// (closing the database).
class ExecRestarter final : public Restarter {
  public:
    ExecRestarter(std::shared_ptr<const RestartPlan> plan, std::function<void()> before)
        : plan_(std::move(plan)), before_(std::move(before)) {}

    // Returns never: when the program cannot be started again, the process ends with a fatal line.
    [[noreturn]] void restart() override;

  private:
    std::shared_ptr<const RestartPlan> plan_;
    std::function<void()> before_;
};

}  // namespace tarvel
