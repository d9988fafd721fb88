/*
 * Judges web addresses by parsing them with curl's URL API and checking the scheme and host it
 * reports. scheme_and_host is the step every check shares. is_loopback_host accepts "localhost"
 * and the IPv4 and IPv6 loopback addresses in the normalised forms curl gives back.
 */
#include "infrastructure/http/web_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace tarvel {

namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    // curl allocates the text of the part; it is copied and freed with curl_free so the caller
    // holds a plain string.
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

// curl writes IPv4 hosts in dotted form ("127.1" and "0x7f000001" become "127.0.0.1") and IPv6 hosts in
// brackets and compressed form.
bool is_loopback_host(std::string host) {
    // Lower-cased in ASCII so "LocalHost" also counts.
    std::ranges::transform(host, host.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        const std::string bare = host.substr(1, host.size() - 2);
        // Only ::1 counts: the brackets are stripped, then the address must equal the IPv6
        // loopback byte for byte.
        return inet_pton(AF_INET6, bare.c_str(), &v6) == 1 &&
               std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    }
    return false;
}

struct SchemeAndHost {
    std::string scheme;  // lower case, as curl writes it
    std::string host;
};

// Nothing for a text that is not an absolute address with a host.
std::optional<SchemeAndHost> scheme_and_host(std::string_view url) {
    const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    // No default scheme is allowed, so a text without one, such as "example.com/x", fails to parse
    // here.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return SchemeAndHost{std::move(*scheme), std::move(*host)};
}

}  // namespace

bool is_https_or_loopback(std::string_view url) {
    const auto parts = scheme_and_host(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && is_loopback_host(parts->host);
}

bool is_https_address(std::string_view url) {
    const auto parts = scheme_and_host(url);
    return parts && parts->scheme == "https";
}

bool is_absolute_address(std::string_view url) {
    return scheme_and_host(url).has_value();
}

}  // namespace tarvel
