#include "shell/shell_setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "domain/log.hpp"

namespace tarvel {

void fail_startup(const AppError& error) {
    log_line("error fatal: " + error.user_message());
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace tarvel
