#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// The causes of the printing system's failures as a person reads them, after the failed step's text. The
// library's own words (English, and sometimes wrong about the cause) go to the log only.

inline constexpr std::string_view kSystemNotAnswering = "el sistema de impresión no responde";

// Whether the last failure libcups left for this thread was the connection's (it failed or closed)
// rather than the system's answer.
bool connection_failed();

// The cause of a connection the system did not take, from what libcups left for this thread.
std::string unreachable_cause(std::string_view step);
// The cause of a step that failed on an open connection, from what libcups left for this thread: the
// connection was lost, or the system answered with a refusal.
std::string failure_cause(std::string_view step);

}  // namespace tarvel
