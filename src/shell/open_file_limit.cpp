/*
 * Lifts the soft open-file limit to the hard limit; when reading the limits fails or they already
 * match, nothing is tried.
 */
#include "shell/open_file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "domain/log.hpp"

namespace tarvel {

void raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        log_line(std::string("no se pudo subir el límite de archivos abiertos: ") + std::strerror(errno));
}

}  // namespace tarvel
