#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace tarvel {

// The keywords a PostgreSQL connection string sets, with their values, as libpq's parser reads them.
using ConnectionOptions = std::map<std::string, std::string, std::less<>>;

// Where the cloud connections look for trusted roots when the string names none.
inline constexpr std::string_view SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Reads a connection string (URL or key=value form, blanks around it ignored) with libpq's own parser;
// connects nowhere.
// The error never carries the text nor the parser's message, which quotes it: it may hold a password.
Result<ConnectionOptions> parse_connection_string(std::string_view connection_string);

// Checks a connection string without keeping what it says.
Result<void> check_connection_string(std::string_view connection_string);

// A variable of the process environment, or none when unset; tests pass their own.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_environment_variable(const std::string& name);

// The TLS rule of the cloud connections: certificate and host name are always verified against the
// system's roots (or the "sslrootcert" the string names), except that a string may turn TLS off or make
// it optional when every host libpq will use is this machine. libpq fills what the string leaves out
// from the environment ("PGHOST", "PGHOSTADDR") and from a service file ("service", "PGSERVICE"), so
// those count too; a host a service file could supply is taken as remote.
ConnectionOptions with_verified_tls(ConnectionOptions options,
                                    const EnvironmentLookup& environment = process_environment_variable);

// How long a cloud connection may take to open, and one statement on it to run.
struct ConnectionLimits {
    std::chrono::seconds connect;  // libpq counts whole seconds, and at least 2
    std::chrono::milliseconds statement;
};

inline constexpr ConnectionLimits CLOUD_CONNECTION_LIMITS{std::chrono::seconds(10), std::chrono::seconds(30)};

// The limits every cloud connection opens with: libpq gives up a connection attempt after the connect
// limit (a smaller one the string sets is kept), TCP keepalives find a peer that has vanished, and the
// server ends a statement that runs past the statement limit.
ConnectionOptions with_limits(ConnectionOptions options, ConnectionLimits limits);

// The options written back as a key=value connection string that libpq reads as the same options.
std::string to_connection_string(const ConnectionOptions& options);

// The settings every cloud connection opens with: the string parsed, under the TLS rule and the limits.
Result<std::string> cloud_connection_settings(std::string_view connection_string,
                                              ConnectionLimits limits = CLOUD_CONNECTION_LIMITS);

}  // namespace tarvel
