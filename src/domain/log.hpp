#pragma once

#include <functional>
#include <string_view>

namespace tarvel {

// Writes one whole line (a line break is added) on standard error. Lines of different threads never mix.
void log_line(std::string_view line);

// Where log lines go; tests swap it to read what was logged. An empty sink restores standard error.
using LogSink = std::function<void(std::string_view line)>;
void set_log_sink(LogSink sink);

}  // namespace tarvel
