/*
 * Logs a failed start-up and, for fail_startup, ends the process at once.
 */
#include "shell/shell_setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "domain/log.hpp"

namespace tarvel {

void log_failed_startup(const AppError& error) {
    log_line("error fatal: " + error.user_message());
}

void fail_startup(const AppError& error) {
    log_failed_startup(error);
    // Flushes every C stream first: _Exit skips exit handlers and need not flush.
    std::fflush(nullptr);
    std::_Exit(kFailedStartupStatus);
}

}  // namespace tarvel
