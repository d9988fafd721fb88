#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace tarvel::testing {

// A daemon of tests/support/with-secret-service.sh, named by the variable that holds its process id, stopped
// where it is, as a hung one would be: its calls wait without an answer until it goes on again, at the
// latest when this ends.
class StoppedDaemon {
  public:
    explicit StoppedDaemon(const char* pid_variable) {
        const char* pid = std::getenv(pid_variable);
        if (pid == nullptr || *pid == '\0') {
            ADD_FAILURE() << "run through tests/support/with-secret-service.sh";
            return;
        }
        pid_ = static_cast<pid_t>(std::stol(pid));
        EXPECT_EQ(::kill(pid_, SIGSTOP), 0);
    }
    ~StoppedDaemon() { resume(); }
    StoppedDaemon(const StoppedDaemon&) = delete;
    StoppedDaemon& operator=(const StoppedDaemon&) = delete;

    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
};

// The throwaway keyring, stopped.
class StoppedKeyring : public StoppedDaemon {
  public:
    StoppedKeyring() : StoppedDaemon("TARVEL_KEYRING_PID") {}
};

// The private session bus itself, stopped: every program that reaches the desktop through it waits.
class StoppedSessionBus : public StoppedDaemon {
  public:
    StoppedSessionBus() : StoppedDaemon("TARVEL_SESSION_BUS_PID") {}
};

}  // namespace tarvel::testing
