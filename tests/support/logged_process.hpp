#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvel::testing {

// Starts a program (no shell) with standard input from /dev/null and both of its outputs appended to
// `output`, for harnesses that show that file when something fails. Throws std::runtime_error when the
// program cannot be started.
pid_t spawn_logged(const std::vector<std::string>& arguments, const std::filesystem::path& output);

// The same, waiting for the program to end: its exit status, or -1 when a signal ended it.
int run_logged(const std::vector<std::string>& arguments, const std::filesystem::path& output);

}  // namespace tarvel::testing
