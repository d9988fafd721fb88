/*
 * Sends each log line to the sink from set_log_sink or, when none is set, to standard error. One
 * mutex guards the sink and stays held through the whole write, so lines never interleave.
 */
#include "domain/log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace tarvel {
namespace {

std::mutex sink_mutex;
LogSink current_sink;

void write_to_stderr(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    const char* data = whole.data();
    std::size_t left = whole.size();
    // write may take only part of the buffer, so each pass moves past the bytes it took until none
    // are left.
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;  // best effort: nobody may be reading standard error
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void log_line(std::string_view line) {
    // The sink runs under this non-recursive mutex, so a sink must not call log_line or
    // set_log_sink itself.
    std::lock_guard lock(sink_mutex);
    if (current_sink) {
        current_sink(line);
    } else {
        write_to_stderr(line);
    }
}

void set_log_sink(LogSink sink) {
    std::lock_guard lock(sink_mutex);
    current_sink = std::move(sink);
}

}  // namespace tarvel
