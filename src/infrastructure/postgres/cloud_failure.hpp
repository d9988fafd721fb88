#pragma once

#include <exception>
#include <string>

namespace tarvel {

// The causes of the cloud database's failures as a person reads them. The client library's own words
// (English, or what the locale makes of them) go to the log only.

// A failure on an open connection: lost, refused by the server, or an answer that cannot be read.
std::string cloud_failure_cause(const std::exception& error);
// A connection that could not be opened.
std::string cloud_connect_failure_cause(const std::exception& error);

inline constexpr std::string_view kCloudNotAnswering = "la base en la nube no responde";

}  // namespace tarvel
