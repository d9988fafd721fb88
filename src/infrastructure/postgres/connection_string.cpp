/*
 * Turns a user's connection string into libpq settings for the cloud. It parses the string with
 * libpq's own parser into a keyword map and forces certificate-verified TLS unless plaintext was
 * asked for and every host libpq would reach is this machine. It then clamps the connect time-out,
 * adds TCP keepalives and a server statement time-out, and writes the map back as key='value'
 * text. cloud_connection_settings chains these steps in that order.
 */
#include "infrastructure/postgres/connection_string.hpp"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ranges>

#include "domain/unicode_text.hpp"

namespace tarvel {
namespace {

bool is_loopback_address(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// An empty entry is libpq's default, the local socket; a path names a local socket too.
bool is_local_host(const std::string& host) {
    // A leading '@' is taken as local, just as a socket path is.
    return host.empty() || host.starts_with('/') || host.starts_with('@') || host == "localhost" ||
           is_loopback_address(host);
}

bool is_local_address(const std::string& address) {
    // hostaddr only takes numeric addresses, so a name there is never local.
    return address.empty() || is_loopback_address(address);
}

// libpq takes comma-separated lists of hosts and addresses and tries them in turn.
template <class Predicate>
bool every_entry(const ConnectionOptions& options, std::string_view keyword, Predicate is_local) {
    const auto found = options.find(keyword);
    // An absent keyword adds no remote entry.
    if (found == options.end()) return true;
    for (const auto entry : std::views::split(found->second, ',')) {
        if (!is_local(std::string(entry.begin(), entry.end()))) return false;
    }
    return true;
}

// The host and address as libpq will take them: from the string, else from a service file, else from
// the environment, else its default (the local socket). A service file is not read here: whatever it
// could supply counts as remote.
std::optional<ConnectionOptions> hosts_libpq_uses(const ConnectionOptions& options,
                                                  const EnvironmentLookup& environment) {
    ConnectionOptions hosts;
    // PGSERVICE in the environment counts as a service just as a service keyword in the string
    // does.
    const bool service = options.contains("service") || environment("PGSERVICE").has_value();
    for (const auto& [keyword, variable] : {std::pair{"host", "PGHOST"}, std::pair{"hostaddr", "PGHOSTADDR"}}) {
        if (const auto given = options.find(keyword); given != options.end()) {
            hosts.emplace(keyword, given->second);
            continue;
        }
        // A service without both keywords in the string yields nullopt, which
        // names_only_this_machine treats as remote.
        if (service) return std::nullopt;
        // The environment fills in a keyword only when the string lacks it and no service is
        // involved.
        if (auto from_environment = environment(variable)) hosts.emplace(keyword, std::move(*from_environment));
    }
    return hosts;
}

bool names_only_this_machine(const ConnectionOptions& options, const EnvironmentLookup& environment) {
    const auto hosts = hosts_libpq_uses(options, environment);
    return hosts && every_entry(*hosts, "host", is_local_host) &&
           every_entry(*hosts, "hostaddr", is_local_address);
}

// A positive whole number of seconds, as libpq reads "connect_timeout".
std::optional<long> seconds_of(const std::string& text) {
    // At most nine digits, so stol cannot overflow; signs, blanks and fractions are refused, and
    // "0" also yields nullopt.
    if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long seconds = std::stol(text);
    return seconds > 0 ? std::optional(seconds) : std::nullopt;
}

}  // namespace

Result<ConnectionOptions> parse_connection_string(std::string_view connection_string) {
    char* message = nullptr;
    // Blanks around the whole string are no part of it, as whoever wrote it meant; libpq would not
    // recognise a URL after them.
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> parsed(
        PQconninfoParse(trim_white_space(connection_string).c_str(), &message), PQconninfoFree);
    if (!parsed) {
        // libpq's parse message is freed and not shown to the user.
        if (message != nullptr) PQfreemem(message);
        return std::unexpected(
            AppError::internal("la cadena de conexión de la base de datos en la nube no es válida"));
    }
    ConnectionOptions options;
    // libpq's array ends at the entry with a null keyword; only options that have a value are
    // copied, so unset keywords stay absent.
    for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
        if (option->val != nullptr) options.emplace(option->keyword, option->val);
    }
    return options;
}

Result<void> check_connection_string(std::string_view connection_string) {
    TRY(parse_connection_string(connection_string));
    return {};
}

std::optional<std::string> process_environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

ConnectionOptions with_verified_tls(ConnectionOptions options, const EnvironmentLookup& environment) {
    const auto mode = options.find("sslmode");
    const std::string given = mode == options.end() ? "" : mode->second;
    if ((given == "disable" || given == "allow") && names_only_this_machine(options, environment)) return options;
    // Any other mode, including require, prefer or none at all, becomes verify-full; only
    // verify-ca is kept.
    if (given != "verify-ca") options["sslmode"] = "verify-full";
    if (!options.contains("sslrootcert")) options["sslrootcert"] = std::string(SYSTEM_CA_BUNDLE);
    return options;
}

ConnectionOptions with_limits(ConnectionOptions options, ConnectionLimits limits) {
    const auto given = options.find("connect_timeout");
    const auto given_seconds = given == options.end() ? std::nullopt : seconds_of(given->second);
    // A given time-out is kept only if it is a positive whole number no greater than the limit.
    // With a 10 s limit, "5" stays, while "30" or "abc" becomes "10".
    if (!given_seconds || *given_seconds > limits.connect.count()) {
        options["connect_timeout"] = std::to_string(limits.connect.count());
    }
    // The connection goes idle 30 s before the first probe, then probes every 10 s; after 3
    // unanswered probes a silent peer is dropped about 60 s in.
    options["keepalives"] = "1";
    options["keepalives_idle"] = "30";
    options["keepalives_interval"] = "10";
    options["keepalives_count"] = "3";
    // operator[] creates an empty entry when none exists; appending keeps the user's server
    // options. A 30 s statement limit gives "-c statement_timeout=30000", in milliseconds.
    std::string& server_options = options["options"];
    if (!server_options.empty()) server_options += ' ';
    server_options += "-c statement_timeout=" + std::to_string(limits.statement.count());
    return options;
}

std::string to_connection_string(const ConnectionOptions& options) {
    std::string text;
    for (const auto& [keyword, value] : options) {
        if (!text.empty()) text += ' ';
        text += keyword;
        text += "='";
        for (const char c : value) {
            // Quote and backslash are escaped, so a value of it's is written as 'it\'s'.
            if (c == '\'' || c == '\\') text += '\\';
            text += c;
        }
        text += '\'';
    }
    return text;
}

Result<std::string> cloud_connection_settings(std::string_view connection_string, ConnectionLimits limits) {
    // TLS is settled before the limits are added; a parse failure returns before either step.
    return to_connection_string(
        with_limits(with_verified_tls(TRY(parse_connection_string(connection_string))), limits));
}

}  // namespace tarvel
