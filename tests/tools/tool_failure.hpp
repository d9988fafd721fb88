#pragma once

#include <errno.h>
#include <unistd.h>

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

// A line on standard output, written at once: the test reads it while the child goes on, or is killed.
inline void say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("write");
}

}  // namespace tarvel::tool
