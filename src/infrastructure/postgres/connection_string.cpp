#include "infrastructure/postgres/connection_string.hpp"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <ranges>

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
    return host.empty() || host.starts_with('/') || host.starts_with('@') || host == "localhost" ||
           is_loopback_address(host);
}

bool is_local_address(const std::string& address) {
    return address.empty() || is_loopback_address(address);
}

// libpq takes comma-separated lists of hosts and addresses and tries them in turn.
template <class Predicate>
bool every_entry(const ConnectionOptions& options, std::string_view keyword, Predicate is_local) {
    const auto found = options.find(keyword);
    if (found == options.end()) return true;
    for (const auto entry : std::views::split(found->second, ',')) {
        if (!is_local(std::string(entry.begin(), entry.end()))) return false;
    }
    return true;
}

bool names_only_this_machine(const ConnectionOptions& options) {
    return every_entry(options, "host", is_local_host) && every_entry(options, "hostaddr", is_local_address);
}

}  // namespace

Result<ConnectionOptions> parse_connection_string(std::string_view connection_string) {
    char* message = nullptr;
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> parsed(
        PQconninfoParse(std::string(connection_string).c_str(), &message), PQconninfoFree);
    if (!parsed) {
        if (message != nullptr) PQfreemem(message);
        return std::unexpected(
            AppError::internal("la cadena de conexión de la base de datos en la nube no es válida"));
    }
    ConnectionOptions options;
    for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
        if (option->val != nullptr) options.emplace(option->keyword, option->val);
    }
    return options;
}

Result<void> check_connection_string(std::string_view connection_string) {
    TRY(parse_connection_string(connection_string));
    return {};
}

ConnectionOptions with_verified_tls(ConnectionOptions options) {
    const auto mode = options.find("sslmode");
    const std::string given = mode == options.end() ? "" : mode->second;
    if ((given == "disable" || given == "allow") && names_only_this_machine(options)) return options;
    if (given != "verify-ca") options["sslmode"] = "verify-full";
    if (!options.contains("sslrootcert")) options["sslrootcert"] = std::string(SYSTEM_CA_BUNDLE);
    return options;
}

std::string to_connection_string(const ConnectionOptions& options) {
    std::string text;
    for (const auto& [keyword, value] : options) {
        if (!text.empty()) text += ' ';
        text += keyword;
        text += "='";
        for (const char c : value) {
            if (c == '\'' || c == '\\') text += '\\';
            text += c;
        }
        text += '\'';
    }
    return text;
}

Result<std::string> cloud_connection_settings(std::string_view connection_string) {
    return to_connection_string(with_verified_tls(TRY(parse_connection_string(connection_string))));
}

}  // namespace tarvel
