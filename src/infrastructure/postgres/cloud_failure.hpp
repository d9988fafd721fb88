#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tarvel {

// The causes of the cloud database's failures as a person reads them. The client library's own words
// (English, or what the locale makes of them) go to the log only.

// A failure on an open connection: too slow (`cut_off` when the call's limit ended the connection), lost,
// refused by the server, or an answer that cannot be read.
std::string cloud_failure_cause(const std::exception& error, bool cut_off = false);
// A connection that could not be opened.
std::string cloud_connect_failure_cause(const std::exception& error);

inline constexpr std::string_view kCloudNotAnswering = "la base en la nube no responde";

}  // namespace tarvel
