#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "domain/result.hpp"

namespace tarvel::tool {

// A test's child program that cannot go on says why on standard error and ends with status 2, which the
// test reports as the child ending on its own.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(2);
}

template <class T>
T must(Result<T> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
    return std::move(*result);
}

inline void must(Result<void> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
}

}  // namespace tarvel::tool
