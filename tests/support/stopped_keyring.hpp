#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

namespace tarvel::testing {

// The throwaway keyring of tests/support/with-secret-service.sh stopped where it is, as a hung keyring
// would be: its calls wait without an answer until it goes on again, at the latest when this ends.
class StoppedKeyring {
  public:
    StoppedKeyring() {
        const char* pid = std::getenv("TARVEL_KEYRING_PID");
        if (pid == nullptr) {
            ADD_FAILURE() << "run through tests/support/with-secret-service.sh";
            return;
        }
        pid_ = static_cast<pid_t>(std::stol(pid));
        EXPECT_EQ(::kill(pid_, SIGSTOP), 0);
    }
    ~StoppedKeyring() { resume(); }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
};

}  // namespace tarvel::testing
