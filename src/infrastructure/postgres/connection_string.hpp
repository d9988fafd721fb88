#pragma once

#include <map>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The keywords a PostgreSQL connection string sets, with their values, as libpq's parser reads them.
using ConnectionOptions = std::map<std::string, std::string, std::less<>>;

// Where the cloud connections look for trusted roots when the string names none.
inline constexpr std::string_view SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Reads a connection string (URL or key=value form) with libpq's own parser; connects nowhere.
// The error never carries the text nor the parser's message, which quotes it: it may hold a password.
Result<ConnectionOptions> parse_connection_string(std::string_view connection_string);

// Checks a connection string without keeping what it says.
Result<void> check_connection_string(std::string_view connection_string);

// The TLS rule of the cloud connections: certificate and host name are always verified against the
// system's roots (or the "sslrootcert" the string names), except that a string may turn TLS off or make
// it optional when every host it names is this machine.
ConnectionOptions with_verified_tls(ConnectionOptions options);

// The options written back as a key=value connection string that libpq reads as the same options.
std::string to_connection_string(const ConnectionOptions& options);

// The settings every cloud connection opens with: the string parsed, under the TLS rule.
Result<std::string> cloud_connection_settings(std::string_view connection_string);

}  // namespace tarvel
